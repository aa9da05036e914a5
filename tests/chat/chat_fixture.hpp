#pragma once

#include "commands/dispatcher.hpp"
#include "config/data_paths.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"

#include <mutex>
#include <utility>
#include <vector>

// Keeps every event with its name, in the order emitted.
class RecordingHandle final : public tavrel::AppHandle {
public:
    void emit(std::string const& event, nlohmann::ordered_json const& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(event, payload);
    }
    void exit(int) override { }
    void restart() override { }

    std::vector<std::pair<std::string, nlohmann::ordered_json>> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> m_events;
};

// A data root with its database, and the runtime addressed at a port of the test's choice.
struct ChatFixture {
    tavrel::test::TempHome home;
    std::shared_ptr<tavrel::AppState> state;
    std::shared_ptr<RecordingHandle> app = std::make_shared<RecordingHandle>();

    explicit ChatFixture(uint16_t runtime_port = 1)
    {
        auto paths = tavrel::DataPaths::under(home.path());
        (void)tavrel::create_data_dirs_at(paths);
        auto db = *tavrel::open_database(paths.db_file);
        tavrel::Config config;
        config.runtime.host = "127.0.0.1";
        config.runtime.port = runtime_port;
        state = std::make_shared<tavrel::AppState>(paths, db, config, std::string());
    }

    tavrel::Reply call(std::string name, tavrel::json args) { return tavrel::test::call_command(state, std::move(name), std::move(args), app); }
};

// The AppError object of a failed call as "CODE: message".
inline std::string error_text(tavrel::Reply const& reply)
{
    if (reply.kind != tavrel::Reply::Kind::Error)
        return "not an error: " + (reply.kind == tavrel::Reply::Kind::Ok ? reply.value.dump() : reply.text);
    return reply.value["code"].get<std::string>() + ": " + reply.value["message"].get<std::string>();
}
