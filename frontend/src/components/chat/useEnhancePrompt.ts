import { useCallback, useState } from 'react';
import { useAlive } from '../../hooks/useAlive';
import { delay } from '../../lib/bridge';
import { services } from '../../services/services';

/**
 * Rewrites a prompt through the active model; outside the shell a sample answer after a second.
 * An answer that comes after the caller unmounted is dropped (null).
 */
export function useEnhancePrompt() {
  const [isEnhancing, setEnhancing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();

  const enhancePrompt = useCallback(async (prompt: string, modelId: string | null): Promise<string | null> => {
    if (prompt.trim() === '' || !modelId) return null;
    setEnhancing(true);
    setError(null);
    try {
      let better: string;
      if (services().inShell) better = await services().chat.enhancePrompt(prompt, modelId);
      else {
        await delay(1000);
        better = `[Enhanced] ${prompt}`;
      }
      return alive() ? better : null;
    } catch (failure) {
      if (alive()) setError(failure instanceof Error ? failure.message : 'Enhancement failed');
      return null;
    } finally {
      if (alive()) setEnhancing(false);
    }
  }, [alive]);

  return { enhancePrompt, isEnhancing, error };
}
