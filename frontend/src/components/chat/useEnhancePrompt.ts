import { useCallback, useState } from 'react';
import { delay } from '../../lib/bridge';
import { chatInShell, chatService } from '../../services/chatService';

/** Rewrites a prompt through the active model; outside the shell a sample answer after a second. */
export function useEnhancePrompt() {
  const [isEnhancing, setEnhancing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const enhancePrompt = useCallback(async (prompt: string, modelId: string | null): Promise<string | null> => {
    if (prompt.trim() === '' || !modelId) return null;
    setEnhancing(true);
    setError(null);
    try {
      if (chatInShell) return await chatService.enhancePrompt(prompt, modelId);
      await delay(1000);
      return `[Enhanced] ${prompt}`;
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : 'Enhancement failed');
      return null;
    } finally {
      setEnhancing(false);
    }
  }, []);

  return { enhancePrompt, isEnhancing, error };
}
