// Drives the interface in Debian's Chromium against the real back end: the test host
// (build/tavrel-ui-host) serves the embedded interface and runs the real commands, the
// cloud stand-in (build/fakes/fake_cloud) plays the cloud service.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const BUILD_DIR = process.env.TAVREL_BUILD_DIR ?? resolve(here, '../../build');
export const HOST_PROGRAM = process.env.TAVREL_UI_HOST ?? join(BUILD_DIR, 'tavrel-ui-host');
export const FAKE_CLOUD = process.env.TAVREL_FAKE_CLOUD ?? join(BUILD_DIR, 'fakes/fake_cloud');
export const FAKE_LLAMA = process.env.TAVREL_FAKE_LLAMA ?? join(BUILD_DIR, 'fakes/fake_llama_server');
export const CHROMIUM = process.env.TAVREL_CHROMIUM ?? '/usr/bin/chromium';
/** The real llama-server as the tests run it, and the maker of tiny models of random weights. */
export const LLAMA_SERVER = process.env.TAVREL_LLAMA_SERVER ?? join(BUILD_DIR, 'llama-server-one-thread');
export const TINY_MODEL_MAKER = process.env.TAVREL_TINY_MODEL ?? join(BUILD_DIR, 'tavrel-tiny-model');
/** Where the browser tests leave their screenshots. */
export const SCREENSHOT_DIR = join(BUILD_DIR, 'artifacts/screenshots');
/**
 * The bound of every wait: a page load, an action, an element or a condition awaited, a
 * program's start. Two busy cores may take many times the usual time; only a fault waits
 * this long.
 */
export const WAIT_MS = 120_000;

export const missing = [HOST_PROGRAM, FAKE_CLOUD, FAKE_LLAMA, CHROMIUM].filter((p) => !existsSync(p));

const scratch = [];
function scratchDir(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(dir);
  return dir;
}

/**
 * A tiny llama model of random weights (it streams nonsense) made for this test file with
 * the seed given; the path of its GGUF file, removed with the other scratch files.
 */
export function makeTinyModel(seed = 1) {
  const file = join(scratchDir('tavrel-tiny-model-'), `tiny-${seed}.gguf`);
  execFileSync(TINY_MODEL_MAKER, [file, String(seed)], { stdio: ['ignore', 'ignore', 'pipe'], timeout: WAIT_MS });
  return file;
}

/** Starts a program that prints its address on its first line; resolves with the words of that line. */
function startProgram(program, args, env) {
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolveExit) => child.on('exit', (code) => resolveExit(code)));
  const firstLine = new Promise((resolveLine, rejectLine) => {
    const silent = setTimeout(() => {
      child.kill('SIGTERM');
      rejectLine(new Error(`${program} printed no address within ${WAIT_MS} ms: ${stderr}`));
    }, WAIT_MS);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(silent);
      resolveLine(line.trim().split(/\s+/));
    });
    child.once('exit', (code) => {
      clearTimeout(silent);
      rejectLine(new Error(`${program} ended with ${code}: ${stderr}`));
    });
  });
  return { child, exited, firstLine };
}

/** The cloud stand-in with the given options; `url` is its base URL. */
export async function startFakeCloud(args = []) {
  const { child, firstLine } = startProgram(FAKE_CLOUD, args, {});
  const [port] = await firstLine;
  return { url: `http://127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') };
}

/** A loopback port nobody listens on at the moment of asking. */
function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port: free } = server.address();
      server.close(() => resolvePort(free));
    });
  });
}

/**
 * The llama-server stand-in on a free loopback port, once it answers /health; `env` holds its
 * behaviour switches (FAKE_LLAMA_REPLY, FAKE_LLAMA_TOKENS, FAKE_LLAMA_TOKEN_DELAY_MS, ...).
 */
export async function startFakeLlama(env = {}) {
  const port = await freePort();
  const child = spawn(FAKE_LLAMA, ['--model', '/nowhere/stand-in.gguf', '--host', '127.0.0.1', '--port', String(port),
    '--ctx-size', '2048', '--threads', '1'], { env: { ...process.env, ...env }, stdio: 'ignore' });
  const stop = () => child.kill('SIGTERM');
  for (const deadline = Date.now() + WAIT_MS; Date.now() < deadline; ) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) return { port, stop };
    } catch {
      // not listening yet
    }
    await new Promise((resolveWait) => setTimeout(resolveWait, 100));
  }
  stop();
  throw new Error('the llama-server stand-in did not answer /health');
}

/** A test host with a fresh HOME; `invoke` calls a command directly, as the window would. */
export async function startHost({ cloudUrl, args = [], env = {} } = {}) {
  const home = scratchDir('tavrel-ui-home-');
  const { child, exited, firstLine } = startProgram(HOST_PROGRAM, args, {
    ...env,
    HOME: home,
    TAVREL_API_URL: cloudUrl ?? 'http://127.0.0.1:9',
  });
  const [port, token] = await firstLine;
  const origin = `http://127.0.0.1:${port}`;
  const invoke = async (cmd, commandArgs = {}) => {
    const res = await fetch(`${origin}/ipc/invoke`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tavrel-Token': token },
      body: JSON.stringify({ cmd, args: commandArgs }),
    });
    return res.json();
  };
  // A runtime port of its own: test files run side by side, and a runtime that another
  // host started on the default port must not answer this host's chat.
  const runtimePort = await freePort();
  const configured = await invoke('update_config', { patch: { runtime: { host: '127.0.0.1', port: runtimePort } } });
  if (!configured.ok) throw new Error(`the test host refused its runtime port: ${JSON.stringify(configured)}`);
  // What the window's shell hands the page beside its commands.
  const app = await (await fetch(`${origin}/ipc/app`, { headers: { 'X-Tavrel-Token': token } })).json();
  return { origin, token, home, app, exited, invoke, stop: () => child.kill('SIGTERM') };
}

