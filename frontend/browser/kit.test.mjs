import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { ACCOUNT, holdCommand, signInThroughForm, skip, useBrowserAndCloud, withHost } from './helpers.mjs';

// The kit's look as the engine computes it from the style sheet.
const style = (locator, ...names) =>
  locator.evaluate((el, props) => {
    const computed = getComputedStyle(el);
    return Object.fromEntries(props.map((p) => [p, computed.getPropertyValue(p)]));
  }, names);

describe('UI kit in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('draws the dialog over a half-black backdrop and locks the page while open', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/settings');
      await page.getByRole('navigation').getByRole('button', { name: 'Sign Out' }).click();
      const dialog = page.getByRole('dialog', { name: 'Sign Out' });
      assert.deepEqual(await style(dialog, 'position', 'z-index'), { position: 'fixed', 'z-index': '50' });
      const backdrop = dialog.locator('[aria-hidden="true"]').first();
      assert.equal((await style(backdrop, 'background-color'))['background-color'], 'rgba(0, 0, 0, 0.5)');
      const panel = dialog.locator('div.relative').first();
      assert.deepEqual(await style(panel, 'max-width', 'border-top-left-radius', 'background-color'), {
        'max-width': '512px',
        'border-top-left-radius': '8px',
        'background-color': 'rgb(240, 240, 242)',
      });
      assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
      // The layer covers the whole window, header included, and holds the focus.
      assert.deepEqual(await dialog.boundingBox(), { x: 0, y: 0, width: 1200, height: 800 });
      assert.equal(await dialog.evaluate((el) => el.contains(document.activeElement)), true);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await dialog.evaluate((el) => el.contains(document.activeElement)), true);

      const confirm = dialog.getByRole('button', { name: 'Sign Out' });
      assert.deepEqual(await style(confirm, 'background-color', 'color', 'border-top-left-radius'), {
        'background-color': 'rgb(116, 45, 226)',
        color: 'rgb(255, 255, 255)',
        'border-top-left-radius': '6px',
      });
      const cancel = dialog.getByRole('button', { name: 'Cancel' });
      assert.equal((await style(cancel, 'border-top-color'))['border-top-color'], 'rgb(229, 231, 235)');
      await cancel.click();
      assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    });
  });

  it('shows the spinner on the disabled button and the error box in the fixed reds', async () => {
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-in');
      // The attempt waits at the back end's door while the busy button is looked at.
      const signIn = await holdCommand(page, 'sign_in');
      await signInThroughForm(page, { email: ACCOUNT.email, password: 'wrong' });
      await signIn.held();
      // The busy button stays fully opaque and its ring takes the white of its label, so it
      // shows on the violet; the ring has no name of its own.
      const busy = page.getByRole('button', { name: 'Signing in...', exact: true });
      await busy.waitFor();
      const shown = await busy.evaluate((el) => ({ disabled: el.disabled, busy: el.getAttribute('aria-busy'), opacity: getComputedStyle(el).opacity }));
      assert.deepEqual(shown, { disabled: true, busy: 'true', opacity: '1' });
      const ring = busy.locator('[data-busy-ring]');
      const ringStyle = await style(ring, 'animation-duration', 'animation-timing-function', 'animation-iteration-count', 'border-top-color', 'width', 'margin-right');
      assert.deepEqual(ringStyle, {
        'animation-duration': '1s',
        'animation-timing-function': 'linear',
        'animation-iteration-count': 'infinite',
        'border-top-color': 'rgb(255, 255, 255)',
        width: '16px',
        'margin-right': '8px',
      });
      signIn.release();
      const alert = page.getByRole('alert');
      await alert.waitFor();
      const alertStyle = await style(alert, 'background-color', 'border-top-color', 'color', 'border-top-left-radius');
      assert.match(alertStyle['background-color'], /^oklch\(0\.971 0\.013 17\.38\)$/);
      assert.match(alertStyle['border-top-color'], /^oklch\(0\.885 0\.062 18\.334\)$/);
      assert.match(alertStyle.color, /^oklch\(0\.505 0\.213 27\.518\)$/);
      assert.equal(alertStyle['border-top-left-radius'], '8px');
    });
  });
});
