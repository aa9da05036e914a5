// Test stand-in for the interface's command module.
export const inShell = '__TAVREL_IPC__' in window;

export function invoke(cmd, args = {}) {
  return window.__TAVREL_IPC__.invoke(cmd, args);
}
