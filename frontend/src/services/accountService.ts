import type { SessionInfo } from '../types/session';
import { call } from './commands';

/** The stored session and the sign-up steps; callers check `services().inShell` first. */
export const accountService = {
  /** The session the program holds, or null. */
  getSession: (): Promise<SessionInfo | null> => call('get_session'),
  signUp: async (email: string, password: string, displayName: string | null) => {
    await call('sign_up', { email, password, displayName });
  },
  verifyEmail: (email: string, code: string) => call('verify_email', { email, code }),
  verifyPhone: (email: string, phone: string, code: string) => call('verify_phone', { email, phone, code }),
  sendPhoneCode: (email: string, phone: string) => call('send_phone_code', { email, phone }),
  resendVerification: (email: string) => call('resend_verification', { email }),
};

export type AccountService = typeof accountService;
