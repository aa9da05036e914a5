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

/**
 * The block (or, for a markdown fence holding fences, the blocks) that begins
 * at line `i`: with the line after it and the last line that was looked at
 * to find its end.
 */
function blockAt(lines: string[], i: number): { blocks: Block[]; next: number; seen: number } {
  const line = lines[i];
  const last = lines.length - 1;
  if (opensFence(line)) {
    const language = line.trim().slice(FENCE.length).trim();
    let end = i + 1;
    while (end < lines.length && lines[end].trim() !== FENCE) end += 1;
    const content = lines.slice(i + 1, end).join('\n');
    const seen = Math.min(end, last);
    const next = end + 1; // past the closing fence, when there is one
    if (isMarkdownLanguage(language) && content.includes(FENCE)) return { blocks: parseLines(content.split('\n')), next, seen };
    if (content.trim() === '') return { blocks: [], next, seen };
    const code = content.replace(/^\n+|\n+$/g, '').replace(/\n{3,}/g, '\n\n');
    return { blocks: [{ kind: 'code', content: code, language: language || null }], next, seen };
  }
  const heading = HEADING.exec(line);
  if (heading) return { blocks: [{ kind: 'heading', level: heading[1].length, content: heading[2] }], next: i + 1, seen: i };
  const listForm = ORDERED.test(line) ? ORDERED : UNORDERED.test(line) ? UNORDERED : null;
  let end = i + 1;
  if (listForm) {
    while (end < lines.length && listForm.test(lines[end])) end += 1;
    const items = lines.slice(i, end).map((item) => item.replace(listForm, ''));
    return { blocks: [{ kind: 'list', items, ordered: listForm === ORDERED }], next: end, seen: Math.min(end, last) };
  }
  // A paragraph takes at least its first line, so a line that only looks
  // like the start of a heading is kept as text.
  while (end < lines.length && !startsBlock(lines[end])) end += 1;
  const content = lines.slice(i, end).join('\n').trim();
  return { blocks: content === '' ? [] : [{ kind: 'paragraph', content }], next: end, seen: Math.min(end, last) };
}

function parseLines(lines: string[]): Block[] {
  const blocks: Block[] = [];
  for (let i = 0; i < lines.length; ) {
    const found = blockAt(lines, i);
    blocks.push(...found.blocks);
    i = found.next;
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

/**
 * A parse that the next, longer text of a streamed reply continues: `done`
 * are the blocks that no text added at the end can change (each ended at a
 * complete line before the last one), `doneText` the text they came from.
 */
export interface ParsedText {
  text: string;
  blocks: Block[];
  done: Block[];
  doneText: string;
}

/** True while the text is, or may still become, a reply wholly wrapped in a markdown fence. */
function mayBeWrapped(text: string): boolean {
  const head = text.trimStart().slice(0, '```markdown'.length);
  return '```markdown'.startsWith(head) || '```Markdown'.startsWith(head);
}

/**
 * `parseMarkdown(text)`, reading again only what follows the finished blocks
 * of `previous` when `text` continues it. The finished blocks keep their
 * identity, so what was drawn from them can be kept.
 */
export function parseMarkdownFrom(previous: ParsedText | null, text: string): ParsedText {
  if (previous?.text === text) return previous;
  if (mayBeWrapped(text)) return { text, blocks: parseMarkdown(text), done: [], doneText: '' };
  const resume = previous !== null && text.startsWith(previous.doneText);
  const done = resume ? [...previous.done] : [];
  let doneAt = resume ? previous.doneText.length : 0;
  const lines = text.slice(doneAt).split('\n');
  const rest: Block[] = [];
  let settled = true;
  for (let i = 0; i < lines.length; ) {
    const found = blockAt(lines, i);
    // A block that looked only at complete lines is finished; every block
    // after one that is not looks at the last line too.
    settled = settled && found.seen < lines.length - 1;
    if (settled) {
      done.push(...found.blocks);
      for (let l = i; l < found.next; l += 1) doneAt += lines[l].length + 1;
    } else {
      rest.push(...found.blocks);
    }
    i = found.next;
  }
  return { text, blocks: [...done, ...rest], done, doneText: text.slice(0, doneAt) };
}

const INLINE: Array<[Segment['kind'], RegExp]> = [
  ['code', /`([^`]+)`/y],
  ['bold', /\*\*([^*]+)\*\*/y],
  ['italic', /\*([^*]+)\*/y],
  ['link', /\[([^\]]+)\]\(([^)]+)\)/y],
];

/** Where a form may begin. */
const OPENER = /[`*[]/g;

/**
 * The beginnings of forms that more text could still complete: the text
 * from the opener to the end must match one of these.
 */
const UNFINISHED = [/`[^`]*$/y, /\*(?:\*[^*]*\*?)?$/y, /\*[^*]*$/y, /\[(?:[^\]]*|[^\]]+\](?:\([^)]*)?)$/y];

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

