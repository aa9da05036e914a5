import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { describe, it } from 'node:test';
import { FAKE_LLAMA } from './harness.mjs';
import {
  holdCommand,
  routeCloudOrigin,
  screenshots,
  skip,
  startDownloadServer,
  useBrowserAndCloud,
  withCloud,
  withHost,
} from './helpers.mjs';

const card = (page, id) => page.locator(`[data-model-card="${id}"]`);
const packCard = (page, id) => page.locator(`[data-skill-pack="${id}"]`);

/** A cloud stand-in whose catalogue downloads come from `files`; the runtime is stopped at the end. */
async function withCatalogue(env, files, body) {
  try {
    return await withCloud(env, ['--files-url', files.url], body);
  } finally {
    files.stop();
  }
}

describe('models pages in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('installs a model with its progress, sets it active, installs and uninstalls another', async () => {
    const files = await startDownloadServer({ hold: true });
    await withCatalogue(env, files, async (host, open) => {
      assert.equal((await host.invoke('set_runtime_binary_path', { path: FAKE_LLAMA })).ok, true);
      const page = await open('/models');
      const tiny = card(page, 'fake-tiny');
      await tiny.getByText('Not Installed').waitFor();

      await tiny.getByRole('button', { name: 'Install', exact: true }).click();
      const installing = tiny.getByRole('button', { name: 'Installing...', exact: true });
      assert.equal(await installing.getAttribute('aria-busy'), 'true');
      const bar = tiny.getByRole('progressbar');
      // Half the file has come: the bar follows the back end's progress events.
      await page.waitForFunction((el) => Number(el.getAttribute('aria-valuenow')) >= 40, await bar.elementHandle());
      await screenshots(page, 'models-installing');
      files.release();
      await tiny.getByText('Installed', { exact: true }).waitFor();
      assert.equal(await bar.count(), 0);
      const installed = await host.invoke('list_installed_models');
      assert.deepEqual(installed.value.map((m) => m.id), ['fake-tiny']);
      assert.ok(existsSync(`${host.home}/.tavrel/models/fake-tiny.gguf`));

      // The switch is held at the back end's door: the button shows that it works.
      const switching = await holdCommand(page, 'switch_model');
      await tiny.getByRole('button', { name: 'Set as Active' }).click();
      await switching.held();
      const setActive = tiny.getByRole('button', { name: 'Set as Active' });
      assert.deepEqual(await setActive.evaluate((el) => [el.disabled, el.getAttribute('aria-busy')]), [true, 'true']);
      switching.release();
      await tiny.getByText('Currently in use').waitFor();
      await tiny.getByText('Active', { exact: true }).waitFor();
      const status = (await host.invoke('get_runtime_status')).value;
      assert.deepEqual([status.status, status.activeModelId], ['running', 'fake-tiny']);

      const coder = card(page, 'fake-coder');
      await coder.getByRole('button', { name: 'Install', exact: true }).click();
      await coder.getByRole('button', { name: 'Uninstall' }).waitFor();
      await screenshots(page, 'models');
      await coder.getByRole('button', { name: 'Uninstall' }).click();
      await coder.getByRole('button', { name: 'Install', exact: true }).waitFor();
      assert.deepEqual((await host.invoke('list_installed_models')).value.map((m) => m.id), ['fake-tiny']);
      assert.equal(existsSync(`${host.home}/.tavrel/models/fake-coder.gguf`), false);

      // Loaded afresh, the detail page holds the installed record.
      await page.goto(`${host.origin}/models/fake-tiny`);
      await page.getByText('Installation Info').waitFor();
      await screenshots(page, 'model-detail');
      await page.setViewportSize({ width: 375, height: 800 });
      await page.goto(`${host.origin}/models/fake-coder`);
      const badge = page.getByTestId('model-status');
      await badge.getByText('Not Installed').waitFor();
      assert.ok((await badge.boundingBox()).height <= 24, 'the status badge wraps at 375 px');
      await screenshots(page, 'model-detail-375');
    });
  });

  it('a download that fails shows the failure and offers the install again', async () => {
    const files = await startDownloadServer({ hold: false, refuse: ['fake-coder'] });
    await withCatalogue(env, files, async (host, open) => {
      const page = await open('/models');
      const coder = card(page, 'fake-coder');
      await coder.getByRole('button', { name: 'Install', exact: true }).click();
      assert.equal(await page.getByRole('alert').textContent(), 'Installation failed.');
      await coder.getByRole('button', { name: 'Install', exact: true }).waitFor();
      await coder.getByText('Not Installed').waitFor();
      assert.deepEqual((await host.invoke('list_installed_models')).value, []);
    });
  });
});

