/*
 * Tests the streaming chat route from the client's side and from the runtime's. Each test sets
 * environment variables that script the fake llama-server, starts it, sends chats over HTTP and
 * compares the events that come back. The files the fake server writes show what it was sent, on
 * which connections, and how its streams ended. The later tests deal with load and hang-ups, and
 * watch the usage count, the open connections, the threads and the descriptors. Since a process
 * takes its environment when it starts, the variables must be set before start_runtime().
 */
#include "api_fixture.hpp"
#include "raw_http.hpp"

#include "db/skill_records.hpp"
#include "db/subscription_records.hpp"
#include "skills/system_prompt.hpp"
#include "support/waiting.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

std::string const PROCESSING = R"({"type":"status","message":"Processing request..."})";
std::string const ENHANCING = R"({"type":"status","message":"Enhancing prompt..."})";

// The ordered type keeps "type" in front of "content". Plain nlohmann::json would sort the keys,
// and the text would no longer match.
std::string token(std::string const& text)
{
    return nlohmann::ordered_json({ { "type", "token" }, { "content", text } }).dump();
}
// The count is the number of token events sent before it, and promptTokens is 0 throughout these
// tests.
std::string done(int count)
{
    return R"({"type":"done","usage":{"promptTokens":0,"completionTokens":)" + std::to_string(count) + "}}";
}
// Builds one line of the runtime's stream: delta("Hel") gives data:
// {"choices":[{"delta":{"content":"Hel"}}]} and a blank line. The content is a JSON value so that
// null can be sent too.
std::string delta(nlohmann::json content)
{
    return "data: " + nlohmann::json({ { "choices", { { { "delta", { { "content", content } } } } } } }).dump()
        + "\n\n";
}

std::string const CHAT_REQUEST
    = raw_request("POST", "/v1/chat", "Content-Type: application/json\r\n", R"({"messages":[]})");

// Entries of a /proc/self folder: the process's threads or open descriptors.
size_t entries(char const* folder)
{
    // Reading the descriptor folder opens a descriptor that is listed as well. It is in every
    // count, so it cancels out when two counts are compared.
    auto all = std::filesystem::directory_iterator(folder);
    return size_t(std::distance(begin(all), end(all)));
}

// The stand-in's record of how its streamed answers ended.
std::vector<nlohmann::json> stream_ends(std::filesystem::path const& file)
{
    // The file may not exist until the first stream has ended, and that gives an empty list.
    std::vector<nlohmann::json> ends;
    std::istringstream lines(std::filesystem::exists(file) ? read_file(file) : "");
    for (std::string line; std::getline(lines, line);)
        ends.push_back(nlohmann::json::parse(line));
    return ends;
}

// The stand-in's record of the requests it was sent, in order: "METHOD PATH" and the port
// that names its connection.
std::vector<std::pair<std::string, std::string>> peers(std::filesystem::path const& file)
{
    std::vector<std::pair<std::string, std::string>> seen;
    std::istringstream lines(std::filesystem::exists(file) ? read_file(file) : "");
    // The split is at the last space, so "POST /v1/chat/completions 40112" gives "POST
    // /v1/chat/completions" and "40112".
    for (std::string line; std::getline(lines, line);)
        seen.emplace_back(line.substr(0, line.rfind(' ')), line.substr(line.rfind(' ') + 1));
    return seen;
}

// Opens a chat on a connection of its own and reads until its events have begun.
std::unique_ptr<RawConnection> begun_chat(uint16_t port)
{
    // The caller owns the connection, and resetting the pointer is how the tests hang up. Once the
    // second status event has arrived, the chat is past the check that the runtime is running.
    auto connection = std::make_unique<RawConnection>(port);
    connection->send(CHAT_REQUEST);
    EXPECT_TRUE(connection->wait_for(ENHANCING)) << connection->rest();
    return connection;
}

struct ChatRouteTest : ApiFixture {
    // The base fixture is built first, so the record's path is ready here, and the variable is in
    // place before any test starts the runtime.
    ScopedEnv record_env { "FAKE_LLAMA_RECORD_FILE", record.c_str() };

