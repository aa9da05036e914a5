import { memo, useEffect, useRef, useState } from 'react';
import { useThemeStore } from '../../stores/themeStore';
import { highlightFrom, PALETTE, type HighlightNode } from './highlight';
import { CheckIcon, ClipboardIcon } from './icons';
import { useGrowing } from './useGrowing';

/** How long the copy button reads "Copied". */
export const COPIED_MS = 2000;

function Highlighted({ nodes, dark }: { nodes: HighlightNode[]; dark: boolean }) {
  return (
    <>
      {nodes.map((node, i) => {
        if (typeof node === 'string') return node;
        const style = {
          color: PALETTE[node.cls][dark ? 'dark' : 'light'],
          fontStyle: node.cls === 'comment' ? 'italic' : undefined,
          fontWeight: node.cls === 'keyword' ? 600 : undefined,
        };
        return (
          <span key={i} style={style}>
            <Highlighted nodes={node.children} dark={dark} />
          </span>
        );
      })}
    </>
  );
}

/**
 * A piece of coloured code, whole lines but for the last piece. Each piece is
 * a block of its own, so the page lays out again only the piece that
 * changed; a frozen piece keeps its identity, so it is not drawn again.
 */
const HighlightedPiece = memo(function HighlightedPiece({ nodes, dark }: { nodes: HighlightNode[]; dark: boolean }) {
  return (
    <span className="block">
      <Highlighted nodes={nodes} dark={dark} />
    </span>
  );
});

/** A fenced code block with its language, a copy button and coloured code. */
export function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const dark = useThemeStore((s) => s.isDark);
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
        <code>
          {highlighted.pieces.map((piece, i) => (
            <HighlightedPiece key={i} nodes={piece.nodes} dark={dark} />
          ))}
        </code>
      </pre>
    </div>
  );
}
