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

const STRINGS = /"[^"]*"|'[^']*'|`[^`]*`/g;
const HASH_COMMENTS = ['python', 'bash', 'sh', 'yaml', 'yml'];
const SLASH_COMMENTS = ['javascript', 'typescript', 'java', 'c', 'cpp', 'go', 'rust'];

interface Run {
  start: number;
  end: number;
  cls: TokenClass;
  /** The run this one lies in, or -1. */
  parent: number;
}

const NONE = -1;

/**
 * The coloured runs over the code. Runs nest and never cross, so each
 * position knows its innermost run and a run its parent: a new run is checked
 * against the runs at its two ends, not against every run made so far.
 */
class Marking {
  runs: Run[] = [];
  /** The innermost run at each position, or NONE. */
  private cover: Int32Array;
  /** Positions left out of the output (blanks between a function name and its "("). */
  private dropped: Uint8Array;

  constructor(readonly code: string) {
    this.cover = new Int32Array(code.length).fill(NONE);
    this.dropped = new Uint8Array(code.length);
  }

  /** True when run `r` crosses [start, end): one end inside it, the other outside. */
  private crosses(r: number, start: number, end: number): boolean {
    const run = this.runs[r];
    return (run.start < start && run.end < end) || (run.start > start && run.end > end);
  }

  /** The runs that hold position `at`, innermost first. */
  private *around(at: number) {
    for (let r = this.cover[at]; r !== NONE; r = this.runs[r].parent) yield r;
  }

  /**
   * Colours [start, end) unless that would cut through a run already made.
   * `wholeRuns` lets the new run contain earlier runs (comments over strings);
   * otherwise it must lie within a single run or outside all. The run itself
   * may end earlier, at `runEnd`.
   */
  mark(start: number, end: number, cls: TokenClass, wholeRuns: boolean, runEnd = end): boolean {
    if (start >= end) return false;
    const index = this.runs.length;
    if (!wholeRuns) {
      const inside = this.cover[start];
      for (let at = start + 1; at < end; at += 1) if (this.cover[at] !== inside) return false;
      this.runs.push({ start, end: runEnd, cls, parent: inside });
      this.cover.fill(index, start, runEnd);
      return true;
    }
    for (const r of this.around(start)) if (this.crosses(r, start, end)) return false;
    for (const r of this.around(end - 1)) if (this.crosses(r, start, end)) return false;
    let parent = NONE;
    for (const r of this.around(start)) {
      if (this.runs[r].start <= start && this.runs[r].end >= end) {
        parent = r;
        break;
      }
    }
    this.runs.push({ start, end, cls, parent });
    // Positions directly in the parent become the new run's; runs within the
    // new run hang from it.
    for (let at = start; at < end; ) {
      let r = this.cover[at];
      if (r === parent) {
        this.cover[at] = index;
        at += 1;
        continue;
      }
      while (this.runs[r].parent !== parent) r = this.runs[r].parent;
      this.runs[r].parent = index;
      at = this.runs[r].end;
    }
    return true;
  }

  each(pattern: RegExp, cls: TokenClass, wholeRuns = false) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(this.code); m; m = pattern.exec(this.code)) {
      const ok = this.mark(m.index, m.index + m[0].length, cls, wholeRuns);
      if (!ok) pattern.lastIndex = m.index + 1;
      else if (m[0].length === 0) pattern.lastIndex += 1;
    }
  }

  drop(start: number, end: number) {
    this.dropped.fill(1, start, end);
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
        // Plain text up to the next run, without the dropped positions.
        const stop = run && run.start > at ? Math.min(end, run.start) : end;
        let from = at;
        for (; at < stop; at += 1) {
          if (this.dropped[at]) {
            text += this.code.slice(from, at);
            from = at + 1;
          }
        }
        text += this.code.slice(from, stop);
      }
      if (text) nodes.push(text);
      return nodes;
    };
    return build(this.code.length);
  }
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** One pattern for every keyword of a list as a whole word; keywords are words, so their matches never overlap. */
const keywordPatterns = new Map<string, RegExp>();
function keywordPattern(key: string): RegExp {
  let pattern = keywordPatterns.get(key);
  if (!pattern) {
    const words = KEYWORDS[key] ?? KEYWORDS.javascript;
    pattern = new RegExp(`\\b(?:${words.map(escapeRegExp).join('|')})\\b`, key === 'sql' ? 'gi' : 'g');
    keywordPatterns.set(key, pattern);
  }
  return pattern;
}