    std::vector<std::string> chat(std::string const& body)
    {
        auto reply = post("/v1/chat", body);
        EXPECT_TRUE(reply);
        // Fatal assertions cannot be used in a function that returns a value, so a missing reply
        // ends the helper by hand.
        if (!reply)
            return {};
        // The status is 200 even for chats that fail, because failures are reported as events in
        // the stream.
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/event-stream");
        EXPECT_EQ(reply->get_header_value("cache-control"), "no-cache");
        return event_data(reply->body);
    }
};

}

TEST_F(ChatRouteTest, RuntimeNotRunningGivesExactlyTwoEvents)
{
    // All three states stop the chat after the first status event: nothing reaches the runtime and
    // nothing is counted.
    for (auto recorded : { RuntimeState::Stopped, RuntimeState::Starting, RuntimeState::Error }) {
        set_runtime_state(recorded);
        EXPECT_EQ(chat(R"({"messages":[{"role":"user","content":"hi"}]})"),
            (std::vector<std::string> { PROCESSING,
                R"({"type":"error","message":"Runtime is not running. Start it from Tavrel Manager."})" }));
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(usage(), 0u);
}

TEST_F(ChatRouteTest, TokensThenDoneWithUsage)
{
    start_runtime();
    // The client's "stream": false makes no difference, as the request to the runtime below still
    // says true.
    auto events = chat(R"({"messages":[{"role":"user","content":"say hello"}],"stream":false})");
    // The answer arrives in five pieces, hence the count of 5 in the last event.
    EXPECT_EQ(events,
        (std::vector<std::string> { PROCESSING, ENHANCING, token("Hello "), token("from "), token("the "),
            token("fake "), token("llama-server."), done(5) }));
    EXPECT_EQ(usage(), 1u);
    EXPECT_NE(last_used("m"), std::nullopt);
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // The client named no limit, so this is the value filled in for it.
    EXPECT_EQ(sent[0]["max_tokens"], 2048);
    EXPECT_EQ(sent[0]["model"], "m");
    EXPECT_EQ(sent[0]["stream"], true);
    // The system prompt is put in front of the client's single message.
    ASSERT_EQ(sent[0]["messages"].size(), 2u);
    EXPECT_EQ(sent[0]["messages"][0]["role"], "system");
    EXPECT_EQ(sent[0]["messages"][1].dump(), R"({"content":"say hello","role":"user"})");
}

TEST_F(ChatRouteTest, ReplyLinesAreReadAsTheyCome)
{
    // Covers the ways a line can arrive. Null content, "data:" without its space, other fields and
    // broken JSON give no token. Text after [DONE] is still read. The bytes e2 82 and ac come in
    // separate pieces, inside a line that is itself cut up, and must join into one "€". The last
    // line has no line end and is dropped.
    nlohmann::json script = nlohmann::json::array({
        delta("Hel"),
        delta(nullptr),
        delta("lo"),
        "data: [DONE]\n\n" + delta(" after"),
        "data:" + delta("x").substr(6),
        "event: message\n\n",
        "data: not json\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"",
        nlohmann::json { { "hex", "e282" } },
        nlohmann::json { { "hex", "ac" } },
        "\"}}]}\n\n",
        delta(""),
        "data: {\"choices\":[{\"delta\":{\"content\":\"dropped\"}}]}",
    });
    ScopedEnv env("FAKE_LLAMA_SCRIPT", script.dump().c_str());
    start_runtime();
    // "Hel", "lo", " after", "€" and the empty text make five tokens, so an empty string counts
    // where null does not.
    EXPECT_EQ(chat(R"({"messages":[]})"),
        (std::vector<std::string> { PROCESSING, ENHANCING, token("Hel"), token("lo"), token(" after"), token("€"),
            token(""), done(5) }));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // A chat without messages still goes to the runtime, with the system prompt alone.
    ASSERT_EQ(sent[0]["messages"].size(), 1u);
    EXPECT_EQ(sent[0]["messages"][0]["role"], "system");
}

TEST_F(ChatRouteTest, CutStreamEndsWithStreamErrorAndNoUsage)
{
    // The script breaks the connection after one piece, before the stream has come to its proper
    // end.
    nlohmann::json script = nlohmann::json::array({ delta("one"), nlohmann::json { { "cut", true } } });
    ScopedEnv env("FAKE_LLAMA_SCRIPT", script.dump().c_str());
    start_runtime();
    auto events = chat(R"({"messages":[{"role":"user","content":"x"}]})");
    // Two status events, one token and the error make four. The size is asserted because the lines
    // below index up to 3.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], token("one"));
    auto last = nlohmann::json::parse(events[3]);
    EXPECT_EQ(last["type"], "error");
    // Only the start of the message is compared, as the rest is the transport's own wording.
    EXPECT_TRUE(last["message"].get<std::string>().starts_with("Stream error: ")) << last;
    EXPECT_EQ(usage(), 0u);
}

TEST_F(ChatRouteTest, RuntimeFailureStatusIsReported)
{
    // The runtime's status and body are both quoted in the error event. It follows the second
    // status event, which has gone out before the runtime refuses.
    ScopedEnv status("FAKE_LLAMA_CHAT_STATUS", "503");
    ScopedEnv body("FAKE_LLAMA_CHAT_BODY", "busy");
    start_runtime();
    EXPECT_EQ(chat(R"({"messages":[]})"),
        (std::vector<std::string> { PROCESSING, ENHANCING,
            R"({"type":"error","message":"Runtime returned 503 Service Unavailable: busy"})" }));
    EXPECT_EQ(usage(), 0u);
}

TEST_F(ChatRouteTest, ProjectContextBecomesOneSystemMessage)
{
    start_runtime();
    struct Case {
        std::string context;
        std::optional<std::string> message;
    };
    // The working directory and the command alone produce no message. A field that is present
    // counts even when empty, as the bare "Language: " shows. The parts come in a fixed order,
    // language before framework, whatever order the client used. A file without a language gets a
    // plain fence.
    Case const cases[] = {
        { R"({"workingDir":"/w","command":"explain"})", std::nullopt },
        { R"({})", std::nullopt },
        { R"({"language":""})", "Context from the user's project:\n\nLanguage: " },
        { R"({"framework":"React","language":"ts","files":[{"path":"a.ts","content":"let a"},{"path":"b.py","content":"x","language":"python"}],"gitDiff":"+x"})",
            "Context from the user's project:\n\nLanguage: ts\n\nFramework: React\n\nFile: a.ts\n```\nlet a\n```\n\n"
            "File: b.py\n```python\nx\n```\n\nGit diff:\n```diff\n+x\n```" },
    };
    for (auto const& c : cases) {
        // Clearing the record leaves only this case's request to be read below.
        std::filesystem::remove(record);
        chat(R"({"messages":[{"role":"assistant","content":"last"}],"context":)" + c.context + "}");
        auto sent = requests();
        ASSERT_EQ(sent.size(), 1u) << c.context;
        auto const& messages = sent[0]["messages"];
        // The system prompt and the client's message make two, and the context adds a third
        // between them.
        ASSERT_EQ(messages.size(), c.message ? 3u : 2u) << c.context;
        if (c.message) {
            EXPECT_EQ(messages[1].dump(), nlohmann::json({ { "content", *c.message }, { "role", "system" } }).dump())
                << c.context;
        }
        EXPECT_EQ(messages.back().dump(), R"({"content":"last","role":"assistant"})") << c.context;
    }
}

TEST_F(ChatRouteTest, LastMessageChoosesTheSkillPackWhateverItsRole)
{
    start_runtime();
    // The table has to exist before the plain INSERT below can fill it.
    ASSERT_TRUE(ensure_skill_packs_table(*state->db));
    sql("INSERT INTO installed_skill_packs (id, name, version, keywords_json, system_prompt, rules, local_path) VALUES "
        "('py', 'Python', '1', '[\"python\"]', 'You write Python.', 'PEP 8', '/skills/py')");
    // The last message is the assistant's "More Python?", which matches the keyword "python"
    // despite the capital letter, so the pack is chosen.
    chat(R"({"messages":[{"role":"user","content":"hello"},{"role":"assistant","content":"More Python?"}]})");
    // Here the keyword stands only in the earlier user message. The last one, "sure", matches
    // nothing, so the default prompt is used.
    chat(R"({"messages":[{"role":"user","content":"python"},{"role":"assistant","content":"sure"}]})");
    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    SkillPack pack { "py", "Python", { "python" }, "You write Python.", "PEP 8", "/skills/py" };
    EXPECT_EQ(sent[0]["messages"][0]["content"], fill_skill_system_prompt(pack));
    EXPECT_EQ(sent[1]["messages"][0]["content"], std::string(DEFAULT_SYSTEM_PROMPT));
}

// The packs are kept in memory between chats: an install, a re-install that changes the
// pack and an uninstall are each seen by the next chat.
TEST_F(ChatRouteTest, EachChangeToThePacksIsSeenByTheNextChat)
{
    start_runtime();
    std::string const python = R"({"messages":[{"role":"user","content":"python"}]})";
    // Sent before the table is ensured and a pack is added, this chat must get the default prompt.
    chat(python);
    ASSERT_TRUE(ensure_skill_packs_table(*state->db));
    SkillPackRow row { "py", "Python", "1", "language", R"(["python"])", "You write Python.", "PEP 8", "",
        "/skills/py" };
    ASSERT_TRUE(upsert_skill_pack(*state->db, row));
    chat(python);
    // The id stays the same and only the prompt changes, so noticing new or removed ids would not
    // be enough to pass.
    row.system_prompt = "You write Python 3.";
    ASSERT_TRUE(upsert_skill_pack(*state->db, row));
    chat(python);
    ASSERT_TRUE(delete_skill_pack(*state->db, "py"));
    chat(python);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    SkillPack pack { "py", "Python", { "python" }, "You write Python.", "PEP 8", "/skills/py" };
    // The texts are built at once and stored as strings, so changing the pack afterwards does not
    // alter the second entry. The order is default, first version, second version, default.
    std::vector<std::string> expected { std::string(DEFAULT_SYSTEM_PROMPT), fill_skill_system_prompt(pack) };
    pack.system_prompt = "You write Python 3.";
    expected.push_back(fill_skill_system_prompt(pack));
    expected.push_back(std::string(DEFAULT_SYSTEM_PROMPT));
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i]["messages"][0]["content"], expected[i]) << "chat " << i;
}