describe('skill packs page in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('installs and uninstalls a pack from the cloud list; an expanded card grows alone', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/', { routes: (p) => routeCloudOrigin(p, host, env.cloud.url) });
      await page.getByRole('navigation').getByRole('button', { name: 'Skill Packs' }).click();
      const python = packCard(page, 'python');
      const writing = packCard(page, 'writing');
      await python.getByRole('button', { name: 'Install', exact: true }).click();
      await python.getByText('Installed', { exact: true }).waitFor();
      assert.deepEqual((await host.invoke('get_installed_skill_ids')).value, ['python']);

      // The hint's sparkles are drawn, so they show without an emoji font.
      const hint = page.getByText(/Installed skill packs are automatically detected/).locator('xpath=ancestor::p[1]');
      assert.ok((await hint.locator('svg').boundingBox()).width > 0);

      const heightBefore = (await writing.boundingBox()).height;
      await python.getByRole('button', { name: 'View prompt & rules' }).click();
      await python.getByText('System Prompt').waitFor();
      assert.equal((await writing.boundingBox()).height, heightBefore);
      assert.ok((await python.boundingBox()).height > heightBefore);
      await screenshots(page, 'skill-packs');

      await python.getByRole('button', { name: 'Uninstall' }).click();
      await python.getByRole('button', { name: 'Install', exact: true }).waitFor();
      assert.deepEqual((await host.invoke('get_installed_skill_ids')).value, []);
    });
  });

  it("reads the registry from the run's cloud service, and lists installed packs while it is out of reach", async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      // No route: the page itself asks the stand-in that TAVREL_API_URL names.
      const asked = [];
      const page = await open('/');
      page.on('request', (request) => request.url().endsWith('/v1/skills/registry') && asked.push(new URL(request.url()).origin));
      await page.getByRole('navigation').getByRole('button', { name: 'Skill Packs' }).click();
      await packCard(page, 'python').getByRole('button', { name: 'Install', exact: true }).click();
      await packCard(page, 'python').getByText('Installed', { exact: true }).waitFor();
      assert.equal(await page.getByText('Not in the catalogue').count(), 0);
      assert.deepEqual(asked, [env.cloud.url]);

      await page.route('**/v1/skills/registry', (route) => route.abort());
      await page.reload();
      assert.equal(await page.getByRole('alert').textContent().then((t) => t.startsWith('Could not connect to server')), true);
      const python = packCard(page, 'python');
      await python.getByText('Not in the catalogue').waitFor();
      await python.getByRole('button', { name: 'Uninstall' }).click();
      await python.waitFor({ state: 'detached' });
      assert.deepEqual((await host.invoke('list_installed_skill_packs')).value, []);
      await page.getByText('No skill packs available.').waitFor();
    });
  });

  it('a pack whose archive cannot be fetched stays not installed, with the reason', async () => {
    const listing = {
      id: 'broken', name: 'Broken', version: '1.0.0', type: 'domain', keywords: ['x'],
      systemPrompt: 'p', rules: 'r', description: 'Its archive is nowhere.', downloadUrl: 'http://127.0.0.1:9/broken.zip',
    };
    await withHost(env, { signedIn: true }, async (host, open) => {
      const page = await open('/', { routes: (p) => routeCloudOrigin(p, host, env.cloud.url, { '/v1/skills/registry': { body: [listing] } }) });
      await page.getByRole('navigation').getByRole('button', { name: 'Skill Packs' }).click();
      await packCard(page, 'broken').getByRole('button', { name: 'Install', exact: true }).click();
      assert.match(await page.getByRole('alert').textContent(), /^Failed to install Broken/);
      await packCard(page, 'broken').getByRole('button', { name: 'Install', exact: true }).waitFor();
      assert.deepEqual((await host.invoke('get_installed_skill_ids')).value, []);
    });
  });

  it('a registry that answers with a failure shows its text and the empty list', async () => {
    const expectedProblems = [/status of 500/];
    await withHost(env, { signedIn: true, expectedProblems }, async (host, open) => {
      const page = await open('/', { routes: (p) => routeCloudOrigin(p, host, env.cloud.url, { '/v1/skills/registry': { status: 500, body: {} } }) });
      await page.getByRole('navigation').getByRole('button', { name: 'Skill Packs' }).click();
      await page.getByText('No skill packs available.').waitFor();
      assert.match(await page.getByRole('alert').textContent(), /^Failed to load skill packs/);
    });
  });
});
