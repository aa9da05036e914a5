import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';
import { AuthScreen } from '../components/layout/AuthScreen';
import { Button } from '../components/ui';
import { useAuth } from '../hooks/useAuth';
import { services } from '../services/services';

/** How long the command-line confirmation shows before the application closes. */
export const CLI_CLOSE_DELAY_MS = 3000;

const FIELD =
  'mt-1 w-full rounded-lg border border-border bg-background px-3 py-2 text-sm text-text-primary ' +
  'placeholder:text-text-secondary focus:outline-none focus:border-primary focus:ring-1 focus:ring-primary ' +
  'disabled:opacity-50';

interface FieldProps {
  id: string;
  label: string;
  type: string;
  autoComplete: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
}

function Field({ id, label, onChange, ...input }: FieldProps) {
  return (
    <div>
      <label htmlFor={id} className="block text-sm font-medium text-text-primary">
        {label}
      </label>
      <input id={id} required onChange={(e) => onChange(e.target.value)} className={FIELD} {...input} />
    </div>
  );
}

function originPath(state: unknown): string {
  const from = (state as { from?: { pathname?: unknown } } | null)?.from;
  return typeof from?.pathname === 'string' ? from.pathname : '/';
}

function CliConfirmation() {
  return (
    <AuthScreen themeControl={false}>
      <div className="text-center">
        <div className="text-4xl mb-4">✓</div>
        <h1 className="text-xl font-semibold text-text-primary">Signed in!</h1>
        <p className="mt-2 text-text-secondary">You can continue in your terminal now.</p>
        <p className="mt-4 text-sm text-text-secondary">This window will close automatically...</p>
      </div>
    </AuthScreen>
  );
}

export function SignInPage() {
  const { isAuthenticated, isLoading, error, signIn } = useAuth();
  const navigate = useNavigate();
  const location = useLocation();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [launchedFromCli, setLaunchedFromCli] = useState(false);
  const closeScheduled = useRef(false);
  const confirming = isAuthenticated && launchedFromCli;

  useEffect(() => {
    if (!services().inShell) return;
    services()
      .app.isLaunchedFromCli()
      .then((fromCli) => {
        if (fromCli === true) setLaunchedFromCli(true);
      })
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    if (!confirming || closeScheduled.current) return;
    closeScheduled.current = true;
    setTimeout(() => {
      if (services().inShell) services().app.closeApp().catch(() => undefined);
    }, CLI_CLOSE_DELAY_MS);
  }, [confirming]);

  if (confirming) return <CliConfirmation />;
  if (isAuthenticated) return <Navigate to={originPath(location.state)} replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const result = await signIn({ email, password });
    if (result.success && result.phoneVerified === false) {
      navigate('/sign-up', { state: { step: 'phone', email } });
    } else if (!result.success && result.error?.includes('verify your email')) {
      navigate('/sign-up', { state: { step: 'verify', email } });
    }
  };

  return (
    <AuthScreen>
      <h1 className="text-2xl font-semibold text-text-primary text-center">Sign In</h1>
      <p className="mt-2 text-text-secondary text-center">Sign in to your Tavrel account to get started.</p>
      {error && (
        <div role="alert" className="mt-4 alert-error rounded-lg px-4 py-3 text-sm">
          {error}
        </div>
      )}
      <form onSubmit={submit} className="mt-6 space-y-4">
        <Field id="email" label="Email" type="email" autoComplete="email" placeholder="you@example.com"
          value={email} onChange={setEmail} disabled={isLoading} />
        <Field id="password" label="Password" type="password" autoComplete="current-password"
          placeholder="Enter your password" value={password} onChange={setPassword} disabled={isLoading} />
        <Button type="submit" variant="primary" size="md" className="w-full" busy={isLoading}>
          {isLoading ? 'Signing in...' : 'Sign In'}
        </Button>
      </form>
      <p className="mt-4 text-center text-sm text-text-secondary">
        Don&apos;t have an account?{' '}
        <button
          type="button"
          onClick={() => navigate('/sign-up')}
          className="text-primary font-medium hover:underline"
        >
          Sign Up
        </button>
      </p>
    </AuthScreen>
  );
}
