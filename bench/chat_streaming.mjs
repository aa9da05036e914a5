// Streaming in the chat page: how much main-thread time each streamed token costs and how
// long the longest frame is while a reply streams, in Debian's Chromium against the test
// host (build/tavrel-ui-host) with the llama-server stand-in as the runtime.
//
//   cmake --build build && node bench/chat_streaming.mjs [scenario ...]
//
// Scenarios (all by default):
//   mixed       a reply of 2,000 tokens: prose, a list and two code blocks, paced at 5 ms
//   code-burst  a 300-line code block in 800 pieces sent as fast as the stand-in can
//   code-paced  the same code block in 800 pieces, 5 ms apart (a frame drawn for nearly every piece)
//   text-burst  plain text of the same size in 800 pieces, as fast as it can
//
// Per scenario it prints: the time from the send to the last piece drawn; the script time of
// the tasks that delivered a token (mean over the first and the last tenth of the tokens, so
// a cost that grows with the reply shows, and the longest); the longest frame (time between
// two animation frames) and the number of frames over 50 ms. Those are wall-clock times, which
// a busy machine stretches, so it also prints what Chromium's trace says of the page's main
// thread in processor time: per token over the first and the last quarter of the stream
// (script, style, layout and paint together, then style with layout and paint alone) and
// the longest task.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, cleanUp, startFakeCloud, startFakeLlama, startHost } from '../frontend/browser/harness.mjs';
import { ACCOUNT } from '../frontend/browser/helpers.mjs';
import { openBenchChat } from './chat_page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const END = 'END-OF-REPLY';
const { chromium } = createRequire(join(here, '../frontend/package.json'))('playwright-core');

function codeLines(count) {
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    switch (i % 6) {
      case 0: lines.push(`def handler_${i}(request, limit=${i * 3}):`); break;
      case 1: lines.push(`    # check the request before it is used (${i})`); break;
      case 2: lines.push(`    name = request.get("name_${i}", 'default')`); break;
      case 3: lines.push(`    if len(name) > limit and not request.empty():`); break;
      case 4: lines.push(`        return compute(name, ${i}.5, True)`); break;
      default: lines.push(`    return None`);
    }
  }
  return lines.join('\n');
}

/** Sentences of prose, a blank line after every fifty words or so. */
function prose(words) {
  const vocabulary = 'the model reads each line and writes a short answer with `inline code` and **bold** words'.split(' ');
  return Array.from({ length: words }, (_, i) => `${vocabulary[i % vocabulary.length]}${i % 50 === 49 ? '.\n\n' : ' '}`).join('').trim();
}

const SCENARIOS = {
  mixed: {
    reply: [
      prose(120), '', '- first point', '- second point', '- third point', '',
      '```python', codeLines(150), '```', '', prose(150), '',
      '```javascript', 'const total = items.map((x) => x * 2);\n'.repeat(60).trim(), '```', '', prose(60), END,
    ].join('\n'),
    tokens: 2000,
    delayMs: 5,
  },
  'code-burst': { reply: ['```python', codeLines(300), '```', END].join('\n'), tokens: 800, delayMs: 0 },
  'code-paced': { reply: ['```python', codeLines(300), '```', END].join('\n'), tokens: 800, delayMs: 5 },
  'text-burst': { reply: null, tokens: 800, delayMs: 0 },
};
SCENARIOS['text-burst'].reply = `${prose(Math.round(SCENARIOS['code-burst'].reply.length / 6))} ${END}`;

