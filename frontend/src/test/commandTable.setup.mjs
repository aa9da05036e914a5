// Reads the program's command table once for the whole run, from the command runner
// (`tavrel-invoke --commands`). `make test` names the runner in TAVREL_INVOKE; a plain
// `npm test` looks in the usual build directory, and without one the check is skipped.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

export default function setup({ provide }) {
  const named = process.env.TAVREL_INVOKE;
  const runner = named ?? resolve('../build/tavrel-invoke');
  if (!named && !existsSync(runner)) {
    provide('commandTable', { skipped: `no command runner at ${runner}` });
    return;
  }
  try {
    provide('commandTable', { text: execFileSync(runner, ['--commands'], { encoding: 'utf8' }) });
  } catch (error) {
    provide('commandTable', { error: `${runner} --commands failed: ${error.message}` });
  }
}
