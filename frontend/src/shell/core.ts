import type {} from './ipc';

export function ipcGlobal() {
  const ipc = window.__TAVREL_IPC__;
  if (!ipc) throw new Error('The desktop shell is not available');
  return ipc;
}

export type CommandArgs = Record<string, unknown>;

/** Members whose value is undefined are left out; null is kept. */
function definedMembers(args: CommandArgs): CommandArgs {
  const out: CommandArgs = {};
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/** Invokes a command of the program and resolves with its reply unchanged. */
export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return ipcGlobal().invoke(cmd, definedMembers(args)) as Promise<T>;
}
