#pragma once

#include "errors/result.hpp"
#include "events/app_handle.hpp"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrel {

struct AppState;
// Replies and events keep their members in the order they were written.
using json = nlohmann::ordered_json;

// How one JSON argument is read from the invocation's arguments object.
enum class ArgKind {
    Text,         // a JSON string; required
    OptionalText, // missing or null: absent; a string: the text
    AnyJson,      // required, taken unchanged
    Settings,     // an AppSettings record in keyed or positional form
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The decoded arguments of one call; every key of the command's ArgSpecs is present
// (optional texts may be absent), so the getters cannot fail for a declared key.
class Args {
public:
    std::string const& text(std::string_view key) const;
    std::optional<std::string> const& optional_text(std::string_view key) const;
    json const& value(std::string_view key) const;

    void set_text(std::string_view key, std::string);
    void set_optional_text(std::string_view key, std::optional<std::string>);
    void set_value(std::string_view key, json);

private:
    std::map<std::string, std::string, std::less<>> m_texts;
    std::map<std::string, std::optional<std::string>, std::less<>> m_optional_texts;
    std::map<std::string, json, std::less<>> m_values;
};

struct CommandContext {
    std::shared_ptr<AppState> state;
    std::shared_ptr<AppHandle> app;
    Args args;
};

using CommandBody = std::function<Result<json>(CommandContext&)>;

// No body runs on the thread that dispatches (the window's): every call goes to the command
// workers in the order it arrived. An in-order command runs after every call before it has
// run or started, one at a time, so its reply follows theirs; a task is then started on a
// thread of its own (streams, downloads, network and child-process waits), and the calls
// after it do not wait for it.
enum class RunOn { InOrder, Task };

struct CommandDef {
    std::string_view name;
    RunOn run_on;
    std::vector<ArgSpec> args;
    CommandBody body;
};

// The reply that settles one call from the interface.
struct Reply {
    enum class Kind { Ok, Error, Rejected };
    Kind kind;
    json value;       // Ok: the result; Error: the AppError object
    std::string text; // Rejected: the shell's plain text
    static Reply ok(json v) { return { Kind::Ok, std::move(v), {} }; }
    static Reply error(AppError const& e) { return { Kind::Error, json(e.to_json()), {} }; }
    static Reply rejected(std::string t) { return { Kind::Rejected, nullptr, std::move(t) }; }
};

using Responder = std::function<void(Reply)>;

// The shell's rejection for a name that is not a command.
inline std::string unknown_command_text(std::string_view name)
{
    return "command " + std::string(name) + " not found";
}

// One call: the name, the arguments (nullopt for a raw byte payload) and the channel
// that settles it exactly once.
struct Invocation {
    std::string name;
    std::optional<json> args;
    Responder respond;
};

}
