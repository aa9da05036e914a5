import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startFakeCloud } from './harness.mjs';
import { ACCOUNT, path, routerState, signInThroughForm, skip, useBrowserAndCloud, withHost } from './helpers.mjs';

describe('sign-in page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('shows the back end error word for word and keeps the fields', async () => {
    await withHost(env, {}, async (host, open) => {
      const wrong = { email: ACCOUNT.email, password: 'wrong' };
      const expected = (await host.invoke('sign_in', wrong)).error.message;
      const page = await open('/sign-in');
      await signInThroughForm(page, wrong);
      assert.equal(await page.getByRole('alert').textContent(), expected);
      assert.equal(await page.getByLabel('Email').inputValue(), ACCOUNT.email);
      assert.equal(path(page), '/sign-in');
    });
  });

  it('leaves an address that is not one to the form validation', async () => {
    await withHost(env, {}, async (host, open) => {
      const page = await open('/sign-in');
      let calls = 0;
      page.on('request', (r) => (r.url().endsWith('/ipc/invoke') && r.postData()?.includes('sign_in') ? calls++ : 0));
      await page.getByLabel('Email').evaluate((el) => {
        window.refused = new Promise((done) => el.addEventListener('invalid', () => done(true), { once: true }));
      });
      await signInThroughForm(page, { email: 'ada', password: 'x' });
      assert.equal(await page.evaluate(() => window.refused), true, 'the form validation stopped the submission');
      // A call the click had started would be seen before this later one.
      await page.evaluate(() => window.__TAVREL_IPC__.invoke('get_session', {}));
      assert.equal(calls, 0);
      assert.equal(await page.getByLabel('Email').evaluate((el) => el.validity.valid), false);
    });
  });

  it('sends an account without a verified phone to the phone step', async () => {
    await withHost(env, {}, async (host, open) => {
      const fresh = { email: `new-${Date.now()}@example.com`, password: 'pw-123456' };
      const created = await fetch(`${env.cloud.url}/v1/auth/sign-up`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(fresh),
    });
    assert.equal(created.status, 200);
    const page = await open('/sign-in');
    await signInThroughForm(page, fresh);
    await page.waitForURL('**/sign-up');
    assert.deepEqual(await routerState(page), { step: 'phone', email: fresh.email });
    });
  });

  it('sends an unverified e-mail address to the verification step', async () => {
    const cloud = await startFakeCloud(['--fail', '/v1/auth/sign-in=403:Please verify your email before signing in']);
    try {
      await withHost(env, { cloudUrl: cloud.url }, async (host, open) => {
        const expected = (await host.invoke('sign_in', ACCOUNT)).error.message;
        assert.match(expected, /verify your email/);
        const page = await open('/sign-in');
        await signInThroughForm(page);
        await page.waitForURL('**/sign-up');
        assert.deepEqual(await routerState(page), { step: 'verify', email: ACCOUNT.email });
      });
    } finally {
      cloud.stop();
    }
  });

  it('after a start from the command-line tool confirms and closes the application', async () => {
    await withHost(env, { args: ['--from-cli'] }, async (host, open) => {
      const fromCli = await host.invoke('is_launched_from_cli');
      assert.equal(fromCli.value, true, `is_launched_from_cli answers ${JSON.stringify(fromCli)}`);
      // The page asks once, as it starts; its answer may come before the page has loaded, so
      // the wait for it is set up before the page opens.
      let asked;
      const isCliReply = (r) => r.url().endsWith('/ipc/invoke') && r.request().postData()?.includes('is_launched_from_cli');
      const page = await open('/sign-in', { routes: (p) => void (asked = p.waitForResponse(isCliReply)) });
      await asked;
      const clickedAt = Date.now();
      await signInThroughForm(page);
      await page.getByText('Signed in!').waitFor();
      await page.getByText('You can continue in your terminal now.').waitFor();
      const status = await host.exited;
      // The close waits on a timer that starts once the sign-in has answered, so it can come
      // no sooner than that after the click; one that never came would end the test by its time-out.
      const waited = Date.now() - clickedAt;
      assert.equal(status, 0);
      assert.ok(waited > 2500, `closed after ${waited} ms`);
      assert.equal(path(page), '/sign-in');
    });
  });

  it('in a plain browser runs on sample data without any command', async () => {
    await withHost(env, {}, async (host, open) => {
      const commands = [];
      const watch = (p) => p.on('request', (r) => (r.url().includes('/ipc/') ? commands.push(r.url()) : 0));
      const page = await open('/models', { shell: false, routes: watch });
      await page.waitForURL('**/sign-in');
      // The sample sign-in is busy for a moment only, which a loaded machine can pass before a
      // look at the page: the page itself notes the busy button as it is drawn.
      await page.evaluate(() => {
        const note = () => {
          if ([...document.querySelectorAll('button')].some((b) => b.textContent?.trim() === 'Signing in...')) window.sawBusy = true;
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await signInThroughForm(page, { email: 'dev@example.com', password: 'anything' });
      await page.waitForURL('**/models');
      assert.equal(await page.evaluate(() => window.sawBusy), true);
      assert.deepEqual(commands, []);
      assert.equal((await host.invoke('get_session')).value, null);
    });
  });
});
