import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { services } from '../../services/services';
import { useModelsStore } from '../../stores/modelsStore';
import { ChevronDownIcon } from '../icons';

export interface ModelPickerProps {
  selectedModelId: string | null;
  onSelectModel: (modelId: string) => void;
}

/** Chooses among the installed models; a new choice restarts the runtime on it. */
export function ModelPicker({ selectedModelId, onSelectModel }: ModelPickerProps) {
  const installed = useModelsStore((s) => s.installedModels);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const { models, installedModels, setModels, setInstalledModels } = useModelsStore.getState();
    if (models.length > 0 || installedModels.length > 0) return;
    const source = services().models;
    Promise.all([source.listModels(), source.listInstalledModels()])
      .then(([catalogue, local]) => {
        setModels(catalogue);
        setInstalledModels(local);
      })
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    if (selectedModelId === null && installed.length > 0) onSelectModel(installed[0].id);
  }, [selectedModelId, installed, onSelectModel]);

  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  const selected = installed.find((m) => m.id === selectedModelId);

  const pick = (modelId: string) => {
    const before = selectedModelId;
    onSelectModel(modelId);
    setOpen(false);
    if (services().inShell && modelId !== before) services().runtime.switchModel(modelId).catch(() => undefined);
  };

  const optionKey = (modelId: string) => (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    pick(modelId);
  };

  return (
    <div ref={root} className="relative" onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
      <button
        type="button"
        aria-label="Select AI model"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex max-w-[14rem] items-center gap-1 rounded-button border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:border-primary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary"
      >
        <span className="truncate">{selected ? selected.name : 'Select a model'}</span>
        <ChevronDownIcon size={14} className={`shrink-0 transition-transform ${open ? 'rotate-180' : ''}`} />
      </button>
      {open && (
        <div role="listbox" aria-label="Available models"
          className="absolute bottom-full left-0 mb-1 w-56 rounded-card border border-border bg-surface py-1 shadow-lg z-30">
          {installed.length === 0 ? (
            <div className="px-3 py-2 text-sm text-text-secondary">No models installed. Go to Models to download one.</div>
          ) : (
            installed.map((model) => {
              const isSelected = model.id === selectedModelId;
              return (
                <div
                  key={model.id}
                  role="option"
                  aria-selected={isSelected}
                  tabIndex={0}
                  onClick={() => pick(model.id)}
                  onKeyDown={optionKey(model.id)}
                  className={`cursor-pointer px-3 py-2 text-sm ${
                    isSelected ? 'bg-primary-10 text-primary font-medium' : 'text-text-primary hover:bg-background'
                  }`}
                >
                  {model.name}
                </div>
              );
            })
          )}
        </div>
      )}
    </div>
  );
}
