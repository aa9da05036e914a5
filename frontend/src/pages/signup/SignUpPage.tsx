import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Navigate, useLocation, useNavigate } from 'react-router-dom';
import { AuthScreen } from '../../components/layout/AuthScreen';
import { CheckCircleIcon, EnvelopeIcon, PhoneIcon } from '../../components/chat/icons';
import { useAlive } from '../../hooks/useAlive';
import type { AccountService } from '../../services/accountService';
import { services } from '../../services/services';
import { useAuthStore } from '../../stores/authStore';
import { CODE_LENGTH, EMPTY_CODE } from './CodeRow';
import { CodeStep, type CodeKind } from './CodeStep';
import { ActionButton, ErrorAlert, Field, StepHeading, StepIcon, TextButton } from './parts';
import { useCooldown } from './useCooldown';

export type SignUpStep = 'form' | 'verify' | 'phone' | 'phone-verify' | 'success';

interface EntryState {
  step?: unknown;
  email?: unknown;
  from?: { pathname?: unknown };
}

const MIN_PASSWORD = 8;
const MIN_PHONE = 10;

/** Runs a step inside the shell; outside it every step succeeds at once. */
async function run(step: (account: AccountService) => Promise<unknown>): Promise<void> {
  if (services().inShell) await step(services().account);
}

function entryStep(state: EntryState): SignUpStep {
  const hasEmail = typeof state.email === 'string' && state.email !== '';
  if (hasEmail && state.step === 'phone') return 'phone';
  if (hasEmail && state.step === 'verify') return 'verify';
  return 'form';
}

/**
 * The text of a failed command: a script error's message, the `message`
 * member of the back end's error object, or the step's own text (also for
 * the shell's plain-text refusals).
 */
export function failureText(rejection: unknown, fallback: string): string {
  if (rejection instanceof Error) return rejection.message;
  if (typeof rejection === 'object' && rejection !== null && 'message' in rejection) {
    return String((rejection as { message: unknown }).message);
  }
  return fallback;
}

const todayUtc = () => new Date().toISOString().slice(0, 10);

