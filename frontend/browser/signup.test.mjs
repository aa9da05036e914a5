import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { path, signInThroughForm, skip, useBrowserAndCloud, withHost } from './helpers.mjs';

// The cloud stand-in accepts 123456 as every verification code.
const CODE = '123456';

async function typeCode(page, code) {
  await page.getByLabel('Digit 1').click();
  await page.keyboard.type(code);
}

describe('sign-up wizard in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('creates an account, verifies e-mail and phone, and signs in with it', async () => {
    await withHost(env, {}, async (_host, open) => {
      const account = { email: `grace-${Date.now()}@example.com`, password: 'long enough' };
      const page = await open('/sign-up');
      await page.getByLabel('Full Name').fill('Grace');
      await page.getByLabel('Email').fill(account.email);
      await page.getByLabel('Password', { exact: true }).fill(account.password);
      await page.getByLabel('Confirm Password').fill(account.password);
      await page.getByLabel('Date of Birth').fill('1990-05-17');
      await page.getByRole('button', { name: 'Create Account' }).click();

      await page.getByRole('heading', { name: 'Verify your email' }).waitFor();
      await typeCode(page, '000000');
      assert.match(await page.getByRole('alert').textContent(), /Invalid verification code/);
      assert.equal(await page.getByLabel('Digit 1').evaluate((el) => el === document.activeElement), true);
      await page.keyboard.type(CODE);

      await page.getByRole('heading', { name: 'Verify your phone' }).waitFor();
      await page.getByLabel('Phone Number').fill('+1234567890');
      await page.getByRole('button', { name: 'Send Verification Code' }).click();
      await page.getByRole('button', { name: /^Resend in \d+s$/ }).waitFor();
      await typeCode(page, CODE);

      await page.getByRole('heading', { name: 'Account Verified!' }).waitFor();
      await page.getByRole('button', { name: 'Go to Sign In' }).click();
      await page.waitForURL('**/sign-in');
      await signInThroughForm(page, account);
      await page.waitForURL((url) => url.pathname === '/');
      assert.equal(path(page), '/');
    });
  });
});
