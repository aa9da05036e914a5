import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { cleanUp, launchBrowser, missing, openPage, SCREENSHOT_DIR, startFakeCloud, startHost, WAIT_MS } from './harness.mjs';

export const ACCOUNT = { email: 'ada@example.com', password: 'correct horse' };

/** One browser and one cloud stand-in for a test file; skipped when a program is missing. */
export function useBrowserAndCloud() {
  const env = { context: null, cloud: null };
  before(async () => {
    env.cloud = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`]);
    env.context = await launchBrowser();
  });
  after(async () => {
    await env.context?.close();
    env.cloud?.stop();
    cleanUp();
  });
  return env;
}

export const skip = missing.length ? `not built or not installed: ${missing.join(', ')}` : false;

export async function signInThroughForm(page, { email, password } = ACCOUNT) {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

/** Runs SQL on the host's database, beside the running program. */
export function sql(host, statement) {
  return execFileSync('sqlite3', [`${host.home}/.tavrel/tavrel.db`, statement], { encoding: 'utf8' }).trim();
}

/** A text as an SQL string literal. */
export const sqlText = (text) => `'${String(text).replaceAll("'", "''")}'`;

/**
 * The statement that records installed models as the tests want them: each `{ id, name }`
 * with version "1.0.0", the file "<id>.gguf" at `localPath` (/nowhere/<id>.gguf unless
 * given), one byte, installed at `installedAt` (2030-01-01T00:00:00Z unless given).
 */
export function installedModelsSql(...models) {
  const rows = models.map(
    ({ id, name, localPath = `/nowhere/${id}.gguf`, installedAt = '2030-01-01T00:00:00Z' }) =>
      `(${sqlText(id)}, ${sqlText(name)}, '1.0.0', ${sqlText(`${id}.gguf`)}, ${sqlText(localPath)}, 1, ${sqlText(installedAt)})`,
  );
  return `INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, installed_at) VALUES ${rows.join(', ')};`;
}

/**
 * Stores one installed model and one conversation with the id "long" and the title "The long
 * conversation" whose messages are `contents` in order, questions and answers by turns, a
 * second apart.
 */
export function storeLongConversation(host, { modelId, modelName }, contents) {
  const rows = contents.map((content, i) => {
    const stamp = new Date(Date.UTC(2030, 0, 1) + i * 1000).toISOString().replace('.000Z', 'Z');
    return `('m${i}', 'long', '${i % 2 === 0 ? 'user' : 'assistant'}', ${sqlText(content)}, ${sqlText(modelId)}, '${stamp}')`;
  });
  const statements = [
    'BEGIN;',
    installedModelsSql({ id: modelId, name: modelName }),
    `INSERT INTO conversations (id, title, model_id) VALUES ('long', 'The long conversation', ${sqlText(modelId)});`,
    `INSERT INTO messages (id, conversation_id, role, content, model_id, timestamp) VALUES ${rows.join(',\n')};`,
    'COMMIT;',
  ];
  execFileSync('sqlite3', [`${host.home}/.tavrel/tavrel.db`], { input: statements.join('\n') });
}

/** Waits until the back end holds `expected` (its writes may follow what the page shows). */
export async function until(read, expected) {
  const deadline = Date.now() + WAIT_MS;
  while (Date.now() < deadline) {
    if (isDeepStrictEqual(await read(), expected)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(await read(), expected);
}

export const path = (page) => new URL(page.url()).pathname;
export const routerState = (page) => page.evaluate(() => window.history.state?.usr ?? null);

/**
 * Runs `body(host, open)` with a fresh host (signed in first when `signedIn`), where
 * `open(path, options)` opens a page of it; pages and host end afterwards. A problem the
 * page reports fails the test unless it matches one of `expectedProblems`.
 */
export async function withHost(env, { signedIn = false, cloudUrl, args, hostEnv, expectedProblems = [] } = {}, body) {
  const host = await startHost({ cloudUrl: cloudUrl ?? env.cloud.url, args, env: hostEnv });
  const pages = [];
  try {
    if (signedIn) {
      const reply = await host.invoke('sign_in', ACCOUNT);
      if (!reply.ok) throw new Error(`seeding the session failed: ${JSON.stringify(reply)}`);
    }
    const problems = [];
    const open = async (path, options) => {
      const onProblem = (p) => (expectedProblems.some((e) => e.test(p)) ? undefined : problems.push(p));
      const page = await openPage(env.context, host, path, { ...options, onProblem });
      pages.push(page);
      return page;
    };
    const result = await body(host, open);
    if (problems.length) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
    return result;
  } finally {
    for (const page of pages) await page.close().catch(() => undefined);
    host.stop();
  }
}

/**
 * Runs `body(host, open)` with a host signed in at a cloud stand-in of its own, started with
 * `cloudArgs` besides the account; the runtime is stopped and the stand-in ended afterwards.
 */
export async function withCloud(env, cloudArgs, body) {
  const cloud = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`, ...cloudArgs]);
  try {
    return await withHost(env, { signedIn: true, cloudUrl: cloud.url }, async (host, open) => {
      try {
        return await body(host, open);
      } finally {
        await host.invoke('stop_runtime').catch(() => undefined);
      }
    });
  } finally {
    cloud.stop();
  }
}

const AXE_SOURCE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/**
 * Runs axe-core over the page as it is now; fails with the serious and critical findings,
 * each with the elements it found them on. Transitions and animations are stopped while it
 * runs, so colours are read as they settle, not halfway through a change of theme.
 */
export async function checkAccessibility(page, name) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE_SOURCE });
  const results = await page.evaluate(async () => {
    const still = document.createElement('style');
    still.textContent = '*, *::before, *::after { transition: none !important; animation-play-state: paused !important; }';
    document.head.append(still);
    try {
      // The name check is off by default (experimental); a visible label the name leaves out matters here.
      const { violations } = await window.axe.run(document, { rules: { 'label-content-name-mismatch': { enabled: true } } });
      return violations.map(({ id, impact, help, nodes }) => ({ id, impact, help, nodes: nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }));
    } finally {
      still.remove();
    }
  });
  const serious = results.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  const report = serious.map((v) => `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.slice(0, 5).join('\n    ')}`);
  assert.equal(report.length, 0, `axe-core on ${name}:\n  ${report.join('\n  ')}`);
}

/**
 * Saves what the page shows and checks it with axe-core, once in the light and once in the
 * dark theme (the mode is "system").
 */
export async function screenshots(page, name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((dark) => document.documentElement.classList.contains('dark') === dark, scheme === 'dark');
    await page.screenshot({ path: join(SCREENSHOT_DIR, `${name}-${scheme}.png`), animations: 'disabled' });
    await checkAccessibility(page, `${name} (${scheme})`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

/**
 * Holds the page's calls of one command until `release()`; they then go on to the real
 * back end. `held()` resolves once the first call is being held.
 */
export async function holdCommand(page, name) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  let seen;
  const first = new Promise((resolve) => (seen = resolve));
  await page.route('**/ipc/invoke', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').cmd !== name) return route.fallback();
    seen();
    await gate;
    return route.fallback();
  });
  return { held: () => first, release: () => release() };
}

/** Answers the page's calls of one command with this failure instead of the back end's reply. */
export async function failCommand(page, name, error = { code: 'GENERIC_ERROR', message: 'refused by the test' }) {
  await page.route('**/ipc/invoke', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').cmd !== name) return route.fallback();
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error }) });
  });
}

/** Answers the page's calls of one command with this value instead of the back end's reply. */
export async function answerCommand(page, name, value) {
  await page.route('**/ipc/invoke', async (route) => {
    if (JSON.parse(route.request().postData() ?? '{}').cmd !== name) return route.fallback();
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
  });
}

/**
 * The interface's own cloud requests (to the cloud base URL the host hands the page) go to
 * the stand-in instead; `replies` maps a path to a fixed reply { status, body } in place of
 * the stand-in's.
 */
export async function routeCloudOrigin(page, host, cloudUrl, replies = {}) {
  await page.route(`${host.app.cloudBaseUrl}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    const fixed = replies[pathname];
    if (fixed) return route.fulfill({ status: fixed.status ?? 200, contentType: 'application/json', body: JSON.stringify(fixed.body) });
    const reply = await fetch(cloudUrl + pathname);
    return route.fulfill({ status: reply.status, contentType: 'application/json', body: await reply.text(), headers: { 'access-control-allow-origin': '*' } });
  });
}

/** A GGUF file of this many bytes: the magic, version 3, no tensors, no metadata, then zeros. */
export function ggufBytes(size) {
  const data = Buffer.alloc(size);
  data.write('GGUF', 0, 'latin1');
  data.writeUInt32LE(3, 4);
  return data;
}

/**
 * A loopback server for model files: GET /NAME.gguf sends `size` bytes of a GGUF file; the
 * first half at once and the rest once `release()` is called (at once when `hold` is false).
 * Names in `refuse` get 404.
 */
export async function startDownloadServer({ size = 4 * 1024 * 1024, hold = true, refuse = [] } = {}) {
  let release;
  const gate = hold ? new Promise((resolve) => (release = resolve)) : Promise.resolve();
  const data = ggufBytes(size);
  const server = createServer(async (req, res) => {
    const name = req.url.slice(1);
    if (refuse.some((r) => name.startsWith(r))) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
    res.write(data.subarray(0, size / 2));
    await gate;
    res.end(data.subarray(size / 2));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    release: () => release?.(),
    stop: () => {
      release?.();
      server.closeAllConnections();
      server.close();
    },
  };
}

/** True when the element lies wholly inside the window as it is scrolled now. */
export async function inView(locator) {
  const box = await locator.boundingBox();
  const { width, height } = locator.page().viewportSize();
  return box !== null && box.y >= 0 && box.x >= 0 && box.y + box.height <= height && box.x + box.width <= width;
}
