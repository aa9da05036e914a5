// A long stored conversation in the chat page: drawn in batches, rows far from the view
// parked at their height, and the scroll position kept through it all.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { skip, storeLongConversation, useBrowserAndCloud, withHost } from './helpers.mjs';

const COUNT = 300;

function storeConversation(host) {
  const code = `\n\n\`\`\`python\n${Array.from({ length: 10 }, (_, n) => `value_${n} = compute(${n})`).join('\n')}\n\`\`\``;
  const contents = Array.from({ length: COUNT }, (_, i) =>
    i % 2 === 0 ? `Question ${i}` : `Answer ${i}: the reader keeps the **valid** lines.${i % 6 === 1 ? code : ''}`);
  storeLongConversation(host, { modelId: 'tiny', modelName: 'Tiny Model' }, contents);
}

/** The list's rows: how many, how many parked, and whether row `n` is drawn in view. */
const rows = (page, n) => page.evaluate((at) => {
  const list = document.querySelector('[aria-label="Chat messages"]');
  const items = [...list.querySelectorAll('[role=listitem]')];
  const row = items[at];
  const box = row?.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  return {
    count: items.length,
    parked: items.filter((r) => r.firstElementChild.style.display === 'none').length,
    shown: !!row && row.firstElementChild.style.display !== 'none' && box.bottom > view.top && box.top < view.bottom,
    text: row?.textContent ?? '',
    top: list.scrollTop,
  };
}, n);

describe('a long conversation in the browser', { skip }, () => {
  const env = useBrowserAndCloud();

  it('draws every message in the end, parks the far ones, and keeps the scroll position', async () => {
    await withHost(env, { signedIn: true }, async (host, open) => {
      storeConversation(host);
      const page = await open('/');
      const recent = page.getByRole('navigation', { name: 'Recent Chats' });
      await recent.hover();
      await recent.getByRole('button', { name: /The long conversation/ }).click();
      await page.mouse.move(600, 700);
      const list = page.getByRole('list', { name: 'Chat messages' });
      await list.getByText('Question 0', { exact: true }).waitFor();
      await page.waitForFunction((all) => document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]').length === all, COUNT);
      await page.waitForFunction(() => [...document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]')]
        .filter((r) => r.firstElementChild.style.display === 'none').length > 0);
      const opened = await rows(page, 0);
      assert.equal(opened.top, 0, 'a conversation opened from the empty page starts at its top');
      assert.equal(opened.shown, true);
      assert.ok(opened.parked > COUNT / 2, `only ${opened.parked} of ${COUNT} rows far from the view are parked`);

      // At the end: the last message is drawn where it belongs, and no row took another
      // height than the one kept for it while it was parked, not even by a fraction of a pixel.
      const heights = () => list.evaluate((el) => [...el.querySelectorAll('[role=listitem]')].map((row) => row.getBoundingClientRect().height));
      const kept = await heights();
      await list.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      await page.waitForFunction(() => {
        const el = document.querySelector('[aria-label="Chat messages"]');
        return el.scrollHeight - el.scrollTop - el.clientHeight < 2;
      });
      await page.waitForFunction((last) => {
        const items = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
        return items[last].firstElementChild.style.display !== 'none';
      }, COUNT - 1);
      const bottom = await rows(page, COUNT - 1);
      const drawnAtEnd = await heights();
      assert.deepEqual(drawnAtEnd.map((h, i) => [i, h]).filter(([i, h]) => h !== kept[i]), [], 'rows whose height changed');
      assert.equal(bottom.shown, true);
      assert.match(bottom.text, new RegExp(`Answer ${COUNT - 1}:`));

      // A theme switch moves nothing.
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
      assert.equal((await rows(page, COUNT - 1)).top, bottom.top);

      // A row in the middle comes back when scrolled to, at the place kept for it.
      const middle = COUNT / 2 + 1;
      await list.evaluate((el, at) => el.querySelectorAll('[role=listitem]')[at].scrollIntoView({ block: 'center' }), middle);
      await page.waitForFunction((at) => {
        const row = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]')[at];
        return row.firstElementChild.style.display !== 'none';
      }, middle);
      const back = await rows(page, middle);
      assert.equal(back.shown, true);
      assert.match(back.text, new RegExp(`Answer ${middle}:`));
    });
  });
});
