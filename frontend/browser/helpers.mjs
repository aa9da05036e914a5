import { execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { cleanUp, launchBrowser, missing, openPage, startFakeCloud, startHost } from './harness.mjs';

export const ACCOUNT = { email: 'ada@example.com', password: 'correct horse' };

/** One browser and one cloud stand-in for a test file; skipped when a program is missing. */
export function useBrowserAndCloud() {
  const env = { context: null, cloud: null };
  before(async () => {
    env.cloud = await startFakeCloud(['--account', `${ACCOUNT.email}:${ACCOUNT.password}`]);
    env.context = await launchBrowser();
  });
  after(async () => {
    await env.context?.close();
    env.cloud?.stop();
    cleanUp();
  });
  return env;
}

export const skip = missing.length ? `not built or not installed: ${missing.join(', ')}` : false;

export async function signInThroughForm(page, { email, password } = ACCOUNT) {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

/** Runs SQL on the host's database, beside the running program. */
export function sql(host, statement) {
  return execFileSync('sqlite3', [`${host.home}/.tavrel/tavrel.db`, statement], { encoding: 'utf8' }).trim();
}

export const path = (page) => new URL(page.url()).pathname;
export const routerState = (page) => page.evaluate(() => window.history.state?.usr ?? null);

/**
 * Runs `body(host, open)` with a fresh host (signed in first when `signedIn`), where
 * `open(path, options)` opens a page of it; pages and host end afterwards.
 */
export async function withHost(env, { signedIn = false, cloudUrl, args } = {}, body) {
  const host = await startHost({ cloudUrl: cloudUrl ?? env.cloud.url, args });
  const pages = [];
  try {
    if (signedIn) {
      const reply = await host.invoke('sign_in', ACCOUNT);
      if (!reply.ok) throw new Error(`seeding the session failed: ${JSON.stringify(reply)}`);
    }
    const problems = [];
    const open = async (path, options) => {
      const page = await openPage(env.context, host, path, { ...options, onProblem: (p) => problems.push(p) });
      pages.push(page);
      return page;
    };
    const result = await body(host, open);
    if (problems.length) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
    return result;
  } finally {
    for (const page of pages) await page.close().catch(() => undefined);
    host.stop();
  }
}
