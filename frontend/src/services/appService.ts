import { call } from './commands';

/** The application window's own commands; callers check `services().inShell` first. */
export const appService = {
  isLaunchedFromCli: () => call('is_launched_from_cli'),
  closeApp: () => call('close_app'),
};

export type AppService = typeof appService;
