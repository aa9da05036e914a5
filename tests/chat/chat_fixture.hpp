#pragma once

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/local_peers.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"

#include <utility>

// A data root with its database, and the runtime addressed at a port of the test's choice
// (the stand-in is the configured program, but nothing starts it);
// the state reads the time from the clock given.
struct ChatFixture {
    tavrel::test::TempHome home;
    std::shared_ptr<tavrel::AppState> state;
    std::shared_ptr<tavrel::test::RecordingAppHandle> app = std::make_shared<tavrel::test::RecordingAppHandle>();

    explicit ChatFixture(uint16_t runtime_port = 1, tavrel::UtcClock clock = {})
    {
        tavrel::Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = runtime_port;
        // A program is found, so a failed send names no missing llama-server.
        config.runtime.binary_path = tavrel::test::fake_llama_server_path();
        state = tavrel::test::make_state(home.path(), config, std::string(), { .clock = std::move(clock) });
    }

    tavrel::Reply call(std::string name, tavrel::json args)
    {
        return tavrel::test::call_command(state, std::move(name), std::move(args), app);
    }
};

// The AppError object of a failed call as "CODE: message".
inline std::string error_text(tavrel::Reply const& reply)
{
    if (reply.kind != tavrel::Reply::Kind::Error)
        return "not an error: " + (reply.kind == tavrel::Reply::Kind::Ok ? reply.value.dump() : reply.text);
    return reply.value["code"].get<std::string>() + ": " + reply.value["message"].get<std::string>();
}
