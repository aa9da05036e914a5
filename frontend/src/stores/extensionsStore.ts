import { create } from 'zustand';
import type { ModelExtension } from '../services/extensionService';

export type ExtensionStatus = 'not_installed' | 'installing' | 'installed';

export interface ExtensionsState {
  extensions: ModelExtension[];
  statuses: Record<string, ExtensionStatus>;
  setExtensions(extensions: ModelExtension[]): void;
  setStatus(extensionId: string, status: ExtensionStatus): void;
}

/** The per-model extensions and their install status, for the whole run. */
export const useExtensionsStore = create<ExtensionsState>()((set) => ({
  extensions: [],
  statuses: {},
  setExtensions: (extensions) => set({ extensions }),
  setStatus: (extensionId, status) => set(({ statuses }) => ({ statuses: { ...statuses, [extensionId]: status } })),
}));
