import { ipcGlobal } from './ipc';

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
