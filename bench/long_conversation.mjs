// A long stored conversation in the chat page: what opening it and switching the theme with
// it open cost the page's main thread, in Debian's Chromium against the test host
// (build/tavrel-ui-host). The streamed code block's per-token cost is bench/chat_streaming.mjs
// code-burst.
//
//   cmake --build build && node bench/long_conversation.mjs [--messages N] [scenario ...]
//
// Scenarios (all by default):
//   open    the conversation of N stored messages (1,000 by default: questions and answers
//           with prose, a list, inline code and, in every third answer, a 14-line code block)
//           picked from Recent Chats on the empty chat page
//   theme   the theme switched to dark and back in the user menu with that conversation open
//
// Per scenario it prints the longest main-thread task and the number of tasks over 50 ms and
// over 100 ms, both as the page's own long-task entries (wall-clock time, which a busy machine
// stretches) and as Chromium's trace has them in processor time; for "open" also the time from
// the click to the first and to the last message drawn, and the elements in the document after
// it settled.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, cleanUp, openPage, startFakeCloud, startHost } from '../frontend/browser/harness.mjs';
import { ACCOUNT, storeLongConversation } from '../frontend/browser/helpers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, '../frontend/package.json'))('playwright-core');

function codeLines(count, seed) {
  return Array.from({ length: count }, (_, i) =>
    i % 3 === 0 ? `def step_${seed}_${i}(value, limit=${i}):` : i % 3 === 1 ? `    total = compute("item_${i}", value) + ${i}.5` : '    return total',
  ).join('\n');
}

function answer(i) {
  const parts = [
    `Here is how step ${i} works: the reader takes each line, checks it with \`validate(line)\` and keeps the **valid** ones.`,
    'It then writes a short summary of what it kept, so the next step starts from clean input.',
    '- first, the lines are read\n- then each one is checked\n- last, the summary is written',
  ];
  if (i % 3 === 0) parts.push(`\`\`\`python\n${codeLines(14, i)}\n\`\`\``);
  parts.push('That is all this step needs; ask again if a part is unclear.');
  return parts.join('\n\n');
}

/** Stores one conversation of `count` messages (questions and answers) and a model for it. */
function storeConversation(host, count) {
  const contents = Array.from({ length: count }, (_, i) =>
    i % 2 === 0 ? `Question ${i / 2 + 1}: how does step ${i} of the pipeline work?` : answer(i));
  storeLongConversation(host, { modelId: 'bench', modelName: 'Bench Model' }, contents);
}

/** In the page: collects long-task entries from now on. */
function watchLongTasks() {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
}

/** The trace's tasks on the page's main thread, in processor and wall-clock time. */
function mainThreadTasks(events) {
  const threads = new Map();
  for (const e of events) {
    if (e.name === 'thread_name' && e.args?.name === 'CrRendererMain') threads.set(`${e.pid}:${e.tid}`, []);
  }
  for (const e of events) {
    const tasks = threads.get(`${e.pid}:${e.tid}`);
    if (tasks && e.name === 'ThreadControllerImpl::RunTask' && e.ph === 'X') tasks.push({ cpu: (e.tdur ?? e.dur) / 1000, wall: e.dur / 1000 });
  }
  // The page's renderer is the one that worked hardest.
  const total = (tasks) => tasks.reduce((a, t) => a + t.cpu, 0);
  return [...threads.values()].sort((a, b) => total(b) - total(a))[0] ?? [];
}

async function traced(cdp, body) {
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['toplevel', 'devtools.timeline'] }, transferMode: 'ReportEvents' });
  const result = await body();
  await cdp.send('Tracing.end');
  await complete;
  cdp.removeAllListeners('Tracing.dataCollected');
  return { result, tasks: mainThreadTasks(events) };
}

const ms = (x) => `${x.toFixed(1)} ms`;

function printTasks(what, wall, tasks) {
  const over = (xs, limit) => xs.filter((x) => x > limit).length;
  const cpu = tasks.map((t) => t.cpu);
  console.log(`  long tasks (wall): longest ${ms(Math.max(0, ...wall))}, ${over(wall, 50)} over 50 ms, ${over(wall, 100)} over 100 ms`);
  console.log(`  main-thread tasks (processor time): longest ${ms(Math.max(0, ...cpu))}, ${over(cpu, 50)} over 50 ms, ${over(cpu, 100)} over 100 ms`);
  console.log(`figure: browser, ${what}, longest main-thread task: ${Math.max(0, ...cpu).toPrecision(3)} ms (no reference)`);
}

