/**
 * The cloud service's built-in origin, the one the program's cloud client
 * uses by default. The interface's own cloud requests go here; the
 * program's TAVREL_API_URL override does not reach the interface.
 */
export const CLOUD_BASE_URL = 'https://api.tavrel.app';

/** How long the interface waits for a cloud reply, as the program's cloud client does. */
export const CLOUD_TIMEOUT_MS = 10_000;
