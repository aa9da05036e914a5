/** The signed-in session as the program hands it over. */
export interface SessionInfo {
  userId: string;
  email: string;
  displayName: string | null;
  phone: string | null;
  token: string;
  refreshToken: string;
  expiresAt: string;
}

/** The reply of "sign_in". */
export interface SignInReply {
  session: SessionInfo;
  phoneVerified: boolean;
}
