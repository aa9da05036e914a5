// The main journey against the real llama-server on tiny models of random weights: install,
// activate, chat, the runtime killed and started again from the page, the chat going on,
// the model in use refused its uninstall, another model activated and the first uninstalled;
// at every step each page says what is true. Also a failed activation and the thread it
// leaves behind.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { describe, it } from 'node:test';
import { LLAMA_SERVER, makeTinyModel } from './harness.mjs';
import { installedModelsSql, skip, sql, until, useBrowserAndCloud, withCloud } from './helpers.mjs';

const FAILURE = 'Sorry, I was unable to process your message. Please make sure the runtime is running.';
const TINY = 'tiny-random-test';
const TINY_NAME = 'Tiny test model (random weights)';
const KILLED = 'llama-server was killed by signal 9 (SIGKILL)';

const card = (page, id) => page.locator(`[data-model-card="${id}"]`);
const nav = (page, name) => page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
const picker = (page) => page.getByRole('button', { name: /^Select AI model/ });

/** A host signed in at a cloud stand-in whose catalogue offers the tiny model. */
const withTinyCatalogue = (env, body) => withCloud(env, ['--tiny-model', makeTinyModel(1)], body);

/** Records an installed model outside the catalogue, whose file is a tiny model of its own. */
function installOwnModel(host, id, name) {
  sql(host, installedModelsSql({ id, name, localPath: makeTinyModel(2) }));
}

/** Who wrote each message the chat page shows, in order ("You" or "Tavrel"). */
const shownAuthors = (page) =>
  page.getByLabel('Chat messages').getByRole('listitem').evaluateAll((items) =>
    items.map((item) => item.textContent.match(/^U?(You|Tavrel)/)?.[1] ?? item.textContent));

async function runtimeStatus(host) {
  return (await host.invoke('get_runtime_status')).value;
}

const WAIT = 'Wait for the reply to finish before sending another message.';

/**
 * Sends a message from the chat page's box; a reply whose last piece is drawn before its
 * command returned holds the send back, and it goes once the reason is gone.
 */
async function send(page, text) {
  const box = page.getByLabel('Chat message input');
  await box.fill(text);
  await box.press('Enter');
  if ((await box.inputValue()) === '') return;
  await page.getByText(WAIT).waitFor({ state: 'hidden' });
  await box.press('Enter');
}

/**
 * A loopback relay to the runtime at `port` (process `pid`) that freezes the runtime
 * (SIGSTOP) as soon as the first piece of text of a streamed chat reply has passed it, so
 * the reply is still on its way whenever the test kills it; the relay's connections end
 * with the runtime's.
 */
async function freezingRelay(port, pid) {
  const server = createServer((client) => {
    const upstream = connect(port, '127.0.0.1');
    let chat = false;
    let frozen = false;
    let answer = '';
    client.on('data', (chunk) => {
      chat ||= chunk.toString('latin1').startsWith('POST /v1/chat/completions');
      upstream.write(chunk);
    });
    upstream.on('data', (chunk) => {
      if (chat && !frozen) {
        answer += chunk.toString('latin1');
        frozen = /"content":"[^"]/.test(answer);
        if (frozen) process.kill(pid, 'SIGSTOP');
      }
      client.write(chunk);
    });
    const end = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('close', end);
    upstream.on('close', end);
    client.on('error', end);
    upstream.on('error', end);
  });
  await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
  return { port: server.address().port, stop: () => server.close() };
}

