// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { highlightCode, highlightFrom, type HighlightedCode, type HighlightNode } from './highlight';
import {
  parseInline, parseInlineFrom, parseMarkdown, parseMarkdownFrom, splitThinking, type ParsedInline, type ParsedText, type Segment,
} from './markdown';

describe('parseMarkdown', () => {
  it.each([
    ['a whole reply in a markdown fence', '```markdown\n# Title\ntext\n```', [
      { kind: 'heading', level: 1, content: 'Title' },
      { kind: 'paragraph', content: 'text' },
    ]],
    ['an inner markdown fence without fences inside', 'Intro\n```markdown\n# not a heading\n```', [
      { kind: 'paragraph', content: 'Intro' },
      { kind: 'code', language: 'markdown', content: '# not a heading' },
    ]],
    ['an inner markdown fence holding a fence', '```markdown\nSee:\n```js\nx\n```\n', [
      { kind: 'paragraph', content: 'See:' },
      { kind: 'code', language: 'js', content: 'x' },
    ]],
    ['an unclosed fence', 'a\n```py\nx = 1\n\n\n\ny = 2', [
      { kind: 'paragraph', content: 'a' },
      { kind: 'code', language: 'py', content: 'x = 1\n\ny = 2' },
    ]],
    ['a fence of blank lines', '```\n\n  \n```', []],
    ['five "#", "#word" and "1)" lines', '##### five\n#word\n1) one', [
      { kind: 'paragraph', content: '##### five\n#word\n1) one' },
    ]],
    ['paragraphs across a blank line', 'one\n\ntwo', [{ kind: 'paragraph', content: 'one\n\ntwo' }]],
    ['lists', '3. a\n1. b\n- c\n* d\n  - e', [
      { kind: 'list', ordered: true, items: ['a', 'b'] },
      { kind: 'list', ordered: false, items: ['c', 'd'] },
      { kind: 'paragraph', content: '- e' },
    ]],
    ['a "# " line that is no heading', 'a\n# \nb', [
      { kind: 'paragraph', content: 'a' },
      { kind: 'paragraph', content: '# \nb' },
    ]],
  ])('%s', (_name, text, blocks) => {
    expect(parseMarkdown(text)).toEqual(blocks);
  });
});

describe('parseInline', () => {
  it.each([
    ['**a*', [{ kind: 'text', content: '*' }, { kind: 'italic', content: 'a' }]],
    ['x `c` **b** [l](https://e.org) y', [
      { kind: 'text', content: 'x ' },
      { kind: 'code', content: 'c' },
      { kind: 'text', content: ' ' },
      { kind: 'bold', content: 'b' },
      { kind: 'text', content: ' ' },
      { kind: 'link', content: 'l', href: 'https://e.org' },
      { kind: 'text', content: ' y' },
    ]],
    ['`**no nesting**`', [{ kind: 'code', content: '**no nesting**' }]],
    ['', [{ kind: 'text', content: '' }]],
  ])('%j', (text, segments) => {
    expect(parseInline(text)).toEqual(segments);
  });
});

describe('splitThinking', () => {
  it('collects every think section and strips step tags from the answer', () => {
    expect(splitThinking('<think>a</think><think>b</think> <step1>x</step2> Answer <step3>')).toEqual({
      thoughts: ['a', 'b'],
      answer: 'Answer',
    });
  });

  it('leaves a text without a closed section, step tags included, as it is', () => {
    expect(splitThinking('<think>still going <step1>')).toEqual({ thoughts: [], answer: '<think>still going <step1>' });
  });
});

/** The highlighted code written as [class:text] for comparison. */
function flat(nodes: HighlightNode[]): string {
  return nodes.map((n) => (typeof n === 'string' ? n : `[${n.cls}:${flat(n.children)}]`)).join('');
}

describe('highlightCode', () => {
  it.each([
    ['python', '  # note\nx = 1 # trailing\n@dec\n  @no', '[comment:  # note]\nx = [number:1] # trailing\n[decorator:@dec]\n  @no'],
    ['PYTHON', 'def f (a):\n  return "1"', '[keyword:def] [function:f](a):\n  [keyword:return] [string:"[number:1]"]'],
    [null, 'const x = 42; // no comment', '[keyword:const] x = [number:42]; // no comment'],
    ['sql', 'select a from t -- c', '[keyword:select] a [keyword:from] t [comment:-- c]'],
    ['js', 'if (a) { print ("x") }', '[keyword:if] (a) { [function:print]([string:"x"]) }'],
    ['typescript', 's = "http://x" // c "q"', 's = [string:"http://x"] [comment:// c [string:"q"]]'],
    ['', '1.5 2. v1 x.3', '[number:1.5] [number:2]. v1 x.[number:3]'],
  ])('%s: %j', (language, code, expected) => {
    expect(flat(highlightCode(code, language))).toBe(expected);
  });

  it('never turns code into markup', () => {
    expect(flat(highlightCode('<b>&amp;</b>', null))).toBe('<b>&amp;</b>');
  });
});

