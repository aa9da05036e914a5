import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useAlive } from '../../hooks/useAlive';
import { useAuth } from '../../hooks/useAuth';
import { Button, Modal } from '../ui';

export interface SignOutDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

/**
 * Asks before signing out. The dialog stays open until the program has
 * answered; when the stored session could not be removed, the user stays
 * signed in and the dialog shows why.
 */
export function SignOutDialog({ isOpen, onClose }: SignOutDialogProps) {
  const { signOut } = useAuth();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const alive = useAlive();

  const close = () => {
    setFailure(null);
    onClose();
  };

  const confirm = async () => {
    setBusy(true);
    setFailure(null);
    const result = await signOut();
    if (alive()) setBusy(false);
    if (!result.success) {
      if (alive()) setFailure(result.error ?? 'Sign out failed. Please try again.');
      return;
    }
    navigate('/sign-in');
    onClose();
  };

  return (
    <Modal isOpen={isOpen} onClose={close} title="Sign Out">
      <p className="text-sm text-text-secondary">
        Are you sure you want to sign out? You&apos;ll need to sign in again to access your account.
      </p>
      {failure && (
        <div role="alert" className="mt-4 alert-error rounded-lg px-4 py-3 text-sm">
          {failure}
        </div>
      )}
      <div className="mt-6 flex justify-end gap-3">
        <Button type="button" variant="secondary" size="sm" onClick={close}>
          Cancel
        </Button>
        <Button type="button" variant="primary" size="sm" onClick={confirm} busy={busy}>
          Sign Out
        </Button>
      </div>
    </Modal>
  );
}
