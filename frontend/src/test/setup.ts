import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach } from 'vitest';
import { createServices, provideServices } from '../services/services';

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
