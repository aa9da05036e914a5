import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { ACCOUNT, path, routerState, signInThroughForm, skip, sql, useBrowserAndCloud, withHost } from './helpers.mjs';

describe('navigation shell in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('without a session sends the visitor to sign-in and back to the page asked for', async () => {
    await withHost(env, {}, async (host, open) => {
      const page = await open('/models');
      await page.waitForURL('**/sign-in');
      assert.deepEqual((await routerState(page)).from.pathname, '/models');
      await signInThroughForm(page);
      await page.waitForURL('**/models');
      await page.getByRole('heading', { level: 1, name: 'Models' }).waitFor();
      assert.equal((await host.invoke('get_session')).value.email, ACCOUNT.email);
    });
  });

  it('with a stored session opens chat with the navigation; titles and the active entry follow the route', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/');
      await page.getByRole('heading', { level: 1, name: 'Chat' }).waitFor();
      const nav = page.getByRole('navigation', { name: 'Main navigation' });
      const active = () => nav.locator('[aria-current="page"]').allTextContents();
      assert.deepEqual(await active(), ['Chat']);
      for (const [entry, title] of [['Skill Packs', 'Skill Packs'], ['System Check', 'System Check'], ['Settings', 'Settings']]) {
        await nav.getByRole('button', { name: entry }).click();
        await page.getByRole('heading', { level: 1, name: title }).waitFor();
        assert.deepEqual(await active(), [entry]);
      }
      await page.goto(`${host.origin}/models/some-model`);
      await page.getByRole('heading', { level: 1, name: 'Models' }).waitFor();
      assert.deepEqual(await active(), ['Models']);
    });
  });

  it('shows the navigation column from 768 px and the drawer button below', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/', { width: 767 });
      const menuButton = page.getByRole('button', { name: 'Open navigation menu' });
      await menuButton.waitFor();
      assert.equal(await page.getByRole('navigation').count(), 0);
      assert.equal(await page.getByTestId('user-label').textContent(), 'ada');
      assert.equal(await page.getByTestId('user-label').isVisible(), true);

      await menuButton.click();
      await page.getByRole('navigation').getByRole('button', { name: 'Updates' }).click();
      await page.getByRole('heading', { level: 1, name: 'Updates' }).waitFor();
      assert.equal(await page.getByRole('navigation').count(), 0);

      await page.setViewportSize({ width: 768, height: 800 });
      await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
      assert.equal(await menuButton.count(), 0);
      const box = await page.getByRole('navigation').boundingBox();
      assert.equal(box.width, 192);

      await page.setViewportSize({ width: 639, height: 800 });
      await menuButton.waitFor();
      assert.equal(await page.getByTestId('user-label').isVisible(), false);
    });
  });

  for (const [name, openDialog] of [
    ['the navigation column', (page) => page.getByRole('navigation').getByRole('button', { name: 'Sign Out' }).click()],
    [
      'the user menu',
      async (page) => {
        await page.getByRole('button', { name: 'A ada' }).click();
        await page.getByRole('menuitem', { name: 'Sign Out' }).click();
      },
    ],
  ]) {
    it(`signs out from ${name}; Cancel, Escape and the backdrop keep the session`, async () => {
      await withHost(env, { signedIn: true }, async (host, open) => {
        const page = await open('/models');
        await page.getByRole('heading', { level: 1, name: 'Models' }).waitFor();
        const dialog = page.getByRole('dialog', { name: 'Sign Out' });
        for (const dismiss of [
          () => dialog.getByRole('button', { name: 'Cancel' }).click(),
          () => page.keyboard.press('Escape'),
          () => page.mouse.click(5, 5),
        ]) {
          await openDialog(page);
          await dialog.waitFor();
          await dismiss();
          await dialog.waitFor({ state: 'detached' });
          assert.equal(sql(host, 'SELECT count(*) FROM user_session'), '1');
        }
        await openDialog(page);
        await dialog.getByRole('button', { name: 'Sign Out' }).click();
        await page.waitForURL('**/sign-in');
        assert.equal(sql(host, 'SELECT count(*) FROM user_session'), '0');
        assert.equal((await host.invoke('get_session')).value, null);
      });
    });
  }

  it('shows a failed sign-out and keeps the user signed in', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      sql(host, "CREATE TRIGGER keep_session BEFORE DELETE ON user_session BEGIN SELECT RAISE(ABORT, 'session is pinned'); END;");
      const expected = (await host.invoke('sign_out')).error.message;
      assert.match(expected, /session is pinned/);
      const page = await open('/models');
      await page.getByRole('navigation').getByRole('button', { name: 'Sign Out' }).click();
      const dialog = page.getByRole('dialog', { name: 'Sign Out' });
      await dialog.getByRole('button', { name: 'Sign Out' }).click();
      assert.equal(await dialog.getByRole('alert').textContent(), expected);
      assert.equal(path(page), '/models');
      assert.equal(sql(host, 'SELECT count(*) FROM user_session'), '1');
    });
  });

  it('keeps the theme across a reload and reads a misspelt value as system', async () => {
    await withHost(env, {}, async (host, open) => {
      const page = await open('/sign-in');
      const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
      await page.getByRole('button', { name: 'Dark mode' }).click();
      assert.equal(await isDark(), true);
      await page.reload();
      await page.getByRole('button', { name: 'Dark mode', pressed: true }).waitFor();
      assert.equal(await isDark(), true);

      await page.evaluate(() => localStorage.setItem('tavrel-theme', 'drak'));
      await page.emulateMedia({ colorScheme: 'light' });
      await page.reload();
      await page.getByRole('button', { name: 'System theme', pressed: true }).waitFor();
      assert.equal(await isDark(), false);
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      assert.equal(await page.evaluate(() => localStorage.getItem('tavrel-theme')), 'drak');
    });
  });

  it('switches every colour token and the logo with the theme', async () => {
    const TOKENS = {
      '--color-background': ['#fff', '#0f0f12'],
      '--color-surface': ['#f0f0f2', '#1a1a1f'],
      '--color-surface-secondary': ['#f5f5f7', '#222228'],
      '--color-surface-tertiary': ['#e8e8ec', '#2a2a32'],
      '--color-primary': ['#742de2', '#8757f1'],
      '--color-primary-hover': ['#6d28d9', '#7c3aed'],
      '--color-text-primary': ['#1f2937', '#f3f4f6'],
      '--color-text-secondary': ['#626977', '#9ca3af'],
      '--color-border': ['#e5e7eb', '#2e2e36'],
      '--color-success': ['#006e3c', '#34d399'],
      '--color-warning': ['#a95700', '#fbbf24'],
      '--color-error': ['#c50a20', '#f87171'],
      '--radius-card': ['8px', '8px'],
      '--radius-button': ['6px', '6px'],
    };
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-in');
      const read = () =>
        page.evaluate((names) => {
          const style = getComputedStyle(document.documentElement);
          return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
        }, Object.keys(TOKENS));
      for (const [index, mode] of [[0, 'Light mode'], [1, 'Dark mode']]) {
        await page.getByRole('button', { name: mode }).click();
        const values = await read();
        for (const [token, expected] of Object.entries(TOKENS)) assert.equal(values[token], expected[index], `${mode} ${token}`);
        const logo = page.getByRole('img', { name: 'Tavrel' });
        await page.waitForFunction((el) => el.complete, await logo.elementHandle());
        const [src, width] = await logo.evaluate((el) => [el.getAttribute('src'), el.naturalWidth]);
        assert.equal(src, index ? '/Rect Logo.png' : '/Rectangle Light Logo.png');
        assert.ok(width > 0, `${src} did not load`);
      }
      const bodyBackground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(bodyBackground, 'rgb(15, 15, 18)');
    });
  });
});
