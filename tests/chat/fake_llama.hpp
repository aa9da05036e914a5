#pragma once

#include "support/local_peers.hpp"
#include "support/waiting.hpp"

#include "runtime/runtime_request.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The llama-server stand-in (build/fakes/fake_llama_server) on a free loopback port,
// configured through its environment switches; stopped when the object goes away.
class FakeLlama {
public:
    using Switches = std::map<std::string, std::string>;
    explicit FakeLlama(Switches const& switches = {})
        : m_port(tavrel::test::free_port())
    {
        std::string program = tavrel::test::fake_llama_server_path();
        std::vector<std::string> args { program, "--model", "/nonexistent.gguf", "--host", "127.0.0.1", "--port",
            std::to_string(m_port), "--ctx-size", "512", "--threads", "1" };
        std::vector<std::string> env;
        // Switches inherited from the shell that runs the tests are dropped, so only those given
        // here take effect.
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("FAKE_LLAMA_"))
                env.emplace_back(*e);
        for (auto const& [key, value] : switches)
            env.push_back(key + "=" + value);
        // The arrays point into args and env, so neither may change or go away before the spawn.
        auto argv = pointers(args);
        auto envp = pointers(env);
        // A failure is returned as an error number; -1 then records that there is no child.
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        wait_until_ready();
    }
    ~FakeLlama()
    {
        // The guard matters: kill() with -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    FakeLlama(FakeLlama const&) = delete;
    FakeLlama& operator=(FakeLlama const&) = delete;

    uint16_t port() const { return m_port; }
    tavrel::RuntimeAddress address() const { return { "127.0.0.1", m_port }; }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        for (auto& t : texts)
            out.push_back(t.data());
        // Both arrays must end with a null pointer, as posix_spawn finds their length by it.
        out.push_back(nullptr);
        return out;
    }

    void wait_until_ready()
    {
        auto probe = tavrel::runtime_request(address(), "/health", std::nullopt, std::chrono::seconds(5));
        bool ready = tavrel::test::wait_until(
            [&] {
                auto reply = tavrel::HttpClient::shared().send(probe);
                return reply && reply->status == 200;
            },
            std::chrono::seconds(60));
        // Records a failure without returning, since fatal assertions cannot be used in a
        // constructor. The test goes on.
        if (!ready)
            ADD_FAILURE() << "the llama-server stand-in did not get ready";
    }

    uint16_t m_port;
    pid_t m_pid = -1;
};
