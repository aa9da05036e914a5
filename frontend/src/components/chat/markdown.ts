/** One block of an answer. */
export type Block =
  | { kind: 'code'; content: string; language: string | null }
  | { kind: 'heading'; content: string; level: number }
  | { kind: 'list'; items: string[]; ordered: boolean }
  | { kind: 'paragraph'; content: string };

/** One inline run of a block's text. */
export type Segment =
  | { kind: 'text' | 'code' | 'bold' | 'italic'; content: string }
  | { kind: 'link'; content: string; href: string };

const FENCE = '```';
const HEADING = /^(#{1,4})\s+(.+)$/;
const HEADING_START = /^#{1,4}\s/;
const ORDERED = /^\d+\.\s/;
const UNORDERED = /^[-*+]\s/;

const isMarkdownLanguage = (language: string) => language === 'markdown' || language === 'Markdown';
const opensFence = (line: string) => line.trim().startsWith(FENCE);

/** Drops the fence around a reply that is wholly wrapped in a markdown fence. */
function unwrapWholeReply(text: string): string {
  const trimmed = text.trim();
  if (!/^```[mM]arkdown/.test(trimmed) || !trimmed.endsWith(FENCE) || trimmed.length < 2 * FENCE.length) return text;
  return trimmed.split('\n').slice(1, -1).join('\n').trim();
}

function parseLines(lines: string[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (opensFence(line)) {
      const language = line.trim().slice(FENCE.length).trim();
      const body: string[] = [];
      i += 1;
      while (i < lines.length && lines[i].trim() !== FENCE) body.push(lines[i++]);
      i += 1; // the closing fence, when there is one
      const content = body.join('\n');
      if (isMarkdownLanguage(language) && content.includes(FENCE)) {
        blocks.push(...parseLines(content.split('\n')));
      } else if (content.trim() !== '') {
        const code = content.replace(/^\n+|\n+$/g, '').replace(/\n{3,}/g, '\n\n');
        blocks.push({ kind: 'code', content: code, language: language || null });
      }
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      blocks.push({ kind: 'heading', level: heading[1].length, content: heading[2] });
      i += 1;
      continue;
    }
    const listForm = ORDERED.test(line) ? ORDERED : UNORDERED.test(line) ? UNORDERED : null;
    if (listForm) {
      const items: string[] = [];
      while (i < lines.length && listForm.test(lines[i])) items.push(lines[i++].replace(listForm, ''));
      blocks.push({ kind: 'list', items, ordered: listForm === ORDERED });
      continue;
    }
    // A paragraph takes at least its first line, so a line that only looks
    // like the start of a heading is kept as text.
    const paragraph = [line];
    i += 1;
    while (i < lines.length && !startsBlock(lines[i])) paragraph.push(lines[i++]);
    const content = paragraph.join('\n').trim();
    if (content !== '') blocks.push({ kind: 'paragraph', content });
  }
  return blocks;
}

function startsBlock(line: string): boolean {
  return opensFence(line) || HEADING_START.test(line) || ORDERED.test(line) || UNORDERED.test(line);
}

/** Splits model output into code, heading, list and paragraph blocks. */
export function parseMarkdown(text: string): Block[] {
  return parseLines(unwrapWholeReply(text).split('\n'));
}

const INLINE: Array<[Segment['kind'], RegExp]> = [
  ['code', /`([^`]+)`/y],
  ['bold', /\*\*([^*]+)\*\*/y],
  ['italic', /\*([^*]+)\*/y],
  ['link', /\[([^\]]+)\]\(([^)]+)\)/y],
];

function formAt(text: string, at: number): [Segment, number] | null {
  for (const [kind, form] of INLINE) {
    form.lastIndex = at;
    const match = form.exec(text);
    if (!match) continue;
    const segment: Segment =
      kind === 'link' ? { kind, content: match[1], href: match[2] } : { kind, content: match[1] } as Segment;
    return [segment, at + match[0].length];
  }
  return null;
}

/** Splits a block's text into plain, code, bold, italic and link runs; forms do not nest. */
export function parseInline(text: string): Segment[] {
  const segments: Segment[] = [];
  let plain = '';
  let at = 0;
  while (at < text.length) {
    const found = formAt(text, at);
    if (!found) {
      plain += text[at++];
      continue;
    }
    if (plain !== '') segments.push({ kind: 'text', content: plain });
    plain = '';
    segments.push(found[0]);
    at = found[1];
  }
  if (plain !== '' || segments.length === 0) segments.push({ kind: 'text', content: plain });
  return segments;
}

/** True for an absolute http or https address. */
export function isWebAddress(href: string): boolean {
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

const THINK = /<think>([\s\S]*?)<\/think>/g;

/** The reasoning sections of a reply and the answer without them. */
export function splitThinking(text: string): { thoughts: string[]; answer: string } {
  const thoughts = Array.from(text.matchAll(THINK), (m) => m[1]);
  if (thoughts.length === 0) return { thoughts, answer: text };
  const answer = text
    .replace(THINK, '')
    .trim()
    .replace(/<step\d+>[\s\S]*?<\/step\d+>/g, '')
    .replace(/<\/?step\d+>/g, '')
    .trim();
  return { thoughts, answer };
}