/**
 * Installed before any script of the page runs: an IPC global of the window's shape whose
 * commands travel over the host's endpoint and whose events arrive as server-sent events;
 * `app` holds the host's facts (version, cloud base URL) as the shell's global does.
 */
function installIpcOverHttp(app) {
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;
  let nextListener = 1;
  let source = null;

  function openEvents() {
    if (source) return source.ready;
    source = new EventSource('/ipc/events');
    source.ready = new Promise((ready) => {
      source.addEventListener('open', () => {
        source.opened = true;
        ready();
      }, { once: true });
    });
    // As in the window, the events that arrive together reach the page in one task, in order.
    let arrived = [];
    const handOver = () => {
      const batch = arrived;
      arrived = [];
      for (const [callback, message] of batch) {
        try {
          callback(message);
        } catch (error) {
          console.error(error);
        }
      }
    };
    source.onmessage = (message) => {
      const { event, payload } = JSON.parse(message.data);
      for (const [id, listener] of listeners) {
        const callback = listener.event === event ? callbacks.get(listener.handler) : undefined;
        if (!callback) continue;
        if (arrived.length === 0) setTimeout(handOver, 0);
        arrived.push([callback, { event, id, payload }]);
      }
    };
    return source.ready;
  }

  async function invoke(cmd, args = {}) {
    // As in the window, calls are taken in the order they are made: a listener is registered
    // at once (its reply may come later), and a command waits for the stream of events to be
    // open, so no event of a command sent after a listen request is missed.
    if (cmd === 'plugin:event|listen') {
      const id = nextListener++;
      listeners.set(id, { event: args.event, handler: args.handler });
      await openEvents();
      return id;
    }
    if (cmd === 'plugin:event|unlisten') {
      listeners.delete(args.eventId);
      return null;
    }
    if (source && !source.opened) await source.ready;
    const res = await fetch('/ipc/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    if (!res.ok) throw `the test host answered ${res.status}`;
    const reply = await res.json();
    if (reply.ok) return reply.value;
    throw reply.error;
  }

  const ipc = {
    app: Object.freeze(app),
    invoke,
    transformCallback(callback) {
      const id = nextCallback++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
  };
  Object.defineProperty(window, '__TAVREL_IPC__', { value: Object.freeze(ipc) });
}

/** Chromium with a fresh profile. */
export async function launchBrowser() {
  const profile = scratchDir('tavrel-ui-profile-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    viewport: { width: 1200, height: 800 },
    timeout: WAIT_MS,
  });
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  return context;
}

/**
 * A page of the host's interface, with or without the IPC global; `onProblem` hears script
 * and console errors; `routes(page)` sets up request routes before the page loads.
 */
export async function openPage(context, host, path = '/', { shell = true, width = 1200, height = 800, onProblem, routes } = {}) {
  const page = await context.newPage();
  if (onProblem) {
    page.on('pageerror', (error) => onProblem(`script error: ${error.message}`));
    page.on('console', (message) => {
      // A request to another machine failing on the network is the test machine's business
      // (no outside access); anything else, a 404 of our own files included, is a problem.
      const offline = message.text().startsWith('Failed to load resource: net::');
      if (message.type() === 'error' && !offline) onProblem(`console: ${message.text()}`);
    });
  }
  await page.setViewportSize({ width, height });
  // The host's token goes with the page's own requests only, never to the cloud stand-in:
  // as a cookie of the host's origin, which no request of another origin carries (fetch
  // sends cookies to its own origin only). A route that added it as a header held every
  // request of the page in this process on its way out (some 30 ms for a command on two
  // processors), which the window's page never waits for.
  await context.addCookies([{ name: `tavrel-token-${new URL(host.origin).port}`, value: host.token, url: host.origin, httpOnly: true }]);
  if (shell) await page.addInitScript(installIpcOverHttp, host.app);
  if (routes) await routes(page);
  await page.goto(host.origin + path);
  return page;
}

export function cleanUp() {
  for (const dir of scratch.splice(0)) rmSync(dir, { recursive: true, force: true });
}
