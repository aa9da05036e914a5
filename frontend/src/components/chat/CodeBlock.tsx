import { useEffect, useRef, useState } from 'react';
import { useThemeStore } from '../../stores/themeStore';
import { highlightCode, PALETTE, type HighlightNode } from './highlight';
import { CheckIcon, ClipboardIcon } from './icons';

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

/** A fenced code block with its language, a copy button and coloured code. */
export function CodeBlock({ code, language }: { code: string; language: string | null }) {
  const dark = useThemeStore((s) => s.isDark);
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
          <Highlighted nodes={highlightCode(code, language)} dark={dark} />
        </code>
      </pre>
    </div>
  );
}
