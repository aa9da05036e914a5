/*
 * Takes a call from the page to its reply. dispatch looks the name up in the command table;
 * run_invocation posts the call to one queue, and run_command decodes the arguments, runs the body
 * and answers through the responder. A Task call passes through the same queue but is then moved
 * to a thread of its own. The queue's thread and the tasks' threads come from one BackgroundTasks,
 * so wait_for_background_tasks covers both.
 */
#include "commands/dispatcher.hpp"

#include "commands/areas.hpp"
#include "commands/call_queue.hpp"
#include "db/records/app_settings.hpp"
#include "json/describe.hpp"
#include "json/text_parser.hpp"
#include "util/background_tasks.hpp"

#include <stdexcept>

namespace tavrel {

// A missing key means the body asked for one that its ArgSpecs do not declare as Text; run_command
// turns the exception into an error reply. The reference points into this object's map.
std::string const& Args::text(std::string_view key) const
{
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        throw std::logic_error("undeclared text argument");
    return it->second;
}

std::optional<std::string> const& Args::optional_text(std::string_view key) const
{
    auto it = m_optional_texts.find(key);
    if (it == m_optional_texts.end())
        throw std::logic_error("undeclared optional argument");
    return it->second;
}

json const& Args::value(std::string_view key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        throw std::logic_error("undeclared JSON argument");
    return it->second;
}

void Args::set_text(std::string_view key, std::string v)
{
    m_texts.insert_or_assign(std::string(key), std::move(v));
}
void Args::set_optional_text(std::string_view key, std::optional<std::string> v)
{
    m_optional_texts.insert_or_assign(std::string(key), std::move(v));
}
void Args::set_value(std::string_view key, json v)
{
    m_values.insert_or_assign(std::string(key), std::move(v));
}

std::vector<CommandDef> const& command_table()
{
    // Built once, on the first call, and const from then on, so the pointers find_command gives
    // out are not moved by later growth.
    static std::vector<CommandDef> const table = [] {
        std::vector<CommandDef> all;
        for (auto area : { settings_commands, records_commands, runtime_commands, model_commands, chat_commands,
                 skill_commands, account_commands, subscription_commands, update_commands }) {
            auto defs = area();
            all.insert(all.end(), std::make_move_iterator(defs.begin()), std::make_move_iterator(defs.end()));
        }
        return all;
    }();
    return table;
}

CommandDef const* find_command(std::string_view name)
{
    // Names are compared exactly, and the first entry wins if two areas register the same name.
    for (auto const& def : command_table())
        if (def.name == name)
            return &def;
    return nullptr;
}

namespace {

std::string arg_rejection(CommandDef const& def, std::string_view key, std::string const& reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(def.name) + "`: " + reason;
}

std::string missing_key(CommandDef const& def, std::string_view key)
{
    return "command " + std::string(def.name) + " missing required key " + std::string(key);
}

// Decodes every declared argument in order; the first failure is the rejection text.
std::optional<std::string> decode_args(CommandDef const& def, std::optional<json> const& raw, Args& out)
{
    for (auto const& spec : def.args) {
        // A raw byte payload fails on the first declared argument; a command that declares none,
        // such as sign_out, skips the loop and accepts it.
        if (!raw)
            return arg_rejection(def, spec.key, "invalid type: byte array, expected a JSON value");
        // Stays null when the key is missing or the arguments are not an object, which optional
        // texts accept as absent. The depth allowed below is one less than the reader's limit
        // because a member already sits one level inside the arguments object.
        json const* member = nullptr;
        if (raw->is_object()) {
            auto it = raw->find(std::string(spec.key));
            if (it != raw->end())
                member = &*it;
        }
        // Whoever built the tree, nothing past the reader's nesting limit reaches a command:
        // merging, reading and writing trees recurse.
        if (member && json_text::nested_deeper_than(*member, json_text::MAX_NESTING - 1))
            return arg_rejection(def, spec.key, "recursion limit exceeded");
        switch (spec.kind) {
        case ArgKind::Text:
            if (!member)
                return arg_rejection(def, spec.key, missing_key(def, spec.key));
            if (!member->is_string())
                return arg_rejection(def, spec.key,
                    "invalid type: " + json_text::unexpected_description(*member) + ", expected a string");
            out.set_text(spec.key, member->get<std::string>());
            break;
        case ArgKind::OptionalText:
            // An explicit null counts as absent here, while AnyJson takes a null that is present
            // as the value.
            if (!member || member->is_null()) {
                out.set_optional_text(spec.key, std::nullopt);
                break;
            }
            if (!member->is_string())
                return arg_rejection(def, spec.key,
                    "invalid type: " + json_text::unexpected_description(*member) + ", expected a string");
            out.set_optional_text(spec.key, member->get<std::string>());
            break;
        case ArgKind::AnyJson:
            if (!member)
                return arg_rejection(def, spec.key, missing_key(def, spec.key));
            out.set_value(spec.key, *member);
            break;
        case ArgKind::Settings:
            if (!member)
                return arg_rejection(def, spec.key, missing_key(def, spec.key));
            // The record is read here for its errors alone; the body gets the JSON as it was sent
            // and has to read it again.
            if (auto settings = read_app_settings_value(*member); !settings)
                return arg_rejection(def, spec.key, settings.error());
            out.set_value(spec.key, *member);
            break;
        }
    }
    return std::nullopt;
}

void run_command(CommandDef const& def, CommandContext ctx, std::optional<json> const& raw, Responder const& respond)
{
    if (auto rejection = decode_args(def, raw, ctx.args)) {
        respond(Reply::rejected(std::move(*rejection)));
        return;
    }
    // A std::exception from the body becomes an ordinary error reply, so the call is still
    // settled.
    Result<json> result = [&]() -> Result<json> {
        try {
            return def.body(ctx);
        } catch (std::exception const& e) {
            return fail(AppError::generic(e.what()));
        }
    }();
    if (result)
        respond(Reply::ok(std::move(*result)));
    else
        respond(Reply::error(result.error()));
}

}

bool invoke_handler(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app,
    Invocation& invocation)
{
    CommandDef const* def = find_command(invocation.name);
    if (!def)
        return false;
    // The responder and the arguments are moved out from here on; an unknown name has returned
    // before this, so dispatch can still use its invocation.
    run_invocation(*def, state, app, invocation);
    return true;
}

namespace {

// Never destroyed: a task still running at exit must not meet a destroyed registry.
BackgroundTasks& command_tasks()
{
    static BackgroundTasks* tasks = new BackgroundTasks;
    return *tasks;
}

// The calls in arrival order; its thread is one of the command tasks, so exit waits for it.
CallQueue& call_queue()
{
    static CallQueue* queue = new CallQueue([](std::function<void()> drain, CallQueue::Refusal const& refused) {
        command_tasks().spawn(std::move(drain), refused);
    });
    return *queue;
}

}

void run_invocation(CommandDef const& command, std::shared_ptr<AppState> const& state,
    std::shared_ptr<AppHandle> const& app, Invocation& invocation)
{
    // The job keeps this pointer after the call returns, so command has to be an entry of the
    // lasting table and not a temporary.
    CommandDef const* def = &command;
    // Shared because either the job or a refusal settles the call, and both closures have to hold
    // the responder.
    auto respond = std::make_shared<Responder>(std::move(invocation.respond));
    auto refused = [respond](AppError const& error) { (*respond)(Reply::error(error)); };
    auto run = [def, ctx = CommandContext { state, app, {} }, args = std::move(invocation.args), respond]() mutable {
        run_command(*def, std::move(ctx), args, *respond);
    };
    // An in-order body holds up the calls behind it until it returns. For a Task the queued job
    // just starts a thread: with A a Task and B and C in order, A is started first, B follows
    // without waiting for A's body, and C waits for B. A Task passes its refusal on twice, because
    // either thread may fail to start.
    if (def->run_on == RunOn::InOrder) {
        run_in_order(std::move(run), refused);
        return;
    }
    // Each task gets a thread of its own, so a long stream or download never holds up another call.
    run_in_order([run = std::move(run), refused]() mutable { run_in_background(std::move(run), refused); }, refused);
}

void run_in_order(std::function<void()> job, std::function<void(AppError const&)> refused)
{
    call_queue().post(std::move(job), std::move(refused));
}

void run_in_background(std::function<void()> job, std::function<void(AppError const&)> const& refused)
{
    command_tasks().spawn(std::move(job), refused);
}

bool wait_for_background_tasks(std::chrono::milliseconds limit)
{
    return command_tasks().wait_idle_for(limit);
}

void dispatch(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app, Invocation invocation)
{
    if (!invoke_handler(state, app, invocation))
        invocation.respond(Reply::rejected(unknown_command_text(invocation.name)));
}

}