// Two chats in a row: the second goes out on a connection the runtime already holds open.
// With a runtime that keeps a streamed reply's connection, both chats (and the request in
// between) share it; with one that closes it after each streamed reply, as llama-server
// does, the second chat takes the connection the first opened before its stream ended.
TEST_F(ChatRouteTest, TheNextChatFindsAConnectionOpen)
{
    auto peers_file = home.path() / "peers.txt";
    ScopedEnv peers_env("FAKE_LLAMA_PEERS_FILE", peers_file.c_str());
    for (bool closes : { false, true }) {
        ScopedEnv close("FAKE_LLAMA_CLOSE_AFTER_STREAM", closes ? "1" : "0");
        start_runtime();
        // Drops what was recorded while the runtime started, so the list begins with the first
        // chat.
        std::filesystem::remove(peers_file);
        std::string const hi = R"({"messages":[{"role":"user","content":"hi"}]})";
        EXPECT_EQ(chat(hi).back(), done(5));
        EXPECT_EQ(chat(hi).back(), done(5));

        auto seen = peers(peers_file);
        // Collects the positions of the chat requests among everything the runtime was sent.
        std::vector<size_t> chats;
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].first == "POST /v1/chat/completions")
                chats.push_back(i);
        ASSERT_EQ(chats.size(), 2u) << closes;
        auto const& port = seen[chats[1]].second;
        // The second chat's port must already appear in an earlier request. If the runtime closes
        // after each stream, the list may be a chat on port A, a health request on port B and a
        // chat on port B. The positions are then 0 and 2, and B is found at 1.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.begin() + chats[1], [&](auto const& s) { return s.second == port; }))
            << "the second chat opened a connection; closes " << closes;
        // The two ports tell whether the fake server really behaved as this pass asked, so that
        // neither pass tests the other's case.
        if (closes)
            EXPECT_NE(seen[chats[0]].second, seen[chats[1]].second) << "the stand-in kept the connection";
        else
            EXPECT_EQ(seen[chats[0]].second, seen[chats[1]].second);
        // The runtime has to stop so that the next pass starts it with the other setting.
        ASSERT_TRUE(post("/v1/runtime/stop", ""));
    }
}

