import { memo, useState } from 'react';
import { CodeBlock } from './CodeBlock';
import { ChevronRightIcon, LightBulbIcon } from './icons';
import { isWebAddress, parseInlineFrom, parseMarkdownFrom, splitThinking, type Block, type Segment } from './markdown';
import { useGrowing } from './useGrowing';

/** One inline run; a finished run keeps its identity, so it is not drawn again. */
const InlineRun = memo(function InlineRun({ segment }: { segment: Segment }) {
  switch (segment.kind) {
    case 'code':
      return <code className="font-mono text-xs text-primary bg-surface-secondary rounded px-1.5 py-0.5">{segment.content}</code>;
    case 'bold':
      return <strong className="font-semibold">{segment.content}</strong>;
    case 'italic':
      return <em>{segment.content}</em>;
    case 'link':
      return isWebAddress(segment.href) ? (
        <a href={segment.href} target="_blank" rel="noopener noreferrer" className="text-primary underline">
          {segment.content}
        </a>
      ) : (
        <span>{segment.content}</span>
      );
    default:
      return <span>{segment.content}</span>;
  }
});

/**
 * Whole lines of a block's text. Each group is a block of its own, so the
 * page lays out again only the group that changed, not the whole text; every
 * group but the last ends with a line feed, so the text reads as one flow.
 */
const InlineLines = memo(function InlineLines({ segments }: { segments: Segment[] }) {
  return (
    <span className="block">
      {segments.map((segment, i) => (
        <InlineRun key={i} segment={segment} />
      ))}
    </span>
  );
});

/** A block's text with its inline runs; plain text stays text. */
export const InlineText = memo(function InlineText({ text }: { text: string }) {
  const { lines } = useGrowing(parseInlineFrom, text);
  return (
    <>
      {lines.map((segments, i) => (
        <InlineLines key={i} segments={segments} />
      ))}
    </>
  );
});

const HEADINGS = {
  1: 'text-xl font-bold mt-4 mb-2',
  2: 'text-lg font-semibold mt-3 mb-2',
  3: 'text-base font-semibold mt-2 mb-1',
  4: 'text-sm font-semibold mt-2 mb-1',
} as const;

/** One block; a finished block keeps its identity, so it is not drawn again. */
const BlockView = memo(function BlockView({ block }: { block: Block }) {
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
});

/** An answer laid out as blocks. */
export function MarkdownContent({ text }: { text: string }) {
  const { blocks } = useGrowing(parseMarkdownFrom, text);
  return (
    <div className="space-y-3 text-sm text-text-primary leading-relaxed">
      {blocks.map((block, i) => (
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
