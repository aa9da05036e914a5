/*
 * Answers the page's calls to the shell's built-in plug-in commands. run_plugin_command looks the
 * full name up in one static table and calls the handler found there with the JSON arguments.
 * Handlers that take arguments check them before they touch the Bridge, so bad input comes back as
 * a rejection text the page can read. No state is kept here besides the table: listeners, the
 * opener and the application's details are reached through the Bridge.
 */
#include "shell/plugin_commands.hpp"

#include "commands/command.hpp"
#include "shell/bridge.hpp"
#include "shell/link_opener.hpp"
#include "util/build_info.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace tavrel {

namespace {

using Handler = Reply (*)(Bridge&, json const& args);

// The member as the given JSON type, or nothing.
json const* member(json const& args, char const* key)
{
    // Arguments that are an array or a plain value count as having no members, so a required key
    // gets the caller's usual error.
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    // The pointer refers into args and is non-null even for a JSON null. The value's type is
    // unchecked: callers test it before get, which throws on a mismatch.
    return it == args.end() ? nullptr : &*it;
}

Reply bad_arg(std::string const& command, char const* key, char const* expected)
{
    return Reply::rejected(
        "invalid args `" + std::string(key) + "` for command `" + command + "`: expected " + expected);
}

bool valid_event_name(std::string const& name)
{
    // The unsigned char parameter matters: std::isalnum is undefined for negative values, which
    // the bytes of non-ASCII text can be as plain char. "a/b:c" passes, "a b" and "a.b" do not.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Reply event_listen(Bridge& bridge, json const& args)
{
    auto const* event = member(args, "event");
    if (!event || !event->is_string() || !valid_event_name(event->get<std::string>()))
        return bad_arg("plugin:event|listen", "event", "an event name of letters, digits, '-', '/', ':' and '_'");
    auto const* handler = member(args, "handler");
    if (!handler || !handler->is_number())
        return bad_arg("plugin:event|listen", "handler", "a callback id");
    // The id in this reply is what the page later passes to event_unlisten as eventId.
    return Reply::ok(bridge.listen(event->get<std::string>(), handler->get<double>()));
}

Reply event_unlisten(Bridge& bridge, json const& args)
{
    auto const* id = member(args, "eventId");
    // The parser stores a non-negative integer such as 7 as unsigned, so -1, 7.5 and even 7.0 are
    // refused here and the conversion below cannot wrap.
    if (!id || !id->is_number_unsigned())
        return bad_arg("plugin:event|unlisten", "eventId", "the id that listen returned");
    bridge.unlisten(id->get<std::uint64_t>());
    return Reply::ok(nullptr);
}

Reply event_emit(Bridge& bridge, json const& args)
{
    auto const* event = member(args, "event");
    if (!event || !event->is_string() || !valid_event_name(event->get<std::string>()))
        return bad_arg("plugin:event|emit", "event", "an event name of letters, digits, '-', '/', ':' and '_'");
    auto const* payload = member(args, "payload");
    // A missing payload is sent as null.
    bridge.emit(event->get<std::string>(), payload ? *payload : json(nullptr));
    return Reply::ok(nullptr);
}

// The shell holds no resources for the page, so there is nothing to close.
Reply resources_close(Bridge&, json const&)
{
    return Reply::ok(nullptr);
}

Reply shell_open(Bridge& bridge, json const& args)
{
    auto const* path = member(args, "path");
    if (!path || !path->is_string())
        return bad_arg("plugin:shell|open", "path", "a string");
    auto const* with = member(args, "with");
    // An explicit null counts as no chosen program, the same as leaving the key out.
    if (with && !with->is_null())
        return Reply::rejected("plugin:shell|open: opening with a chosen program is not allowed");
    auto address = path->get<std::string>();
    // Must come before the opener call, which is given the address exactly as checked here.
    if (!may_open_externally(address))
        return Reply::rejected("plugin:shell|open: the address is not allowed to be opened");
    auto opened = bridge.opener()(address);
    if (!opened)
        return Reply::rejected("plugin:shell|open: " + opened.error());
    return Reply::ok(nullptr);
}

Reply app_name(Bridge& bridge, json const&)
{
    return Reply::ok(bridge.context().product_name);
}
Reply app_version(Bridge& bridge, json const&)
{
    return Reply::ok(bridge.context().version);
}
Reply app_identifier(Bridge& bridge, json const&)
{
    return Reply::ok(bridge.context().identifier);
}
Reply app_shell_version(Bridge&, json const&)
{
    return Reply::ok(program_version());
}
Reply app_multiple_windows(Bridge&, json const&)
{
    return Reply::ok(false);
}

// Built on the first call and shared afterwards. A new command needs both its handler and a row
// here; a name without a row is answered as unknown.
std::map<std::string, Handler, std::less<>> const& handlers()
{
    static std::map<std::string, Handler, std::less<>> const table = {
        { "plugin:app|identifier", app_identifier },
        { "plugin:app|name", app_name },
        { "plugin:app|shell_version", app_shell_version },
        { "plugin:app|supports_multiple_windows", app_multiple_windows },
        { "plugin:app|version", app_version },
        { "plugin:event|emit", event_emit },
        { "plugin:event|listen", event_listen },
        { "plugin:event|unlisten", event_unlisten },
        { "plugin:resources|close", resources_close },
        { "plugin:shell|open", shell_open },
    };
    return table;
}

}

Reply run_plugin_command(Bridge& bridge, std::string const& name, std::optional<json> const& args)
{
    auto it = handlers().find(name);
    if (it == handlers().end())
        return Reply::rejected(unknown_command_text(name));
    // Tested after the lookup, so an unknown name gets the unknown-command text even when it came
    // with raw bytes.
    if (!args)
        return Reply::rejected("invalid args for command `" + name + "`: a raw byte payload is not accepted");
    return it->second(bridge, *args);
}

}
