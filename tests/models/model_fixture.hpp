#pragma once

#include "config/data_paths.hpp"
#include "db/model_records.hpp"
#include "model_fakes.hpp"
#include "models/model_install.hpp"
#include "models/model_maintenance.hpp"
#include "models/model_settings.hpp"
#include "state/app_state.hpp"
#include "support/loopback_server.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace tavrel::test {

// The cloud service's stand-in: /health and /v1/models/registry with a reply the test sets.
class FakeCloud {
public:
    FakeCloud()
    {
        m_server.server().Get("/health", [](httplib::Request const&, httplib::Response& res) { res.status = 200; });
        m_server.server().Get("/v1/models/registry", [this](httplib::Request const&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++m_registry_requests;
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
        m_server.start();
    }

    // Takes effect from the next request. Body and status change under one lock, so a request
    // never pairs the new body with the old status.
    void reply(std::string body, int status = 200)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
        m_status = status;
    }
    int registry_requests()
    {
        std::lock_guard lock(m_mutex);
        return m_registry_requests;
    }
    std::string url() const { return m_server.url(); }
    void stop() { m_server.stop(); }

private:
    // Guards the body, the status and the count, which the test's thread and the server's threads
    // both use.
    std::mutex m_mutex;
    std::string m_body = "[]";
    int m_status = 200;
    int m_registry_requests = 0;
    // Declared last and so destroyed first, before the fields its handlers reach through `this`.
    LoopbackServer m_server;
};

// A data directory, its database, an AppState whose cloud is `cloud` and a model host
// that the built-in download locations point at.
struct ModelFixture {
    // 262147 bytes, which the host sends as four pieces of 64 KiB and one of 3 bytes.
    explicit ModelFixture(std::size_t model_size = 256 * 1024 + 3)
        : host(model_bytes(model_size))
    {
        // The options need the host's address and make_state needs the options. Both servers
        // already run here, because members are constructed before this body.
        AppOptions options;
        options.model_settings.builtin_download_base = host.url("/builtin");
        options.model_settings.stall_timeout = std::chrono::seconds(1);
        options.model_settings.update_step_wait = std::chrono::milliseconds(2);
        state = make_state(home.path(), Config {}, cloud.url(), options);
        paths = state->data_paths;
        state->cloud_client.set_timeout(std::chrono::seconds(2));
    }

    Result<void> install(std::string const& id)
    {
        return install_model(*state->db, state->cloud_client, state->options.model_settings, state->options.clock,
            paths.models_dir, app, id);
    }
    Result<void> update(std::string const& id)
    {
        return update_model(*state->db, app, state->options.model_settings.update_step_wait, id);
    }

    // The "model-progress" payloads, and their progress figures, in order.
    std::vector<nlohmann::ordered_json> progress_events() { return app.payloads("model-progress"); }
    std::vector<std::uint32_t> progress()
    {
        std::vector<std::uint32_t> values;
        for (auto const& e : progress_events())
            values.push_back(e["progress"].get<std::uint32_t>());
        return values;
    }

    std::filesystem::path model_file(std::string const& id) const { return paths.models_dir / (id + ".gguf"); }
    std::filesystem::path partial_file(std::string const& id) const
    {
        return paths.models_dir / (id + ".gguf.partial");
    }

    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and
    // an empty list returned instead of reading a missing result.
    std::vector<InstalledModel> installed()
    {
        auto models = load_installed_models(*state->db);
        EXPECT_TRUE(models);
        return models ? *models : std::vector<InstalledModel> {};
    }

    // The order matters: home, cloud and host exist before the state that uses them, and the
    // fixture lets go of the state before they are destroyed.
    TempHome home;
    FakeCloud cloud;
    ModelHost host;
    DataPaths paths;
    std::shared_ptr<AppState> state;
    RecordingAppHandle app;
};

}
