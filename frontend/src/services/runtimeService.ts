import { call } from './commands';

/** The active model and the runtime serving it; callers check `services().inShell` first. */
export const runtimeService = {
  /** The configuration's active model, or null when none is set. */
  activeModelId: async () => (await call('get_config'))?.activeModelId || null,
  /** Makes the model the active one and restarts the runtime on it. */
  switchModel: async (modelId: string) => {
    await call('switch_model', { modelId });
  },
};

export type RuntimeService = typeof runtimeService;
