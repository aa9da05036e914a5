import { useState } from 'react';
import { CodeBlock } from './CodeBlock';
import { ChevronRightIcon, LightBulbIcon } from './icons';
import { isWebAddress, parseInline, parseMarkdown, splitThinking, type Block } from './markdown';

/** A block's text with its inline runs; plain text stays text. */
export function InlineText({ text }: { text: string }) {
  return (
    <>
      {parseInline(text).map((segment, i) => {
        switch (segment.kind) {
          case 'code':
            return (
              <code key={i} className="font-mono text-xs text-primary bg-surface-secondary rounded px-1.5 py-0.5">
                {segment.content}
              </code>
            );
          case 'bold':
            return <strong key={i} className="font-semibold">{segment.content}</strong>;
          case 'italic':
            return <em key={i}>{segment.content}</em>;
          case 'link':
            return isWebAddress(segment.href) ? (
              <a key={i} href={segment.href} target="_blank" rel="noopener noreferrer" className="text-primary hover:underline">
                {segment.content}
              </a>
            ) : (
              <span key={i}>{segment.content}</span>
            );
          default:
            return <span key={i}>{segment.content}</span>;
        }
      })}
    </>
  );
}

const HEADINGS = {
  1: 'text-xl font-bold mt-4 mb-2',
  2: 'text-lg font-semibold mt-3 mb-2',
  3: 'text-base font-semibold mt-2 mb-1',
  4: 'text-sm font-semibold mt-2 mb-1',
} as const;

function BlockView({ block }: { block: Block }) {
  switch (block.kind) {
    case 'code':
      return <CodeBlock code={block.content} language={block.language} />;
    case 'heading': {
      const level = block.level as 1 | 2 | 3 | 4;
      const Tag = `h${level}` as const;
      return (
        <Tag className={HEADINGS[level]}>
          <InlineText text={block.content} />
        </Tag>
      );
    }
    case 'list': {
      const Tag = block.ordered ? 'ol' : 'ul';
      return (
        <Tag className={`${block.ordered ? 'list-decimal' : 'list-disc'} pl-5 space-y-1`}>
          {block.items.map((item, i) => (
            <li key={i} className="text-sm text-text-primary">
              <InlineText text={item} />
            </li>
          ))}
        </Tag>
      );
    }
    case 'paragraph':
      return (
        <p className="whitespace-pre-wrap break-words">
          <InlineText text={block.content} />
        </p>
      );
  }
}

/** An answer laid out as blocks. */
export function MarkdownContent({ text }: { text: string }) {
  return (
    <div className="space-y-3 text-sm text-text-primary leading-relaxed">
      {parseMarkdown(text).map((block, i) => (
        <BlockView key={i} block={block} />
      ))}
    </div>
  );
}

/** An assistant message: its reasoning folded behind a toggle, then the answer. */
export function ThinkingBlock({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  const { thoughts, answer } = splitThinking(text);
  if (thoughts.length === 0) return <MarkdownContent text={text} />;
  const count = ` (${thoughts.length} step${thoughts.length > 1 ? 's' : ''})`;
  return (
    <div>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="mb-2 flex items-center gap-1 text-xs font-medium text-text-secondary hover:text-text-primary"
      >
        <ChevronRightIcon size={14} className={`transition-transform ${open ? 'rotate-90' : ''}`} />
        <LightBulbIcon size={14} />
        {open ? 'Hide thinking' : 'Thought process'}
        {count}
      </button>
      {open && (
        <div className="mb-3 whitespace-pre-wrap text-xs leading-relaxed text-text-secondary bg-surface-secondary border border-border rounded-lg p-3">
          {thoughts.join('\n\n')}
        </div>
      )}
      {answer !== '' && <MarkdownContent text={answer} />}
    </div>
  );
}
