/*
 * Carries out a chat with tools as a single blocking exchange. The client's messages, with a
 * system prompt in front when they have none, are fitted to the model's context and sent with the
 * tools; the whole reply is then awaited, parsed and returned. Failures come back as an ordinary
 * JSON reply with an empty "choices" array and an "error" text. Only an answer that parses is
 * recorded as an answered chat.
 */
#include "api/routes/chat_tools_route.hpp"

#include "api/json_reply.hpp"
#include "api/routes/runtime_peer.hpp"
#include "chat/answered_chat.hpp"
#include "chat/context_fit.hpp"
#include "chat/runtime_completion.hpp"
#include "json/reader.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "skills/system_prompt.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

RouteOutcome tools_error(std::string error)
{
    return json_reply(nlohmann::json { { "choices", nlohmann::json::array() }, { "error", std::move(error) } });
}

// The content of the last "user" message when it is a text; empty otherwise.
std::string skill_prompt_text(std::vector<nlohmann::json> const& messages)
{
    // The search ends at the newest user message even when its content is not a text. If that
    // message holds an array of parts, the result is empty and an older user message is not used
    // in its place.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!has_role(*it, "user"))
            continue;
        auto content = it->find("content");
        return content != it->end() && content->is_string() ? content->get<std::string>() : std::string();
    }
    return {};
}

nlohmann::json completion_body(AppState& state, ChatWithToolsRequest const& request, ChatRuntime const& runtime)
{
    ChatCompletionRequest completion;
    completion.max_tokens = 4096;
    completion.messages = tool_chat_messages(state, request.messages);
    completion.model = chat_model_name(state);
    completion.stream = false;
    // A missing tool list and an empty one are treated alike: neither "tools" nor "tool_choice"
    // enters the body.
    bool offers_tools = request.tools && !request.tools->empty();
    // The reply limit and the tools are passed along with the messages, so the fitting sees the
    // same values that are sent. It must run before to_json(), which builds the body from the
    // fitted messages.
    fit_to_context(completion.messages,
        { completion.model, uint32_t(completion.max_tokens), offers_tools ? nlohmann::json(*request.tools) : nullptr },
        runtime);
    auto body = completion.to_json();
    if (offers_tools) {
        body["tool_choice"] = "auto";
        body["tools"] = *request.tools;
    }
    return body;
}

}

nlohmann::json tool_chat_messages(AppState& state, std::vector<nlohmann::json> const& messages)
{
    // A system message counts wherever it stands in the list, not just at the front.
    bool has_system
        = std::any_of(messages.begin(), messages.end(), [](auto const& m) { return has_role(m, "system"); });
    nlohmann::json outgoing = nlohmann::json::array();
    if (!has_system)
        build_system_prompt(skill_prompt_text(messages), *state.chat_skill_packs.get(*state.db), outgoing);
    for (auto const& message : messages)
        outgoing.push_back(message);
    return outgoing;
}

RouteOutcome handle_chat_with_tools(RouteContext& context, ChatWithToolsRequest request)
{
    auto& state = *context.state;
    auto runtime = chat_runtime(state.config, state.runtime().status(), state.options.runtime_waits);
    if (!runtime_is_running(state))
        return tools_error(RUNTIME_NOT_RUNNING_FOR_CLIENTS);
    // The exchange is bounded by the timeout from the options, by the runtime's allowed silence
    // and by the client's flag. The flag is passed as a plain pointer, which `context` keeps valid
    // during the call.
    auto reply = fetch_completion(runtime.address, json_body_text(completion_body(state, request, runtime)),
        CompletionOptions { state.options.chat_tools_timeout, runtime.reply_silence, context.client_gone.get() });
    if (!reply)
        return tools_error(completion_failure_text(reply.error(), "Failed to parse runtime response: "));
    // Parsing comes before the recording, so an unreadable reply is reported as an error and not
    // counted.
    auto answer = json_text::parse_text(*reply);
    if (!answer)
        return tools_error("Failed to parse runtime response: " + answer.error().to_string());
    record_answered_chat(*state.db, state.options.clock, state.runtime().status().active_model_id);
    return json_reply(*answer);
}

}
