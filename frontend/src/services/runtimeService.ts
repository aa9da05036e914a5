import { call } from './commands';

/** The runtime's state as the program reports it (`get_runtime_status`). */
export interface RuntimeStatus {
  status: 'stopped' | 'starting' | 'running' | 'error';
  pid: number | null;
  port: number | null;
  /** The model the runtime serves, starts on, or failed on; none when stopped. */
  activeModelId: string | null;
  startedAt: string | null;
  error: string | null;
}

/** The runtime and the model it serves; callers check `services().inShell` first. */
export const runtimeService = {
  status: () => call('get_runtime_status'),
  /** Makes the model the active one and restarts the runtime on it. */
  switchModel: async (modelId: string) => {
    await call('switch_model', { modelId });
  },
};

export type RuntimeService = typeof runtimeService;
