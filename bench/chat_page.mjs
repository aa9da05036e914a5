// The chat page as the browser benchmarks open it: the test host signed in at the cloud
// stand-in, with the llama-server stand-in on `llamaPort` as its runtime and one installed
// model, "Bench Model", which the page has chosen once it resolves.
import { openPage } from '../frontend/browser/harness.mjs';
import { ACCOUNT, installedModelsSql, sql } from '../frontend/browser/helpers.mjs';

export async function openBenchChat(context, host, llamaPort) {
  const signedIn = await host.invoke('sign_in', ACCOUNT);
  if (!signedIn.ok) throw new Error(`signing in failed: ${JSON.stringify(signedIn)}`);
  const configured = await host.invoke('update_config', { patch: { runtime: { host: '127.0.0.1', port: llamaPort } } });
  if (!configured.ok) throw new Error(`configuring the runtime failed: ${JSON.stringify(configured)}`);
  sql(host, installedModelsSql({ id: 'bench', name: 'Bench Model' }));
  const page = await openPage(context, host, '/');
  await page.getByRole('button', { name: 'Select AI model' }).filter({ hasText: 'Bench Model' }).waitFor();
  return page;
}