/** Colours strings, comments, numbers, keywords, function names and decorators. */
export function highlightCode(code: string, language: string | null): HighlightNode[] {
  const key = (language ?? '').toLowerCase();
  const marking = new Marking(code);
  marking.each(STRINGS, 'string');
  if (HASH_COMMENTS.includes(key)) marking.each(/^[ \t]*#.*$/gm, 'comment', true);
  if (SLASH_COMMENTS.includes(key)) marking.each(/\/\/.*$/gm, 'comment', true);
  if (key === 'sql') marking.each(/--.*$/gm, 'comment', true);
  marking.each(/\b\d+(?:\.\d*)?\b/g, 'number');
  marking.each(keywordPattern(key), 'keyword');
  const call = /\b([A-Za-z_]\w*)(\s*)\(/g;
  for (let m = call.exec(code); m; m = call.exec(code)) {
    // The name alone is coloured and the "(" follows it directly.
    const nameEnd = m.index + m[1].length;
    if (marking.mark(m.index, nameEnd + m[2].length + 1, 'function', false, nameEnd)) marking.drop(nameEnd, nameEnd + m[2].length);
  }
  if (key === 'python') marking.each(/^@\w+/gm, 'decorator');
  return marking.tree();
}

/** A piece of a code block, complete lines but for the last piece, with its colouring. */
export interface HighlightedPiece {
  code: string;
  nodes: HighlightNode[];
}

/**
 * The colouring of a code block in pieces: `frozen` pieces are lines that no
 * code added at the end can colour differently, so a block that grows (a
 * streamed reply) is coloured again only from the last frozen line on.
 */
export interface HighlightedCode {
  code: string;
  language: string | null;
  frozen: HighlightedPiece[];
  frozenCode: string;
  pieces: HighlightedPiece[];
}

/**
 * The last line start in `code` where it can be cut so that colouring the two
 * halves apart gives the colouring of the whole, whatever is added to the
 * end later; 0 when there is none. Every pattern but two stays within a line:
 * a string may run over lines (so no cut inside one, nor after a quote that is
 * not closed yet), and a function name may be followed by line feeds before
 * its "(" (so no cut after a line whose last visible character is a word
 * character).
 */
function lastSafeCut(code: string): number {
  const insideString = new Uint8Array(code.length + 1);
  let open = code.length; // the first quote that has no partner yet
  let from = 0;
  STRINGS.lastIndex = 0;
  for (let m = STRINGS.exec(code); m; m = STRINGS.exec(code)) {
    const stray = code.slice(from, m.index).search(/["'`]/);
    if (stray !== -1) {
      open = from + stray;
      break;
    }
    insideString.fill(1, m.index + 1, m.index + m[0].length);
    from = m.index + m[0].length;
  }
  if (open === code.length) {
    const stray = code.slice(from).search(/["'`]/);
    if (stray !== -1) open = from + stray;
  }
  for (let cut = code.lastIndexOf('\n') + 1; cut > 0; cut = code.lastIndexOf('\n', cut - 2) + 1) {
    if (cut > open || insideString[cut]) continue;
    let visible = cut - 1;
    while (visible >= 0 && /\s/.test(code[visible])) visible -= 1;
    if (visible < 0 || !/\w/.test(code[visible])) return cut;
  }
  return 0;
}

/** `highlightCode(code, language)` in pieces, colouring again only what follows the frozen pieces of `previous`. */
export function highlightFrom(previous: HighlightedCode | null, code: string, language: string | null): HighlightedCode {
  if (previous?.code === code && previous.language === language) return previous;
  const resume = previous !== null && previous.language === language && code.startsWith(previous.frozenCode);
  const frozen = resume ? [...previous.frozen] : [];
  const frozenCode = resume ? previous.frozenCode : '';
  const rest = code.slice(frozenCode.length);
  const cut = lastSafeCut(rest);
  if (cut > 0) frozen.push({ code: rest.slice(0, cut), nodes: highlightCode(rest.slice(0, cut), language) });
  const tail = rest.slice(cut);
  const pieces = tail === '' ? frozen : [...frozen, { code: tail, nodes: highlightCode(tail, language) }];
  return { code, language, frozen, frozenCode: frozenCode + rest.slice(0, cut), pieces };
}
