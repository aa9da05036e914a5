/*
 * Gives commands access to what the database stores: installed models, conversations, the session
 * and the app settings. Each handler makes its record call on ctx.state->db, lets TRY return a
 * failure early, and converts the records to JSON. Commands that only change rows reply with null.
 * All of them are registered InOrder, and the argument names in the table must match the keys the
 * handlers read.
 */
#include "commands/areas.hpp"

#include "db/conversation_records.hpp"
#include "db/model_records.hpp"
#include "db/session_records.hpp"
#include "db/settings_records.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

Result<json> list_installed_models(CommandContext& ctx)
{
    return json(TRY(load_installed_models(*ctx.state->db)));
}

Result<json> get_conversations(CommandContext& ctx)
{
    return json(TRY(list_recent_conversations(*ctx.state->db)));
}

Result<json> get_conversation(CommandContext& ctx)
{
    return json(TRY(load_conversation(*ctx.state->db, ctx.args.text("conversationId"))));
}

Result<json> delete_conversation(CommandContext& ctx)
{
    TRY(delete_conversation_rows(*ctx.state->db, ctx.args.text("conversationId")));
    return json(nullptr);
}

Result<json> get_session(CommandContext& ctx)
{
    auto session = TRY(find_session(*ctx.state->db));
    // Having no stored session is a normal answer and gives null; only a failed lookup is an
    // error.
    return session ? json(*session) : json(nullptr);
}

Result<json> read_settings(CommandContext& ctx)
{
    auto settings = TRY(load_app_settings(*ctx.state->db));
    return settings ? json(*settings) : json(nullptr);
}

// The dispatcher has checked the argument with the same reader.
Result<json> write_settings(CommandContext& ctx)
{
    // The settings are parsed into their typed form again, because the text saved below is
    // produced from that form and not from the raw argument.
    auto settings = read_app_settings_value(ctx.args.value("settings"));
    if (!settings)
        return fail(AppError::json(settings.error()));
    // The inner TRY runs first: if the settings can't be turned into their stored form, the
    // handler returns before save_app_settings is called.
    TRY(save_app_settings(*ctx.state->db, TRY(write_app_settings(*settings))));
    return json(nullptr);
}

}

std::vector<CommandDef> records_commands()
{
    return {
        { "list_installed_models", RunOn::InOrder, {}, list_installed_models },
        { "get_conversations", RunOn::InOrder, {}, get_conversations },
        { "get_conversation", RunOn::InOrder, { { "conversationId", ArgKind::Text } }, get_conversation },
        { "delete_conversation", RunOn::InOrder, { { "conversationId", ArgKind::Text } }, delete_conversation },
        { "get_session", RunOn::InOrder, {}, get_session },
        { "read_settings", RunOn::InOrder, {}, read_settings },
        { "write_settings", RunOn::InOrder, { { "settings", ArgKind::Settings } }, write_settings },
    };
}

}
