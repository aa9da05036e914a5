// The first token in the chat page: from Enter to the first word of the reply drawn, against the
// same stream read directly by the same page (a fetch of the runtime's own chat route, its first
// piece written into the page and drawn), in Debian's Chromium against the test host
// (build/tavrel-ui-host) with the llama-server stand-in as the runtime.
//
//   cmake --build build && taskset -c 0,1 node bench/first_token.mjs [PAIRS]
//
// The two are measured in PAIRS pairs (21 unless told), alternating which comes first, after one
// of each to warm up; the two of a pair start at the same moment of a frame, and the pairs'
// moments are spread over it; every send starts a new chat, as the first message of one does.
// Both run in the page (bench/first_token_page.js, which the window's benchmark runs too). It
// prints the medians, the median of the pairs' differences against the goal and the ratio, when
// the page had done with Enter and when the first word was in the document, and when the command
// send_chat_message left the page after Enter, with the commands that went before it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, cleanUp, startFakeCloud, startFakeLlama, startHost } from '../frontend/browser/harness.mjs';
import { ACCOUNT } from '../frontend/browser/helpers.mjs';
import { openBenchChat } from './chat_page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, '../frontend/package.json'))('playwright-core');
const PAGE_SCRIPT = readFileSync(join(here, 'first_token_page.js'), 'utf8');

const FIRST = 'Alpha';
const LAST = 'END-OF-REPLY';
const REPLY = `${FIRST} bravo charlie delta echo foxtrot golf hotel india juliet ${LAST}`;
const GOAL_MS = 5;
const pairs = Number(process.argv[2] ?? 21);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
const cloud = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`]);
const host = await startHost({ cloudUrl: cloud.url });
const llama = await startFakeLlama({ FAKE_LLAMA_REPLY: REPLY, FAKE_LLAMA_ALLOW_ORIGIN: host.origin });
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  context.setDefaultTimeout(120_000);
  const page = await openBenchChat(context, host, llama.port);
  await page.evaluate(PAGE_SCRIPT);
  const url = `http://127.0.0.1:${llama.port}/v1/chat/completions`;
  // `pair`: the pair a measurement belongs to, which sets its moment in the frame (none for a warm-up).
  const direct = (pair) => page.evaluate(([u, first, p]) => window.__firstToken.direct(u, first, p), [url, FIRST, pair]);
  const send = (pair) =>
    page.evaluate(([first, last, p]) => window.__firstToken.send('Write it', first, last, p), [FIRST, LAST, pair]);

  await direct();
  await send();
  const inPage = [];
  const fetched = [];
  const sends = [];
  const handled = [];
  const pageInDocument = [];
  const fetchInDocument = [];
  for (let i = 0; i < pairs; i += 1) {
    const one = async () => {
      const { took, inDocument } = await direct(i);
      fetched.push(took);
      fetchInDocument.push(inDocument);
    };
    const two = async () => {
      const { took, sent, handled: done, inDocument } = await send(i);
      inPage.push(took);
      sends.push(sent);
      handled.push(done);
      pageInDocument.push(inDocument);
    };
    if (i % 2 === 0) await one().then(two);
    else await two().then(one);
  }
  const over = median(inPage.map((t, i) => t - fetched[i]));
  console.log(`first reply word drawn, ${pairs} alternating pairs (medians)`);
  console.log(`  chat page, Enter -> drawn:           ${ms(median(inPage))} (${ms(Math.min(...inPage))} to ${ms(Math.max(...inPage))})`);
  console.log(`  fetch of the stream, start -> drawn: ${ms(median(fetched))} (reference)`);
  console.log(`  the page over the fetch: ${over >= 0 ? '+' : ''}${ms(over)} (median of the differences), ` +
    `x${(median(inPage) / median(fetched)).toFixed(2)}; goal +${GOAL_MS} ms: ${over <= GOAL_MS ? 'met' : 'not met'}`);
  console.log(`  Enter handled by the page:           ${ms(median(handled))} after Enter`);
  console.log(`  first word in the document:          ${ms(median(pageInDocument))} (the fetch: ${ms(median(fetchInDocument))})`);
  const leftAt = sends.map((s) => s.find((c) => c.cmd === 'send_chat_message')?.at ?? NaN);
  console.log(`  send_chat_message left the page ${ms(median(leftAt))} after Enter`);
  const before = new Map();
  for (const { cmd } of sends.flat().filter((c) => c.cmd !== 'send_chat_message')) before.set(cmd, (before.get(cmd) ?? 0) + 1);
  const list = [...before].map(([cmd, n]) => `${cmd} x${(n / pairs).toFixed(1)}`).join(', ');
  console.log(`  commands before it, per send: ${list || 'none'}`);
  // The line `make bench` gathers, as report_extra of bench/bench_report.hpp writes it.
  const figure = (x) => String(Math.abs(x) >= 1000 ? Math.round(x) : Number(x.toPrecision(3)));
  console.log(`figure: first reply word drawn in the browser: ${figure(median(inPage))} ms against the page's own fetch ` +
    `${figure(median(fetched))} ms: x${(median(inPage) / median(fetched)).toFixed(2)}, ${over >= 0 ? '+' : ''}${over.toFixed(2)} ms ` +
    `[goal <= +${figure(GOAL_MS)} ms: ${over <= GOAL_MS ? 'met' : 'missed'}]`);
  await context.close();
} finally {
  await browser.close();
  host.stop();
  llama.stop();
  cloud.stop();
  cleanUp();
}
