#pragma once

#include "support/loopback_server.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrel::test {

// A loopback stand-in of the cloud service for in-process tests: /health answers with
// health_status, every other path with the reply set for it (404 when none), and each
// request is recorded.
class CloudStub {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    struct Seen {
        std::string method;
        std::string path;
        std::string body;
        std::map<std::string, std::string> headers;
    };

    CloudStub()
    {
        auto handle = [this](httplib::Request const& req, httplib::Response& res) { answer(req, res); };
        m_server.server().Get(".*", handle);
        m_server.server().Post(".*", handle);
        m_server.start();
    }

    std::string url() const { return m_server.url(); }

    void set_health(int status) { m_health = status; }
    void reply(std::string const& path, int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = { status, std::move(body) };
    }
    void set_reply_delay(std::string const& path, std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_mutex);
        m_delays[path] = delay;
    }
    // Requests other than /health, oldest first.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    Seen last() { auto all = seen(); return all.empty() ? Seen {} : all.back(); }
    int probes() const { return m_probes; }

private:
    void answer(httplib::Request const& req, httplib::Response& res)
    {
        if (req.path == "/health") {
            ++m_probes;
            res.status = m_health;
            return;
        }
        std::unique_lock lock(m_mutex);
        if (auto delay = m_delays.find(req.path); delay != m_delays.end()) {
            auto wait = delay->second;
            lock.unlock();
            std::this_thread::sleep_for(wait);
            lock.lock();
        }
        Seen seen { req.method, req.path, req.body, {} };
        for (auto const& [name, value] : req.headers)
            seen.headers[name] = value;
        m_seen.push_back(std::move(seen));
        auto it = m_replies.find(req.path);
        if (it == m_replies.end()) {
            res.status = 404;
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, "application/json");
    }

    std::atomic<int> m_health { 200 };
    std::atomic<int> m_probes { 0 };
    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    std::vector<Seen> m_seen;
    LoopbackServer m_server; // last: stopped before the members its handlers use go away
};

}
