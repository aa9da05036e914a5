import { invoke, type CommandArgs } from '../shell/core';
import type { SessionInfo, SignInReply } from '../types/session';
import type { Conversation, ConversationSummary } from './chatService';
import type { ModelExtension } from './extensionService';
import type { InstalledModel, RegistryModel } from './modelService';
import type { RuntimeStatus } from './runtimeService';
import type { SkillPackListing } from './skillRegistry';
import type { AppSettings } from './settingsService';
import type { PlanInfo, SubscriptionInfo, UsageStats } from './subscriptionService';
import type { HardwareProfile, SystemCheckReport } from './systemService';
import type { UpdateInfo } from './updateService';

/**
 * How the program reads one argument: "text" a string, "optionalText" a
 * string, null or nothing, "json" any value, "settings" a settings record.
 */
export type ArgKind = 'text' | 'optionalText' | 'json' | 'settings';

/** The kinds an argument of this type may be declared with. */
type KindOf<T> = [T] extends [string] ? 'text' : [T] extends [string | null | undefined] ? 'optionalText' : 'json' | 'settings';

/** One command: how each argument is read, and the types of its arguments and reply. */
export interface CommandSpec<A extends object, R> {
  readonly args: { readonly [K in keyof A]-?: KindOf<A[K]> };
  /** False for a command the program does not have: calling it is refused. */
  readonly backEnd: boolean;
  readonly argsType?: A;
  readonly replyType?: R;
}

type NoArgs = Record<never, never>;

function command<A extends object = NoArgs, R = null>(args: CommandSpec<A, R>['args'], backEnd = true): CommandSpec<A, R> {
  return { args, backEnd };
}

/** The part of the configuration the interface reads. */
export interface ConfigView {
  activeModelId?: string | null;
}

export interface SkillPackInstall {
  id: string;
  name: string;
  version: string;
  skillType: string;
  /** The keywords as a JSON array text. */
  keywords: string;
  systemPrompt: string;
  rules: string;
  description: string;
  downloadUrl: string | null;
}

const email = 'text' as const;

/**
 * Every command the interface calls. `call` takes only these names, and a
 * test holds them, with their arguments, against the program's own table.
 */
export const COMMANDS = {
  // Account
  get_session: command<NoArgs, SessionInfo | null>({}),
  sign_in: command<{ email: string; password: string }, SignInReply>({ email, password: 'text' }),
  sign_up: command<{ email: string; password: string; displayName: string | null }, SessionInfo>({
    email,
    password: 'text',
    displayName: 'optionalText',
  }),
  sign_out: command({}),
  refresh_session: command<{ refreshToken: string }, SessionInfo>({ refreshToken: 'text' }),
  verify_email: command<{ email: string; code: string }>({ email, code: 'text' }),
  verify_phone: command<{ email: string; phone: string; code: string }>({ email, phone: 'text', code: 'text' }),
  send_phone_code: command<{ email: string; phone: string }>({ email, phone: 'text' }),
  resend_verification: command<{ email: string }>({ email }),
  // Chat
  send_chat_message: command<{ message: string; modelId: string; conversationId?: string }, Conversation>({
    message: 'text',
    modelId: 'text',
    conversationId: 'optionalText',
  }),
  enhance_prompt: command<{ prompt: string; modelId: string }, string>({ prompt: 'text', modelId: 'text' }),
  get_conversations: command<NoArgs, ConversationSummary[]>({}),
  get_conversation: command<{ conversationId: string }, Conversation>({ conversationId: 'text' }),
  delete_conversation: command<{ conversationId: string }>({ conversationId: 'text' }),
  // Models and the runtime
  list_models: command<NoArgs, RegistryModel[]>({}),
  list_installed_models: command<NoArgs, InstalledModel[]>({}),
  install_model: command<{ modelId: string }>({ modelId: 'text' }),
  update_model: command<{ modelId: string }>({ modelId: 'text' }),
  uninstall_model: command<{ modelId: string }>({ modelId: 'text' }),
  switch_model: command<{ modelId: string }>({ modelId: 'text' }),
  get_runtime_status: command<NoArgs, RuntimeStatus>({}),
  get_config: command<NoArgs, ConfigView>({}),
  get_hardware_profile: command<NoArgs, HardwareProfile>({}),
  run_diagnostics: command<NoArgs, SystemCheckReport>({}),
  // Model extensions: the program has no back end for them
  list_extensions: command<NoArgs, ModelExtension[]>({}, false),
  install_extension: command<{ extensionId: string }>({ extensionId: 'text' }, false),
  uninstall_extension: command<{ extensionId: string }>({ extensionId: 'text' }, false),
  // Skill packs
  list_installed_skill_packs: command<NoArgs, SkillPackListing[]>({}),
  install_skill_pack: command<SkillPackInstall>({
    id: 'text',
    name: 'text',
    version: 'text',
    skillType: 'text',
    keywords: 'text',
    systemPrompt: 'text',
    rules: 'text',
    description: 'text',
    downloadUrl: 'optionalText',
  }),
  uninstall_skill_pack: command<{ id: string }>({ id: 'text' }),
  // Settings, subscription, updates, the application
  read_settings: command<NoArgs, AppSettings | null>({}),
  write_settings: command<{ settings: AppSettings }>({ settings: 'settings' }),
  get_subscription: command<NoArgs, SubscriptionInfo>({}),
  get_plans: command<NoArgs, PlanInfo[]>({}),
  change_plan: command<{ planId: string }, SubscriptionInfo>({ planId: 'text' }),
  get_usage_metrics: command<NoArgs, UsageStats>({}),
  check_for_update: command<NoArgs, UpdateInfo>({}),
  download_update: command({}),
  install_update: command({}),
  restart_app: command({}),
  is_launched_from_cli: command<NoArgs, boolean>({}),
  close_app: command({}),
} as const;

/** Commands of the program that the interface never calls. */
export const UNCALLED_COMMANDS = [
  'get_installed_skill_ids',
  'read_runtime_logs',
  'set_runtime_binary_path',
  'start_runtime',
  'stop_runtime',
  'set_active_model',
  'update_config',
  'get_app_paths',
  'init_app_data',
] as const;

export type CommandName = keyof typeof COMMANDS;
type SpecOf<N extends CommandName> = (typeof COMMANDS)[N];
export type ArgsOf<N extends CommandName> = SpecOf<N> extends CommandSpec<infer A, unknown> ? A : never;
export type ReplyOf<N extends CommandName> = SpecOf<N> extends CommandSpec<object, infer R> ? R : never;
/** The argument list of `call`: none for a command without arguments. */
type CallArgs<N extends CommandName> = keyof ArgsOf<N> extends never ? [] : [ArgsOf<N>];

export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(COMMANDS, name);
}

/**
 * Invokes a command of the contract and passes the reply, or the rejection,
 * through unchanged. The command leaves in the caller's turn, so calls reach
 * the shell in the order they are made.
 */
export async function call<N extends CommandName>(name: N, ...args: CallArgs<N>): Promise<ReplyOf<N>> {
  if (!isCommandName(name)) throw new Error(`Not a command of the interface: ${String(name)}`);
  return invoke<ReplyOf<N>>(name, (args[0] ?? {}) as CommandArgs);
}
