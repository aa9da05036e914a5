import { describe, expect, it } from 'vitest';
import { highlightCode, type HighlightNode } from './highlight';
import { parseInline, parseMarkdown, splitThinking } from './markdown';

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
