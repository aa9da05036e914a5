#pragma once

#include "commands/command.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "state/app_state.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::test {

// Waits short enough for tests, long enough for the stand-in to come up.
RuntimeWaits quick_runtime_waits();

// The quick waits with only a few readiness attempts, for a stand-in that never becomes
// ready. The attempts begin once the stand-in has written its info file and listens on
// the port, so they cannot run out before it is up, however busy the machine.
RuntimeWaits waits_once_up(std::filesystem::path const& info_file, uint16_t port, uint32_t attempts = 10);

// A data directory, a database and a configuration whose runtime is the stand-in (or the
// program given) on a free port; the runtime commands use the quick waits (or those given).
class RuntimeFixture : public ::testing::Test {
protected:
    RuntimeFixture();
    RuntimeFixture(std::string const& program, RuntimeWaits const& waits);
    ~RuntimeFixture() override;

    // An installed-model row whose file exists (unless told otherwise).
    std::string install_model(std::string const& id, bool with_file = true);
    // The same, giving back the id.
    std::string install_model_id(std::string const& id)
    {
        install_model(id);
        return id;
    }
    void set_active(std::optional<std::string> id);
    void set_binary(std::optional<std::string> path);

    // Runs a command through the dispatcher and waits for its reply.
    Reply call(std::string const& name, json args = json::object());
    RuntimeStatus status() { return state->runtime().status(); }
    std::optional<uint32_t> slot_pid();
    // What the server on the port says it serves (the model file, for the stand-in): the id
    // of the first entry of GET /v1/models.
    std::string served_model();
    nlohmann::json config_file();

    TempHome home;
    std::shared_ptr<AppState> state;
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
    uint16_t port = free_port();
};

}