function unfinishedAt(text: string, at: number): boolean {
  return UNFINISHED.some((form) => {
    form.lastIndex = at;
    return form.test(text);
  });
}

interface Placed {
  segment: Segment;
  start: number;
  end: number;
}

/**
 * The segments of `text` from `from` on, with their places, and the first
 * place where a form has begun that more text could complete (the text's
 * length when there is none): nothing before it can change.
 */
function scanInline(text: string, from: number): { placed: Placed[]; open: number } {
  const placed: Placed[] = [];
  let open = text.length;
  let plainFrom = from;
  let at = from;
  const plainUpTo = (end: number) => {
    if (end > plainFrom) placed.push({ segment: { kind: 'text', content: text.slice(plainFrom, end) }, start: plainFrom, end });
  };
  while (at < text.length) {
    OPENER.lastIndex = at;
    const opener = OPENER.exec(text);
    if (!opener) break;
    at = opener.index;
    const found = formAt(text, at);
    if (!found) {
      if (open === text.length && unfinishedAt(text, at)) open = at;
      at += 1;
      continue;
    }
    plainUpTo(at);
    placed.push({ segment: found[0], start: at, end: found[1] });
    at = plainFrom = found[1];
  }
  plainUpTo(text.length);
  return { placed, open };
}

/** Splits a block's text into plain, code, bold, italic and link runs; forms do not nest. */
export function parseInline(text: string): Segment[] {
  const segments = scanInline(text, 0).placed.map((p) => p.segment);
  return segments.length === 0 ? [{ kind: 'text', content: '' }] : segments;
}

/**
 * Inline runs that the next, longer text of a streamed block continues, in
 * groups of whole lines: every group but the last ends with a plain run that
 * ends with a line feed, and no text added at the end can change it;
 * `doneText` is the text of those groups. Plain text may be split in more
 * runs than `parseInline` makes; drawn, they read the same.
 */
export interface ParsedInline {
  text: string;
  lines: Segment[][];
  doneText: string;
}

/** `parseInline(text)` in groups of lines, reading again only what follows the finished groups of `previous` when `text` continues it. */
export function parseInlineFrom(previous: ParsedInline | null, text: string): ParsedInline {
  if (previous?.text === text) return previous;
  const resume = previous !== null && text.startsWith(previous.doneText);
  const lines = resume ? previous.lines.slice(0, -1) : [];
  const from = resume ? previous.doneText.length : 0;
  const { placed, open } = scanInline(text, from);
  // Finish after the last line feed in plain text before the first form that
  // more text could still complete.
  let cut = from;
  for (const p of placed) {
    if (p.start >= open) break;
    if (p.segment.kind !== 'text') continue;
    const lineEnd = text.lastIndexOf('\n', Math.min(p.end, open) - 1);
    if (lineEnd >= p.start) cut = lineEnd + 1;
  }
  const finished: Segment[] = [];
  const rest: Segment[] = [];
  for (const p of placed) {
    if (p.end <= cut) finished.push(p.segment);
    else if (p.start >= cut) rest.push(p.segment);
    else {
      // Plain text that the cut splits.
      finished.push({ kind: 'text', content: text.slice(p.start, cut) });
      rest.push({ kind: 'text', content: text.slice(cut, p.end) });
    }
  }
  if (finished.length > 0) lines.push(finished);
  lines.push(rest.length === 0 && lines.length === 0 ? [{ kind: 'text', content: '' }] : rest);
  return { text, lines, doneText: text.slice(0, cut) };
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
