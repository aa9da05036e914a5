import { call } from './commands';
import type { SkillPackListing } from './skillRegistry';

/** Installed skill packs; callers check `services().inShell` first. */
export const skillService = {
  /** Every installed pack with what it was installed with. */
  installed: () => call('list_installed_skill_packs'),
  install: async (pack: SkillPackListing) => {
    await call('install_skill_pack', {
      id: pack.id,
      name: pack.name,
      version: pack.version,
      skillType: pack.type,
      keywords: JSON.stringify(pack.keywords),
      systemPrompt: pack.systemPrompt,
      rules: pack.rules,
      description: pack.description,
      downloadUrl: pack.downloadUrl ? pack.downloadUrl : null,
    });
  },
  uninstall: async (id: string) => {
    await call('uninstall_skill_pack', { id });
  },
};

export type SkillService = typeof skillService;