/** Every beginning of `text`, as a reply streamed one character at a time shows it. */
const prefixes = (text: string) => Array.from({ length: text.length + 1 }, (_, n) => text.slice(0, n));

const REPLY = [
  'Intro with **bold**, a stray * star, `code` and [a link](https://e.org).',
  '',
  'Second *part* of the same paragraph',
  '# Heading',
  '1. one',
  '2. two',
  '- item',
  '```python',
  'def f(x):',
  '    return "a',
  'b" + \'c\'  # it\'s',
  '```',
  '```markdown',
  'inner ```js',
  '```',
  '##### not a heading',
  '```',
  '',
  '',
  '```',
  'tail [unclosed](link',
].join('\n');

describe('a streamed reply', () => {
  it('parses to the same blocks as the whole text at every step, keeping finished blocks', () => {
    let state: ParsedText | null = null;
    let kept = 0;
    for (const text of prefixes(REPLY)) {
      const before: ParsedText | null = state;
      state = parseMarkdownFrom(before, text);
      expect(state.blocks).toEqual(parseMarkdown(text));
      before?.done.forEach((block, i) => expect(state!.blocks[i]).toBe(block));
      kept = Math.max(kept, before?.done.length ?? 0);
    }
    expect(kept).toBeGreaterThanOrEqual(4);
    // A reply wholly in a markdown fence is parsed whole each time.
    for (const text of prefixes('```markdown\n# T\n```')) expect(parseMarkdownFrom(null, text).blocks).toEqual(parseMarkdown(text));
  });

  /** Adjacent plain runs joined, as they read. */
  const joined = (segments: Segment[]) =>
    segments.reduce<Segment[]>((out, s) => {
      const last = out[out.length - 1];
      if (s.kind === 'text' && last?.kind === 'text') out[out.length - 1] = { kind: 'text', content: last.content + s.content };
      else out.push(s);
      return out;
    }, []);

  it('splits inline runs as the whole text does at every step, keeping finished lines', () => {
    const text = 'one **b** *i*\n`c` [l](https://e.org) *x*\n**y\nz** [a] b\n`open\nline *';
    let state: ParsedInline | null = null;
    for (const prefix of prefixes(text)) {
      const before: ParsedInline | null = state;
      state = parseInlineFrom(before, prefix);
      expect(joined(state.lines.flat())).toEqual(parseInline(prefix));
      before?.lines.slice(0, -1).forEach((line, i) => expect(state!.lines[i]).toBe(line));
      // Drawn as blocks, every group but the last must end a line.
      for (const line of state.lines.slice(0, -1)) expect(line[line.length - 1]).toMatchObject({ kind: 'text', content: expect.stringMatching(/\n$/) });
    }
    // Finished up to the backquote that a later one could still close.
    expect(state!.doneText).toBe(text.slice(0, text.indexOf('`open')));
  });

  it('colours a growing code block as the whole code at every step', () => {
    const code = [
      'def f(a, b):',
      '    s = "one',
      'two" + \'x\'',
      '    call',
      '    (1)',
      '@dec',
      'x = 1.5 // 2',
      'if x: return None',
      '',
      '# don\'t',
      'y = 2',
    ].join('\n');
    for (const language of ['python', 'javascript', null]) {
      let state: HighlightedCode | null = null;
      for (const prefix of prefixes(code)) {
        state = highlightFrom(state, prefix, language);
        expect(state.pieces.map((p) => flat(p.nodes)).join('')).toBe(flat(highlightCode(prefix, language)));
      }
      expect(state!.frozen.length).toBeGreaterThan(1);
    }
  });

  it('colours again only the last lines of ordinary code as it grows', () => {
    const code = 'function f(a) {\n  return g(a, "x") + 1; // c\n}\n'.repeat(12);
    let state: HighlightedCode | null = null;
    for (const prefix of prefixes(code)) {
      const before: HighlightedCode | null = state;
      state = highlightFrom(before, prefix, 'javascript');
      before?.frozen.forEach((piece, i) => expect(state!.pieces[i]).toBe(piece));
      expect(prefix.length - state.frozenCode.length).toBeLessThan(60);
    }
  });
});
