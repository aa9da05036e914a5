// Every page and state that the other browser files do not already look at, checked with
// axe-core in both themes (screenshots() runs it), against the real back end.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startFakeLlama } from './harness.mjs';
import { answerCommand, holdCommand, installedModelsSql, screenshots, signInThroughForm, skip, sql, useBrowserAndCloud, withHost } from './helpers.mjs';

const CODE = '123456';

const REPLY = [
  '<think>First I look at the question.</think>',
  '## How it works',
  'The reader takes each line, checks it with `validate(line)` and keeps the **valid** ones; see [the guide](https://example.com/guide) for more.',
  '1. read the lines\n2. check each one\n3. write the summary',
  '```python\ndef check(line, limit=3):\n    # a comment\n    return len(line) > limit and "ok"\n```',
].join('\n\n');

function storeChat(host) {
  sql(
    host,
    `${installedModelsSql({ id: 'tiny', name: 'Tiny Model' })}
     INSERT INTO conversations (id, title, model_id) VALUES ('c1', 'How does the reader work?', 'tiny');
     INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp) VALUES
       ('m1', 'c1', 'user', 'How does the reader work?', 'tiny', '2030-01-01T00:00:01Z'),
       ('m2', 'c1', 'assistant', '${REPLY.replaceAll("'", "''")}', 'tiny', '2030-01-01T00:00:02Z');`,
  );
}

describe('signed-out pages in both themes', { skip }, () => {
  const env = useBrowserAndCloud();

  it('the loading screen, the sign-in form, its failure and its busy state', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/', { routes: (p) => holdCommand(p, 'get_session') });
      await page.getByRole('status', { name: 'Loading...' }).waitFor();
      await screenshots(page, 'loading');
    });
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-in');
      await page.getByRole('heading', { name: 'Sign In' }).waitFor();
      await screenshots(page, 'sign-in');
      await signInThroughForm(page, { email: 'ada@example.com', password: 'wrong' });
      await page.getByRole('alert').waitFor();
      await screenshots(page, 'sign-in-failed');
      const signIn = await holdCommand(page, 'sign_in');
      await page.getByRole('button', { name: 'Sign In' }).click();
      await signIn.held();
      await screenshots(page, 'sign-in-busy');
      signIn.release();
    });
  });

  it('the command-line confirmation', async () => {
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-in', {
        routes: async (p) => {
          await answerCommand(p, 'is_launched_from_cli', true);
          await answerCommand(p, 'close_app', null);
        },
      });
      await signInThroughForm(page);
      await page.getByText('Signed in!').waitFor();
      await screenshots(page, 'sign-in-cli');
    });
  });

  it('every step of the sign-up wizard, with its error', async () => {
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-up');
      await page.getByLabel('Email').fill(`lin-${Date.now()}@example.com`);
      await page.getByLabel('Password', { exact: true }).fill('long enough');
      await page.getByLabel('Confirm Password').fill('different');
      await page.getByLabel('Date of Birth').fill('1990-05-17');
      await page.getByRole('button', { name: 'Create Account' }).click();
      await page.getByRole('alert').waitFor();
      await screenshots(page, 'sign-up-form');
      await page.getByLabel('Confirm Password').fill('long enough');
      await page.getByRole('button', { name: 'Create Account' }).click();
      await page.getByRole('heading', { name: 'Verify your email' }).waitFor();
      await screenshots(page, 'sign-up-verify');
      await page.getByLabel('Digit 1').click();
      await page.keyboard.type(CODE);
      await page.getByRole('heading', { name: 'Verify your phone' }).waitFor();
      await screenshots(page, 'sign-up-phone');
      await page.getByLabel('Phone Number').fill('+1234567890');
      await page.getByRole('button', { name: 'Send Verification Code' }).click();
      await page.getByRole('button', { name: /^Resend in \d+s$/ }).waitFor();
      await screenshots(page, 'sign-up-phone-verify');
      await page.getByLabel('Digit 1').click();
      await page.keyboard.type(CODE);
      await page.getByRole('heading', { name: 'Account Verified!' }).waitFor();
      await screenshots(page, 'sign-up-success');
    });
  });
});

