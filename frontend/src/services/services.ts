import { detectShell, shellFacts, type AppFacts } from '../lib/bridge';
import { accountService, type AccountService } from './accountService';
import { appService, type AppService } from './appService';
import { sampleAuthService, shellAuthService, type AuthService } from './authService';
import { chatService } from './chatService';
import { sampleExtensionService, shellExtensionService, type ExtensionService } from './extensionService';
import { sampleModelService, shellModelService, type ModelService } from './modelService';
import { SAMPLE_FACTS } from './sampleFacts';
import { runtimeService, type RuntimeService } from './runtimeService';
import { sampleSettingsService, shellSettingsService, type SettingsService } from './settingsService';
import { skillService, type SkillService } from './skillService';
import { sampleSubscriptionService, shellSubscriptionService, type SubscriptionService } from './subscriptionService';
import { sampleSystemService, shellSystemService, type SystemService } from './systemService';
import { sampleUpdateService, shellUpdateService, type UpdateService } from './updateService';

/**
 * Everything the interface asks of the program. Inside the desktop shell
 * each service calls the program's commands; outside it (a browser on the
 * development server) the services with a sample answer with sample data,
 * and callers of the shell-only ones check `inShell` first.
 */
export interface Services {
  inShell: boolean;
  /** The program's version and cloud base URL; development values outside the shell. */
  facts: AppFacts;
  account: AccountService;
  app: AppService;
  auth: AuthService;
  chat: typeof chatService;
  extensions: ExtensionService;
  models: ModelService;
  runtime: RuntimeService;
  settings: SettingsService;
  skills: SkillService;
  subscription: SubscriptionService;
  system: SystemService;
  updates: UpdateService;
}

export function createServices(inShell: boolean): Services {
  return {
    inShell,
    facts: inShell ? shellFacts() : SAMPLE_FACTS,
    account: accountService,
    app: appService,
    auth: inShell ? shellAuthService : sampleAuthService,
    chat: chatService,
    extensions: inShell ? shellExtensionService : sampleExtensionService,
    models: inShell ? shellModelService : sampleModelService,
    runtime: runtimeService,
    settings: inShell ? shellSettingsService : sampleSettingsService,
    skills: skillService,
    subscription: inShell ? shellSubscriptionService : sampleSubscriptionService,
    system: inShell ? shellSystemService : sampleSystemService,
    updates: inShell ? shellUpdateService : sampleUpdateService,
  };
}

/** The services for this window: the shell's when the window runs in the desktop shell. */
export function servicesForWindow(): Services {
  return createServices(detectShell());
}

let provided: Services | null = null;

/** Hands the interface its services: once by the entry point, and by each test. */
export function provideServices(chosen: Services) {
  provided = chosen;
}

/** The services handed over by `provideServices`. */
export function services(): Services {
  if (!provided) throw new Error('The interface was started without its services');
  return provided;
}
