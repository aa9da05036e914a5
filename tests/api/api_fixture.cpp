/*
 * Sets up a complete Manager API inside the test process, with its own data directory, database
 * and clock, and a fake llama-server as its runtime. The constructor builds the configuration and
 * the state first and then binds the server to them. Requests go over real HTTP, while models,
 * settings and SQL are written straight into the shared state. Results come back from the HTTP
 * replies, from the database or from the file where the fake server records its requests.
 */
#include "api_fixture.hpp"

#include "config/config.hpp"
#include "db/model_records.hpp"
#include "db/subscription_records.hpp"
#include "runtime/readiness.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "support/installed_models.hpp"
#include "support/test_state.hpp"
#include "util/clock.hpp"

#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::test {

using namespace std::chrono_literals;

ApiFixture::ApiFixture()
{
    Config config;
    runtime_port = free_port();
    config.runtime.host = "127.0.0.1";
    config.runtime.port = runtime_port;
    config.runtime.binary_path = fake_llama_server_path();
    config.manager.api_port = 0;
    AppOptions app_options;
    app_options.runtime_waits.ready_attempts = 6000; // 30 s and more: only a server that never comes up uses them all
    app_options.runtime_waits.attempt_interval = 5ms;
    app_options.runtime_waits.probe_timeout = 1s;
    // The state reads the fixture's manual clock, so a test that moves it changes the month that
    // usage() looks at.
    app_options.clock = time.clock();
    state = make_state(home.path(), config, std::nullopt, app_options);

    ApiServerOptions options;
    options.idle_timeout = 1s;
    restart_server(options);
}

// Port 0 lets the system choose, so the port may differ after each call and has to be asked for
// again. The assertion needs a function returning void, which a constructor is not.
void ApiFixture::restart_server(ApiServerOptions options)
{
    // There is no server yet when the constructor calls this.
    if (server)
        server->stop();
    server.reset();
    auto bound = ApiServer::bind(state, 0, options);
    ASSERT_TRUE(bound) << bound.error();
    server = std::move(*bound);
    server->start();
}

ApiFixture::~ApiFixture()
{
    // The server goes first, so that no request is still being served while the runtime stops.
    server->stop();
    state->runtime().stop();
}

httplib::Client ApiFixture::client()
{
    // Each call gets a new client, so requests made through get() and post() do not share a
    // connection.
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(30, 0);
    return c;
}

httplib::Result ApiFixture::get(std::string const& path, httplib::Headers headers)
{
    return client().Get(path.c_str(), headers);
}

httplib::Result ApiFixture::post(std::string const& path, std::string const& body,
    std::optional<std::string> content_type, httplib::Headers headers)
{
    // Without a type, a null pointer goes to httplib in its place, so the fixture itself names
    // none.
    if (!content_type)
        return client().Post(path.c_str(), headers, body.data(), body.size(), nullptr);
    return client().Post(path.c_str(), headers, body, content_type->c_str());
}

std::string ApiFixture::read_chat(std::string const& body, std::function<bool(std::string const&)> const& go_on)
{
    httplib::Request request;
    request.method = "POST";
    request.path = "/v1/chat";
    request.set_header("Content-Type", "application/json");
    request.body = body;
    std::string received;
    // A piece may end in the middle of an event, so go_on is given everything received so far.
    // When it returns false, httplib abandons the request.
    request.content_receiver = [&](char const* data, size_t length, uint64_t, uint64_t) {
        received.append(data, length);
        return go_on(received);
    };
    auto c = client();
    // The result is ignored, since a read that was stopped on purpose also comes back as an error.
    c.send(request);
    return received;
}

void ApiFixture::set_runtime_state(RuntimeState recorded)
{
    RuntimeStatus status;
    status.status = recorded;
    state->runtime().overwrite_status_for_testing(status);
}

void ApiFixture::install_model(std::string const& id, std::string const& name, int64_t size,
    std::optional<std::string> quantization, bool with_file)
{
    auto path = (state->data_paths.models_dir / (id + ".gguf")).string();
    // The four bytes match the default size of 4. The recorded size is otherwise independent of
    // the file, and without the file the row points at a path where this call wrote nothing.
    if (with_file)
        write_file(path, "GGUF");
    auto inserted = test::insert_installed_model(*state->db, { id, path, name, size, quantization });
    ASSERT_TRUE(inserted) << inserted.error().message();
}

void ApiFixture::set_active(std::optional<std::string> id)
{
    state->config.edit_unsaved([&](Config& config) { config.active_model_id = std::move(id); });
}

void ApiFixture::sql(std::string const& script)
{
    auto done = state->db->with([&](Connection& c) { return c.execute_batch(script); });
    ASSERT_TRUE(done) << done.error().message();
}

void ApiFixture::start_runtime()
{
    // Installs the model only if it is not there yet, so a test can start the runtime more than
    // once.
    if (auto exists = model_exists(*state->db, "m"); !exists || !*exists)
        install_model("m", "m");
    set_active("m");
    auto reply = post("/v1/runtime/start", "");
    ASSERT_TRUE(reply);
    ASSERT_EQ(nlohmann::json::parse(reply->body)["status"], "running") << reply->body;
}

std::vector<nlohmann::json> ApiFixture::requests()
{
    std::vector<nlohmann::json> out;
    // The file may not exist before the first request, and that reads as an empty list.
    std::istringstream lines(std::filesystem::exists(record) ? read_file(record) : "");
    for (std::string line; std::getline(lines, line);)
        out.push_back(nlohmann::json::parse(line));
    return out;
}

uint32_t ApiFixture::usage()
{
    auto used = sum_local_month_usage(*state->db, utc_month(state->options.clock()));
    // The outer check is for a failed query and the inner one for a month without a sum. Both read
    // as 0.
    return used && *used ? **used : 0;
}

// An installed model that has not answered yet gives nullopt, which differs from the text for an
// unknown one. A list that fails to load counts as empty.
std::optional<std::string> ApiFixture::last_used(std::string const& model_id)
{
    for (auto const& model : load_installed_models(*state->db).value_or(std::vector<InstalledModel> {}))
        if (model.id == model_id)
            return model.last_used_date;
    return "no such model";
}

// Events end at a blank line: "data: a\n\ndata: b\n\n" gives "a" and "b". A block without the
// prefix comes back in angle brackets and an unfinished tail as "<rest …>", so neither can pass
// for a proper event in a comparison.
std::vector<std::string> event_data(std::string const& body)
{
    std::vector<std::string> events;
    size_t start = 0;
    for (size_t end; (end = body.find("\n\n", start)) != std::string::npos; start = end + 2) {
        auto event = body.substr(start, end - start);
        events.push_back(event.starts_with("data: ") ? event.substr(6) : "<" + event + ">");
    }
    if (start != body.size())
        events.push_back("<rest " + body.substr(start) + ">");
    return events;
}

}
