import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { startFakeLlama } from './harness.mjs';
import { installedModelsSql, skip, sql, storeLongConversation, until, useBrowserAndCloud, withHost } from './helpers.mjs';

const FAILURE = 'Sorry, I was unable to process your message. Please make sure the runtime is running.';

function installModel(host, id, name) {
  sql(host, installedModelsSql({ id, name }));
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
      await page.getByLabel('Chat messages').getByText('<b>Hello</b> **there**', { exact: true }).waitFor();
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

describe('the recent chats beside the chat page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('a chat picked under the pointer moves the message box neither while the panel is open nor when it closes', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      storeLongConversation(host, { modelId: 'tiny-model', modelName: 'Tiny Model' }, ['Stored question', 'Stored answer']);
      const page = await open('/');
      const recent = page.getByRole('navigation', { name: 'Recent Chats' });
      const box = page.getByLabel('Chat message input');
      const left = () => box.evaluate((el) => Math.round(el.getBoundingClientRect().left));
      // No transition of the panel is under way.
      const still = () => page.waitForFunction(() =>
        document.querySelector('nav[aria-label="Recent Chats"]').getAnimations({ subtree: true }).length === 0);
      await recent.waitFor();
      await still();
      const resting = await left();

      await recent.hover();
      await recent.getByRole('button', { name: /The long conversation/ }).click();
      await page.getByLabel('Chat messages').getByText('Stored answer', { exact: true }).waitFor();
      await still();
      assert.equal(await left(), resting, 'with the panel open under the pointer');
      await page.mouse.move(600, 700);
      await recent.getByRole('button', { name: 'Delete chat' }).waitFor({ state: 'detached' });
      await still();
      assert.equal(await left(), resting, 'once the panel has closed');
    });
  });
});

