/**
 * Colouring of code blocks. The result is a tree of plain texts and
 * coloured runs that the page renders as elements, so no character of the
 * code is ever read as markup.
 */
export type TokenClass = 'comment' | 'string' | 'number' | 'keyword' | 'function' | 'decorator';

export type HighlightNode = string | { cls: TokenClass; children: HighlightNode[] };

const KEYWORDS: Record<string, string[]> = {
  python: 'def class import from return if elif else for while try except finally with as yield lambda pass break continue raise async await None True False and or not in is self'.split(' '),
  javascript: 'const let var function return if else for while class extends import export from default async await try catch finally throw new this typeof instanceof null undefined true false of in'.split(' '),
  typescript: 'const let var function return if else for while class extends import export from default async await try catch finally throw new this typeof instanceof null undefined true false interface type enum implements readonly as keyof of in'.split(' '),
  rust: 'fn let mut const struct enum impl trait pub use mod crate self super if else match for while loop return async await move where type true false Some None Ok Err'.split(' '),
  sql: 'SELECT FROM WHERE INSERT UPDATE DELETE CREATE DROP ALTER TABLE INDEX INTO VALUES SET JOIN LEFT RIGHT INNER ON AND OR NOT NULL PRIMARY KEY FOREIGN REFERENCES ORDER BY GROUP HAVING LIMIT AS DISTINCT COUNT SUM AVG MAX MIN'.split(' '),
};

const HASH_COMMENTS = ['python', 'bash', 'sh', 'yaml', 'yml'];
const SLASH_COMMENTS = ['javascript', 'typescript', 'java', 'c', 'cpp', 'go', 'rust'];

export const PALETTE: Record<TokenClass, { light: string; dark: string }> = {
  comment: { light: '#6b7280', dark: '#9ca3af' },
  string: { light: '#16a34a', dark: '#86efac' },
  number: { light: '#d97706', dark: '#fcd34d' },
  keyword: { light: '#7c3aed', dark: '#c4b5fd' },
  function: { light: '#2563eb', dark: '#93c5fd' },
  decorator: { light: '#dc2626', dark: '#fca5a5' },
};

interface Run {
  start: number;
  end: number;
  cls: TokenClass;
}

class Marking {
  runs: Run[] = [];
  dropped = new Set<number>();

  constructor(readonly code: string) {}

  /**
   * Colours [start, end) unless that would cut through a run already made.
   * `wholeRuns` lets the new run contain earlier runs (comments over strings);
   * otherwise no run may begin or end strictly inside it.
   */
  mark(start: number, end: number, cls: TokenClass, wholeRuns: boolean): boolean {
    for (const run of this.runs) {
      const inside = start >= run.start && end <= run.end;
      const disjoint = end <= run.start || start >= run.end;
      const around = wholeRuns && start <= run.start && end >= run.end;
      if (!inside && !disjoint && !around) return false;
    }
    this.runs.push({ start, end, cls });
    return true;
  }

  each(pattern: RegExp, cls: TokenClass, wholeRuns = false, group = 0) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(this.code); m; m = pattern.exec(this.code)) {
      const start = m.index + (group === 0 ? 0 : m[0].indexOf(m[group]));
      const ok = this.mark(start, start + m[group].length, cls, wholeRuns);
      if (!ok) pattern.lastIndex = m.index + 1;
      else if (m[0].length === 0) pattern.lastIndex += 1;
    }
  }

  tree(): HighlightNode[] {
    const runs = [...this.runs].sort((a, b) => a.start - b.start || b.end - a.end);
    let at = 0;
    let next = 0;
    const build = (end: number): HighlightNode[] => {
      const nodes: HighlightNode[] = [];
      let text = '';
      while (at < end) {
        const run = runs[next];
        if (run && run.start === at && run.end <= end) {
          if (text) nodes.push(text);
          text = '';
          next += 1;
          nodes.push({ cls: run.cls, children: build(run.end) });
          continue;
        }
        if (!this.dropped.has(at)) text += this.code[at];
        at += 1;
      }
      if (text) nodes.push(text);
      return nodes;
    };
    return build(this.code.length);
  }
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Colours strings, comments, numbers, keywords, function names and decorators. */
export function highlightCode(code: string, language: string | null): HighlightNode[] {
  const key = (language ?? '').toLowerCase();
  const marking = new Marking(code);
  marking.each(/"[^"]*"|'[^']*'|`[^`]*`/g, 'string');
  if (HASH_COMMENTS.includes(key)) marking.each(/^[ \t]*#.*$/gm, 'comment', true);
  if (SLASH_COMMENTS.includes(key)) marking.each(/\/\/.*$/gm, 'comment', true);
  if (key === 'sql') marking.each(/--.*$/gm, 'comment', true);
  marking.each(/\b\d+(?:\.\d*)?\b/g, 'number');
  for (const word of KEYWORDS[key] ?? KEYWORDS.javascript) {
    marking.each(new RegExp(`\\b${escapeRegExp(word)}\\b`, key === 'sql' ? 'gi' : 'g'), 'keyword');
  }
  const call = /\b([A-Za-z_]\w*)(\s*)\(/g;
  for (let m = call.exec(code); m; m = call.exec(code)) {
    const nameEnd = m.index + m[1].length;
    if (marking.mark(m.index, nameEnd + m[2].length + 1, 'function', false)) {
      // The name alone is coloured and the "(" follows it directly.
      marking.runs[marking.runs.length - 1].end = nameEnd;
      for (let i = nameEnd; i < nameEnd + m[2].length; i += 1) marking.dropped.add(i);
    }
  }
  if (key === 'python') marking.each(/^@\w+/gm, 'decorator');
  return marking.tree();
}
