import { Button, type ButtonProps } from '../../components/ui/Button';
import type { ModelStatus } from '../../stores/modelsStore';

export interface ModelActionsProps {
  status: ModelStatus | string;
  onInstall: () => void;
  onUninstall: () => void;
  onUpdate: () => void;
}

type Action = keyof Omit<ModelActionsProps, 'status'> | null;

/** The buttons of each status: label, look, and the action (none: busy while the work runs). */
const BUTTONS: Record<ModelStatus, Array<[string, ButtonProps['variant'], Action]>> = {
  not_installed: [['Install', 'primary', 'onInstall']],
  installing: [['Installing...', 'secondary', null]],
  installed: [['Uninstall', 'danger', 'onUninstall']],
  update_available: [
    ['Update', 'primary', 'onUpdate'],
    ['Uninstall', 'danger', 'onUninstall'],
  ],
  updating: [['Updating...', 'secondary', null]],
};

export function ModelActions({ status, ...actions }: ModelActionsProps) {
  if (!Object.prototype.hasOwnProperty.call(BUTTONS, status)) return null;
  return (
    <div className="flex gap-2">
      {BUTTONS[status as ModelStatus].map(([label, variant, action]) => (
        <Button
          key={label}
          size="sm"
          variant={variant}
          busy={action === null}
          onClick={action ? actions[action] : undefined}
        >
          {label}
        </Button>
      ))}
    </div>
  );
}
