/**
 * The object the desktop shell installs on the page's window before any
 * script runs. The core and event modules are the only code that touches it.
 *
 * - `invoke(cmd, args)` hands a command and its JSON arguments to the
 *   program and resolves with the reply (JSON; null for "nothing"). A failed
 *   command rejects with the back end's error object `{code, message}`; a
 *   command the shell refuses (unknown name, unfitting arguments, missing
 *   grant) rejects with a text.
 * - `transformCallback(fn, once)` registers a function the program may call
 *   later and returns its numeric id; `unregisterCallback(id)` forgets it.
 *   Events are followed with the command "plugin:event|listen", whose
 *   `handler` argument is such an id; the program then calls the function
 *   with `{event, id, payload}` for every event of that name.
 * - `app` holds facts of the program the page shows or uses: its version,
 *   the cloud service's base URL of the run (TAVREL_API_URL, else the built-in one)
 *   and whether the run is the demo against the service's local stand-in.
 */
export interface AppFacts {
  readonly version: string;
  readonly cloudBaseUrl: string;
  /** True under `make demo`: the cloud service is the project's local stand-in. */
  readonly demo?: boolean;
}

export interface TavrelIpc {
  readonly app: AppFacts;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback?(id: number): void;
}

declare global {
  interface Window {
    __TAVREL_IPC__?: TavrelIpc;
  }
}
