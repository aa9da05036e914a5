/*
 * Installs, removes and lists skill packs by passing command arguments on to the skill functions.
 * The database and the skills folder go together into both install and uninstall, while the two
 * listings use the database alone. Only the install is registered as Task.
 */
#include "commands/areas.hpp"

#include "skills/skill_pack_install.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

Result<json> install(CommandContext& ctx)
{
    auto const& a = ctx.args;
    // The fields are filled by position, so this order must follow the declaration of
    // SkillPackInstall. The first eight come from the same text() call, and swapping two of them
    // would still compile. Only downloadUrl may be left out, as the command table also says.
    TRY(install_skill_pack(*ctx.state->db, ctx.state->data_paths.skills_dir, ctx.state->options.skill_pack_limits,
        SkillPackInstall { a.text("id"), a.text("name"), a.text("version"), a.text("skillType"), a.text("keywords"),
            a.text("systemPrompt"), a.text("rules"), a.text("description"), a.optional_text("downloadUrl") }));
    return json(nullptr);
}

Result<json> uninstall(CommandContext& ctx)
{
    TRY(uninstall_skill_pack(*ctx.state->db, ctx.state->data_paths.skills_dir, ctx.args.text("id")));
    return json(nullptr);
}

Result<json> installed_ids(CommandContext& ctx)
{
    return json(TRY(get_installed_skill_ids(*ctx.state->db)));
}

Result<json> installed_packs(CommandContext& ctx)
{
    return json(TRY(get_installed_skill_packs(*ctx.state->db)));
}

}

std::vector<CommandDef> skill_commands()
{
    return {
        { "install_skill_pack", RunOn::Task,
            { { "id", ArgKind::Text }, { "name", ArgKind::Text }, { "version", ArgKind::Text },
                { "skillType", ArgKind::Text }, { "keywords", ArgKind::Text }, { "systemPrompt", ArgKind::Text },
                { "rules", ArgKind::Text }, { "description", ArgKind::Text },
                { "downloadUrl", ArgKind::OptionalText } },
            install },
        { "uninstall_skill_pack", RunOn::InOrder, { { "id", ArgKind::Text } }, uninstall },
        { "get_installed_skill_ids", RunOn::InOrder, {}, installed_ids },
        { "list_installed_skill_packs", RunOn::InOrder, {}, installed_packs },
    };
}

}
