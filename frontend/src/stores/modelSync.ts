import { useEffect } from 'react';
import { errorText } from '../lib/errorText';
import { useShellEvent } from '../lib/useShellEvent';
import type { RuntimeStatus } from '../services/runtimeService';
import { services } from '../services/services';
import { useModelsStore } from './modelsStore';

const store = () => useModelsStore.getState();

/**
 * Runs `read` and hands its answer to `apply` unless a later read was asked for meanwhile
 * (its answer is the newer one); a failed read changes nothing.
 */
function latestOnly<T>(read: () => Promise<T>, apply: (value: T) => void) {
  let asked = 0;
  return async () => {
    const mine = ++asked;
    try {
      const value = await read();
      if (mine === asked) apply(value);
    } catch {
      // The store keeps what it had.
    }
  };
}

/** Reads the installed models again: after every change that adds, removes or replaces one. */
export const refreshInstalled = latestOnly(
  () => services().models.listInstalledModels(),
  (installed) => store().setInstalledModels(installed),
);

/** Reads the runtime's state again: after a switch, a start and every status change it reports. */
export const refreshRuntime = latestOnly(
  () => services().runtime.status(),
  (runtime) => store().setRuntime(runtime),
);

/**
 * Restarts the runtime on the model (`switch_model`) and reads its state again. Resolves
 * with the failure to show beside the control that asked (the command's text, and the
 * runtime's own reason when it tells more), or null when the runtime serves the model.
 */
export async function switchAndFollow(modelId: string): Promise<string | null> {
  let text: string | null = null;
  try {
    await services().runtime.switchModel(modelId);
  } catch (rejection) {
    text = errorText(rejection, 'The model could not be started.');
  }
  await refreshRuntime();
  if (text === null) return null;
  const after = store().runtime;
  const reason = after?.status === 'error' && after.activeModelId === modelId ? after.error : null;
  return reason && !text.includes(reason) ? `${text} (${reason})` : text;
}

/** The model the runtime serves or is starting on; none when it is stopped or failed. */
export function servedModelId(runtime: RuntimeStatus | null): string | null {
  if (!runtime || (runtime.status !== 'running' && runtime.status !== 'starting')) return null;
  return runtime.activeModelId || null;
}

/**
 * Keeps the store's runtime state and installed list current while the component is shown:
 * read when it appears and again whenever the runtime reports a change of its status.
 */
export function useFollowRuntime() {
  const inShell = services().inShell;
  useEffect(() => {
    if (!inShell) return;
    void refreshRuntime();
  }, [inShell]);
  useShellEvent(inShell, 'runtime_status_changed', () => {
    void refreshRuntime();
    void refreshInstalled();
  });
}
