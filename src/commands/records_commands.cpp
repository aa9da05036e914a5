#include "commands/areas.hpp"

#include "db/conversation_records.hpp"
#include "db/model_records.hpp"
#include "db/session_records.hpp"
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
    return session ? json(*session) : json(nullptr);
}

}

std::vector<CommandDef> records_commands()
{
    return {
        { "list_installed_models", RunOn::MainThread, {}, list_installed_models },
        { "get_conversations", RunOn::MainThread, {}, get_conversations },
        { "get_conversation", RunOn::MainThread, { { "conversationId", ArgKind::Text } }, get_conversation },
        { "delete_conversation", RunOn::MainThread, { { "conversationId", ArgKind::Text } }, delete_conversation },
        { "get_session", RunOn::MainThread, {}, get_session },
    };
}

}
