/*
 * Runs the window from a shared library loaded at run time and bridges the two sides through a C
 * interface. Plain function pointers and a self pointer lead from the module back to the C++
 * hooks, while small wrapper classes turn the module's handles into objects with clear ownership.
 * A command comes in through host_dispatch, goes to the dispatch hook, and its reply returns
 * through the call's respond function. Text crosses the border as C strings, with payloads as
 * JSON.
 */
#include "app/window_module.hpp"

#include "app/restart_process.hpp"
#include "commands/dispatcher.hpp"
#include "json/reader.hpp"
#include "shell/shell_module.h"
#include "state/app_state.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

std::string json_text(json const& value)
{
    // Compact output. The replace handler substitutes invalid UTF-8, where the default handler
    // would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The application handle of the window, over the module's C handle.
class ModuleAppHandle final : public AppHandle {
public:
    explicit ModuleAppHandle(TavrelShellApp app)
        : m_app(app)
    {
    }
    // The object owns the module's handle and gives it back exactly once; that is why copying is
    // deleted below.
    ~ModuleAppHandle() override { m_app.release(m_app.self); }
    ModuleAppHandle(ModuleAppHandle const&) = delete;
    ModuleAppHandle& operator=(ModuleAppHandle const&) = delete;

    void emit(std::string const& event, nlohmann::ordered_json const& payload) override
    {
        // The temporary string lives until the end of this statement, so the pointer is valid only
        // during the call.
        m_app.emit(m_app.self, event.c_str(), json_text(payload).c_str());
    }
    void exit(int status) override { m_app.exit(m_app.self, status); }
    void restart() override { m_app.restart(m_app.self); }

private:
    TavrelShellApp m_app;
};

// One call handed out by the module: settled once; a call the program lets go of without
// a reply is given back to the module as dropped.
class ModuleCall {
public:
    ModuleCall(TavrelShellRespond respond, void* call)
        : m_respond(respond)
        , m_call(call)
    {
    }
    ~ModuleCall()
    {
        // Runs when the last holder of the call goes away. If settle came first, the flag is
        // already true and nothing is sent.
        if (!m_settled.exchange(true))
            m_respond(m_call, TAVREL_SHELL_REPLY_DROPPED, nullptr);
    }
    ModuleCall(ModuleCall const&) = delete;
    ModuleCall& operator=(ModuleCall const&) = delete;

    void settle(Reply const& reply)
    {
        // exchange lets one caller through even if two threads reply at once; later replies are
        // ignored.
        if (m_settled.exchange(true))
            return;
        switch (reply.kind) {
        case Reply::Kind::Ok: m_respond(m_call, TAVREL_SHELL_REPLY_OK, json_text(reply.value).c_str()); break;
        case Reply::Kind::Error: m_respond(m_call, TAVREL_SHELL_REPLY_ERROR, json_text(reply.value).c_str()); break;
        // A rejection carries its plain text, not JSON, unlike the two kinds above.
        case Reply::Kind::Rejected: m_respond(m_call, TAVREL_SHELL_REPLY_REJECTED, reply.text.c_str()); break;
        }
    }

private:
    TavrelShellRespond m_respond;
    void* m_call;
    std::atomic<bool> m_settled { false };
};

// What self points to in every callback that uses it. app starts as a null object, so a command
// that arrives before setup still gets a handle that is not a null pointer.
struct Host {
    WindowHooks hooks;
    std::string data_dir;
    std::shared_ptr<AppHandle> app = std::make_shared<NullAppHandle>();
};

Host& host_of(void* self)
{
    return *static_cast<Host*>(self);
}

void host_setup(void* self, TavrelShellApp app)
{
    Host& host = host_of(self);
    // Stored before the hook runs, so commands dispatched from then on get the window's real
    // handle.
    host.app = std::make_shared<ModuleAppHandle>(app);
    if (host.hooks.setup)
        host.hooks.setup(host.app);
}

void host_dispatch(void* self, char const* name, char const* args_json, TavrelShellRespond respond, void* call)
{
    Host& host = host_of(self);
    // Shared because the reply function must be copyable and ModuleCall is not. When the last copy
    // is destroyed without a reply, the destructor reports the call as dropped.
    auto pending = std::make_shared<ModuleCall>(respond, call);
    Invocation invocation { name ? name : "", std::nullopt, [pending](Reply reply) { pending->settle(reply); } };
    // Null arguments leave invocation.args empty, which stays distinct from arguments that were
    // sent but cannot be parsed; those are rejected before dispatch.
    if (args_json) {
        auto args = json_text::parse_text_ordered(args_json);
        if (!args) {
            pending->settle(Reply::rejected("the window shell could not read the call"));
            return;
        }
        invocation.args = std::move(*args);
    }
    if (host.hooks.dispatch)
        host.hooks.dispatch(host.app, std::move(invocation));
    else
        invocation.respond(Reply::rejected(unknown_command_text(invocation.name)));
}

void host_on_exit(void* self)
{
    if (auto const& on_exit = host_of(self).hooks.on_exit)
        on_exit();
}

void host_exec_again(void*)
{
    // Comes back to the module only when the exec fails.
    restart_process();
}

int cannot_run(fs::path const& module, std::string const& why)
{
    std::fprintf(stderr, "Failed to run the application: the window module %s %s\n", module.c_str(), why.c_str());
    return 101;
}

}

