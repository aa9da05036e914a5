import type { AppFacts } from '../lib/bridge';

/** The program's facts as the interface shows and uses them outside the shell (development). */
export const SAMPLE_FACTS: AppFacts = { version: '0.1.0', cloudBaseUrl: 'https://api.tavrel.app' };
