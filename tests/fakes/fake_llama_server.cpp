// fake_llama_server: a stand-in for llama.cpp's `llama-server`, for tests.
//
// Command line (all five are required, like the program starters pass them; anything
// else is refused with exit code 1):
//   fake_llama_server --model PATH --host HOST --port PORT --ctx-size N --threads N
//
// HTTP interface, on HOST:PORT:
//   GET  /v1/models            503 {"error":{...}} while loading, then 200
//                              {"object":"list","data":[{"id":PATH,"object":"model",...}]}
//   GET  /health               503 while loading, then 200 {"status":"ok"}
//   POST /v1/chat/completions  503 while loading; a body that is not JSON gives 400.
//                              "stream": true  -> 200 text/event-stream: one event
//                                "data: {...}\n\n" per piece, first a role-only delta
//                                {"role":"assistant"}, then one {"content":piece} delta per
//                                piece, then a delta {} with "finish_reason":"stop", then
//                                "data: [DONE]\n\n". Every event is its own chunk, written
//                                and flushed at once (TCP_NODELAY).
//                              otherwise -> 200 application/json with
//                                choices[0].message.content = the reply text.
//
// Behaviour switches (environment variables; unset means the default):
//   FAKE_LLAMA_LOAD_MS=N        answer 503 ("loading") for N ms after start-up (default 0)
//   FAKE_LLAMA_NEVER_READY=1    answer 503 for ever
//   FAKE_LLAMA_MODELS_DELAY_MS=N  hold every GET /v1/models for N ms before answering
//   FAKE_LLAMA_EXIT_CODE=N      exit at once with code N, before listening
//   FAKE_LLAMA_REQUIRE_MODEL=1  exit with code 1 when the --model file does not exist
//   FAKE_LLAMA_LISTEN_PORT=N    listen on port N instead of --port (0: any free port)
//   FAKE_LLAMA_FLOOD_BYTES=N    before listening, write N bytes of text lines to stdout
//                               and N bytes to stderr
//   FAKE_LLAMA_REPLY=TEXT       the reply text (default "Hello from the fake llama-server.")
//   FAKE_LLAMA_TOKENS=N         stream the reply in N pieces of about equal length, cut at
//                               character boundaries (default: one piece per word, each
//                               word keeping the blank that follows it)
//   FAKE_LLAMA_TOKEN_DELAY_MS=N pause N ms before each streamed event
//   FAKE_LLAMA_HOLD_FILE=PATH   streamed replies hold after the reply's pieces, before the
//                               "finish_reason" event, until PATH exists (checked every 10 ms)
//   FAKE_LLAMA_SCRIPT=JSON      streamed replies send this script instead of the events
//   FAKE_LLAMA_SCRIPT_FILE=PATH   above (same format, read from a file; SCRIPT wins).
//                               The script is a JSON array; each element is one step:
//                                 "text"            written verbatim as one chunk (add the
//                                                   "data: " and line ends yourself)
//                                 {"hex":"e282"}    these raw bytes as one chunk (for a
//                                                   multi-byte character split across chunks)
//                                 {"sleep_ms":N}    a pause
//                                 {"cut":true}      close the connection at once, without
//                                                   ending the chunked body
//   FAKE_LLAMA_CHAT_STATUS=N    chat answers status N with the body below (any N, 2xx too)
//   FAKE_LLAMA_CHAT_BODY=TEXT   the body of that answer, or of every non-streamed chat
//                               answer (default for a non-2xx status:
//                               {"error":{"code":N,"message":"fake failure","type":"server_error"}})
//   FAKE_LLAMA_RECORD_FILE=PATH append each chat request body to PATH as one line: the
//                               body re-written as compact JSON, or, when it is not JSON,
//                               a JSON string holding it
//   FAKE_LLAMA_STREAM_END_FILE=PATH  append one line to PATH as each streamed answer ends:
//                               {"end":"done"|"cut"|"client gone","of":N,"written":K}, K of
//                               its N chunks written ("client gone": a write failed)
//   FAKE_LLAMA_ANSWER_DELAY_MS=N  hold every non-streamed chat answer N ms before its head
//   FAKE_LLAMA_PEERS_FILE=PATH  append "METHOD PATH PORT" for each request as it arrives, PORT
//                               being the client's end of its connection (one connection,
//                               one port)
//   FAKE_LLAMA_CLOSE_AFTER_STREAM=1  close the connection after each whole streamed reply
//                               (its final chunk sent), as llama-server does, instead of
//                               keeping it for the next request
//   FAKE_LLAMA_EXIT_FILE=PATH   while serving, exit as soon as PATH exists, with the number
//                               it holds as the exit status (checked every 10 ms)
//   FAKE_LLAMA_ALLOW_ORIGIN=O   chat answers carry "Access-Control-Allow-Origin: O", and the
//                               chat route answers a preflight (OPTIONS) for any headers, kept
//                               for two hours, so a page of another origin may read the
//                               stream itself (benchmarks)
//   FAKE_LLAMA_INFO_FILE=PATH   at start-up (before any socket is opened) write
//                               {"args":[argv[1..]],"pid":N,"fds":[open descriptors],
//                                "stdin":target of descriptor 0} to PATH (written to a
//                               temporary file and renamed, so a reader never sees half)
//
// It serves up to 64 requests at once, and stops on SIGTERM or SIGKILL like any program;
// it never exits by itself otherwise.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::optional<std::string> env(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

