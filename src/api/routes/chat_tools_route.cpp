#include "api/routes/chat_tools_route.hpp"

#include "api/json_reply.hpp"
#include "api/routes/runtime_peer.hpp"
#include "chat/runtime_address.hpp"
#include "db/subscription_records.hpp"
#include "json/reader.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/runtime_request.hpp"
#include "skills/system_prompt.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

RouteOutcome tools_error(std::string error)
{
    return json_reply(nlohmann::json { { "choices", nlohmann::json::array() }, { "error", std::move(error) } });
}

bool has_role(nlohmann::json const& message, std::string_view role)
{
    if (!message.is_object())
        return false;
    auto it = message.find("role");
    return it != message.end() && it->is_string() && it->get_ref<std::string const&>() == role;
}

// The content of the last "user" message when it is a text; empty otherwise.
std::string skill_prompt_text(std::vector<nlohmann::json> const& messages)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!has_role(*it, "user"))
            continue;
        auto content = it->find("content");
        return content != it->end() && content->is_string() ? content->get<std::string>() : std::string();
    }
    return {};
}

nlohmann::json completion_body(AppState& state, ChatWithToolsRequest const& request)
{
    ChatCompletionRequest completion;
    completion.max_tokens = 4096;
    completion.messages = tool_chat_messages(state, request.messages);
    completion.model = chat_model_name(state);
    completion.stream = false;
    auto body = completion.to_json();
    if (request.tools && !request.tools->empty()) {
        body["tool_choice"] = "auto";
        body["tools"] = *request.tools;
    }
    return body;
}

struct ToolsExchange {
    std::optional<long> status;
    std::string body;
    std::optional<HttpError> error;
};

ToolsExchange post_completion(HttpRequest const& request)
{
    ToolsExchange exchange;
    HttpStreamHandlers handlers;
    handlers.on_head = [&](long status, HttpResponse const&) {
        exchange.status = status;
        return true;
    };
    handlers.on_data = [&](std::string_view chunk) {
        exchange.body.append(chunk);
        return true;
    };
    if (auto result = HttpClient::shared().stream(request, handlers); !result)
        exchange.error = result.error();
    return exchange;
}

}

nlohmann::json tool_chat_messages(AppState& state, std::vector<nlohmann::json> const& messages)
{
    bool has_system
        = std::any_of(messages.begin(), messages.end(), [](auto const& m) { return has_role(m, "system"); });
    nlohmann::json outgoing = nlohmann::json::array();
    if (!has_system)
        build_system_prompt(skill_prompt_text(messages), load_skill_packs_for_chat(*state.db), outgoing);
    for (auto const& message : messages)
        outgoing.push_back(message);
    return outgoing;
}

RouteOutcome handle_chat_with_tools(RouteContext& context, ChatWithToolsRequest request)
{
    auto& state = *context.state;
    auto address = runtime_address(state.config);
    if (!runtime_is_running(state))
        return tools_error(RUNTIME_NOT_RUNNING_FOR_CLIENTS);
    auto http = runtime_request(address, RUNTIME_CHAT_COMPLETIONS_PATH, json_body_text(completion_body(state, request)),
        state.options.chat_tools_timeout);
    auto exchange = post_completion(http);

    if (!exchange.status)
        return tools_error(
            "Failed to connect to runtime: " + (exchange.error ? exchange.error->message : std::string("no answer")));
    if (*exchange.status < 200 || *exchange.status > 299)
        return tools_error(runtime_returned(*exchange.status, exchange.error ? "" : exchange.body));
    if (exchange.error)
        return tools_error("Failed to parse runtime response: " + exchange.error->message);
    auto answer = json_text::parse_text(exchange.body);
    if (!answer)
        return tools_error("Failed to parse runtime response: " + answer.error().to_string());
    (void)increment_daily_usage(*state.db, state.options.clock);
    return json_reply(*answer);
}

}
