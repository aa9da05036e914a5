/*
 * Builds the application state that the runtime tests share and gives them short ways to change
 * it, run commands and look at the result. The constructor puts the port, program and waits into
 * the state and connects its events to the recording app, which call() also hands to the commands.
 * Setup helpers write to the database or the configuration in memory; the destructor shuts the
 * runtime down.
 */
#include "runtime_fixture.hpp"

#include "config/config.hpp"
#include "runtime/runtime_child.hpp"
#include "support/command_call.hpp"
#include "support/installed_models.hpp"
#include "support/test_state.hpp"

#include <httplib.h>

namespace tavrel::test {

using namespace std::chrono_literals;

RuntimeWaits quick_runtime_waits()
{
    RuntimeWaits waits;
    waits.ready_attempts = 6000; // 30 s and more: only a server that never comes up uses them all
    waits.attempt_interval = 5ms;
    waits.probe_timeout = 1s;
    waits.auto_start_delay = 1ms;
    waits.switch_pause = 1ms;
    return waits;
}

RuntimeWaits waits_once_up(std::filesystem::path const& info_file, uint16_t port, uint32_t attempts)
{
    auto waits = quick_runtime_waits();
    waits.ready_attempts = attempts;
    // Both values are copied because the hook runs long after this function has returned, when the
    // info_file reference may no longer be valid.
    waits.before_probe = [info_file, port] {
        EXPECT_FALSE(wait_for_json_file(info_file, 30s).is_discarded()) << "the stand-in wrote no info file";
        EXPECT_TRUE(wait_until_listening(port)) << "the stand-in does not listen";
    };
    return waits;
}

RuntimeFixture::RuntimeFixture()
    : RuntimeFixture(fake_llama_server_path(), quick_runtime_waits())
{
}

RuntimeFixture::RuntimeFixture(std::string const& program, RuntimeWaits const& waits)
{
    Config config;
    config.runtime.port = port;
    config.runtime.binary_path = program;
    AppOptions options;
    options.runtime_waits = waits;
    state = make_state(home.path(), config, std::nullopt, options);
    // Must come before the first command, or the status events sent until then would not be
    // recorded in app.
    state->runtime().attach_events(app);
}

RuntimeFixture::~RuntimeFixture()
{
    // Runs before the members are destroyed, so a server left running by a test is ended while its
    // state and data directory still exist.
    state->runtime().shutdown();
}

std::string RuntimeFixture::install_model(std::string const& id, bool with_file)
{
    auto path = (state->data_paths.models_dir / (id + ".gguf")).string();
    if (with_file)
        write_file(path, "GGUF");
    auto inserted = insert_installed_model(*state->db, { id, path });
    EXPECT_TRUE(inserted) << inserted.error().message();
    return path;
}

void RuntimeFixture::set_active(std::optional<std::string> id)
{
    // Changes memory only, so whatever config_file() reads was written by a command.
    state->config.edit_unsaved([&](Config& config) { config.active_model_id = std::move(id); });
}

void RuntimeFixture::set_binary(std::optional<std::string> path)
{
    state->config.edit_unsaved([&](Config& config) { config.runtime.binary_path = std::move(path); });
}

Reply RuntimeFixture::call(std::string const& name, json args)
{
    return call_command(state, name, std::move(args), app);
}

std::optional<uint32_t> RuntimeFixture::slot_pid()
{
    return state->runtime().child_pid();
}

std::string RuntimeFixture::served_model()
{
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Get("/v1/models");
    // Failures come back as text in parentheses, so a test that looks for a file name fails with a
    // readable message.
    if (!reply || reply->status != 200)
        return "(no answer)";
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    return body.is_discarded() ? "(not JSON)" : body["data"][0].value("id", "(no id)");
}

nlohmann::json RuntimeFixture::config_file()
{
    return nlohmann::json::parse(read_file(state->data_paths.config_file), nullptr, false);
}

}
