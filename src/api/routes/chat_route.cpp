/*
 * Answers a chat request with a stream of events that is filled after the handler has returned.
 * handle_chat only creates the channel and stores the work in context.then; the stored task
 * reports progress, builds the outgoing messages, fits them to the model's context and forwards
 * the runtime's answer piece by piece. The channel is shared by the reply and the task, while the
 * client_gone flag is what stops the exchange with the runtime early. Whichever branch the task
 * takes, it closes the sending side last.
 */
#include "api/routes/chat_route.hpp"

#include "api/event_channel.hpp"
#include "api/routes/runtime_peer.hpp"
#include "chat/answered_chat.hpp"
#include "chat/context_fit.hpp"
#include "chat/runtime_completion.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "skills/system_prompt.hpp"
#include "state/app_state.hpp"
#include "util/cancel_flag.hpp"

namespace tavrel {

namespace {

// A JSON string literal: UTF-8 kept, control characters escaped, bad bytes replaced.
std::string json_text_literal(std::string const& text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string frame_event(nlohmann::ordered_json const& event)
{
    // Compact output escapes line breaks inside strings, so the event stays on one "data:" line
    // and the blank line after it marks its end. With the replace handler, malformed UTF-8 does
    // not make dump throw.
    return "data: " + event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n\n";
}

void send_done(EventChannel& channel, uint32_t completion_tokens)
{
    nlohmann::ordered_json event;
    event["type"] = "done";
    event["usage"] = { { "promptTokens", 0 }, { "completionTokens", completion_tokens } };
    channel.send(frame_event(event));
}

std::string fenced(std::string_view info, std::string_view body)
{
    return "```" + std::string(info) + "\n" + std::string(body) + "\n```";
}

nlohmann::json outgoing_messages(AppState& state, ChatRequest const& request)
{
    // The last message supplies the prompt whatever its role is; an empty message list gives an
    // empty prompt instead of a read past the end.
    std::string prompt = request.messages.empty() ? std::string() : request.messages.back().content;
    nlohmann::json messages = nlohmann::json::array();
    build_system_prompt(prompt, *state.chat_skill_packs.get(*state.db), messages);
    if (request.context)
        if (auto context = project_context_text(*request.context))
            messages.push_back(chat_message("system", *context));
    for (auto const& message : request.messages)
        messages.push_back(chat_message(message.role, message.content));
    return messages;
}

// Posts the streamed completion and relays its pieces; the events of the outcome. A client
// that has gone ends the exchange at once, and its message still counts.
void relay_completion(AppState& state, ChatRuntime const& runtime, nlohmann::json messages, EventChannel& channel,
    CancelFlag& client_gone)
{
    auto model = chat_model_name(state);
    // Fitting changes `messages` in place, so it has to come before they are moved into the
    // request body below. It is given the same model name as the body.
    fit_to_context(messages, { model, CHAT_REPLY_MAX_TOKENS }, runtime);
    uint32_t tokens = 0;
    auto outcome = stream_completion(
        runtime.address, streamed_chat_body(std::move(messages), model), DoneLine::IsSkipped,
        [&](std::string const& token) {
            // Counts the pieces handed on, which is the number the client later sees as
            // completionTokens. The result of the send is not looked at here: a departed client
            // ends the exchange through `client_gone`.
            ++tokens;
            send_chat_event(channel, "token", token, std::nullopt);
        },
        CompletionOptions { .silence = runtime.reply_silence, .cancel = &client_gone });
    // A cancelled exchange arrives as a failed outcome, yet it is no error to report: it skips the
    // error event and goes on to the recording step. Any other failure sends one error event and
    // returns, so it is neither counted nor followed by "done".
    bool left = !outcome && outcome.error().error.kind == HttpErrorKind::Cancelled;
    if (!outcome && !left)
        return (void)send_chat_event(channel, "error", std::nullopt,
            completion_failure_text(outcome.error(), "Stream error: "));
    // The model id comes from the supervisor's status at this moment, after the reply, and not
    // from the configuration that named the model in the request.
    record_answered_chat(*state.db, state.options.clock, state.runtime().status().active_model_id);
    if (left)
        return; // the client has gone: nothing more to do
    // A reply that came in three pieces ends with "promptTokens" 0 and "completionTokens" 3; the
    // prompt count is a constant.
    send_done(channel, tokens);
    // Before the stream ends: a client's next chat finds the connection open.
    open_next_runtime_connection(runtime.address, client_gone);
}

}

// Written member by member: this runs once per piece of the reply.
bool send_chat_event(EventChannel& channel, std::string const& type, std::optional<std::string> content,
    std::optional<std::string> message)
{
    // An absent optional leaves its key out altogether, it does not become null. For example, type
    // "token" with content "Hi" and no message gives data: {"type":"token","content":"Hi"} and a
    // blank line.
    std::string event = "data: {\"type\":" + json_text_literal(type);
    if (content)
        event += ",\"content\":" + json_text_literal(*content);
    if (message)
        event += ",\"message\":" + json_text_literal(*message);
    event += "}\n\n";
    return channel.send(std::move(event));
}

std::optional<std::string> project_context_text(ChatContext const& context)
{
    std::vector<std::string> parts;
    if (context.language)
        parts.push_back("Language: " + *context.language);
    if (context.framework)
        parts.push_back("Framework: " + *context.framework);
    for (auto const& file : context.files)
        parts.push_back("File: " + file.path + "\n" + fenced(file.language.value_or(""), file.content));
    if (context.git_diff)
        parts.push_back("Git diff:\n" + fenced("diff", *context.git_diff));
    // Tested before the heading is added, so an empty context yields no system message instead of
    // a bare heading.
    if (parts.empty())
        return std::nullopt;
    std::string text = "Context from the user's project:\n\n";
    // The separator goes before each part except the first, so the text does not end in blank
    // lines.
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "\n\n" : "") + parts[i];
    return text;
}

void stream_chat_events(std::shared_ptr<AppState> state, ChatRequest request, std::shared_ptr<EventChannel> channel,
    CancelFlag& client_gone)
{
    send_chat_event(*channel, "status", std::nullopt, "Processing request...");
    auto runtime = chat_runtime(state->config, state->runtime().status(), state->options.runtime_waits);
    if (!runtime_is_running(*state)) {
        send_chat_event(*channel, "error", std::nullopt, RUNTIME_NOT_RUNNING_FOR_CLIENTS);
    } else {
        send_chat_event(*channel, "status", std::nullopt, "Enhancing prompt...");
        relay_completion(*state, runtime, outgoing_messages(*state, request), *channel, client_gone);
    }
    // Both branches come through here; the error events above do not end the stream by themselves.
    channel->close_sender();
}

RouteOutcome handle_chat(RouteContext& context, ChatRequest request)
{
    auto channel = std::make_shared<EventChannel>(CHAT_EVENT_CAPACITY);
    // The task outlives this call, so it owns what it uses: the state, the request, the channel
    // and the flag. It can run only once, because it moves the state and the request out of its
    // captures, which is also why the lambda is mutable.
    context.then
        = [state = context.state, request = std::move(request), channel, client_gone = context.client_gone]() mutable {
              stream_chat_events(std::move(state), std::move(request), channel, *client_gone);
          };
    return EventStreamReply { channel };
}

}
