import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { skip, sql, useBrowserAndCloud, withHost } from './helpers.mjs';

const FAILURE = 'Sorry, I was unable to process your message. Please make sure the runtime is running.';

function installModel(host, id, name) {
  sql(
    host,
    `INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, installed_at)
     VALUES ('${id}', '${name}', '1.0.0', '${id}.gguf', '/nowhere/${id}.gguf', 1, '2030-01-01T00:00:00Z')`,
  );
}

describe('chat page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('without installed models asks for one', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/');
      await page.getByText('Select a model and start chatting.').waitFor();
      assert.equal(await page.getByLabel('Chat message input').isDisabled(), true);
      await page.getByRole('button', { name: 'Select AI model' }).click();
      await page.getByText('No models installed. Go to Models to download one.').waitFor();
    });
  });

  async function sendWithoutRuntime(host, open, text) {
    installModel(host, 'tiny-model', 'Tiny Model');
    const page = await open('/');
    await page.getByRole('button', { name: 'Select AI model' }).filter({ hasText: 'Tiny Model' }).waitFor();
    const box = page.getByLabel('Chat message input');
    await box.fill(`  ${text}  `);
    await box.press('Enter');
    await page.getByText(FAILURE).waitFor();
    return { page, box };
  }

  it('a send without a runtime shows the failure reply under the message, drawn as text', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const { page, box } = await sendWithoutRuntime(host, open, '<b>Hello</b> **there**');
      assert.equal(await box.inputValue(), '');
      assert.equal(await page.locator('[role=list] b, [role=list] strong').count(), 0);
      await page.getByText('<b>Hello</b> **there**', { exact: true }).waitFor();
    });
  });

  it('the stored conversation comes back from the recent chats', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const { page } = await sendWithoutRuntime(host, open, 'Stored question');
      const stored = await host.invoke('get_conversations');
      assert.ok(stored.ok && stored.value.length > 0, `nothing stored: ${JSON.stringify(stored)}`);
      await page.reload();
      await page.getByRole('navigation', { name: 'Recent Chats' }).hover();
      await page.getByRole('button', { name: /Stored question/ }).click();
      await page.getByLabel('Chat messages').getByText('Stored question', { exact: true }).waitFor();
      assert.equal(await page.getByText(FAILURE).count(), 0);
    });
  });
});