describe('the main journey in the browser, on the real runtime', { skip }, () => {
  const env = useBrowserAndCloud();

  it('install, activate, chat, a killed runtime started again, another model, uninstall: every page tells the truth', async () => {
    await withTinyCatalogue(env, async (host, open) => {
      assert.equal((await host.invoke('set_runtime_binary_path', { path: LLAMA_SERVER })).ok, true);
      installOwnModel(host, 'own', 'My own model');
      const page = await open('/models');

      // Install, then activate: the card says "Currently in use" only once the runtime serves it.
      const tiny = card(page, TINY);
      await tiny.getByRole('button', { name: 'Install', exact: true }).click();
      await tiny.getByText('Installed', { exact: true }).waitFor();
      // An installed model that the catalogue does not list is on the page too.
      await card(page, 'own').getByText('Not in the catalogue').waitFor();
      await tiny.getByRole('button', { name: 'Set as Active' }).click();
      await tiny.getByText('Currently in use').waitFor();
      assert.deepEqual(await runtimeStatus(host).then((s) => [s.status, s.activeModelId]), ['running', TINY]);

      // The chat offers the model just installed and shows the one that answers.
      await nav(page, 'Chat');
      await picker(page).filter({ hasText: TINY_NAME }).waitFor();

      await send(page, 'Hello');
      await until(async () => (await host.invoke('get_conversations')).value.length, 1);
      const [thread] = (await host.invoke('get_conversations')).value;
      const stored = async () => (await host.invoke('get_conversation', { conversationId: thread.id })).value.messages;
      await until(async () => (await stored()).map((m) => [m.role, m.modelId]), [['user', TINY], ['assistant', TINY]]);

      // The runtime dies: the chat says why nothing answers.
      process.kill((await runtimeStatus(host)).pid, 'SIGKILL');
      await until(async () => (await runtimeStatus(host)).status, 'error');
      await send(page, 'Still there?');
      await page.getByText(FAILURE).waitFor();
      await page.getByText(`The runtime's last error: ${KILLED}`, { exact: false }).waitFor();

      // The Models page no longer calls it in use and offers to start it again.
      await nav(page, 'Models');
      await tiny.getByRole('alert').getByText(KILLED).waitFor();
      assert.equal(await page.getByText('Currently in use').count(), 0);
      await tiny.getByRole('button', { name: 'Start again' }).click();
      await tiny.getByText('Currently in use').waitFor();
      assert.equal((await runtimeStatus(host)).status, 'running');

      // Back in the chat the thread is as it was left, and it goes on: the next message is
      // answered and stored in the same conversation, which the page then shows.
      await nav(page, 'Chat');
      const messages = page.getByLabel('Chat messages');
      await messages.getByText('Still there?', { exact: true }).waitFor();
      await messages.getByText(FAILURE, { exact: false }).waitFor();
      await picker(page).filter({ hasText: TINY_NAME }).waitFor();
      await send(page, 'Are you back?');
      await until(async () => (await stored()).map((m) => [m.role, m.modelId]),
        [['user', TINY], ['assistant', TINY], ['user', TINY], ['user', TINY], ['assistant', TINY]]);
      assert.equal((await host.invoke('get_conversations')).value.length, 1);
      await until(() => shownAuthors(page), ['You', 'Tavrel', 'You', 'You', 'Tavrel']);
      assert.equal(await messages.getByText(FAILURE, { exact: false }).count(), 0);

      // The model in use cannot be uninstalled: its detail page keeps it installed.
      await nav(page, 'Models');
      await tiny.getByRole('button', { name: `View details for ${TINY_NAME}` }).click();
      const refused = page.waitForResponse((r) => r.url().endsWith('/ipc/invoke') && r.request().postDataJSON().cmd === 'uninstall_model');
      await page.getByRole('button', { name: 'Uninstall' }).click();
      assert.equal((await (await refused).json()).error.code, 'MODEL_IS_ACTIVE');
      await page.getByTestId('model-status').getByText('Installed').waitFor();
      await page.getByText('Installation Info').waitFor();
      // It has answered: its last use is not "Never".
      const lastUsed = page.locator('xpath=//dt[.="Last Used"]/following-sibling::dd[1]');
      assert.notEqual(await lastUsed.textContent(), 'Never');
      const file = sql(host, `SELECT local_path FROM installed_models WHERE id = '${TINY}'`);
      assert.ok(existsSync(file));

      // The way a user takes: another model takes over, then the first one is uninstalled.
      await page.getByRole('link', { name: 'Back to Models' }).click();
      await tiny.getByText('Currently in use').waitFor();
      const own = card(page, 'own');
      await own.getByRole('button', { name: 'Set as Active' }).click();
      await own.getByText('Currently in use').waitFor();
      assert.equal(await tiny.getByText('Currently in use').count(), 0);
      await tiny.getByRole('button', { name: `View details for ${TINY_NAME}` }).click();
      await page.getByRole('button', { name: 'Uninstall' }).click();

      // The detail page: not installed, its installation gone, the install offered again.
      await page.getByTestId('model-status').getByText('Not Installed').waitFor();
      await page.getByRole('button', { name: 'Install', exact: true }).waitFor();
      assert.equal(await page.getByText('Installation Info').count(), 0);
      assert.deepEqual((await host.invoke('list_installed_models')).value.map((m) => m.id), ['own']);
      assert.equal(existsSync(file), false);

      // The Models page: the model is not installed, the other one is in use.
      await page.getByRole('link', { name: 'Back to Models' }).click();
      await tiny.getByText('Not Installed', { exact: true }).waitFor();
      await tiny.getByRole('button', { name: 'Install', exact: true }).waitFor();
      assert.equal(await tiny.getByText(/on disk$/).count(), 0);
      await own.getByText('Currently in use').waitFor();

      // The chat shows the model that now answers, also over the conversation stored under
      // the uninstalled model, and offers only what is installed.
      await nav(page, 'Chat');
      await picker(page).filter({ hasText: 'My own model' }).waitFor();
      await picker(page).click();
      await page.getByRole('listbox', { name: 'Available models' }).waitFor();
      assert.deepEqual(await page.getByRole('option').allTextContents(), ['My own model']);
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Start new chat' }).click();
      await page.getByRole('navigation', { name: 'Recent Chats' }).hover();
      await page.getByRole('button', { name: /Hello/ }).click();
      await messages.getByText('Are you back?', { exact: true }).waitFor();
      await picker(page).filter({ hasText: 'My own model' }).waitFor();

      // The thread goes on with the model that answers now, and its reply is stored under it.
      await send(page, 'And now?');
      const models = async () => (await stored()).slice(5).map((m) => [m.role, m.modelId]);
      await until(models, [['user', 'own'], ['assistant', 'own']]);
      assert.deepEqual(await runtimeStatus(host).then((s) => [s.status, s.activeModelId]), ['running', 'own']);
    });
  });

  it('a failed activation is shown with its reason and never called active; the thread it leaves stays one', async () => {
    await withTinyCatalogue(env, async (host, open) => {
      // A "runtime" that ends at once.
      assert.equal((await host.invoke('set_runtime_binary_path', { path: '/bin/false' })).ok, true);
      const page = await open('/models');
      const tiny = card(page, TINY);
      await tiny.getByRole('button', { name: 'Install', exact: true }).click();
      await tiny.getByText('Installed', { exact: true }).waitFor();
      await tiny.getByRole('button', { name: 'Set as Active' }).click();
      const reason = tiny.getByRole('alert');
      await reason.getByText('llama-server exited with status 1', { exact: false }).waitFor();
      assert.equal(await page.getByText('Currently in use').count(), 0);

      // Loaded afresh, the page still does not call it active.
      await page.reload();
      await tiny.getByRole('button', { name: 'Start again' }).waitFor();
      assert.equal(await page.getByText('Currently in use').count(), 0);
      assert.equal(await tiny.getByText('Active', { exact: true }).count(), 0);

      // A send says why nothing answers.
      await nav(page, 'Chat');
      await picker(page).filter({ hasText: TINY_NAME }).waitFor();
      await send(page, 'First try');
      await page.getByText(FAILURE).waitFor();
      await page.getByText("The runtime's last error: llama-server exited with status 1", { exact: false }).waitFor();

      // With a real runtime started, the same thread goes on in the same stored conversation.
      assert.equal((await host.invoke('set_runtime_binary_path', { path: LLAMA_SERVER })).ok, true);
      await nav(page, 'Models');
      await tiny.getByRole('button', { name: 'Start again' }).click();
      await tiny.getByText('Currently in use').waitFor();
      await nav(page, 'Chat');
      await page.getByLabel('Chat messages').getByText('First try', { exact: true }).waitFor();
      await send(page, 'Second try');
      const conversations = async () => (await host.invoke('get_conversations')).value;
      await until(async () => (await conversations()).length, 1);
      const [thread] = await conversations();
      const roles = async () =>
        (await host.invoke('get_conversation', { conversationId: thread.id })).value.messages.map((m) => m.role);
      await until(roles, ['user', 'user', 'assistant']);
      assert.equal((await conversations()).length, 1);
    });
  });

  it("a reply cut off by the runtime's death keeps what was shown, says why, and stays stored", async () => {
    await withTinyCatalogue(env, async (host, open) => {
      assert.equal((await host.invoke('set_runtime_binary_path', { path: LLAMA_SERVER })).ok, true);
      assert.equal((await host.invoke('install_model', { modelId: TINY })).ok, true);
      assert.equal((await host.invoke('switch_model', { modelId: TINY })).ok, true);
      const { pid, port } = await runtimeStatus(host);
      // The chat reaches the runtime through the relay, which freezes it after the reply's first text.
      const relay = await freezingRelay(port, pid);
      try {
        assert.equal((await host.invoke('update_config', { patch: { runtime: { port: relay.port } } })).ok, true);
        const page = await open('/');
        await picker(page).filter({ hasText: TINY_NAME }).waitFor();
        await send(page, 'Tell me a long story');
        const items = page.getByLabel('Chat messages').getByRole('listitem');
        const replyText = async () => (await items.nth(1).textContent()).replace(/^Tavrel/, '').trim();
        await page.waitForFunction(() => document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]')[1]
          ?.textContent.replace(/^Tavrel/, '').trim().length > 0);

        process.kill(pid, 'SIGKILL');
        await page.getByText(FAILURE).waitFor();
        await page.getByText(`The runtime's last error: ${KILLED}`, { exact: false }).waitFor();
        // What was shown of the reply stays, above the failure reply.
        const shown = await replyText();
        assert.notEqual(shown, '');
        assert.ok((await items.nth(2).textContent()).includes(FAILURE));

        // What was shown of the reply is stored: it comes back from the recent chats.
        const [thread] = (await host.invoke('get_conversations')).value;
        const stored = (await host.invoke('get_conversation', { conversationId: thread.id })).value.messages;
        assert.deepEqual(stored.map((m) => [m.role, m.modelId]), [['user', TINY], ['assistant', TINY]]);
        await page.reload();
        await page.getByRole('navigation', { name: 'Recent Chats' }).hover();
        await page.getByRole('button', { name: /Tell me a long story/ }).click();
        await page.getByLabel('Chat messages').getByText('Tell me a long story', { exact: true }).waitFor();
        assert.equal(await replyText(), shown);
      } finally {
        relay.stop();
      }
    });
  });
});
