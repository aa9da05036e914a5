import { delay } from '../../lib/bridge';
import { services } from '../../services/services';
import { useExtensionsStore, type ExtensionStatus } from '../../stores/extensionsStore';
import { useModelsStore } from '../../stores/modelsStore';
import { compareVersions } from '../../lib/modelText';

const store = () => useExtensionsStore.getState();

/** Failures of the extension operations are not shown anywhere. */
export function useExtensions() {
  const extensions = useExtensionsStore((s) => s.extensions);
  const statuses = useExtensionsStore((s) => s.statuses);
  const getStatus = (id: string): ExtensionStatus =>
    Object.prototype.hasOwnProperty.call(statuses, id) ? statuses[id] : 'not_installed';
  return { extensions, fetchExtensions, installExtension, uninstallExtension, getStatus, isCompatible };
}

export async function fetchExtensions() {
  try {
    store().setExtensions(await services().extensions.listExtensions());
  } catch {
    // The list stays as it was.
  }
}

export async function installExtension(id: string) {
  store().setStatus(id, 'installing');
  try {
    await services().extensions.installExtension(id);
    if (!services().inShell) for (let step = 0; step < 4; step++) await delay(150);
    store().setStatus(id, 'installed');
  } catch {
    store().setStatus(id, 'not_installed');
  }
}

export async function uninstallExtension(id: string) {
  try {
    await services().extensions.uninstallExtension(id);
    store().setStatus(id, 'not_installed');
  } catch {
    // The status stays as it was.
  }
}

/** Compatible when the extension's model is installed at its required version or newer. */
export function isCompatible(id: string): boolean {
  const extension = store().extensions.find((e) => e.id === id);
  if (!extension) return false;
  const model = useModelsStore.getState().installedModels.find((m) => m.id === extension.modelId);
  if (!model) return false;
  return !compareVersions(extension.requiredModelVersion, model.version);
}
