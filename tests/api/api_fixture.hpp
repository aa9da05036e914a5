#pragma once

#include "support/local_peers.hpp"

#include "api/api_server.hpp"
#include "state/app_state.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

// A data directory, a database, a configuration whose runtime is the llama-server
// stand-in on a free port, and the Manager API serving all of it on a free port.
class ApiFixture : public ::testing::Test {
protected:
    ApiFixture();
    ~ApiFixture() override;

    httplib::Client client();
    httplib::Result get(std::string const& path, httplib::Headers headers = {});
    httplib::Result post(std::string const& path, std::string const& body,
        std::optional<std::string> content_type = "application/json", httplib::Headers headers = {});

    void install_model(std::string const& id, std::string const& name, int64_t size = 4,
        std::optional<std::string> quantization = std::nullopt, bool with_file = true);
    void set_active(std::optional<std::string> id);
    // Makes the runtime's status say this state, whatever runs.
    void set_runtime_state(RuntimeState);
    void sql(std::string const& script);

    // Posts a chat and reads its stream as it comes; `go_on` sees all that has arrived so far
    // and says whether to keep reading. Gives back all that arrived.
    std::string read_chat(std::string const& body, std::function<bool(std::string const&)> const& go_on);

    // The chat request bodies the stand-in wrote to `record`, in order.
    std::vector<nlohmann::json> requests();
    // Messages counted in the clock's UTC month.
    uint32_t usage();
    // When the installed model last answered ("no such model" when it is not installed).
    std::optional<std::string> last_used(std::string const& model_id);

    // Starts the stand-in through the API and waits until it is ready.
    void start_runtime();
    // Serves the same state again on a new server with these options.
    void restart_server(ApiServerOptions);

    TempHome home;
    // The state's clock: the moment the fixture was made, until a test moves it.
    ManualClock time { std::chrono::system_clock::now() };
    std::shared_ptr<AppState> state;
    std::unique_ptr<ApiServer> server;
    uint16_t runtime_port = 0;
    std::filesystem::path record = home.path() / "requests.jsonl";
};

// The stand-in built beside the tests.
// A port on 127.0.0.1 that nothing listened on a moment ago.

// The data of each "data: …" event of a server-sent event body, in order.
std::vector<std::string> event_data(std::string const& body);

}