/** In the page: times every timer callback (each streamed event arrives in one) and every frame. */
function startMeasuring(end) {
  const tasks = [];
  const frames = [];
  const plain = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms, ...rest) =>
    plain(() => {
      const start = performance.now();
      callback(...rest);
      // The chat store's update renders in a microtask queued by the callback; this one runs after it.
      queueMicrotask(() => tasks.push(performance.now() - start));
    }, ms);
  let last = performance.now();
  const started = last;
  window.__bench = new Promise((done) => {
    const frame = (now) => {
      frames.push(now - last);
      last = now;
      const items = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
      const reply = items[items.length - 1];
      if (reply && reply.textContent.trimEnd().endsWith(end)) {
        window.setTimeout = plain;
        done({ tasks, frames, totalMs: now - started });
      } else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

const mean = (xs) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);
const ms = (x) => `${x.toFixed(2)} ms`;

/** The page's main thread in the trace: processor time per token early and late in the stream, and the longest task. */
function mainThreadFigures(events) {
  const threads = new Map();
  for (const e of events) {
    if (e.name === 'thread_name' && e.args?.name === 'CrRendererMain') threads.set(`${e.pid}:${e.tid}`, { tasks: [], timers: [] });
  }
  for (const e of events) {
    const thread = threads.get(`${e.pid}:${e.tid}`);
    if (!thread) continue;
    if (e.name === 'ThreadControllerImpl::RunTask' && e.ph === 'X') thread.tasks.push({ ts: e.ts, cpu: (e.tdur ?? e.dur) / 1000, wall: e.dur / 1000 });
    if (e.name === 'TimerFire') thread.timers.push(e.ts);
  }
  const busiest = [...threads.values()].sort((a, b) => b.timers.length - a.timers.length)[0];
  if (!busiest || busiest.timers.length === 0) return null;
  const first = busiest.timers[0];
  const last = busiest.timers[busiest.timers.length - 1];
  const quarter = (last - first) / 4;
  const perToken = (from, to) => {
    const cpu = busiest.tasks.filter((t) => t.ts >= from && t.ts < to).reduce((a, t) => a + t.cpu, 0);
    const tokens = busiest.timers.filter((ts) => ts >= from && ts < to).length;
    return tokens ? cpu / tokens : 0;
  };
  const longest = busiest.tasks.reduce((a, t) => (t.cpu > a.cpu ? t : a), { cpu: 0, wall: 0 });
  // The same per token for the drawing steps alone, so a cost that grows shows where it grows.
  const steps = { layout: ['UpdateLayoutTree', 'Layout'], paint: ['PrePaint', 'Paint', 'Layerize'] };
  const tid = [...threads.entries()].find(([, t]) => t === busiest)[0];
  const drawing = (from, to) => {
    const tokens = busiest.timers.filter((ts) => ts >= from && ts < to).length || 1;
    const sum = (names) => events.filter((e) => e.ph === 'X' && names.includes(e.name) && `${e.pid}:${e.tid}` === tid && e.ts >= from && e.ts < to)
      .reduce((a, e) => a + (e.tdur ?? e.dur) / 1000, 0) / tokens;
    return { layout: sum(steps.layout), paint: sum(steps.paint) };
  };
  return {
    early: perToken(first, first + quarter),
    late: perToken(last - quarter, last + 1),
    drawEarly: drawing(first, first + quarter),
    drawLate: drawing(last - quarter, last + 1),
    longest,
    afterLastToken: (longest.ts - last) / 1000,
  };
}

async function run(name, scenario, env) {
  const llama = await startFakeLlama({
    FAKE_LLAMA_REPLY: scenario.reply,
    FAKE_LLAMA_TOKENS: String(scenario.tokens),
    FAKE_LLAMA_TOKEN_DELAY_MS: String(scenario.delayMs),
  });
  const host = await startHost({ cloudUrl: env.cloud.url });
  try {
    const page = await openBenchChat(env.context, host, llama.port);
    await page.evaluate(startMeasuring, END);
    const box = page.getByLabel('Chat message input');
    await box.fill('Write it');
    const trace = [];
    env.cdp.on('Tracing.dataCollected', ({ value }) => trace.push(...value));
    const traced = new Promise((done) => env.cdp.once('Tracing.tracingComplete', done));
    await env.cdp.send('Tracing.start', {
      traceConfig: { includedCategories: ['toplevel', 'devtools.timeline'] },
      transferMode: 'ReportEvents',
    });
    await box.press('Enter');
    const { tasks, frames, totalMs } = await page.evaluate(() => window.__bench);
    await env.cdp.send('Tracing.end');
    await traced;
    env.cdp.removeAllListeners('Tracing.dataCollected');
    await page.close();
    const thread = mainThreadFigures(trace);
    const tenth = Math.max(1, Math.floor(tasks.length / 10));
    const slow = frames.filter((f) => f > 50);
    console.log(`${name}: ${scenario.tokens} pieces, ${scenario.reply.length} characters, ${scenario.delayMs} ms apart`);
    console.log(`  drawn to the end after ${ms(totalMs)}`);
    console.log(`  script per token: first tenth ${ms(mean(tasks.slice(0, tenth)))}, last tenth ${ms(mean(tasks.slice(-tenth)))}, longest ${ms(Math.max(...tasks))} (${tasks.length} tasks)`);
    console.log(`  longest frame ${ms(Math.max(...frames))}, ${slow.length} frames over 50 ms of ${frames.length}`);
    if (thread) {
      console.log(`  main thread per token (processor time): first quarter ${ms(thread.early)}, last quarter ${ms(thread.late)}`);
      console.log(`    of which style and layout ${ms(thread.drawEarly.layout)} and ${ms(thread.drawLate.layout)}, paint ${ms(thread.drawEarly.paint)} and ${ms(thread.drawLate.paint)}`);
      console.log(`  longest main-thread task: ${ms(thread.longest.cpu)} processor time (${ms(thread.longest.wall)} wall), ${ms(thread.afterLastToken)} after the last token`);
    }
    const late = thread ? ['main thread per token in the last quarter', thread.late] : ['script per token in the last tenth', mean(tasks.slice(-tenth))];
    console.log(`figure: browser chat streaming, ${name}, ${late[0]}: ${late[1].toPrecision(3)} ms (no reference)`);
    console.log(`figure: browser chat streaming, ${name}, longest frame: ${Math.max(...frames).toPrecision(3)} ms (no reference)`);
  } finally {
    host.stop();
    llama.stop();
  }
}

const chosen = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(SCENARIOS);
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
  for (const name of chosen) {
    if (!SCENARIOS[name]) throw new Error(`no scenario ${name}; known: ${Object.keys(SCENARIOS).join(', ')}`);
    await run(name, SCENARIOS[name], env);
  }
} finally {
  await browser.close();
  env.cloud.stop();
  cleanUp();
}
