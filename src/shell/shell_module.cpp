// The module's side of the boundary in shell_module.h: C callbacks of the host become the
// shell's options; JSON texts become values again.
#include "shell/shell_module.h"

#include "shell/shell.hpp"

#include <memory>

namespace tavrel {

namespace {

json parse_or_null(char const* text)
{
    json value = json::parse(text ? text : "null", nullptr, false);
    return value.is_discarded() ? json(nullptr) : value;
}

// The host's reply to one call; takes the responder the call was handed out with.
void settle_call(void* call, int kind, char const* text)
{
    std::unique_ptr<Responder> respond(static_cast<Responder*>(call));
    switch (kind) {
    case TAVREL_SHELL_REPLY_OK: (*respond)(Reply::ok(parse_or_null(text))); return;
    case TAVREL_SHELL_REPLY_ERROR: (*respond)(Reply { Reply::Kind::Error, parse_or_null(text), {} }); return;
    case TAVREL_SHELL_REPLY_REJECTED: (*respond)(Reply::rejected(text ? text : "")); return;
    default: // dropped: the page's promise stays unsettled, as with a lost reply
        return;
    }
}

struct HeldApp {
    std::shared_ptr<WindowAppHandle> app;
};

WindowAppHandle& held(void* self)
{
    return *static_cast<HeldApp*>(self)->app;
}

TavrelShellApp app_for_host(std::shared_ptr<WindowAppHandle> const& app)
{
    TavrelShellApp out {};
    out.self = new HeldApp { app };
    out.emit = [](void* self, char const* event, char const* payload) {
        held(self).emit(event ? event : "", parse_or_null(payload));
    };
    out.exit = [](void* self, int status) { held(self).exit(status); };
    out.restart = [](void* self) { held(self).restart(); };
    out.release = [](void* self) { delete static_cast<HeldApp*>(self); };
    return out;
}

}

}

extern "C" int tavrel_shell_run(TavrelShellHost const* given)
{
    using namespace tavrel;
    if (!given || given->abi != TAVREL_SHELL_ABI)
        return TAVREL_SHELL_ABI_MISMATCH;
    TavrelShellHost const host = *given;
    ShellOptions options;
    options.data_dir = host.data_dir ? host.data_dir : "";
    options.demo = host.demo != 0;
    options.dispatch = [host](Invocation invocation) {
        std::string args = invocation.args ? invocation.args->dump(-1, ' ', false, json::error_handler_t::replace) : "";
        auto* call = new Responder(std::move(invocation.respond));
        host.dispatch(host.self, invocation.name.c_str(), invocation.args ? args.c_str() : nullptr, settle_call, call);
    };
    options.setup = [host](std::shared_ptr<WindowAppHandle> const& app) { host.setup(host.self, app_for_host(app)); };
    options.on_exit = [host] { host.on_exit(host.self); };
    options.exec_again = [host] { host.exec_again(host.self); };
    return run_shell(std::move(options));
}