// A chat whose client hangs up before its end opens no connection for a next chat: after
// the chat's work has ended the runtime has seen nothing but its request.
TEST_F(ChatRouteTest, AChatWhoseClientHasGoneOpensNothingMore)
{
    auto peers_file = home.path() / "peers.txt";
    ScopedEnv peers_env("FAKE_LLAMA_PEERS_FILE", peers_file.c_str());
    // 200 pieces with 5 ms between them last about a second, which leaves time to hang up in the
    // middle.
    ScopedEnv pieces("FAKE_LLAMA_TOKENS", "200");
    ScopedEnv delay("FAKE_LLAMA_TOKEN_DELAY_MS", "5");
    start_runtime();
    // The connection that started the runtime must be gone first, so that a count of 0 further
    // down speaks for the chat alone.
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 0; }));
    std::filesystem::remove(peers_file);
    auto stream = begun_chat(server->port());
    // Waiting for a token makes sure the runtime is already answering when the client leaves.
    ASSERT_TRUE(stream->wait_for(R"("type":"token")"));
    stream.reset();
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 0; })) << "the chat went on";
    // The message is counted although its reader left. The count may be written a little after the
    // connection has gone, hence the wait.
    EXPECT_TRUE(wait_until([&] { return usage() == 1; }));

    int chats = 0;
    for (auto const& [request, port] : peers(peers_file)) {
        chats += request == "POST /v1/chat/completions";
        EXPECT_NE(request, "GET /health") << "a connection was opened for a client that had gone";
    }
    // Without this check the loop would also pass on an empty record.
    EXPECT_EQ(chats, 1);
}