describe('the chat page and the frame in both themes', { skip }, () => {
  const env = useBrowserAndCloud();

  it('without models, with a stored reply, its menus and a pending reply', async () => {
    const llama = await startFakeLlama({ FAKE_LLAMA_REPLY: 'A short answer.' });
    try {
      await withHost(env, { signedIn: true }, async (host, open) => {
        let page = await open('/');
        await page.getByText('Select a model and start chatting.').waitFor();
        await page.getByRole('button', { name: /Select AI model/ }).click();
        await page.getByText('No models installed. Go to Models to download one.').waitFor();
        await screenshots(page, 'chat-no-model');
        await page.close();

        storeChat(host);
        await host.invoke('update_config', { patch: { runtime: { host: '127.0.0.1', port: llama.port } } });
        page = await open('/');
        const recent = page.getByRole('navigation', { name: 'Recent Chats' });
        await recent.hover();
        await recent.getByRole('button', { name: /How does the reader work/ }).first().click();
        await page.getByRole('button', { name: /Thought process/ }).click();
        await page.getByText('First I look at the question.').waitFor();
        await page.mouse.move(600, 300);
        await screenshots(page, 'chat-reply');
        // The code's colours come from the style sheet by kind and follow the theme.
        const colours = async () => page.evaluate(() =>
          ['check', '"ok"', '# a comment', 'def'].map((text) => {
            const run = [...document.querySelectorAll('pre span span')].find((el) => el.textContent.trim() === text);
            return run ? getComputedStyle(run).color : null;
          }));
        for (const [scheme, expected] of [
          ['light', ['rgb(37, 99, 235)', 'rgb(0, 131, 42)', 'rgb(98, 105, 119)', 'rgb(124, 58, 237)']],
          ['dark', ['rgb(147, 197, 253)', 'rgb(134, 239, 172)', 'rgb(156, 163, 175)', 'rgb(196, 181, 253)']],
        ]) {
          await page.emulateMedia({ colorScheme: scheme });
          await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, scheme === 'dark');
          assert.deepEqual(await colours(), expected, `code colours in the ${scheme} theme`);
        }
        await page.emulateMedia({ colorScheme: 'light' });
        await recent.hover();
        await screenshots(page, 'chat-recent-expanded');
        await page.mouse.move(600, 300);
        await page.getByRole('button', { name: /Select AI model/ }).click();
        await page.getByRole('listbox', { name: 'Available models' }).waitFor();
        await screenshots(page, 'chat-picker');
        await page.keyboard.press('Escape');

        const send = await holdCommand(page, 'send_chat_message');
        const box = page.getByLabel('Chat message input');
        await box.fill('Another question');
        await box.press('Enter');
        await send.held();
        await page.getByRole('status', { name: 'AI is generating a response' }).waitFor();
        await screenshots(page, 'chat-pending');
        send.release();
        await page.getByText('A short answer.').waitFor();

        await page.getByRole('button', { name: /^A / }).click();
        await page.getByRole('menu').waitFor();
        await screenshots(page, 'user-menu');
        await page.getByRole('menuitem', { name: 'Sign Out' }).click();
        await page.getByRole('dialog', { name: 'Sign Out' }).waitFor();
        await screenshots(page, 'sign-out-dialog');
      });
    } finally {
      llama.stop();
    }
  });

  it('at 767 px: the drawer and the narrow recent chats', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      storeChat(host);
      const page = await open('/', { width: 767 });
      await page.getByRole('button', { name: 'Toggle chat history' }).click();
      await page.getByRole('button', { name: /How does the reader work/ }).waitFor();
      await screenshots(page, 'chat-recent-narrow');
      await page.getByRole('button', { name: 'Close chat history' }).click();
      await page.getByRole('button', { name: 'Open navigation menu' }).click();
      await page.getByTestId('drawer').waitFor();
      await screenshots(page, 'drawer');
    });
  });
});
