import { vi } from 'vitest';

export function listing(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    name: `Pack ${id}`,
    version: '1.0.0',
    type: 'language',
    keywords: ['web', 'html', 'css'],
    systemPrompt: 'You are helpful.',
    rules: 'Rule one\n  Rule two',
    description: `About ${id}.`,
    downloadUrl: `https://cdn.example.com/${id}.tar.gz`,
    ...extra,
  };
}

/** Answers the registry request with `reply` (a body, or a status with a body). */
export function stubRegistry(reply: { status?: number; body?: unknown; text?: string } | Error) {
  const fetchMock = vi.fn(async () => {
    if (reply instanceof Error) throw reply;
    const text = reply.text ?? JSON.stringify(reply.body ?? []);
    return new Response(text, { status: reply.status ?? 200 });
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}
