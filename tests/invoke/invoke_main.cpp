// tavrel-invoke: builds the shared state from HOME the way start-up does (no window, no
// Manager API, no start-up hook) and runs commands through the dispatcher.
//
//   tavrel-invoke NAME [JSON]      runs one command
//   tavrel-invoke < lines          runs "NAME JSON" lines in order, each after the previous reply
//   tavrel-invoke --commands       prints the command table as one JSON array of
//                                  {"name":NAME,"args":[{"key":KEY,"kind":KIND}...]}, KIND being
//                                  "text", "optionalText", "json" or "settings"; needs no HOME
//
// Every line on standard output is one JSON object: {"event":NAME,"payload":P} for each
// event as it is emitted, then {"ok":RESULT}, {"err":APPERROR} or {"rejected":TEXT}.
// Exit status: 0 when every reply was ok, 1 when one was an error, 2 when one was rejected.

#include "app/run.hpp"
#include "app/startup.hpp"
#include "commands/dispatcher.hpp"
#include "json/reader.hpp"
#include "state/app_state.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

using namespace tavrel;

namespace {

std::mutex output_mutex;

void print_line(json const& line)
{
    std::lock_guard lock(output_mutex);
    std::string text = line.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class PrintingApp final : public AppHandle {
public:
    void emit(std::string const& event, json const& payload) override
    {
        json line = json::object();
        line["event"] = event;
        line["payload"] = payload;
        print_line(line);
    }
    void exit(int) override { }
    void restart() override { }
};

int run_one(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app, std::string name,
    std::optional<json> args)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Reply> reply;
    dispatch(state, app, Invocation { std::move(name), std::move(args), [&](Reply r) {
                                         std::lock_guard lock(mutex);
                                         reply = std::move(r);
                                         cv.notify_all();
                                     } });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return reply.has_value(); });
    json line = json::object();
    switch (reply->kind) {
    case Reply::Kind::Ok:
        line["ok"] = reply->value;
        print_line(line);
        return 0;
    case Reply::Kind::Error:
        line["err"] = reply->value;
        print_line(line);
        return 1;
    case Reply::Kind::Rejected:
        line["rejected"] = reply->text;
        print_line(line);
        return 2;
    }
    return 2;
}

char const* kind_name(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Text: return "text";
    case ArgKind::OptionalText: return "optionalText";
    case ArgKind::AnyJson: return "json";
    case ArgKind::Settings: return "settings";
    }
    return "unknown";
}

int print_command_table()
{
    json table = json::array();
    for (auto const& def : command_table()) {
        json args = json::array();
        for (auto const& spec : def.args)
            args.push_back(json { { "key", spec.key }, { "kind", kind_name(spec.kind) } });
        table.push_back(json { { "name", def.name }, { "args", std::move(args) } });
    }
    print_line(table);
    return 0;
}

// The next line of `in` without its newline; false at the end. With stdio, not std::cin:
// a stream would set up the C++ locale, which the program itself never does.
bool read_line(std::FILE* in, std::string& line)
{
    char* text = nullptr;
    size_t capacity = 0;
    ssize_t length = ::getline(&text, &capacity, in);
    if (length >= 0)
        line.assign(text, static_cast<size_t>(length) - (length > 0 && text[length - 1] == '\n'));
    std::free(text);
    return length >= 0;
}

std::optional<json> parse_args(std::string const& text)
{
    if (text.find_first_not_of(" \t\r") == std::string::npos)
        return json::object();
    auto args = json_text::parse_text_ordered(text);
    if (!args) {
        std::fprintf(stderr, "tavrel-invoke: arguments are not JSON: %s\n", args.error().to_string().c_str());
        return std::nullopt;
    }
    return std::move(*args);
}

}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--commands")
        return print_command_table();
    auto built = build_app_state();
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().text().c_str());
        return 101;
    }
    auto state = *built;
    auto app = std::make_shared<PrintingApp>();
    int worst = 0;
    auto run_text = [&](std::string const& name, std::string const& args_text) {
        auto args = parse_args(args_text);
        if (!args)
            return 2;
        return run_one(state, app, name, std::move(*args));
    };
    if (argc >= 2) {
        worst = run_text(argv[1], argc >= 3 ? argv[2] : "");
    } else {
        for (std::string line; read_line(stdin, line);) {
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            auto space = line.find(' ');
            std::string name = line.substr(0, space);
            std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            worst = std::max(worst, run_text(name, rest));
        }
    }
    stop_runtime_at_exit(*state);
    std::fflush(stdout);
    std::_Exit(worst);
}