long env_number(char const* name, long fallback)
{
    auto value = env(name);
    if (!value || value->empty())
        return fallback;
    return std::strtol(value->c_str(), nullptr, 10);
}

struct Options {
    std::string model;
    std::string host;
    int port = -1;
    std::vector<std::string> args;
};

std::optional<Options> parse_args(int argc, char** argv)
{
    Options out;
    std::map<std::string, std::string> seen;
    for (int i = 1; i < argc; ++i)
        out.args.emplace_back(argv[i]);
    for (size_t i = 0; i < out.args.size(); i += 2) {
        auto const& flag = out.args[i];
        bool known
            = flag == "--model" || flag == "--host" || flag == "--port" || flag == "--ctx-size" || flag == "--threads";
        if (!known || i + 1 >= out.args.size()) {
            std::cerr << "error: invalid argument: " << flag << "\n";
            return std::nullopt;
        }
        seen[flag] = out.args[i + 1];
    }
    if (seen.size() != 5) {
        std::cerr << "error: expected --model --host --port --ctx-size --threads\n";
        return std::nullopt;
    }
    out.model = seen["--model"];
    out.host = seen["--host"];
    out.port = std::atoi(seen["--port"].c_str());
    return out;
}

void write_info_file(Options const& options)
{
    auto path = env("FAKE_LLAMA_INFO_FILE");
    if (!path)
        return;
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != dirfd(dir))
                fds.push_back(fd);
        }
        closedir(dir);
    }
    std::error_code ec;
    auto stdin_target = std::filesystem::read_symlink("/proc/self/fd/0", ec).string();
    json info = { { "args", options.args }, { "pid", getpid() }, { "fds", fds }, { "stdin", stdin_target } };
    std::string tmp = *path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << info.dump() << "\n";
    }
    std::filesystem::rename(tmp, *path, ec);
}

void flood_output()
{
    long bytes = env_number("FAKE_LLAMA_FLOOD_BYTES", 0);
    std::string line = "llama_model_loader: flooding the log with a line of filler text for the test\n";
    for (long written = 0; written < bytes; written += static_cast<long>(line.size())) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

// Pieces of the reply, cut at UTF-8 character boundaries.
std::vector<std::string> split_reply(std::string const& text)
{
    std::vector<std::string> chars;
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
            ++len;
        chars.push_back(text.substr(i, len));
        i += len;
    }
    std::vector<std::string> pieces;
    long wanted = env_number("FAKE_LLAMA_TOKENS", 0);
    if (wanted <= 0) {
        std::string word;
        for (auto const& c : chars) {
            word += c;
            if (c == " ") {
                pieces.push_back(word);
                word.clear();
            }
        }
        if (!word.empty())
            pieces.push_back(word);
        return pieces;
    }
    size_t count = static_cast<size_t>(wanted);
    for (size_t p = 0; p < count; ++p) {
        size_t begin = chars.size() * p / count, end = chars.size() * (p + 1) / count;
        std::string piece;
        for (size_t i = begin; i < end; ++i)
            piece += chars[i];
        pieces.push_back(piece);
    }
    return pieces;
}

std::string reply_text()
{
    return env("FAKE_LLAMA_REPLY").value_or("Hello from the fake llama-server.");
}

json chunk_event(std::string const& model, json delta, json finish_reason)
{
    return { { "id", "chatcmpl-fake" }, { "object", "chat.completion.chunk" }, { "created", 0 }, { "model", model },
        { "choices",
            json::array({ { { "index", 0 }, { "delta", std::move(delta) },
                { "finish_reason", std::move(finish_reason) } } }) } };
}

// One step of a streamed answer: a chunk to write, a pause, the cut, or a hold until a
// file exists.
struct Step {
    std::string bytes;
    long sleep_ms = 0;
    bool cut = false;
    std::string hold_until {};
};

