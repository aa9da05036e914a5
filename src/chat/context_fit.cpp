#include "chat/context_fit.hpp"

#include "chat/outside_json.hpp"
#include "config/live_config.hpp"
#include "core/http.hpp"
#include "runtime/chat_completion_request.hpp"
#include "runtime/readiness.hpp"
#include "runtime/runtime_status.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrel {

namespace {

// The start of the text, the reply's opening and the words a template adds of its own.
constexpr size_t WHOLE_PROMPT_ALLOWANCE = 64;
// A template's markers around one message, beyond the message's own JSON.
constexpr size_t MESSAGE_ALLOWANCE = 16;
constexpr std::string_view INPUT_TOKENS_PATH = "/v1/chat/completions/input_tokens";
constexpr std::chrono::milliseconds COUNT_TIMEOUT { 10'000 };

// The runtime's counts of chat heads, for the run that counted them: the same system prompt
// goes out with every chat, so it is counted once. Kept by what was counted; a full table
// is emptied (a run sees a few prompts, the default and the skill packs').
class HeadCounts {
public:
    static HeadCounts& shared()
    {
        static HeadCounts counts;
        return counts;
    }

    std::optional<size_t> find(std::string const& key)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_counts.find(key);
        return found == m_counts.end() ? std::nullopt : std::optional(found->second);
    }

    void keep(std::string key, size_t count)
    {
        std::lock_guard lock(m_mutex);
        if (m_counts.size() >= MOST_KEPT)
            m_counts.clear();
        m_counts.emplace(std::move(key), count);
    }

private:
    static constexpr size_t MOST_KEPT = 64;
    std::mutex m_mutex;
    std::map<std::string, size_t, std::less<>> m_counts;
};

// Tells whether messages fit the budget: by the estimate when that is enough, then by the
// runtime's count of the head (the system messages) with the estimate of the rest, else by
// the runtime's count of them all; once the runtime has failed to count, by the estimate
// alone.
class PromptCounter {
public:
    PromptCounter(ChatRuntime const& runtime, PromptShape const& shape, size_t budget, size_t head_end)
        : m_runtime(runtime)
        , m_shape(shape)
        , m_budget(budget)
        , m_head_end(head_end)
    {
    }

    bool fits(nlohmann::json const& messages)
    {
        if (estimated_prompt_tokens(messages, m_shape.tools) <= m_budget)
            return true;
        if (auto bound = bound_by_head(messages); bound && *bound <= m_budget)
            return true;
        if (!m_runtime_counts)
            return false;
        auto counted = count_by_runtime(messages);
        if (!counted)
            m_runtime_counts = false;
        return counted && *counted <= m_budget;
    }

private:
    // The head as the runtime counts it, then each later message as the estimate does. The
    // head is counted with an empty user message after it, so that a template that renders
    // the system prompt inside the first user turn renders it; the markers of that turn are
    // counted twice, which only errs on the safe side. None without a head, or for a runtime
    // whose run is not known.
    std::optional<size_t> bound_by_head(nlohmann::json const& messages)
    {
        if (m_head_end == 0 || m_runtime.run.empty())
            return std::nullopt;
        if (!m_head_count)
            m_head_count = head_count(messages);
        if (!*m_head_count)
            return std::nullopt;
        size_t total = **m_head_count + WHOLE_PROMPT_ALLOWANCE;
        for (size_t i = m_head_end; i < messages.size(); ++i)
            total += json_body_text(messages[i]).size() + MESSAGE_ALLOWANCE;
        return total;
    }

    std::optional<size_t> head_count(nlohmann::json const& messages)
    {
        auto head = nlohmann::json::array();
        for (size_t i = 0; i < m_head_end; ++i)
            head.push_back(messages[i]);
        head.push_back({ { "content", "" }, { "role", "user" } });
        auto key = m_runtime.run + "\n" + m_runtime.address.url("") + "\n" + m_shape.model + "\n"
            + json_body_text(m_shape.tools) + "\n" + json_body_text(head);
        if (auto known = HeadCounts::shared().find(key))
            return known;
        if (!m_runtime_counts)
            return std::nullopt;
        auto counted = count_by_runtime(head);
        if (!counted)
            m_runtime_counts = false;
        else
            HeadCounts::shared().keep(std::move(key), *counted);
        return counted;
    }

