// The two measurements of the first token, run in the chat page: by bench/first_token.mjs in
// Chromium and by bench_window_first_token in the real window. Both end at the first animation
// frame after the reply's first word is in the document, and both of a pair start at the same
// moment of a frame: what is drawn next waits for the next frame, so a start just after one
// begins waits longer than a start just before the next. The moments of the pairs are spread
// over the frame (a key is pressed at any moment of one). Each also tells when the first word
// was in the document, and a send when the page had done with Enter (its own work before it
// can take the reply in), so the benchmarks can say where the time goes.
(() => {
  const frame = () => new Promise((done) => requestAnimationFrame(() => done(performance.now())));
  const FRAME_MS = 16;
  // Waits until the moment of pair `pair` in a frame: a frame's beginning, then a share of
  // FRAME_MS that differs from pair to pair (none for a warm-up, which has no pair).
  const moment = async (pair) => {
    await frame();
    const later = pair == null ? 0 : ((pair * 0.618034) % 1) * FRAME_MS;
    if (later >= 1) await new Promise((done) => setTimeout(done, later));
  };
  const lastItem = () => {
    const items = document.querySelectorAll('[aria-label="Chat messages"] [role=listitem]');
    return items[items.length - 1];
  };
  const recentRows = () => document.querySelectorAll('nav[aria-label="Recent Chats"] [data-recent-row]').length;

  window.__firstToken = {
    /**
     * Reads the runtime's stream itself and draws its first piece: the times from the request
     * until it is drawn (`took`) and until it is in the document (`inDocument`).
     */
    async direct(url, first, pair) {
      const out = document.createElement('div');
      out.style.cssText = 'position:fixed;left:0;bottom:0;z-index:99';
      document.body.append(out);
      const body = JSON.stringify({ model: 'bench', stream: true, messages: [{ role: 'user', content: 'Write it' }] });
      await moment(pair);
      const start = performance.now();
      // A text body keeps the request simple (the stand-in reads it as JSON); where headers of the
      // test's own make it need a preflight, the stand-in's answer is kept after the first.
      const res = await fetch(url, { method: 'POST', body });
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let text = '';
      let inDocument = 0;
      for (let piece = null; piece === null; ) {
        const { value, done } = await reader.read();
        if (done) throw new Error('the stream ended without a piece of content');
        text += decoder.decode(value, { stream: true });
        piece = /"content":"([^"]+)"/.exec(text);
        if (piece) {
          out.textContent = piece[1];
          inDocument = performance.now() - start;
        }
      }
      if (!out.textContent.includes(first)) throw new Error(`the first piece is ${out.textContent}`);
      const drawn = await frame();
      await reader.cancel();
      out.remove();
      return { took: drawn - start, inDocument };
    },

    /**
     * Starts a new chat, types the text and presses Enter: the times from Enter until the page
     * has done with it (`handled`), until the reply's first word is in the document
     * (`inDocument`) and until it is drawn (`took`), and the commands that left the page
     * through fetch (the browser's stand-in of the shell) after Enter, up to
     * send_chat_message, with when they left. Returns once the reply has ended and the page
     * has been idle for a while.
     */
    async send(text, first, last, pair) {
      document.querySelector('button[aria-label="Start new chat"]')?.click();
      await frame();
      const box = document.querySelector('[aria-label="Chat message input"]');
      // Typed as a user types: into the box with the focus.
      box.focus();
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, text);
      box.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
      await moment(pair);
      const rows = recentRows();

      let start = 0;
      const sent = [];
      const plainFetch = window.fetch;
      window.fetch = (input, init) => {
        if (String(input).endsWith('/ipc/invoke') && !sent.some((c) => c.cmd === 'send_chat_message'))
          sent.push({ cmd: JSON.parse(init.body).cmd, at: performance.now() - start });
        return plainFetch(input, init);
      };
      // Listened to on the window, the last to hear Enter; the page's own reaction may still be
      // waiting in microtasks (React renders a key's change in one), which run before this one.
      let handled = 0;
      const onEnter = () =>
        queueMicrotask(() => {
          handled = performance.now() - start;
        });
      window.addEventListener('keydown', onEnter, { once: true });
      let inDocument = 0;
      const drawn = new Promise((done) => {
        const observer = new MutationObserver(() => {
          if (!lastItem()?.textContent.includes(first)) return;
          inDocument = performance.now() - start;
          observer.disconnect();
          frame().then(done);
        });
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      start = performance.now();
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
      const took = (await drawn) - start;
      window.fetch = plainFetch;
      window.removeEventListener('keydown', onEnter);

      // The reply has ended once its conversation is in the recent chats.
      while (!lastItem()?.textContent.includes(last) || recentRows() <= rows) await frame();
      await new Promise((done) => setTimeout(done, 300));
      return { took, handled, inDocument, sent };
    },
  };
})();
