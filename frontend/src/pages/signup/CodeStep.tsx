import type { ComponentType, ReactNode } from 'react';
import { CodeRow, isComplete } from './CodeRow';
import { ActionButton, BackButton, ErrorAlert, ResendLine, StepHeading, StepIcon } from './parts';

export type CodeKind = 'email' | 'sms';

interface CodeStepProps {
  kind: CodeKind;
  icon: ComponentType<{ size?: number }>;
  title: string;
  line: ReactNode;
  label: string;
  slots: string[];
  onSlots: (slots: string[]) => void;
  action: string;
  onVerify: (code: string, kind: CodeKind) => void;
  onResend: () => void;
  back: string;
  onBack: () => void;
  error: string | null;
  busy: boolean;
  cooldown: number;
  focusKey: number;
}

/** A verification step: six code boxes, the verify button, resend and a way back. */
export function CodeStep(props: CodeStepProps) {
  const { kind, slots, busy, onVerify } = props;
  return (
    <>
      <StepIcon icon={props.icon} />
      <StepHeading title={props.title}>{props.line}</StepHeading>
      <ErrorAlert error={props.error} />
      <CodeRow label={props.label} slots={slots} onChange={props.onSlots} onComplete={(code) => onVerify(code, kind)}
        disabled={busy} focusKey={props.focusKey} />
      <ActionButton label={props.action} busyLabel=" Verifying..." busy={busy} type="button" className="mt-6"
        disabled={!isComplete(slots)} onClick={() => onVerify(slots.join(''), kind)} />
      <ResendLine cooldown={props.cooldown} busy={busy} onResend={props.onResend} />
      <BackButton disabled={busy} onClick={props.onBack}>
        {props.back}
      </BackButton>
    </>
  );
}