/** The sign-up wizard: account form, e-mail code, phone number, SMS code. */
export function SignUpPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const entry = (location.state ?? {}) as EntryState;
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const clearSession = useAuthStore((s) => s.clearSession);

  const [step, setStep] = useState<SignUpStep>(() => entryStep(entry));
  const [name, setName] = useState('');
  const [email, setEmail] = useState(() => (typeof entry.email === 'string' ? entry.email : ''));
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [birthDate, setBirthDate] = useState('');
  const [emailCode, setEmailCode] = useState(EMPTY_CODE);
  const [smsCode, setSmsCode] = useState(EMPTY_CODE);
  const [phone, setPhone] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [cooldown, startCooldown] = useCooldown();
  const alive = useAlive();
  const [codeFocus, setCodeFocus] = useState(0);
  const phoneField = useRef<HTMLInputElement>(null);

  // The phone field takes the focus on arrival, once it is enabled.
  useEffect(() => {
    if (step === 'phone' && !busy) phoneField.current?.focus();
  }, [step, busy]);

  if (isAuthenticated && step !== 'verify' && step !== 'success') {
    const from = typeof entry.from?.pathname === 'string' ? entry.from.pathname : '/';
    return <Navigate to={from} replace />;
  }

  /** One command with the busy flag around it; a failure shows its text. */
  const attempt = async (action: () => Promise<void>, fallback: string, onFailure?: () => void) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (rejection) {
      if (!alive()) return;
      setError(failureText(rejection, fallback));
      onFailure?.();
    } finally {
      if (alive()) setBusy(false);
    }
  };

  const createAccount = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (password !== confirm) return setError('Passwords do not match.');
    if (password.length < MIN_PASSWORD) return setError('Password must be at least 8 characters.');
    await attempt(async () => {
      if (services().inShell) {
        await services().account.signUp(email, password, name === '' ? null : name);
        clearSession();
      }
      if (alive()) setStep('verify');
    }, 'Sign up failed. Please try again.');
  };

  const verifyCode = async (code: string, kind: CodeKind) => {
    if (code.length !== CODE_LENGTH) return setError('Please enter the full 6-digit code.');
    const clearSlots = () => {
      (kind === 'email' ? setEmailCode : setSmsCode)(EMPTY_CODE);
      setCodeFocus((n) => n + 1);
    };
    await attempt(
      async () => {
        if (kind === 'email') await run((account) => account.verifyEmail(email, code));
        else await run((account) => account.verifyPhone(email, phone, code));
        if (alive()) setStep(kind === 'email' ? 'phone' : 'success');
      },
      'Verification failed. Please try again.',
      clearSlots,
    );
  };

  const resendEmailCode = async () => {
    if (cooldown > 0) return;
    setBusy(true);
    setError(null);
    try {
      await run((account) => account.resendVerification(email));
      if (alive()) startCooldown();
    } catch {
      if (alive()) setError('Failed to resend code. Please try again.');
    } finally {
      if (alive()) setBusy(false);
    }
  };

  const sendSmsCode = async () => {
    if (phone.length < MIN_PHONE) {
      return setError('Please enter a valid phone number with country code (e.g. +1234567890).');
    }
    await attempt(async () => {
      await run((account) => account.sendPhoneCode(email, phone));
      if (!alive()) return;
      setStep('phone-verify');
      startCooldown();
    }, 'Failed to send SMS. Please try again.');
  };

  const toSignIn = () => navigate('/sign-in');
  const codeStep = { error, busy, cooldown, focusKey: codeFocus, onVerify: verifyCode };

  const content = () => {
    switch (step) {
      case 'form':
        return (
          <>
            <StepHeading title="Create Account" small={false}>
              Sign up for a Tavrel account to get started.
            </StepHeading>
            <ErrorAlert error={error} />
            <form onSubmit={createAccount} className="mt-6 space-y-4">
              <Field id="name" label="Full Name" type="text" placeholder="John Doe" autoComplete="name"
                value={name} onChange={setName} disabled={busy} />
              <Field id="signup-email" label="Email" type="email" required placeholder="you@example.com"
                autoComplete="email" value={email} onChange={setEmail} disabled={busy} />
              <Field id="signup-password" label="Password" type="password" required placeholder="At least 8 characters"
                autoComplete="new-password" value={password} onChange={setPassword} disabled={busy} />
              <Field id="confirm-password" label="Confirm Password" type="password" required
                placeholder="Confirm your password" autoComplete="new-password" value={confirm}
                onChange={setConfirm} disabled={busy} />
              <Field id="dob" label="Date of Birth" type="date" required max={todayUtc()}
                value={birthDate} onChange={setBirthDate} disabled={busy} />
              <ActionButton label="Create Account" busyLabel=" Creating account..." busy={busy} />
            </form>
            <p className="mt-4 text-center text-sm text-text-secondary">
              Already have an account? <TextButton onClick={toSignIn} disabled={busy}>Sign In</TextButton>
            </p>
          </>
        );
      case 'verify':
        return (
          <CodeStep {...codeStep} kind="email" icon={EnvelopeIcon} title="Verify your email" label="Email verification code"
            line={<>We sent a 6-digit code to <span className="font-medium text-text-primary">{email}</span></>}
            slots={emailCode} onSlots={setEmailCode} action="Verify Email" onResend={resendEmailCode}
            back="← Back to sign up" onBack={() => { setError(null); setStep('form'); }} />
        );
      case 'phone':
        return (
          <>
            <StepIcon icon={PhoneIcon} />
            <StepHeading title="Verify your phone">
              Enter your phone number to receive a verification code via SMS.
            </StepHeading>
            <ErrorAlert error={error} />
            <form onSubmit={(e) => { e.preventDefault(); void sendSmsCode(); }} className="mt-6 space-y-4">
              <Field id="phone" label="Phone Number" type="tel" required placeholder="+1 234 567 8900" inputRef={phoneField}
                value={phone} onChange={setPhone} disabled={busy}
                hint="Include country code (e.g. +1 for US, +92 for PK)" />
              <ActionButton label="Send Verification Code" busyLabel=" Sending code..." busy={busy} disabled={phone === ''} />
            </form>
          </>
        );
      case 'phone-verify':
        return (
          <CodeStep {...codeStep} kind="sms" icon={PhoneIcon} title="Enter SMS code" label="SMS verification code"
            line={<>We sent a 6-digit code to {phone}</>}
            slots={smsCode} onSlots={setSmsCode} action="Verify Phone" onResend={sendSmsCode}
            back="← Change phone number" onBack={() => { setError(null); setSmsCode(EMPTY_CODE); setStep('phone'); }} />
        );
      case 'success':
        return (
          <div className="text-center">
            <div className="mx-auto mb-4 w-16 h-16 rounded-full bg-green-pale text-green-strong flex items-center justify-center">
              <CheckCircleIcon size={32} strokeWidth={2} />
            </div>
            <h1 className="text-2xl font-semibold text-text-primary">Account Verified!</h1>
            <p className="mt-2 text-sm text-text-secondary">Your email and phone have been verified successfully.</p>
            <p className="mt-1 text-sm text-text-secondary">Please sign in to continue.</p>
            <ActionButton label="Go to Sign In" busyLabel="" busy={false} type="button" className="mt-6" onClick={toSignIn} />
          </div>
        );
    }
  };

  return <AuthScreen>{content()}</AuthScreen>;
}
