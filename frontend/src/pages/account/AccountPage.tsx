import { useState, type ReactNode } from 'react';
import { Button, Card } from '../../components/ui';
import { useAuthStore } from '../../stores/authStore';
import { TINT, useRevealOnShow } from '../../components/page/pageParts';

/**
 * What the profile and password forms say: the cloud service offers no way to change either,
 * so nothing is sent, and the page says so instead of reporting a save.
 */
export const NOT_SAVED = {
  profile: 'Nothing was saved: changing your name is not available yet.',
  password: 'Nothing was changed: changing your password is not available yet.',
} as const;

const FIELD =
  'mt-1 w-full rounded-lg border border-border bg-background px-3 py-2 text-sm text-text-primary ' +
  'placeholder:text-text-secondary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary ' +
  'disabled:opacity-50';

interface FieldProps {
  id: string;
  label: string;
  type: string;
  value: string;
  onChange?: (value: string) => void;
  disabled?: boolean;
  placeholder?: string;
  autoComplete?: string;
  hint?: string;
}

function Field({ id, label, onChange, hint, ...input }: FieldProps) {
  return (
    <div>
      <label htmlFor={id} className="block text-sm font-medium text-text-primary">
        {label}
      </label>
      <input id={id} className={FIELD} onChange={(e) => onChange?.(e.target.value)} {...input} />
      {hint && <p className="mt-1 text-xs text-text-secondary">{hint}</p>}
    </div>
  );
}

function Section({ title, titleClass = 'text-text-primary', children }: { title: string; titleClass?: string; children: ReactNode }) {
  return (
    <Card className="p-6 space-y-4">
      <h2 className={`text-lg font-semibold ${titleClass}`}>{title}</h2>
      {children}
    </Card>
  );
}

type Form = keyof typeof NOT_SAVED;

function NotSavedNotice({ form }: { form: Form }) {
  const ref = useRevealOnShow<HTMLDivElement>();
  return (
    <div ref={ref} role="status" className={`rounded-lg px-4 py-3 text-sm text-text-primary ${TINT.warningBox}`}>
      {NOT_SAVED[form]}
    </div>
  );
}

/** The signed-in user's profile; nothing here is sent or stored. */
export function AccountPage() {
  const session = useAuthStore((s) => s.session);
  const [name, setName] = useState(session?.displayName ?? '');
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  // The form whose button was pressed last; its notice shows beside it.
  const [shownBy, setShownBy] = useState<Form | null>(null);

  const updatePassword = () => {
    if (next !== confirm) {
      window.alert('Passwords do not match.');
      return;
    }
    if (next.length < 8) {
      window.alert('Password must be at least 8 characters.');
      return;
    }
    setCurrent('');
    setNext('');
    setConfirm('');
    setShownBy('password');
  };

  return (
    <div className="p-6 w-full space-y-6">
      <p className="text-text-secondary">Manage your personal information and security settings.</p>
      <Section title="Profile Information">
        <Field id="account-name" label="Full Name" type="text" value={name} onChange={setName} />
        <Field id="account-email" label="Email Address" type="email" value={session?.email ?? ''} disabled
          hint="Email cannot be changed" />
        <Field id="account-phone" label="Phone Number" type="tel" value={session?.phone ?? ''} disabled
          hint="Verified phone number" />
        <Button size="md" variant="primary" onClick={() => setShownBy('profile')}>
          Save Changes
        </Button>
        {shownBy === 'profile' && <NotSavedNotice form="profile" />}
      </Section>
      <Section title="Change Password">
        <Field id="account-current" label="Current Password" type="password" value={current} onChange={setCurrent}
          placeholder="Enter current password" autoComplete="current-password" />
        <Field id="account-new" label="New Password" type="password" value={next} onChange={setNext}
          placeholder="At least 8 characters" autoComplete="new-password" />
        <Field id="account-confirm" label="Confirm New Password" type="password" value={confirm}
          onChange={setConfirm} placeholder="Confirm new password" autoComplete="new-password" />
        <Button size="md" variant="primary" onClick={updatePassword}>
          Update Password
        </Button>
        {shownBy === 'password' && <NotSavedNotice form="password" />}
      </Section>
      <Section title="Danger Zone" titleClass="text-error">
        <p className="text-sm text-text-secondary">
          Once you delete your account, there is no going back. Please be certain.
        </p>
        <Button size="md" variant="danger">
          Delete Account
        </Button>
      </Section>
    </div>
  );
}
