import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useChatStore } from '../../stores/chatStore';
import { MOCK_REPLY, useChat } from './useChat';
import { useEnhancePrompt } from './useEnhancePrompt';

describe('the chat outside the shell', () => {
  it('answers a send at once, loads nothing and deletes locally', async () => {
    useChatStore.setState({ selectedModelId: 'm-1' });
    const { result } = renderHook(() => useChat());
    act(() => void result.current.sendMessage('Hi'));
    expect(result.current.messages.map((m) => [m.role, m.content])).toEqual([['user', 'Hi'], ['assistant', MOCK_REPLY]]);
    expect(result.current.isLoading).toBe(false);

    const id = useChatStore.getState().activeConversationId!;
    await act(() => result.current.loadConversation('c-9'));
    expect(useChatStore.getState().activeConversationId).toBe(id);
    await act(() => result.current.deleteConversation(id));
    expect(useChatStore.getState()).toMatchObject({ conversations: [], activeConversationId: null });
    expect(result.current.recentChats).toEqual([]);
  });

  it('enhances a prompt after one second', async () => {
    vi.useFakeTimers();
    try {
      const { result } = renderHook(() => useEnhancePrompt());
      let out: string | null = null;
      act(() => {
        void result.current.enhancePrompt('draft', 'm-1').then((v) => (out = v));
      });
      expect(result.current.isEnhancing).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(999));
      expect(out).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(out).toBe('[Enhanced] draft');
      expect(result.current.isEnhancing).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
