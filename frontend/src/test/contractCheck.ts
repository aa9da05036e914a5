import type { ArgKind } from '../services/commands';

/** One command of the program's table, as `tavrel-invoke --commands` prints it. */
export interface TableCommand {
  name: string;
  args: Array<{ key: string; kind: string }>;
}

export interface ContractCommand {
  args: Readonly<Record<string, ArgKind>>;
  backEnd: boolean;
}

function argsText(args: Readonly<Record<string, string>>): string {
  return JSON.stringify(Object.fromEntries(Object.entries(args).sort(([a], [b]) => a.localeCompare(b))));
}

/**
 * Where the interface's commands and the program's table disagree: a
 * command missing on either side, arguments of other names or kinds, a
 * command without back end that the program has after all, and a command
 * of the program that the interface neither calls nor lists as uncalled.
 */
export function contractProblems(
  table: TableCommand[],
  contract: Readonly<Record<string, ContractCommand>>,
  uncalled: readonly string[],
): string[] {
  const problems: string[] = [];
  const program = new Map(table.map((c) => [c.name, Object.fromEntries(c.args.map((a) => [a.key, a.kind]))]));
  for (const [name, spec] of Object.entries(contract)) {
    const args = program.get(name);
    if (!spec.backEnd) {
      if (args) problems.push(`${name} is marked as without back end, but the program has it`);
      continue;
    }
    if (!args) problems.push(`${name} is called by the interface, but the program has no such command`);
    else if (argsText(args) !== argsText(spec.args))
      problems.push(`${name} takes ${argsText(args)} in the program, ${argsText(spec.args)} in the interface`);
  }
  for (const name of uncalled) {
    if (!program.has(name)) problems.push(`${name} is listed as uncalled, but the program has no such command`);
    if (Object.prototype.hasOwnProperty.call(contract, name)) problems.push(`${name} is listed as uncalled, but is called`);
  }
  for (const name of program.keys()) {
    if (!Object.prototype.hasOwnProperty.call(contract, name) && !uncalled.includes(name))
      problems.push(`${name} is a command of the program that the interface neither calls nor lists as uncalled`);
  }
  return problems;
}
