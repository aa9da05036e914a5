import { useModelsStore } from '../../stores/modelsStore';
import { ExtensionCard } from './ExtensionCard';
import { useExtensions } from './useExtensions';

export interface ModelExtensionsProps {
  modelId: string;
  installedVersion?: string;
}

/** The "Available Extensions" section of a model's page; absent when it has none. */
export function ModelExtensions({ modelId, installedVersion }: ModelExtensionsProps) {
  const x = useExtensions();
  // Subscribed so that compatibility is worked out again when the installed list changes.
  useModelsStore((s) => s.installedModels);

  const own = x.extensions.filter((e) => e.modelId === modelId);
  if (own.length === 0) return null;
  return (
    <section>
      <h3 className="text-sm font-medium text-text-primary">Available Extensions</h3>
      <div className="mt-3 space-y-3">
        {own.map((extension) => (
          <ExtensionCard
            key={extension.id}
            extension={extension}
            status={x.getStatus(extension.id)}
            compatible={x.isCompatible(extension.id)}
            installedVersion={installedVersion}
            onInstall={() => void x.installExtension(extension.id)}
            onUninstall={() => void x.uninstallExtension(extension.id)}
          />
        ))}
      </div>
    </section>
  );
}
