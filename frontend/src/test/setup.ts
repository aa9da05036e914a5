import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach } from 'vitest';
import { createServices, provideServices } from '../services/services';

// Tests reach loopback only. A request anywhere else fails at once, before any name is
// looked up, and fails the test that made it; a test of a cloud request stubs fetch.
const loopbackFetch = globalThis.fetch;
const strayRequests: string[] = [];
globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
  const base = typeof location === 'undefined' ? undefined : location.href;
  const url = new URL(input instanceof Request ? input.url : String(input), base);
  if (url.hostname !== '127.0.0.1' && url.hostname !== '[::1]') {
    strayRequests.push(url.href);
    return Promise.reject(new TypeError(`Failed to fetch: a test may not reach ${url.origin}`));
  }
  return loopbackFetch(input, init);
}) as typeof fetch;
afterEach(() => {
  const stray = strayRequests.splice(0);
  if (stray.length) throw new Error(`the test sent requests beyond loopback: ${stray.join(', ')}`);
});

// Tests of plain logic run without a DOM (`@vitest-environment node`): they load no
// testing library and have nothing to clean up.
// Every test starts outside the shell; installFakeIpc moves it inside.
beforeEach(() => provideServices(createServices(false)));

if (typeof window !== 'undefined') {
  const { cleanup, configure } = await import('@testing-library/react');

  // Generous for a loaded machine; a passing wait ends as soon as it holds.
  configure({ asyncUtilTimeout: 60_000 });

  afterEach(() => {
    cleanup();
    delete window.__TAVREL_IPC__;
  });

  // The DOM library draws nothing: the code rain sees no 2D context.
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}