TEST_F(ChatRouteTest, ClientThatLeavesEarlyStillCountsUsage)
{
    ScopedEnv pieces("FAKE_LLAMA_TOKENS", "300");
    ScopedEnv delay("FAKE_LLAMA_TOKEN_DELAY_MS", "1");
    ScopedEnv reply("FAKE_LLAMA_REPLY", std::string(600, 'a').c_str());
    start_runtime();
    // Reading goes on while no token has arrived, so the client leaves at the first one.
    auto received = read_chat(R"({"messages":[]})",
        [](std::string const& so_far) { return so_far.find("\"token\"") == std::string::npos; });
    EXPECT_NE(received.find("\"token\""), std::string::npos);
    // The wait ends at the first count and the next line then insists on exactly 1, so a message
    // counted twice by then is noticed.
    EXPECT_TRUE(wait_until([&] { return usage() != 0; }));
    EXPECT_EQ(usage(), 1u);
}

TEST_F(ChatRouteTest, StreamsDoNotHoldUpShortRequests)
{
    // The stand-in holds every reply after its first piece until the test lets go.
    auto release = home.path() / "release";
    ScopedEnv hold("FAKE_LLAMA_HOLD_FILE", release.c_str());
    ScopedEnv pieces("FAKE_LLAMA_TOKENS", "1");
    start_runtime();
    constexpr int STREAMS = 32;
    std::atomic<int> mid_reply { 0 };
    std::atomic<int> finished { 0 };
    std::vector<std::thread> streams;
    for (int i = 0; i < STREAMS; ++i)
        streams.emplace_back([&] {
            // The callback sees the whole text each time and finds the same token again and again.
            // The flag lets each stream add to the counter only once.
            bool counted = false;
            auto received = read_chat(R"({"messages":[]})", [&](std::string const& so_far) {
                if (!counted && so_far.find("\"token\"") != std::string::npos) {
                    counted = true;
                    ++mid_reply;
                }
                return true;
            });
            if (received.find("\"done\"") != std::string::npos)
                ++finished;
        });
    // The outcome is kept and asserted after the joins. Returning here would destroy running
    // threads, and that ends the whole program.
    bool all_open = wait_until([&] { return mid_reply == STREAMS; });
    auto status = get("/v1/status");
    // Copied before the release file is written, since from then on streams may finish at any
    // moment.
    int finished_at_status = finished;
    write_file(release, "");
    for (auto& t : streams)
        t.join();
    ASSERT_TRUE(all_open) << mid_reply << " of " << STREAMS << " streams got their first piece";
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(finished_at_status, 0) << "answered while every stream was still open";
    EXPECT_EQ(finished, STREAMS) << "every stream ends once the stand-in goes on";
}

