/** How long the interface waits for a cloud reply, as the program's cloud client does. */
export const CLOUD_TIMEOUT_MS = 10_000;

/** One skill pack the cloud service offers. */
export interface SkillPackListing {
  id: string;
  name: string;
  version: string;
  type: string;
  keywords: string[];
  systemPrompt: string;
  rules: string;
  description: string;
  downloadUrl?: string;
}

export type RegistryReply =
  | { kind: 'listings'; listings: SkillPackListing[] }
  | { kind: 'failed' }
  | { kind: 'unreachable' };

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * The registry's entries as plain data. An entry without a text id cannot be
 * installed and is left out; other fields of another type read as empty.
 */
export function readListings(body: unknown): SkillPackListing[] {
  if (!Array.isArray(body)) return [];
  return body
    .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null)
    .filter((entry) => typeof entry.id === 'string' && entry.id !== '')
    .map((entry) => ({
      id: entry.id as string,
      name: text(entry.name),
      version: text(entry.version),
      type: text(entry.type),
      keywords: Array.isArray(entry.keywords) ? entry.keywords.filter((k): k is string => typeof k === 'string') : [],
      systemPrompt: text(entry.systemPrompt),
      rules: text(entry.rules),
      description: text(entry.description),
      downloadUrl: typeof entry.downloadUrl === 'string' ? entry.downloadUrl : undefined,
    }));
}

/**
 * GET /v1/skills/registry under the cloud base URL the program hands the page
 * (the one every cloud call of the run goes to), without credentials, given up
 * after the time-out.
 */
export async function fetchSkillRegistry(cloudBaseUrl: string, timeoutMs = CLOUD_TIMEOUT_MS): Promise<RegistryReply> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const reply = await fetch(`${cloudBaseUrl}/v1/skills/registry`, {
      method: 'GET',
      credentials: 'omit',
      signal: controller.signal,
    });
    if (!reply.ok) return { kind: 'failed' };
    return { kind: 'listings', listings: readListings(await reply.json()) };
  } catch {
    return { kind: 'unreachable' };
  } finally {
    clearTimeout(timer);
  }
}