    std::optional<size_t> count_by_runtime(nlohmann::json const& messages) const
    {
        nlohmann::json body { { "messages", messages }, { "model", m_shape.model } };
        if (!m_shape.tools.is_null())
            body["tools"] = m_shape.tools;
        auto request = runtime_request(m_runtime.address, INPUT_TOKENS_PATH, json_body_text(body), COUNT_TIMEOUT);
        request.max_body_bytes = 64 * 1024;
        auto reply = HttpClient::shared().send(request);
        if (!reply || reply->status < 200 || reply->status > 299)
            return std::nullopt;
        auto answer = read_peer_json(reply->body);
        if (!answer || !answer->is_object())
            return std::nullopt;
        auto count = answer->find("input_tokens");
        if (count == answer->end() || !count->is_number_unsigned())
            return std::nullopt;
        return count->get<size_t>();
    }

    ChatRuntime const& m_runtime;
    PromptShape const& m_shape;
    size_t m_budget;
    size_t m_head_end;
    bool m_runtime_counts = true;
    std::optional<std::optional<size_t>> m_head_count;
};

// Where the kept turns may start, oldest first: each "user" message after the head, and the
// last message.
std::vector<size_t> cut_points(nlohmann::json const& messages, size_t head_end)
{
    std::vector<size_t> cuts;
    for (size_t i = head_end + 1; i < messages.size(); ++i)
        if (has_role(messages[i], "user"))
            cuts.push_back(i);
    if (cuts.empty() || cuts.back() != messages.size() - 1)
        cuts.push_back(messages.size() - 1);
    return cuts;
}

// The head, then the messages from `cut` on.
nlohmann::json cut_at(nlohmann::json const& messages, size_t head_end, size_t cut)
{
    auto kept = nlohmann::json::array();
    for (size_t i = 0; i < head_end; ++i)
        kept.push_back(messages[i]);
    for (size_t i = cut; i < messages.size(); ++i)
        kept.push_back(messages[i]);
    return kept;
}

}

ChatRuntime chat_runtime(LiveConfig const& live, RuntimeStatus const& status, RuntimeWaits const& waits)
{
    auto runtime = live.read([&](Config const& config) {
        return ChatRuntime { { config.runtime.host, config.runtime.port }, config.runtime.context_size,
            waits.reply_silence };
    });
    if (status.status == RuntimeState::Running && status.context_size)
        runtime.context_tokens = *status.context_size;
    if (status.status == RuntimeState::Running && status.pid && status.started_at)
        runtime.run = std::to_string(*status.pid) + " " + *status.started_at;
    return runtime;
}

uint32_t reply_room(uint32_t context_tokens, uint32_t max_tokens)
{
    return std::min(max_tokens, context_tokens / 4);
}

size_t estimated_prompt_tokens(nlohmann::json const& messages, nlohmann::json const& tools)
{
    size_t total = WHOLE_PROMPT_ALLOWANCE;
    if (messages.is_array())
        for (auto const& message : messages)
            total += json_body_text(message).size() + MESSAGE_ALLOWANCE;
    if (!tools.is_null())
        total += json_body_text(tools).size();
    return total;
}

void fit_to_context(nlohmann::json& messages, PromptShape const& shape, ChatRuntime const& runtime)
{
    if (runtime.context_tokens == 0 || !messages.is_array())
        return;
    size_t head_end = 0;
    while (head_end < messages.size() && has_role(messages[head_end], "system"))
        ++head_end;
    if (head_end == messages.size())
        return;

    auto budget = runtime.context_tokens - reply_room(runtime.context_tokens, shape.max_tokens);
    PromptCounter counter(runtime, shape, budget, head_end);
    if (counter.fits(messages))
        return;
    auto cuts = cut_points(messages, head_end);
    size_t low = 0;
    size_t high = cuts.size() - 1; // the last cut is taken even when it does not fit
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (counter.fits(cut_at(messages, head_end, cuts[middle])))
            high = middle;
        else
            low = middle + 1;
    }
    messages = cut_at(messages, head_end, cuts[low]);
}

}
