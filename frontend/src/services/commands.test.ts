import { describe, expect, inject, it } from 'vitest';
import { contractProblems, type TableCommand } from '../test/contractCheck';
import { installFakeIpc } from '../test/fakeIpc';
import { call, COMMANDS, UNCALLED_COMMANDS, type CommandName } from './commands';

describe('call', () => {
  it('passes replies and rejections through unchanged', async () => {
    const error = { code: 'GENERIC_ERROR', message: 'Conversation not found' };
    installFakeIpc({
      get_config: () => ({ activeModelId: null }),
      get_conversation: () => {
        throw error;
      },
    });
    await expect(call('get_config')).resolves.toEqual({ activeModelId: null });
    await expect(call('get_conversation', { conversationId: 'x' })).rejects.toBe(error);
  });

  it('refuses a name outside the contract without reaching the shell', async () => {
    const { ipc } = installFakeIpc({ get_configs: () => ({}) });
    await expect(call('get_configs' as CommandName)).rejects.toThrow('Not a command of the interface: get_configs');
    expect(ipc.invoke).not.toHaveBeenCalled();
  });
});

describe('the contract check', () => {
  const table: TableCommand[] = [
    { name: 'get_conversation', args: [{ key: 'conversationId', kind: 'text' }] },
    { name: 'start_runtime', args: [] },
  ];
  const contract = {
    get_conversation: { args: { conversationId: 'text' }, backEnd: true },
    list_extensions: { args: {}, backEnd: false },
  } as const;

  it('passes a contract that matches the table', () => {
    expect(contractProblems(table, contract, ['start_runtime'])).toEqual([]);
  });

  it.each([
    ['a command renamed in the program', [{ ...table[0], name: 'get_chat' }, table[1]], contract, ['start_runtime'],
      ['get_conversation is called by the interface, but the program has no such command',
        'get_chat is a command of the program that the interface neither calls nor lists as uncalled']],
    ['a command removed from the interface', table, { list_extensions: contract.list_extensions }, ['start_runtime'],
      ['get_conversation is a command of the program that the interface neither calls nor lists as uncalled']],
    ['an argument renamed', [{ name: 'get_conversation', args: [{ key: 'id', kind: 'text' }] }, table[1]], contract, ['start_runtime'],
      ['get_conversation takes {"id":"text"} in the program, {"conversationId":"text"} in the interface']],
    ['an argument of another kind', [{ name: 'get_conversation', args: [{ key: 'conversationId', kind: 'optionalText' }] }, table[1]],
      contract, ['start_runtime'],
      ['get_conversation takes {"conversationId":"optionalText"} in the program, {"conversationId":"text"} in the interface']],
    ['a command without back end that the program has', [...table, { name: 'list_extensions', args: [] }], contract, ['start_runtime'],
      ['list_extensions is marked as without back end, but the program has it']],
    ['an uncalled command the program lost', [table[0]], contract, ['start_runtime'],
      ['start_runtime is listed as uncalled, but the program has no such command']],
  ])('finds %s', (_, programTable, contractTable, uncalled, problems) => {
    expect(contractProblems(programTable, contractTable, uncalled)).toEqual(problems);
  });
});

declare module 'vitest' {
  export interface ProvidedContext {
    commandTable: { text?: string; error?: string; skipped?: string };
  }
}

const program = inject('commandTable');

describe('the interface and the program', () => {
  it.skipIf(program.skipped !== undefined)('agree on every command and its arguments', () => {
    expect(program.error).toBeUndefined();
    const table = JSON.parse(program.text!) as TableCommand[];
    expect(table.length).toBeGreaterThan(0);
    expect(contractProblems(table, COMMANDS, UNCALLED_COMMANDS)).toEqual([]);
  });
});