/** Waits until the page has had no long task and no change to the list for a second. */
function settled() {
  return new Promise((done) => {
    const list = () => document.querySelector('[aria-label="Chat messages"]');
    let last = performance.now();
    let size = -1;
    const tick = () => {
      const now = list()?.querySelectorAll('*').length ?? 0;
      if (now !== size) {
        size = now;
        last = performance.now();
      }
      if (performance.now() - last > 1000) done();
      else setTimeout(tick, 50);
    };
    tick();
  });
}

async function openConversation(page, cdp, count) {
  await page.evaluate(watchLongTasks);
  const panel = page.getByRole('navigation', { name: 'Recent Chats' });
  await panel.hover();
  const row = panel.getByRole('button', { name: /The long conversation/ });
  await row.waitFor();
  const { result, tasks } = await traced(cdp, async () => {
    // From the click as the page receives it (the pointer's way there is not the page's time).
    await page.evaluate(() => document.addEventListener('click', () => (window.__clickedAt = performance.now()), { capture: true, once: true }));
    await row.click();
    const first = await page.waitForFunction(() => {
      const item = document.querySelector('[aria-label="Chat messages"] [role=listitem]');
      return item?.textContent.includes('Question 1:') ? performance.now() : null;
    }, undefined, { polling: 'raf' });
    const last = await page.waitForFunction((all) => {
      const items = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
      return items.length === all ? performance.now() : null;
    }, count, { polling: 'raf' });
    await page.evaluate(settled);
    return { clicked: await page.evaluate(() => window.__clickedAt), first: await first.jsonValue(), last: await last.jsonValue() };
  });
  return { ...result, tasks };
}

async function run(name, count, env) {
  const host = await startHost({ cloudUrl: env.cloud.url });
  try {
    const signedIn = await host.invoke('sign_in', ACCOUNT);
    if (!signedIn.ok) throw new Error(`signing in failed: ${JSON.stringify(signedIn)}`);
    storeConversation(host, count);
    const page = await openPage(env.context, host, '/');
    // The test host's HTTP library would compress the conversation (brotli at its highest
    // quality takes about a second for 1,000 messages); the window's bridge sends it as it is.
    await page.setExtraHTTPHeaders({ 'X-Tavrel-Token': host.token, 'Accept-Encoding': 'identity' });
    await page.getByRole('button', { name: /Select AI model/ }).filter({ hasText: 'Bench Model' }).waitFor();
    const opened = await openConversation(page, env.cdp, count);
    if (name === 'open') {
      const elements = await page.evaluate(() => document.querySelectorAll('*').length);
      console.log(`open: ${count} stored messages`);
      console.log(`  first message drawn after ${ms(opened.first - opened.clicked)}, last after ${ms(opened.last - opened.clicked)}`);
      console.log(`  ${elements} elements in the document once settled`);
      printTasks(`${count} stored messages opened`, await page.evaluate(() => window.__longTasks), opened.tasks);
    } else {
      await page.mouse.move(600, 700);
      await page.getByRole('button', { name: /^A / }).click();
      const menu = page.getByRole('menu');
      await page.evaluate(watchLongTasks);
      const { tasks } = await traced(env.cdp, async () => {
        for (const [title, dark] of [['Dark', true], ['Light', false]]) {
          await menu.getByTitle(title).click();
          await page.waitForFunction((want) => document.documentElement.classList.contains('dark') === want, dark);
          // Two frames: the switch is drawn.
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        }
      });
      console.log(`theme: switched to dark and back with ${count} messages open`);
      printTasks(`theme switched with ${count} messages open`, await page.evaluate(() => window.__longTasks), tasks);
    }
    await page.close();
  } finally {
    host.stop();
  }
}

const args = process.argv.slice(2);
const at = args.indexOf('--messages');
const count = at === -1 ? 1000 : Number(args.splice(at, 2)[1]);
const SCENARIOS = ['open', 'theme'];
const chosen = args.length ? args : SCENARIOS;
for (const name of chosen) if (!SCENARIOS.includes(name)) throw new Error(`no scenario ${name}; known: ${SCENARIOS.join(', ')}`);
const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const env = {
  cloud: await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`]),
  context: await browser.newContext({ viewport: { width: 1200, height: 800 } }),
  cdp: await browser.newBrowserCDPSession(),
};
env.context.setDefaultTimeout(120_000);
try {
  for (const name of chosen) await run(name, count, env);
} finally {
  await browser.close();
  env.cloud.stop();
  cleanUp();
}
