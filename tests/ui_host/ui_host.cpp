// tavrel-ui-host: the interface as the window shows it, for the browser tests.
//
// Start:   build/tavrel-ui-host [--from-cli]
//          HOME chooses the data directory and TAVREL_API_URL the cloud service, as for the
//          program itself. Listens on 127.0.0.1 at a free port and prints "PORT TOKEN" alone
//          on the first line of stdout once it accepts connections. Runs until killed, or
//          until a command ends the application (close_app): it then exits with that status.
//
// Every request must carry the header "X-Tavrel-Token: TOKEN" (a fresh random token per
// run), or the cookie "tavrel-token-PORT=TOKEN" (how a browser page carries it, with no
// interception of its requests); any other request is answered 403.
//   POST /ipc/invoke   {"cmd": NAME, "args": {...}} -> {"ok": true, "value": ...}
//                      or {"ok": false, "error": <the error object or the shell's text>}
//   GET  /ipc/events   server-sent events, one "data: {"event": ..., "payload": ...}" each
//   GET  /ipc/app      {"version": ..., "cloudBaseUrl": ...}: what the window's shell hands the
//                      page as __TAVREL_IPC__.app (the build's version and the run's cloud base URL)
//   GET  anything else the embedded file at that path, or index.html for a path that is
//                      not a file (the interface routes it), 404 below /assets/.

#include "commands/dispatcher.hpp"
#include "event_hub.hpp"
#include "host_state.hpp"
#include "json/reader.hpp"
#include "util/build_info.hpp"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace tavrel::ui_host {
namespace {

std::string random_token()
{
    std::random_device device;
    std::string token;
    char const* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += digits[device() % 16];
    return token;
}

// The value of the cookie `name` in the request, or nothing.
std::string cookie_value(httplib::Request const& req, std::string const& name)
{
    std::string const cookies = "; " + req.get_header_value("Cookie");
    auto at = cookies.find("; " + name + "=");
    if (at == std::string::npos)
        return {};
    auto begin = at + name.size() + 3;
    return cookies.substr(begin, cookies.find(';', begin) - begin);
}

json reply_json(Reply const& reply)
{
    switch (reply.kind) {
    case Reply::Kind::Ok: return { { "ok", true }, { "value", reply.value } };
    case Reply::Kind::Error: return { { "ok", false }, { "error", reply.value } };
    case Reply::Kind::Rejected: return { { "ok", false }, { "error", reply.text } };
    }
    return nullptr;
}

class Host {
public:
    Host(std::shared_ptr<AppState> state)
        : m_state(std::move(state))
        , m_app(std::make_shared<HostAppHandle>(m_hub, [this](int status) { end(status); }))
        , m_token(random_token())
    {
    }

    int run()
    {
        m_server.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
            if (req.get_header_value("X-Tavrel-Token") == m_token || cookie_value(req, m_cookie) == m_token)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        });
        m_server.Post("/ipc/invoke", [this](auto const& req, auto& res) { invoke(req, res); });
        m_server.Get("/ipc/events", [this](auto const&, auto& res) { events(res); });
        m_server.Get("/ipc/app", [this](auto const&, auto& res) {
            json const app { { "version", program_version() }, { "cloudBaseUrl", m_state->cloud_client.base_url() } };
            res.set_content(app.dump(), "application/json");
        });
        m_server.Get(R"(/.*)", [](auto const& req, auto& res) { serve_asset(req.path, res); });

        int port = m_server.bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "tavrel-ui-host: cannot listen on 127.0.0.1\n");
            return 1;
        }
        m_cookie = "tavrel-token-" + std::to_string(port);
        std::printf("%d %s\n", port, m_token.c_str());
        std::fflush(stdout);
        m_server.listen_after_bind();
        return m_status.load();
    }

private:
    void end(int status)
    {
        m_status = status;
        m_hub.close();
        std::thread([this] { m_server.stop(); }).detach();
    }

    void invoke(httplib::Request const& req, httplib::Response& res)
    {
        auto read = json_text::parse_text_ordered(req.body);
        if (!read || !read->is_object() || !(*read)["cmd"].is_string()) {
            res.status = 400;
            res.set_content(read ? "the body is not a call" : read.error().to_string(), "text/plain");
            return;
        }
        json body = std::move(*read);
        json args = body.contains("args") ? body["args"] : json::object();
        auto settled = std::make_shared<std::promise<Reply>>();
        auto once = std::make_shared<std::once_flag>();
        auto reply = settled->get_future();
        // Calls reach the dispatcher one at a time, as from the window's one thread.
        {
            std::lock_guard one_at_a_time(m_dispatching);
            dispatch(m_state, m_app,
                Invocation { body["cmd"].get<std::string>(), std::move(args),
                    [settled, once](Reply r) { std::call_once(*once, [&] { settled->set_value(std::move(r)); }); } });
        }
        res.set_content(reply_json(reply.get()).dump(), "application/json");
    }

    void events(httplib::Response& res)
    {
        auto subscriber = m_hub.subscribe();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber, first = true](size_t, httplib::DataSink& sink) mutable {
                std::string frame = first ? ": open\n\n" : subscriber->next(1000).value_or(": keep-alive\n\n");
                first = false;
                return sink.write(frame.data(), frame.size());
            },
            [this, subscriber](bool) { m_hub.unsubscribe(subscriber); });
    }

    static void serve_asset(std::string const& path, httplib::Response& res)
    {
        auto file = find_asset(path == "/" ? "/index.html" : path);
        if (!file && path.rfind("/assets/", 0) != 0)
            file = find_asset("/index.html");
        if (!file) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(file->bytes, file->content_type);
    }

    std::shared_ptr<AppState> m_state;
    EventHub m_hub;
    std::shared_ptr<HostAppHandle> m_app;
    std::string const m_token;
    std::string m_cookie; // the cookie's name, once the port is known
    std::mutex m_dispatching;
    std::atomic<int> m_status { 0 };
    httplib::Server m_server;
};

}
}

int main()
{
    auto state = tavrel::ui_host::build_host_state();
    if (!state) {
        std::fprintf(stderr, "tavrel-ui-host: %s\n", state.error().c_str());
        return 1;
    }
    tavrel::ui_host::Host host(std::move(*state));
    return host.run();
}