// Clients that hang up before the first token end their exchanges with the runtime: the
// stand-in sees each that reached it go before its answer's end, and threads, descriptors
// and the connection count come back to where they were; each message still counts. Chats
// past the bound of those under way are refused, never left waiting.
TEST_F(ChatRouteTest, ClientsThatHangUpEndTheirExchangesWithTheRuntime)
{
    auto ends = home.path() / "ends.jsonl";
    ScopedEnv end_record("FAKE_LLAMA_STREAM_END_FILE", ends.c_str());
    ScopedEnv pieces("FAKE_LLAMA_TOKENS", "200");
    ScopedEnv delay("FAKE_LLAMA_TOKEN_DELAY_MS", "20"); // four seconds an answer
    start_runtime();
    // What the server opens once for good (each I/O loop's own descriptors, the first
    // chat's) is open before the count.
    begun_chat(server->port()).reset();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(get("/v1/status"));
    // The count taken below would otherwise include connections that are still closing.
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 0; }));
    // The stand-in writes the first chat's end after the server has let go of it.
    ASSERT_TRUE(wait_until([&] { return stream_ends(ends).size() == requests().size(); }));
    // Both records start from nothing here, so the number of ended streams can be compared with
    // the number of requests at the end.
    std::filesystem::remove(ends);
    std::filesystem::remove(record);
    auto threads = entries("/proc/self/task");
    auto descriptors = entries("/proc/self/fd");
    auto counted = usage();

    // Eight clients with 25 connections each make 200 chats, and each is either served or refused.
    constexpr int CLIENTS = 8, EACH = 25;
    std::atomic<int> served { 0 }, refused { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < CLIENTS; ++i)
        clients.emplace_back([&] {
            for (int j = 0; j < EACH; ++j) {
                // The connection closes at the end of each pass, so a served client hangs up right
                // after the second status event.
                RawConnection connection(server->port());
                connection.send(CHAT_REQUEST);
                connection.wait_for("\r\n\r\n");
                // A refusal counts only when its reason arrives too. A reply that is neither a
                // full refusal nor a begun chat adds nothing, and the sum then falls short of 200.
                if (connection.rest().starts_with("HTTP/1.1 503 "))
                    refused += connection.wait_for("Too many chats at once") ? 1 : 0;
                else
                    served += connection.wait_for(ENHANCING) ? 1 : 0;
            }
        });
    for (auto& client : clients)
        client.join();

    EXPECT_EQ(served + refused, CLIENTS * EACH);
    EXPECT_GT(served, 0);
    EXPECT_TRUE(wait_until([&] { return server->open_connections() == 0; })) << server->open_connections();
    // The thread count may stay higher by up to max_streams, the bound on chats at once, but not
    // by more. Descriptors get no such allowance.
    EXPECT_LE(entries("/proc/self/task"), threads + ApiServerOptions {}.max_streams);
    EXPECT_LE(entries("/proc/self/fd"), descriptors);
    auto status = get("/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    // Served chats count even though their clients left, and refused ones do not.
    EXPECT_EQ(usage(), counted + uint32_t(served));
    EXPECT_FALSE(requests().empty());
    // The comparison is with the requests that reached the runtime, not with the served chats,
    // because a client may leave before its request gets that far.
    EXPECT_TRUE(wait_until([&] { return stream_ends(ends).size() == requests().size(); }))
        << stream_ends(ends).size() << " of " << requests().size() << " answers ended";
    // An answer that ran to its end would be recorded differently, so each exchange must have been
    // cut short.
    for (auto const& end : stream_ends(ends))
        EXPECT_EQ(end["end"], "client gone") << end;
}