fs::path window_module_path(fs::path const& executable)
{
    fs::path const dir = executable.parent_path();
    if (dir.filename() == "bin")
        return dir.parent_path() / "lib" / "tavrel-manager" / TAVREL_SHELL_MODULE_FILE;
    return dir / TAVREL_SHELL_MODULE_FILE;
}

fs::path window_module_path()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the fallback's parent is ".", so the module is looked for in the
    // current directory.
    return window_module_path(ec ? fs::path("./tavrel-manager") : exe);
}

int run_window_module(fs::path const& module, WindowHooks hooks)
{
    // Never closed: the window's handle and its pending calls may outlive the event loop.
    void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read straight after the failed load, since a later dl call can replace the message;
        // dlerror may also return null.
        char const* error = ::dlerror();
        return cannot_run(module, std::string("cannot be loaded: ") + (error ? error : "unknown error"));
    }
    auto run = reinterpret_cast<TavrelShellRun>(::dlsym(library, TAVREL_SHELL_ENTRY));
    if (!run)
        return cannot_run(module, "has no entry " TAVREL_SHELL_ENTRY);

    // c_host holds raw pointers into this object and is itself on the stack, so the module may use
    // both only until this function returns.
    auto host = std::make_shared<Host>();
    host->hooks = std::move(hooks);
    // Kept as a string in the host because the module gets only a pointer to its characters.
    host->data_dir = host->hooks.data_dir.native();
    TavrelShellHost c_host {};
    c_host.abi = TAVREL_SHELL_ABI;
    c_host.self = host.get();
    c_host.data_dir = host->data_dir.c_str();
    c_host.setup = host_setup;
    c_host.dispatch = host_dispatch;
    c_host.on_exit = host_on_exit;
    c_host.exec_again = host_exec_again;
    c_host.demo = host->hooks.demo ? 1 : 0;
    int status = run(&c_host);
    // A reserved result, not an exit status: it is turned into the same message and 101 as a
    // module that cannot be loaded.
    if (status == TAVREL_SHELL_ABI_MISMATCH)
        return cannot_run(module, "was built for another version of the program");
    return status;
}

int open_window(std::shared_ptr<AppState> state, std::function<void(std::shared_ptr<AppHandle> const&)> setup,
    std::function<void()> on_exit)
{
    WindowHooks hooks;
    hooks.data_dir = state->data_paths.base_dir / "webview";
    // The captured pointer keeps the state alive for as long as the hook exists.
    hooks.dispatch = [state](std::shared_ptr<AppHandle> const& app, Invocation invocation) {
        dispatch(state, app, std::move(invocation));
    };
    hooks.setup = std::move(setup);
    hooks.on_exit = std::move(on_exit);
    // `make demo` runs the program with TAVREL_DEMO=1 against the cloud service's stand-in.
    char const* demo = std::getenv("TAVREL_DEMO");
    // The null test must come first, as the variable may be unset. Only the exact value "1" turns
    // the demo on.
    hooks.demo = demo && std::string_view(demo) == "1";
    return run_window_module(window_module_path(), std::move(hooks));
}

}
