// The catalogue `make demo` offers: the stand-in of the cloud service (build/fakes/fake_cloud)
// started as the demo starts it, and the program's commands against it.

#include "model_fixture.hpp"
#include "models/model_catalog.hpp"
#include "models/registry_model.hpp"
#include "support/command_call.hpp"
#include "support/local_peers.hpp"
#include "support/processes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tavrel;

TEST(DemoStandIn, OffersTheBuiltInModelsAtTheirFixedLocationsAndTheTinyModelFromItself)
{
    test::TempHome home;
    // 65541 bytes, five more than 64 KiB, so a transfer that lost a partial last block would fail
    // the comparison below.
    std::string const tiny = test::model_bytes(64 * 1024 + 5);
    test::write_file(home.path() / "tiny.gguf", tiny);
    test::PipedChild cloud(test::fake_cloud_path(),
        { "--builtin-models", "--print-codes", "--tiny-model", (home.path() / "tiny.gguf").string() });
    std::string const port = cloud.read_line().value_or("0");
    ASSERT_NE(port, "0");

    test::ModelHost fixed(test::model_bytes(1024));
    std::string const phi
        = "/builtin/microsoft/Phi-3-mini-4k-instruct-gguf/resolve/main/Phi-3-mini-4k-instruct-q4.gguf";
    std::string const phi_body = fixed.body();
    // The route is the download base set below, /builtin, followed by the path the program adds
    // for phi-3-mini; a different path would not be answered with this body.
    fixed.server().Get(phi, [&](httplib::Request const&, httplib::Response& res) {
        res.set_content(phi_body, "application/octet-stream");
    });
    AppOptions options;
    options.model_settings.builtin_download_base = fixed.url("/builtin");
    auto state = test::make_state(home.path(), Config {}, "http://127.0.0.1:" + port, options);
    test::RecordingAppHandle app;
    auto call = [&](std::string name, nlohmann::ordered_json args) {
        // The handle lives on the test's stack, so the shared pointer gets a deleter that does
        // nothing.
        return test::call_command(state, std::move(name), std::move(args),
            std::shared_ptr<AppHandle>(&app, [](AppHandle*) {}));
    };

    auto listed = call("list_models", nlohmann::ordered_json::object());
    ASSERT_EQ(listed.kind, Reply::Kind::Ok);
    auto builtins = builtin_model_catalog();
    ASSERT_EQ(listed.value.size(), builtins.size() + 1) << listed.value.dump();
    for (std::size_t i = 0; i < builtins.size(); ++i)
        EXPECT_EQ(listed.value[i], to_json(builtins[i])) << "the built-in entry as the program has it";
    EXPECT_EQ(listed.value[3]["id"], "tiny-random-test");
    EXPECT_EQ(listed.value[3]["name"], "Tiny test model (random weights)");
    EXPECT_NE(listed.value[3]["description"].get<std::string>().find("nonsense"), std::string::npos);
    EXPECT_EQ(listed.value[3]["size"], tiny.size());

    auto models = state->data_paths.models_dir;
    ASSERT_EQ(call("install_model", { { "modelId", "tiny-random-test" } }).kind, Reply::Kind::Ok);
    // The file is read straight after the reply, so the command may answer Ok only once the model
    // is in place under its id.
    EXPECT_EQ(test::read_file(models / "tiny-random-test.gguf"), tiny) << "served by the stand-in itself";
    ASSERT_EQ(call("install_model", { { "modelId", "phi-3-mini" } }).kind, Reply::Kind::Ok);
    EXPECT_EQ(test::read_file(models / "phi-3-mini.gguf"), phi_body) << "downloaded from its fixed location";

    // Sign-up works with any address, and the code sent is printed.
    auto signed_up = call("sign_up", { { "email", "who@ever.example" }, { "password", "any-pass-1" } });
    ASSERT_EQ(signed_up.kind, Reply::Kind::Ok) << signed_up.value.dump();
    EXPECT_EQ(cloud.read_line(), "Verification code for who@ever.example: 123456");
    EXPECT_EQ(call("verify_email", { { "email", "who@ever.example" }, { "code", "123456" } }).kind, Reply::Kind::Ok);
}