std::string from_hex(std::string const& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<Step> script_steps()
{
    auto text = env("FAKE_LLAMA_SCRIPT");
    if (!text) {
        auto file = env("FAKE_LLAMA_SCRIPT_FILE");
        if (!file)
            return {};
        std::ifstream in(*file);
        text = std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<Step> steps;
    for (auto const& item : json::parse(*text)) {
        if (item.is_string())
            steps.push_back({ item.get<std::string>() });
        else if (item.contains("hex"))
            steps.push_back({ from_hex(item["hex"].get<std::string>()) });
        else if (item.contains("sleep_ms"))
            steps.push_back({ {}, item["sleep_ms"].get<long>() });
        else if (item.value("cut", false))
            steps.push_back({ {}, 0, true });
    }
    return steps;
}

std::vector<Step> event_steps(std::string const& model)
{
    long delay = env_number("FAKE_LLAMA_TOKEN_DELAY_MS", 0);
    auto event = [&](json const& value) { return Step { "data: " + value.dump() + "\n\n" }; };
    std::vector<Step> steps;
    auto add = [&](Step step) {
        if (delay > 0)
            steps.push_back({ {}, delay });
        steps.push_back(std::move(step));
    };
    add(event(chunk_event(model, { { "role", "assistant" } }, nullptr)));
    for (auto const& piece : split_reply(reply_text()))
        add(event(chunk_event(model, { { "content", piece } }, nullptr)));
    if (auto hold = env("FAKE_LLAMA_HOLD_FILE"))
        steps.push_back({ {}, 0, false, *hold });
    add(event(chunk_event(model, json::object(), "stop")));
    add({ "data: [DONE]\n\n" });
    return steps;
}

class FakeServer {
public:
    explicit FakeServer(Options options)
        : m_options(std::move(options))
        , m_started(Clock::now())
    {
    }

    int run()
    {
        m_server.set_tcp_nodelay(true);
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        m_server.set_pre_routing_handler([this](auto const& req, auto&) {
            record_peer(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Get("/v1/models", [this](auto const&, auto& res) { models(res); });
        m_server.Get("/health", [this](auto const&, auto& res) { health(res); });
        m_server.Post("/v1/chat/completions", [this](auto const& req, auto& res) { chat(req, res); });
        m_server.Options("/v1/chat/completions", [](auto const& req, auto& res) { preflight(req, res); });
        int port = static_cast<int>(env_number("FAKE_LLAMA_LISTEN_PORT", m_options.port));
        bool bound
            = port == 0 ? m_server.bind_to_any_port(m_options.host) > 0 : m_server.bind_to_port(m_options.host, port);
        if (!bound) {
            std::cerr << "error: couldn't bind HTTP server socket, hostname: " << m_options.host << ", port: " << port
                      << "\n";
            return 1;
        }
        std::cerr << "main: server is listening on http://" << m_options.host << ":" << port << "\n";
        if (auto exit_file = env("FAKE_LLAMA_EXIT_FILE"))
            std::thread([file = *exit_file] { exit_when_present(file); }).detach();
        return m_server.listen_after_bind() ? 0 : 1;
    }

private:
    [[noreturn]] static void exit_when_present(std::string const& file)
    {
        for (;;) {
            std::ifstream in(file);
            int code = 0;
            if (in && (in >> code)) {
                std::fflush(nullptr);
                std::_Exit(code);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool loading() const
    {
        if (env("FAKE_LLAMA_NEVER_READY") == "1")
            return true;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
        return elapsed < env_number("FAKE_LLAMA_LOAD_MS", 0);
    }

    static void answer_loading(httplib::Response& res)
    {
        json body
            = { { "error", { { "code", 503 }, { "message", "Loading model" }, { "type", "unavailable_error" } } } };
        res.status = 503;
        res.set_content(body.dump(), "application/json");
    }

    void models(httplib::Response& res)
    {
        if (long delay = env_number("FAKE_LLAMA_MODELS_DELAY_MS", 0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (loading())
            return answer_loading(res);
        json model = { { "id", m_options.model }, { "object", "model" }, { "created", 0 }, { "owned_by", "llamacpp" },
            { "meta", json::object() } };
        res.set_content(json { { "object", "list" }, { "data", json::array({ model }) } }.dump(), "application/json");
    }

    void health(httplib::Response& res)
    {
        if (loading())
            return answer_loading(res);
        res.set_content(R"({"status":"ok"})", "application/json");
    }

    void record(std::string const& body)
    {
        auto path = env("FAKE_LLAMA_RECORD_FILE");
        if (!path)
            return;
        auto parsed = json::parse(body, nullptr, false);
        std::string line = parsed.is_discarded() ? json(body).dump() : parsed.dump();
        std::lock_guard lock(m_record_mutex);
        std::ofstream out(*path, std::ios::app);
        out << line << "\n";
    }

    void record_peer(httplib::Request const& req)
    {
        auto path = env("FAKE_LLAMA_PEERS_FILE");
        if (!path)
            return;
        std::lock_guard lock(m_record_mutex);
        std::ofstream out(*path, std::ios::app);
        out << req.method << " " << req.path << " " << req.remote_port << "\n";
    }

    static void preflight(httplib::Request const& req, httplib::Response& res)
    {
        auto origin = env("FAKE_LLAMA_ALLOW_ORIGIN");
        if (!origin) {
            res.status = 405;
            return;
        }
        res.status = 204;
        res.set_header("Access-Control-Allow-Origin", *origin);
        res.set_header("Access-Control-Allow-Methods", "POST");
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
        res.set_header("Access-Control-Max-Age", "7200");
    }

    void chat(httplib::Request const& req, httplib::Response& res)
    {
        record(req.body);
        if (auto origin = env("FAKE_LLAMA_ALLOW_ORIGIN"))
            res.set_header("Access-Control-Allow-Origin", *origin);
        if (loading())
            return answer_loading(res);
        auto body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            res.status = 400;
            res.set_content(R"({"error":{"code":400,"message":"invalid JSON","type":"invalid_request_error"}})",
                "application/json");
            return;
        }
        long status = env_number("FAKE_LLAMA_CHAT_STATUS", 0);
        if (status != 0) {
            res.status = static_cast<int>(status);
            json fallback
                = { { "error", { { "code", status }, { "message", "fake failure" }, { "type", "server_error" } } } };
            res.set_content(env("FAKE_LLAMA_CHAT_BODY").value_or(fallback.dump()), "application/json");
            return;
        }
        std::string model = body.value("model", std::string("local"));
        if (body.value("stream", false))
            return stream(model, res);
        if (long delay = env_number("FAKE_LLAMA_ANSWER_DELAY_MS", 0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (auto custom = env("FAKE_LLAMA_CHAT_BODY"))
            return res.set_content(*custom, "application/json");
        json message = { { "role", "assistant" }, { "content", reply_text() } };
        json reply = { { "id", "chatcmpl-fake" }, { "object", "chat.completion" }, { "created", 0 }, { "model", model },
            { "choices", json::array({ { { "index", 0 }, { "message", message }, { "finish_reason", "stop" } } }) },
            { "usage", { { "prompt_tokens", 1 }, { "completion_tokens", 1 }, { "total_tokens", 2 } } } };
        res.set_content(reply.dump(), "application/json");
    }

    static void stream(std::string const& model, httplib::Response& res)
    {
        auto steps = std::make_shared<std::vector<Step>>(script_steps());
        if (steps->empty() && !env("FAKE_LLAMA_SCRIPT") && !env("FAKE_LLAMA_SCRIPT_FILE"))
            *steps = event_steps(model);
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider("text/event-stream", [steps](size_t, httplib::DataSink& sink) {
            size_t chunks = 0, written = 0;
            for (auto const& step : *steps)
                chunks += step.bytes.empty() ? 0 : 1;
            for (auto const& step : *steps) {
                if (step.cut) {
                    record_end("cut", written, chunks);
                    return false; // the connection closes without the final chunk
                }
                if (step.sleep_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.sleep_ms));
                while (!step.hold_until.empty() && !std::filesystem::exists(step.hold_until))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (step.bytes.empty())
                    continue;
                if (!sink.write(step.bytes.data(), step.bytes.size())) {
                    record_end("client gone", written, chunks);
                    return false;
                }
                ++written;
            }
            record_end("done", written, chunks);
            sink.done();
            // After done(), false leaves the reply whole and closes its connection.
            return env("FAKE_LLAMA_CLOSE_AFTER_STREAM") != "1";
        });
    }

    static void record_end(char const* end, size_t written, size_t chunks)
    {
        static std::mutex mutex;
        auto path = env("FAKE_LLAMA_STREAM_END_FILE");
        if (!path)
            return;
        std::lock_guard lock(mutex);
        std::ofstream out(*path, std::ios::app);
        out << json { { "end", end }, { "of", chunks }, { "written", written } }.dump() << "\n";
    }

    Options m_options;
    Clock::time_point m_started;
    httplib::Server m_server;
    std::mutex m_record_mutex;
};

}

int main(int argc, char** argv)
{
    auto options = parse_args(argc, argv);
    if (!options)
        return 1;
    write_info_file(*options);
    if (auto code = env("FAKE_LLAMA_EXIT_CODE"))
        return std::atoi(code->c_str());
    if (env("FAKE_LLAMA_REQUIRE_MODEL") == "1" && !std::filesystem::exists(options->model)) {
        std::cerr << "error: failed to load model '" << options->model << "'\n";
        return 1;
    }
    std::cerr << "build: fake llama-server\n";
    flood_output();
    return FakeServer(std::move(*options)).run();
}
