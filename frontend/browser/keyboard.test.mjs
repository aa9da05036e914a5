// Keyboard-only walks through the interface against the real back end: no pointer is used
// from the page's load to the walk's end.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { FAKE_LLAMA, startFakeCloud, startFakeLlama } from './harness.mjs';
import { ACCOUNT, installedModelsSql, path, skip, sql, startDownloadServer, until, useBrowserAndCloud, withHost } from './helpers.mjs';

/** Presses Tab (Shift+Tab when `back`) until `target` has the focus; fails after `limit` presses. */
async function tabTo(page, target, { limit = 40, back = false } = {}) {
  for (let i = 0; i < limit; i += 1) {
    if (await target.evaluate((el) => el === document.activeElement).catch(() => false)) return i;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  assert.fail(`${target} not reached within ${limit} presses of Tab`);
}

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el === document.body ? 'body' : el.getAttribute('aria-label') ?? el.textContent.trim();
});

const hasFocus = (locator) => locator.evaluate((el) => el === document.activeElement || el.contains(document.activeElement));

describe('keyboard walks in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('signs in, and signs out through the user menu', async () => {
    await withHost(env, {}, async (host, open) => {
      const page = await open('/sign-in');
      await tabTo(page, page.getByLabel('Email'));
      await page.keyboard.type(ACCOUNT.email);
      await page.keyboard.press('Tab');
      await page.keyboard.type(ACCOUNT.password);
      await page.keyboard.press('Enter');
      await page.getByRole('heading', { level: 1, name: 'Chat' }).waitFor();
      assert.equal(path(page), '/');

      const menuButton = page.getByRole('button', { name: /^A ada/ });
      await tabTo(page, menuButton);
      await page.keyboard.press('Enter');
      assert.equal(await focused(page), 'Account Settings');
      await page.keyboard.press('Escape');
      assert.equal(await page.getByRole('menu').count(), 0);
      assert.equal(await hasFocus(menuButton), true);

      await page.keyboard.press('Enter');
      await page.keyboard.press('End');
      assert.equal(await focused(page), 'Sign Out');
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Sign Out' });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await hasFocus(menuButton), true, 'the closed dialog gives the focus back to the menu button');

      await page.keyboard.press('Enter');
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await tabTo(page, dialog.getByRole('button', { name: 'Sign Out' }));
      await page.keyboard.press('Enter');
      await page.waitForURL('**/sign-in');
      assert.equal((await host.invoke('get_session')).value, null);
    });
  });

  it('chats: picks a model with the arrows and sends twice in a row without leaving the message box', async () => {
    const llama = await startFakeLlama({ FAKE_LLAMA_REPLY: 'Here is the answer.', FAKE_LLAMA_TOKENS: '8', FAKE_LLAMA_TOKEN_DELAY_MS: '20' });
    try {
      await withHost(env, { signedIn: true }, async (host, open) => {
        await host.invoke('update_config', { patch: { runtime: { host: '127.0.0.1', port: llama.port } } });
        sql(
          host,
          installedModelsSql({ id: 'one', name: 'First Model' }, { id: 'two', name: 'Second Model', installedAt: '2030-01-01T00:00:01Z' }),
        );
        const page = await open('/');
        const picker = page.getByRole('button', { name: /Select AI model/ });
        await picker.filter({ hasText: 'First Model' }).waitFor();
        await tabTo(page, picker);
        await page.keyboard.press('ArrowDown');
        assert.equal(await focused(page), 'First Model');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        await picker.filter({ hasText: 'Second Model' }).waitFor();
        assert.equal(await hasFocus(picker), true);

        const box = page.getByLabel('Chat message input');
        await tabTo(page, box, { back: true });
        const items = page.getByLabel('Chat messages').getByRole('listitem');
        for (const [n, text] of [[1, 'First question'], [3, 'Second question']]) {
          await page.keyboard.type(text);
          await page.keyboard.press('Enter');
          await items.nth(n).getByText('Here is the answer.').waitFor();
          // The reply has ended once it is stored; the next message goes from where the focus is.
          await page.getByText('Wait for the reply').waitFor({ state: 'hidden' });
          await until(async () => (await host.invoke('get_conversations')).value.length, 1);
          assert.equal(await hasFocus(box), true, `the focus left the message box after send ${n}`);
        }
        const [stored] = (await host.invoke('get_conversations')).value;
        const roles = async () => (await host.invoke('get_conversation', { conversationId: stored.id })).value.messages.map((m) => m.role);
        await until(roles, ['user', 'assistant', 'user', 'assistant']);
      });
    } finally {
      llama.stop();
    }
  });

  it('installs a model and sets it active; the focus stays on its card', async () => {
    const files = await startDownloadServer({ hold: false });
    const cloud = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`, '--files-url', files.url]);
    try {
      await withHost(env, { signedIn: true, cloudUrl: cloud.url }, async (host, open) => {
        try {
          assert.equal((await host.invoke('set_runtime_binary_path', { path: FAKE_LLAMA })).ok, true);
          const page = await open('/models');
          const tiny = page.locator('[data-model-card="fake-tiny"]');
          await tabTo(page, tiny.getByRole('button', { name: 'Install', exact: true }));
          await page.keyboard.press('Enter');
          await tiny.getByRole('button', { name: 'Set as Active' }).waitFor();
          assert.equal(await hasFocus(tiny), true, `the focus went to ${await focused(page)}`);
          await tabTo(page, tiny.getByRole('button', { name: 'Set as Active' }), { limit: 3 });
          await page.keyboard.press('Enter');
          await tiny.getByText('Currently in use').waitFor();
          assert.equal(await hasFocus(tiny), true, `the focus went to ${await focused(page)}`);
          const status = (await host.invoke('get_runtime_status')).value;
          assert.deepEqual([status.status, status.activeModelId], ['running', 'fake-tiny']);
        } finally {
          await host.invoke('stop_runtime').catch(() => undefined);
        }
      });
    } finally {
      cloud.stop();
      files.stop();
    }
  });

  it('changes and resets settings', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/settings');
      const launch = page.getByRole('switch', { name: 'Launch at Startup' });
      await tabTo(page, launch);
      await page.keyboard.press('Space');
      await page.getByRole('switch', { name: 'Launch at Startup', checked: true }).waitFor();
      await tabTo(page, page.getByRole('combobox', { name: 'Check Frequency' }), { back: true });
      await page.keyboard.press('ArrowDown');
      const stored = async () => (await host.invoke('read_settings')).value;
      await until(async () => [(await stored())?.launchAtStartup, (await stored())?.updateCheckFrequency], [true, 'weekly']);

      const reset = page.getByRole('button', { name: 'Reset to Defaults' });
      await tabTo(page, reset);
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Reset Settings' });
      await tabTo(page, dialog.getByRole('button', { name: 'Reset', exact: true }));
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('switch', { name: 'Launch at Startup', checked: false }).waitFor();
      assert.equal(await hasFocus(reset), true);
      await until(async () => (await stored())?.launchAtStartup, false);
    });
  });
});