describe('chat page with a streaming runtime in the browser', { skip }, () => {
  const env = useBrowserAndCloud();
  const WAIT = 'Wait for the reply to finish before sending another message.';
  // Forty short paragraphs: taller than the window.
  const REPLY = Array.from({ length: 40 }, (_, i) => `Reply line ${i + 1}.`).join('\n\n');

  /** The chat page with the stand-in as the runtime and one installed model. */
  async function chatPage(host, open, llama) {
    const configured = await host.invoke('update_config', { patch: { runtime: { host: '127.0.0.1', port: llama.port } } });
    assert.equal(configured.ok, true, JSON.stringify(configured));
    installModel(host, 'tiny-model', 'Tiny Model');
    const page = await open('/');
    await page.getByRole('button', { name: 'Select AI model' }).filter({ hasText: 'Tiny Model' }).waitFor();
    return { page, box: page.getByLabel('Chat message input'), items: page.getByLabel('Chat messages').getByRole('listitem') };
  }

  const withLlama = async (switches, body) => {
    const llama = await startFakeLlama({ FAKE_LLAMA_REPLY: REPLY, ...switches });
    try {
      await withHost(env, { signedIn: true }, (host, open) => body(host, open, llama));
    } finally {
      llama.stop();
    }
  };

  it('a second send while the reply streams waits with its reason; both exchanges stay in one conversation', async () => {
    // The first reply holds after its last piece until the test lets it end.
    const gate = join(mkdtempSync(join(tmpdir(), 'tavrel-chat-hold-')), 'go');
    try {
      await withLlama({ FAKE_LLAMA_TOKENS: '40', FAKE_LLAMA_HOLD_FILE: gate }, async (host, open, llama) => {
        const { page, box, items } = await chatPage(host, open, llama);
        await box.fill('First question');
        await box.press('Enter');
        await items.nth(1).getByText(/Reply line 1\./).waitFor();
        await box.fill('Second question');
        await box.press('Enter');
        await page.getByText(WAIT).waitFor();
        assert.equal(await box.inputValue(), 'Second question');
        writeFileSync(gate, '');
        await page.getByText(WAIT).waitFor({ state: 'hidden' });
        await box.press('Enter');
        await items.nth(3).getByText(/Reply line 40\./).waitFor();
        assert.deepEqual(
          (await items.allTextContents()).map((t) => t.split('\n')[0]),
          ['UYouFirst question', 'TavrelReply line 1.', 'UYouSecond question', 'TavrelReply line 1.'],
        );
        // The reply is stored when its stream has ended, which may be after the page drew it.
        const [first] = (await host.invoke('get_conversations')).value;
        const roles = async () => (await host.invoke('get_conversation', { conversationId: first.id })).value.messages.map((m) => m.role);
        await until(roles, ['user', 'assistant', 'user', 'assistant']);
        const stored = await host.invoke('get_conversations');
        assert.deepEqual(stored.value.map((c) => c.id), [first.id], JSON.stringify(stored));
      });
    } finally {
      rmSync(dirname(gate), { recursive: true, force: true });
    }
  });

  it('a send while scrolled up brings the sent message, the reply and a failure reply into view', async () => {
    await withLlama({ FAKE_LLAMA_TOKENS: '20' }, async (host, open, llama) => {
      const { page, box, items } = await chatPage(host, open, llama);
      const list = page.getByRole('list', { name: 'Chat messages' });
      const scrolledUp = () => list.evaluate((el) => el.scrollTo({ top: 0 }));
      // The last element of the list reading `text` (or, for a number, that message) comes
      // to lie with its top line inside the visible part of the list.
      const comesIntoView = (wanted) => page.waitForFunction((which) => {
        const view = document.querySelector('[aria-label="Chat messages"]');
        const el = typeof which === 'number'
          ? view.querySelectorAll('[role=listitem]')[which]
          : [...view.querySelectorAll('*')].filter((e) => e.textContent.trim() === which).pop();
        if (!el) return false;
        const r = el.getBoundingClientRect();
        const v = view.getBoundingClientRect();
        return r.top >= v.top && Math.min(r.bottom, r.top + 40) <= v.bottom;
      }, wanted);
      // The reply may have drawn its last line before its command returned: a send refused
      // meanwhile goes again once the reason is gone.
      const send = async (text) => {
        await box.fill(text);
        await box.press('Enter');
        if ((await box.inputValue()) === '') return;
        await page.getByText(WAIT).waitFor({ state: 'hidden' });
        await box.press('Enter');
      };
      await send('First question');
      await items.nth(1).getByText(/Reply line 40\./).waitFor();

      await scrolledUp();
      await send('Next question');
      await comesIntoView('Next question');
      await items.nth(3).getByText(/Reply line 40\./).waitFor();
      // The reply begins where the list was brought to.
      await comesIntoView(3);

      llama.stop();
      await scrolledUp();
      await send('Third question');
      await comesIntoView(FAILURE);
    });
  });

  it('read to its end, the list keeps its end in view when the recent chats panel first shows above it', async () => {
    // The reply holds after its last piece, so the new chat's conversation reaches the
    // recent list only once the test has read the reply to its end.
    const gate = join(mkdtempSync(join(tmpdir(), 'tavrel-chat-hold-')), 'go');
    try {
      await withLlama({ FAKE_LLAMA_TOKENS: '20', FAKE_LLAMA_HOLD_FILE: gate }, async (host, open, llama) => {
        const { page, box, items } = await chatPage(host, open, llama);
        const list = page.getByRole('list', { name: 'Chat messages' });
        const room = () => list.evaluate((el) => parseFloat(getComputedStyle(el).paddingTop));
        await box.fill('First question');
        await box.press('Enter');
        await items.nth(1).getByText(/Reply line 40\./).waitFor();
        assert.equal(await room(), 0, 'no recent chats yet');
        await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));

        writeFileSync(gate, '');
        await page.getByRole('navigation', { name: 'Recent Chats' }).getByRole('button', { name: /First question/ }).waitFor();
        await page.waitForFunction(() => parseFloat(getComputedStyle(document.querySelector('[aria-label="Chat messages"]')).paddingTop) > 0);
        await page.waitForFunction(() => {
          const el = document.querySelector('[aria-label="Chat messages"]');
          return el.scrollHeight - el.scrollTop - el.clientHeight < 1;
        });
      });
    } finally {
      rmSync(dirname(gate), { recursive: true, force: true });
    }
  });
});
