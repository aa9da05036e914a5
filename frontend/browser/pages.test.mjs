import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startFakeCloud } from './harness.mjs';
import {
  ACCOUNT,
  failCommand,
  holdCommand,
  installedModelsSql,
  inView,
  screenshots,
  signInThroughForm,
  skip,
  sql,
  until,
  useBrowserAndCloud,
  withHost,
} from './helpers.mjs';

const planCard = (page, id) => page.locator(`[data-plan="${id}"]`);
const nav = (page, entry) => page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: entry }).click();

describe('subscription page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('changes the plan after the confirmation', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/subscription');
      await planCard(page, 'free').getByText('Current', { exact: true }).waitFor();
      await page.getByText('Usage This Month').waitFor();
      await screenshots(page, 'subscription');
      await planCard(page, 'pro').getByRole('button', { name: 'Upgrade' }).click();
      const dialog = page.getByRole('dialog', { name: 'Confirm Plan Change' });
      assert.equal(
        await dialog.locator('p').first().textContent(),
        'Are you sure you want to switch to the Pro plan? You will be charged $39.99/month.',
      );
      await screenshots(page, 'subscription-confirm');
      const change = await holdCommand(page, 'change_plan');
      await dialog.getByRole('button', { name: 'Confirm' }).click();
      await change.held();
      await dialog.getByRole('button', { name: 'Processing...', exact: true }).waitFor();
      change.release();
      await dialog.waitFor({ state: 'detached' });
      await planCard(page, 'pro').getByText('Current', { exact: true }).waitFor();
      assert.equal((await host.invoke('get_subscription')).value.planId, 'pro');
    });
  });

  it('a refused change shows its text beside the plan chosen, in view', async () => {
    const refusing = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`, '--fail', '/v1/subscription/change=500:No change today']);
    try {
      await withHost(env, { signedIn: true, cloudUrl: refusing.url }, async (host, open) => {
        const page = await open('/subscription');
        await planCard(page, 'team').getByRole('button', { name: 'Upgrade' }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Confirm' }).click();
        const alert = planCard(page, 'team').getByRole('alert');
        assert.equal(await alert.textContent(), 'Failed to change plan.');
        assert.equal(await inView(alert), true);
        assert.equal(await page.getByRole('alert').count(), 1);
        assert.equal(await page.getByRole('dialog').count(), 0);
        await planCard(page, 'free').getByText('Current', { exact: true }).waitFor();
        assert.equal((await host.invoke('get_subscription')).value.planId, 'free');
        await screenshots(page, 'subscription-refused');
      });
    } finally {
      refusing.stop();
    }
  });
});

describe('system check page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('runs the diagnostics at once and again on the button, with the catalogue compared', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/models');
      await page.locator('[data-model-card="fake-tiny"]').waitFor();
      await nav(page, 'System Check');
      await page.getByText(/^(All Checks Passed|Some Checks Failed)$/).waitFor();
      for (const title of ['Memory (RAM)', 'Disk Space', 'CPU', 'GPU']) await page.getByText(title, { exact: true }).first().waitFor();
      await page.getByText('Detected Hardware').waitFor();
      const table = page.getByRole('table');
      assert.deepEqual(await table.locator('tbody tr td:first-child').allTextContents(), ['Fake Tiny', 'Fake Coder']);
      await screenshots(page, 'system-check');

      const run = await holdCommand(page, 'run_diagnostics');
      await page.getByRole('button', { name: 'Run Check' }).click();
      await run.held();
      const busy = page.getByRole('button', { name: 'Running Check...', exact: true });
      assert.deepEqual(await busy.evaluate((el) => [el.disabled, el.getAttribute('aria-busy')]), [true, 'true']);
      run.release();
      await page.getByRole('button', { name: 'Run Check' }).waitFor();
      await page.getByText('Detected Hardware').waitFor();
    });
  });

  it('a failed run shows its text and leaves the button for another try', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/system-check', { routes: (p) => failCommand(p, 'run_diagnostics') });
      assert.equal(await page.getByRole('alert').textContent(), 'System check failed.');
      assert.equal(await page.getByRole('button', { name: 'Run Check' }).isEnabled(), true);
    });
  });
});

describe('updates in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('with the back end up to date: no banner, and the page says so', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/updates');
      await page.getByText("You're up to date").waitFor();
      assert.equal(await page.getByTestId('update-banner').count(), 0);
      await screenshots(page, 'updates');
    });
  });

  it('a failed check shows its text on the page and in the banner until dismissed', async () => {
    await withHost(env, { signedIn: true }, async (_host, open) => {
      const page = await open('/updates', { routes: (p) => failCommand(p, 'check_for_update') });
      assert.equal(await page.getByRole('main').getByRole('alert').textContent(), 'Update check failed.');
      const banner = page.getByTestId('update-banner');
      await banner.getByText('Update check failed.').waitFor();
      await screenshots(page, 'updates-failed');
      await banner.getByRole('button', { name: 'Dismiss' }).click();
      await banner.waitFor({ state: 'detached' });
    });
  });

  it('on sample data the banner offers the update, keeps its text readable at 375 px and installs it', async () => {
    await withHost(env, {}, async (_host, open) => {
      const page = await open('/sign-in', { shell: false });
      await signInThroughForm(page, { email: 'dev@example.com', password: 'anything' });
      const banner = page.getByTestId('update-banner');
      const title = banner.getByText('Update available: v0.2.0');
      await title.waitFor();
      await screenshots(page, 'update-banner');
      await page.setViewportSize({ width: 375, height: 800 });
      // The buttons go below the text instead of squeezing it to a few letters a line.
      const line = await title.boundingBox();
      assert.ok(line.height <= 20, `the banner title takes ${line.height} px`);
      assert.ok(line.width >= 150, `the banner title is ${line.width} px wide`);
      await screenshots(page, 'update-banner-375');
      await banner.getByRole('button', { name: 'Download & Install' }).click();
      await banner.getByText('Update installed. Restart to apply changes.').waitFor();
      await banner.getByRole('button', { name: 'Later' }).click();
      await banner.waitFor({ state: 'detached' });
    });
  });
});

describe('settings page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();
  const DEFAULTS = {
    storageDirectory: '',
    updateCheckFrequency: 'daily',
    launchAtStartup: false,
    defaultView: 'chat',
    notifications: { updateAlerts: true, downloadComplete: true },
  };

  it('changes settings, keeps them over a reload and resets them after the confirmation', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      await host.invoke('write_settings', { settings: { ...DEFAULTS, updateCheckFrequency: 'monthly' } });
      const page = await open('/settings');
      const frequency = page.getByRole('combobox', { name: 'Check Frequency' });
      // A stored value the page does not offer shows as it is.
      await page.waitForFunction((el) => el.selectedOptions[0]?.textContent === 'monthly', await frequency.elementHandle());
      await frequency.selectOption('weekly');
      await page.getByRole('switch', { name: 'Launch at Startup' }).click();
      await page.getByRole('switch', { name: 'Launch at Startup', checked: true }).waitFor();
      const stored = async () => (await host.invoke('read_settings')).value;
      await until(stored, { ...DEFAULTS, updateCheckFrequency: 'weekly', launchAtStartup: true });

      await page.reload();
      await page.getByRole('switch', { name: 'Launch at Startup', checked: true }).waitFor();
      assert.equal(await frequency.inputValue(), 'weekly');
      await screenshots(page, 'settings');

      // The dialog covers the header: a click where the avatar is hits the backdrop.
      const avatar = await page.getByRole('button', { name: 'A ada' }).boundingBox();
      await page.getByRole('button', { name: 'Reset to Defaults' }).click();
      const dialog = page.getByRole('dialog', { name: 'Reset Settings' });
      await screenshots(page, 'settings-reset');
      await page.mouse.click(avatar.x + 10, avatar.y + 5);
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('menu').count(), 0);
      assert.equal((await stored()).updateCheckFrequency, 'weekly');

      await page.getByRole('button', { name: 'Reset to Defaults' }).click();
      await dialog.getByRole('button', { name: 'Reset' }).click();
      await page.getByRole('switch', { name: 'Launch at Startup', checked: false }).waitFor();
      assert.equal(await frequency.inputValue(), 'daily');
      await until(stored, DEFAULTS);
    });
  });

  it('a change the back end cannot store shows its text and keeps the new value', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      for (const when of ['INSERT', 'UPDATE'])
        sql(host, `CREATE TRIGGER pin_${when} BEFORE ${when} ON app_settings WHEN NEW.key = 'app_settings' BEGIN SELECT RAISE(ABORT, 'settings are pinned'); END;`);
      const page = await open('/settings');
      await page.getByRole('switch', { name: 'Launch at Startup' }).click();
      assert.equal(await page.getByRole('alert').textContent(), 'Failed to save setting.');
      await page.getByRole('switch', { name: 'Launch at Startup', checked: true }).waitFor();
      assert.equal((await host.invoke('read_settings')).value, null);
    });
  });
});

describe('account page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('shows the profile; a save that sends nothing says so beside the button pressed; a mismatch is refused', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/account');
      assert.equal(await page.getByLabel('Email Address').inputValue(), ACCOUNT.email);
      const before = (await host.invoke('get_session')).value.displayName;
      await page.getByLabel('Full Name').fill('Another Name');
      await page.getByRole('button', { name: 'Save Changes' }).click();
      const saved = page.getByText('Nothing was saved: changing your name is not available yet.');
      assert.equal(await inView(saved), true);
      assert.equal(await page.getByText(/saved successfully/).count(), 0);
      assert.equal((await host.invoke('get_session')).value.displayName, before);
      await screenshots(page, 'account');

      const messages = [];
      page.on('dialog', (d) => {
        messages.push(d.message());
        void d.accept();
      });
      await page.getByLabel('New Password', { exact: true }).fill('long enough');
      await page.getByLabel('Confirm New Password').fill('long enougj');
      await page.getByRole('button', { name: 'Update Password' }).click();
      assert.deepEqual(messages, ['Passwords do not match.']);

      await page.getByLabel('Confirm New Password').fill('long enough');
      await page.getByRole('button', { name: 'Update Password' }).click();
      const notice = page.getByRole('button', { name: 'Update Password' }).locator('xpath=..')
        .getByText('Nothing was changed: changing your password is not available yet.');
      await notice.waitFor();
      assert.equal(await inView(notice), true);
      assert.equal(await page.getByLabel('New Password', { exact: true }).inputValue(), '');
    });
  });
});

describe('chat page beside the recent chats in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  for (const width of [1200, 899]) {
    it(`at ${width} px the first message starts clear of the recent chats`, async () => {
      await withHost(env, { signedIn: true }, async (host, open) => {
        sql(
          host,
          `${installedModelsSql({ id: 'tiny', name: 'Tiny' })}
           INSERT INTO conversations (id, title, model_id) VALUES ('c1', 'Earlier question', 'tiny');
           INSERT INTO messages (id, conversation_id, role, content, model_id) VALUES
             ('m1', 'c1', 'user', 'Earlier question', 'tiny'), ('m2', 'c1', 'assistant', 'Earlier answer', 'tiny');`,
        );
        const page = await open('/', { width });
        const control = width < 900 ? page.getByRole('button', { name: 'Toggle chat history' }) : page.getByRole('navigation', { name: 'Recent Chats' });
        await control.waitFor();
        if (width < 900) {
          await control.click();
          await page.getByRole('button', { name: /Earlier question/ }).click();
        } else {
          await control.hover();
          await control.getByRole('button', { name: /Earlier question/ }).click();
          await page.mouse.move(600, 700);
        }
        const first = page.getByRole('list', { name: 'Chat messages' }).getByRole('listitem').first();
        await first.getByText('Earlier question').waitFor();
        // The panel settles back to its resting size before it is measured against the message.
        await page.waitForFunction(() => {
          const panel = document.querySelector('nav[aria-label="Recent Chats"]') ?? document.querySelector('[aria-label="Toggle chat history"]');
          const row = document.querySelector('[aria-label="Chat messages"] [role=listitem]');
          const avatar = row?.querySelector('div > div');
          return panel && avatar && panel.getBoundingClientRect().bottom <= avatar.getBoundingClientRect().top;
        });
        await screenshots(page, `chat-recent-${width}`);
      });
    });
  }
});
