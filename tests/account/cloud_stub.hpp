#pragma once

#include "support/loopback_server.hpp"
#include "support/waiting.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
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
    ~CloudStub() { m_released.open(); }

    std::string url() const { return m_server.url(); }

    void set_health(int status) { m_health = status; }
    void reply(std::string const& path, int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = { status, std::move(body) };
    }
    // Answers to this path wait until release() (or the end of the stub).
    void hold(std::string const& path)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(path);
    }
    void release() { m_released.open(); }
    // Requests other than /health, oldest first.
    std::vector<Seen> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    Seen last()
    {
        auto all = seen();
        return all.empty() ? Seen {} : all.back();
    }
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
        if (m_held.contains(req.path)) {
            lock.unlock();
            m_released.wait();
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
    std::set<std::string> m_held;
    Gate m_released;
    std::vector<Seen> m_seen;
    LoopbackServer m_server; // last: stopped before the members its handlers use go away
};

}
