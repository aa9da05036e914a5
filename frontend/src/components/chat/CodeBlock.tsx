import { memo, useEffect, useRef, useState } from 'react';
import { highlightFrom, type HighlightNode } from './highlight';
import { CheckIcon, ClipboardIcon } from './icons';
import { useGrowing } from './useGrowing';

/** How long the copy button reads "Copied". */
export const COPIED_MS = 2000;

/**
 * Coloured runs carry the class of their kind; the style sheet gives each its colour in the
 * theme in force, so a change of theme recolours the code without drawing it again.
 */
function Highlighted({ nodes }: { nodes: HighlightNode[] }) {
  return (
    <>
      {nodes.map((node, i) =>
        typeof node === 'string' ? (
          node
        ) : (
          <span key={i} className={`code-${node.cls}`}>
            <Highlighted nodes={node.children} />
          </span>
        ),
      )}
    </>
  );
}

/** The code's line height (leading-5): a piece's height is its number of lines times this. */
const LINE_PX = 20;

/**
 * A piece of coloured code, whole lines but for the last piece. Each piece is a block of its
 * own, so the page lays out again only the piece that changed; a frozen piece keeps its
 * identity, so it is not drawn again. A piece far out of view is not laid out or painted
 * (a long streamed block would otherwise be painted whole for every token); it keeps the
 * height of its lines meanwhile.
 */
const HighlightedPiece = memo(function HighlightedPiece({ code, nodes }: { code: string; nodes: HighlightNode[] }) {
  const lines = code.replace(/\n$/, '').split('\n').length;
  return (
    <span className="block [content-visibility:auto]" style={{ containIntrinsicBlockSize: `auto ${lines * LINE_PX}px` }}>
      <Highlighted nodes={nodes} />
    </span>
  );
});

/** A fenced code block with its language, a copy button and coloured code. */
export function CodeBlock({ code, language }: { code: string; language: string | null }) {
  // While a reply streams the block grows: only its unfinished end is coloured again.
  const highlighted = useGrowing(highlightFrom, code, language);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code);
    } catch {
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <div className="rounded-lg border border-border bg-surface-secondary overflow-hidden">
      <div className="flex items-center justify-between px-4 py-2 bg-surface-tertiary border-b border-border">
        <span className="text-xs font-mono text-text-secondary">{language || 'code'}</span>
        <button
          type="button"
          onClick={copy}
          className="flex items-center gap-1 text-xs text-text-secondary hover:text-text-primary"
        >
          {copied ? <CheckIcon size={14} /> : <ClipboardIcon size={14} />}
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <pre className="p-4 overflow-x-auto text-xs leading-5 font-mono">
        <code className="block">
          {highlighted.pieces.map((piece, i) => (
            <HighlightedPiece key={i} code={piece.code} nodes={piece.nodes} />
          ))}
        </code>
      </pre>
    </div>
  );
}
