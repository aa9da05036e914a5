import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { services } from '../../services/services';
import { useModelsStore } from '../../stores/modelsStore';
import { refreshInstalled, servedModelId, switchAndFollow, useFollowRuntime } from '../../stores/modelSync';
import { ChevronDownIcon } from '../icons';

export interface ModelPickerProps {
  selectedModelId: string | null;
  onSelectModel: (modelId: string) => void;
}

/**
 * Chooses among the installed models; a new choice restarts the runtime on it, and the
 * choice follows the model the runtime takes up.
 */
export function ModelPicker({ selectedModelId, onSelectModel }: ModelPickerProps) {
  const installed = useModelsStore((s) => s.installedModels);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  /** The option that has the focus while the list is open. */
  const [active, setActive] = useState(0);

  /** Why the last pick could not be started; shown under the button until the next pick. */
  const [failure, setFailure] = useState<string | null>(null);
  const served = useModelsStore((s) => servedModelId(s.runtime));
  useFollowRuntime();

  // The installed list is read afresh each time the picker appears: models come and go on
  // other pages. The catalogue is read only while the store has none.
  useEffect(() => {
    const { models, setModels } = useModelsStore.getState();
    if (models.length === 0) services().models.listModels().then(setModels).catch(() => undefined);
    void refreshInstalled();
  }, []);

  // The picker shows the model that answers: whenever the runtime takes up another model
  // (a switch here or on the Models page, a start), that model becomes the selected one.
  // Otherwise, with none selected, the first installed one is (the runtime keeps its model).
  const lastServed = useRef<string | null>(null);
  useEffect(() => {
    if (served !== null && served !== lastServed.current) {
      lastServed.current = served;
      if (served !== selectedModelId) onSelectModel(served);
    } else if (selectedModelId === null && installed.length > 0) {
      onSelectModel(installed[0].id);
    }
  }, [served, selectedModelId, installed, onSelectModel]);

  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  // The focus follows the active option while the list is open.
  useEffect(() => {
    if (open) list.current?.querySelectorAll<HTMLElement>('[role=option]')[active]?.focus();
  }, [open, active]);

  const selected = installed.find((m) => m.id === selectedModelId);
  const shown = selected ? selected.name : 'Select a model';

  const openList = (at: number | 'selected') => {
    const index = installed.findIndex((m) => m.id === selectedModelId);
    setActive(at === 'selected' ? Math.max(0, index) : at);
    setOpen(true);
  };

  /** Closes the list and gives the focus back to the button. */
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };

  const pick = (modelId: string) => {
    const before = selectedModelId;
    onSelectModel(modelId);
    close();
    if (services().inShell && modelId !== before) {
      setFailure(null);
      void switchAndFollow(modelId).then(setFailure);
    }
  };

  const buttonKey = (event: KeyboardEvent) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    openList(event.key === 'ArrowUp' ? Math.max(0, installed.length - 1) : 'selected');
  };

  const listKey = (event: KeyboardEvent) => {
    const last = installed.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: active >= last ? 0 : active + 1,
      ArrowUp: active <= 0 ? last : active - 1,
      Home: 0,
      End: last,
    };
    if (event.key in moves) {
      event.preventDefault();
      setActive(Math.max(0, moves[event.key]));
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      if (installed[active]) pick(installed[active].id);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Tab') {
      setOpen(false);
    }
  };

  return (
    <div ref={root} className="relative">
      <button
        ref={button}
        type="button"
        aria-label={`Select AI model: ${shown}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openList('selected'))}
        onKeyDown={buttonKey}
        className="flex max-w-[14rem] items-center gap-1 rounded-button border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:border-primary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary"
      >
        <span className="truncate">{shown}</span>
        <ChevronDownIcon size={14} className={`shrink-0 transition-transform ${open ? 'rotate-180' : ''}`} />
      </button>
      {open && (
        <div ref={list} role="listbox" aria-label="Available models" onKeyDown={listKey} tabIndex={-1}
          className="absolute bottom-full left-0 mb-1 w-56 rounded-card border border-border bg-surface py-1 shadow-lg z-30 focus:outline-none">
          {installed.length === 0 ? (
            <div role="option" aria-selected={false} aria-disabled="true" tabIndex={-1}
              className="px-3 py-2 text-sm text-text-secondary focus:outline-none">
              No models installed. Go to Models to download one.
            </div>
          ) : (
            installed.map((model, index) => {
              const isSelected = model.id === selectedModelId;
              return (
                <div
                  key={model.id}
                  role="option"
                  aria-selected={isSelected}
                  tabIndex={index === active ? 0 : -1}
                  onClick={() => pick(model.id)}
                  onFocus={() => setActive(index)}
                  className={`cursor-pointer px-3 py-2 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary ${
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
      {failure && (
        <p role="alert" className="mt-1 max-w-[20rem] text-xs text-error break-words">
          {failure}
        </p>
      )}
    </div>
  );
}
