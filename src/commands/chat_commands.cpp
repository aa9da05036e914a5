/*
 * Serves the page's two chat commands, sending a message and enhancing a prompt. send_chat takes
 * one status of the runtime, derives the model from it and hands over to send_chat_message; when
 * that fails, with_runtime_reason may add why the runtime is not there. enhance goes straight to
 * the configured address.
 */
#include "commands/areas.hpp"

#include "chat/context_fit.hpp"
#include "chat/prompt_enhancement.hpp"
#include "chat/runtime_address.hpp"
#include "chat/send_chat_message.hpp"
#include "runtime/llama_server.hpp"
#include "runtime/runtime_absence.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

// The model that answers: the one the runtime serves, whatever the page last picked.
std::string answering_model(RuntimeStatus const& status, std::string requested)
{
    // With model a running, a request for b is answered, and stored, as a; when the runtime is not
    // running or names no model, b is kept.
    if (status.status == RuntimeState::Running && status.active_model_id)
        return *status.active_model_id;
    return requested;
}

// A failure to reach the runtime says why it is not there, when that is known.
AppError with_runtime_reason(AppState& state, AppError error)
{
    // Failures of other kinds keep their text; the state of the runtime would not explain them.
    if (error.kind() != ErrorKind::RuntimeError && error.kind() != ErrorKind::NetworkError)
        return error;
    auto lookup = find_llama_server(read_runtime_settings(state.config).binary_path, state.data_paths.runtimes_dir);
    // A stream that broke because the server died is told how it died.
    auto reason = runtime_absence_reason(state.runtime().settled_status(), lookup);
    if (!reason)
        return error;
    return AppError(error.kind(), error.text() + " " + *reason);
}

Result<json> send_chat(CommandContext& ctx)
{
    auto& state = *ctx.state;
    // Read once, so the model and the runtime passed on come from the same moment.
    auto status = state.runtime().status();
    auto runtime = chat_runtime(state.config, status, state.options.runtime_waits);
    auto model_id = answering_model(status, ctx.args.text("modelId"));
    auto conversation
        = send_chat_message(*state.db, state.options.clock, runtime, *state.chat_skill_packs.get(*state.db), *ctx.app,
            ChatMessageRequest { ctx.args.text("message"), model_id, ctx.args.optional_text("conversationId") });
    if (!conversation)
        return fail(with_runtime_reason(state, conversation.error()));
    return json(*conversation);
}

Result<json> enhance(CommandContext& ctx)
{
    // The page's model id goes out as given, not through answering_model.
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
