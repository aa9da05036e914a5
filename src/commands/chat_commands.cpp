#include "commands/areas.hpp"

#include "chat/context_fit.hpp"
#include "chat/prompt_enhancement.hpp"
#include "chat/runtime_address.hpp"
#include "chat/send_chat_message.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

Result<json> send_chat(CommandContext& ctx)
{
    auto& state = *ctx.state;
    auto runtime = chat_runtime(state.config, state.runtime().status());
    auto conversation = TRY(send_chat_message(*state.db, state.options.clock, runtime, *ctx.app,
        ChatMessageRequest { ctx.args.text("message"), ctx.args.text("modelId"),
            ctx.args.optional_text("conversationId") }));
    return json(conversation);
}

Result<json> enhance(CommandContext& ctx)
{
    return json(
        TRY(enhance_prompt(runtime_address(ctx.state->config), ctx.args.text("prompt"), ctx.args.text("modelId"))));
}

}

std::vector<CommandDef> chat_commands()
{
    return {
        { "send_chat_message", RunOn::Task,
            { { "message", ArgKind::Text }, { "modelId", ArgKind::Text }, { "conversationId", ArgKind::OptionalText } },
            send_chat },
        { "enhance_prompt", RunOn::Task, { { "prompt", ArgKind::Text }, { "modelId", ArgKind::Text } }, enhance },
    };
}

}