// The hang-up is seen while the chat waits for the runtime, with no byte on its way, and
// its exchange ends there: the chat's count goes while the stand-in still holds.
TEST_F(ChatRouteTest, AHangUpIsSeenWhileNothingFlows)
{
    // Both delays last two minutes, one within the stream and one before the answer to a chat with
    // tools. An end that comes earlier is not the fake server finishing.
    ScopedEnv silent("FAKE_LLAMA_SCRIPT", R"([{"sleep_ms":120000}])");
    ScopedEnv held("FAKE_LLAMA_ANSWER_DELAY_MS", "120000");
    start_runtime();
    ASSERT_TRUE(wait_until([&] { return server->open_connections() == 0; }));
    auto stream = begun_chat(server->port());
    // The request must have reached the runtime before the hang-up, so that the chat is really
    // waiting for it.
    ASSERT_TRUE(wait_until([&] { return requests().size() == 1; }));
    stream.reset();
    EXPECT_TRUE(wait_until([&] { return server->open_connections() == 0; })) << "the chat went on";
    // The chat counts as one message although not a single token arrived.
    EXPECT_EQ(usage(), 1u);

    RawConnection tools(server->port());
    tools.send(raw_request("POST", "/v1/chat/tools", "Content-Type: application/json\r\n", R"({"messages":[]})"));
    ASSERT_TRUE(wait_until([&] { return requests().size() == 2; }));
    // Only the sending half is closed and the connection object stays alive. The server has to
    // take this as a hang-up and close its own side.
    tools.shutdown_write();
    EXPECT_TRUE(wait_until([&] { return server->open_connections() == 0; })) << "the chat with tools went on";
    EXPECT_EQ(usage(), 1u) << "a chat with tools counts only an answer";
}

// Past the bound of chats at once a new one is refused with its reason, while every other
// route answers; once a chat ends the next is served.
TEST_F(ChatRouteTest, ChatsPastTheBoundAreRefused)
{
    auto release = home.path() / "release";
    ScopedEnv hold("FAKE_LLAMA_HOLD_FILE", release.c_str());
    ApiServerOptions options;
    options.max_streams = 2;
    // The new server may have another port, so every connection below asks for it afresh. The
    // runtime is then started through this server.
    restart_server(options);
    start_runtime();
    // Both chats stay open while the release file is missing, which fills the bound of 2.
    auto first = begun_chat(server->port());
    auto second = begun_chat(server->port());

    std::string const reason = "Too many chats at once: 2 are being answered. Try again when one has ended.";
    for (auto const& path : { "/v1/chat", "/v1/chat/tools" }) {
        RawConnection refused(server->port());
        // Both requests go out together on one connection. The second reply shows that a refusal
        // uses up only its own request and leaves the connection open for the next.
        refused.send(raw_request("POST", path, "Content-Type: application/json\r\n", R"({"messages":[]})")
            + raw_request("GET", "/v1/status"));
        auto reply = refused.read_reply();
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 503) << path;
        EXPECT_EQ(reply->header("content-type"), "text/plain; charset=utf-8") << path;
        EXPECT_EQ(reply->body, reason) << path;
        auto after = refused.read_reply();
        ASSERT_TRUE(after) << path << ": the connection goes on";
        EXPECT_EQ(after->status, 200) << path;
    }

    write_file(release, "");
    // Reads the first stream to its end, after which a place becomes free.
    ASSERT_TRUE(first->read_reply());
    // The worker is free a moment after the stream's end has gone out.
    std::optional<RawReply> next;
    // Each try uses a new connection, and a refusal merely leads to another try. The last reply is
    // kept outside the lambda for the checks that follow.
    EXPECT_TRUE(wait_until([&] {
        RawConnection connection(server->port());
        connection.send(CHAT_REQUEST);
        next = connection.read_reply();
        return next && next->status == 200;
    }));
    ASSERT_TRUE(next);
    // The chat must also run to its normal end, as a 200 alone only shows that it was let in.
    EXPECT_EQ(event_data(next->body).back(), done(5));
}

// A runtime that goes silent ends the chat with an error once the silence has lasted.
TEST_F(ChatRouteTest, ASilentRuntimeEndsTheChat)
{
    // The limit is 300 ms and the script sleeps for 120 seconds after its first piece, so it is
    // the limit that ends the chat.
    state->options.runtime_waits.reply_silence = 300ms;
    nlohmann::json script = nlohmann::json::array({ delta("so far"), nlohmann::json { { "sleep_ms", 120'000 } } });
    ScopedEnv env("FAKE_LLAMA_SCRIPT", script.dump().c_str());
    start_runtime();
    // The token sent before the silence still reaches the client, and the error names the limit
    // that ran out.
    EXPECT_EQ(chat(R"({"messages":[]})"),
        (std::vector<std::string> { PROCESSING, ENHANCING, token("so far"),
            R"({"type":"error","message":"Stream error: no data arrived for 300 ms"})" }));
    // A chat that ends in a stream error is not counted, unlike one whose client has left.
    EXPECT_EQ(usage(), 0u);
}
