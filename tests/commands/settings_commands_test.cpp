/*
 * Calls the configuration, settings and path commands on a state in a temporary home and checks
 * that memory and config.json agree afterwards. The Fixture starts both from the default
 * configuration. A test sends a command, then compares the reply, the live configuration from
 * get_config and the text of the file. For refused or failed changes it takes both texts
 * beforehand and expects them back unchanged.
 */
#include "config/config_file.hpp"
#include "db/model_records.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct Fixture {
    // The order of the members matters: HOME is set from the path of this directory, and on the
    // way out the variable is handled before the directory goes.
    test::TempHome home;
    test::ScopedEnv env { "HOME", home.path().c_str() };
    std::shared_ptr<AppState> state;

    Fixture()
    {
        // The state has its configuration in memory only, so the same defaults are saved to the
        // file for the two to agree at the start. EXPECT is used because an ASSERT cannot return
        // from a constructor.
        state = test::make_state(home.path(), default_config());
        EXPECT_TRUE(save_config_file(state->data_paths.config_file, default_config()));
    }

    Reply call(std::string name, json args = json::object())
    {
        return test::call_command(state, std::move(name), std::move(args));
    }
    std::string config_text() { return test::read_file(state->data_paths.config_file); }
};

}

TEST(UpdateConfig, MergesThePatchAndRewritesTheFile)
{
    Fixture f;
    std::string before = f.call("get_config").value.dump();
    // The patch mixes a known key with an unknown one: the first is applied, the second dropped
    // without an error.
    Reply reply = f.call("update_config", json::parse(R"({"patch":{"manager":{"apiPort":12000},"unknown":1}})"));
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.value.dump();
    EXPECT_EQ(reply.value["manager"]["apiPort"], 12000);
    EXPECT_FALSE(reply.value.contains("unknown"));
    json expected = json::parse(before);
    expected["manager"]["apiPort"] = 12000;
    EXPECT_EQ(reply.value.dump(), expected.dump()) << "only the patched key changes";
    EXPECT_EQ(f.config_text(), write_config_json(f.state->config.snapshot()));
    EXPECT_EQ(f.call("get_config").value.dump(), reply.value.dump());
    // The new text goes through a temporary file next to config.json, which must be gone after a
    // successful write.
    EXPECT_FALSE(fs::exists(f.state->data_paths.base_dir / "config.json.tmp"));
}

TEST(UpdateConfig, NonObjectPatchesChangeNothingButRewriteTheFile)
{
    Fixture f;
    // The file is made to differ from memory, so that the rewrite can be seen even though no
    // setting changes.
    test::write_file(f.state->data_paths.config_file, "{}");
    std::string live = f.call("get_config").value.dump();
    // The last patch is an object, but activeModelId cannot be one. That value is passed over and
    // the call still succeeds, unlike the wrong types under "runtime" in the next test.
    for (char const* patch : { "{}", "null", "3", "\"x\"", "[1]", R"({"activeModelId":{"a":1}})" }) {
        Reply reply = f.call("update_config", json::parse(std::string(R"({"patch":)") + patch + "}"));
        EXPECT_EQ(reply.kind, Reply::Kind::Ok) << patch;
        EXPECT_EQ(reply.value.dump(), live) << patch;
    }
    EXPECT_EQ(f.config_text(), write_config_json(f.state->config.snapshot()));
}

TEST(UpdateConfig, InvalidResultLeavesMemoryAndFileAsTheyWere)
{
    Fixture f;
    std::string file_before = f.config_text();
    std::string live_before = f.call("get_config").value.dump();
    for (char const* patch : { R"({"runtime":{"port":"8080"}})", R"({"runtime":null})" }) {
        Reply reply = f.call("update_config", json::parse(std::string(R"({"patch":)") + patch + "}"));
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << patch;
        EXPECT_EQ(reply.value["code"], "CONFIG_INVALID") << patch;
        // rfind with position 0 looks at the very start only, so this tests for a prefix and
        // leaves the detail after it open.
        EXPECT_EQ(reply.value["message"].get<std::string>().rfind("Config invalid: ", 0), 0u) << patch;
    }
    EXPECT_EQ(f.config_text(), file_before);
    EXPECT_EQ(f.call("get_config").value.dump(), live_before);
}

TEST(UpdateConfig, UnwritableTemporaryFileIsAnIoError)
{
    Fixture f;
    // A directory under the temporary file's name makes opening that file for writing fail,
    // whatever rights the user has.
    fs::create_directories(f.state->data_paths.base_dir / "config.json.tmp");
    std::string before = f.config_text();
    Reply reply = f.call("update_config", json::parse(R"({"patch":{"activeModelId":"m"}})"));
    EXPECT_EQ(reply.value["code"], "IO_ERROR");
    EXPECT_EQ(f.config_text(), before);
    // Memory must not run ahead of the file: the new model id may not be live when it could not be
    // saved.
    EXPECT_FALSE(f.state->config.snapshot().active_model_id.has_value());
}

TEST(ConfigChanges, AFailedWriteChangesNeitherMemoryNorFile)
{
    Fixture f;
    // The file and its record exist so that the model commands have a model to accept, and get as
    // far as the write that is meant to fail.
    std::string model = (f.state->data_paths.models_dir / "m.gguf").string();
    test::write_file(model, "GGUF");
    ASSERT_TRUE(insert_detected_model(*f.state->db, "m", "M", "m.gguf", model, 4));
    // The entry inside keeps the directory from being empty, so a plain remove or a rename over it
    // fails as well.
    fs::create_directories(f.state->data_paths.base_dir / "config.json.tmp" / "in-the-way");
    std::string file_before = f.config_text();
    std::string live_before = f.call("get_config").value.dump();
    struct Case {
        char const* command;
        json args;
    };
    // Four commands that change the configuration in different ways, all expected to stop at the
    // same failed write.
    for (auto const& c : { Case { "set_active_model", { { "modelId", "m" } } },
             Case { "switch_model", { { "modelId", "m" } } }, Case { "set_runtime_binary_path", { { "path", model } } },
             Case { "update_config", { { "patch", { { "activeModelId", "m" } } } } } }) {
        Reply reply = f.call(c.command, c.args);
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.command;
        EXPECT_EQ(reply.value["code"], "IO_ERROR") << c.command << " " << reply.value.dump();
        EXPECT_EQ(f.call("get_config").value.dump(), live_before) << c.command;
        EXPECT_EQ(f.config_text(), file_before) << c.command;
    }
}

// {"x":{"x":…}} with `levels` objects, built without recursion.
static json nested_objects(int levels)
{
    json root = json::object();
    json* at = &root;
    // Starts at 1 because the root is already the first level: levels = 3 gives {"x":{"x":{}}}.
    for (int i = 1; i < levels; ++i)
        at = &((*at)["x"] = json::object());
    return root;
}

TEST(CommandArguments, NestingPastTheReadersLimitIsRefusedAndNothingChanges)
{
    Fixture f;
    std::string file_before = f.config_text();
    struct Case {
        int levels;
        bool accepted;
    };
    // The arguments object is the first level, so a patch may have 126.
    for (auto const& c : { Case { 126, true }, Case { 127, false }, Case { 200000, false } }) {
        Reply reply = f.call("update_config", { { "patch", nested_objects(c.levels) } });
        if (c.accepted) {
            EXPECT_EQ(reply.kind, Reply::Kind::Ok) << c.levels << " " << reply.text;
            continue;
        }
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << c.levels;
        EXPECT_EQ(reply.text, "invalid args `patch` for command `update_config`: recursion limit exceeded") << c.levels;
        // The accepted patch ran first and rewrote the file, but its key "x" is unknown and was
        // dropped, so the text from before the loop still holds.
        EXPECT_EQ(f.config_text(), file_before) << c.levels;
    }
    // The other settings are given in full, so the depth of "theme" is what the refusal is about.
    json settings
        = json::parse(R"({"storageDirectory":"","updateCheckFrequency":"daily","launchAtStartup":false,)"
                      R"("defaultView":"chat","notifications":{"updateAlerts":true,"downloadComplete":true}})");
    settings["theme"] = nested_objects(200000);
    // Moved, not copied: copying a json value recurses once per level, and at 200000 levels that
    // could overflow the stack.
    Reply refused = f.call("write_settings", { { "settings", std::move(settings) } });
    EXPECT_EQ(refused.text, "invalid args `settings` for command `write_settings`: recursion limit exceeded");
    EXPECT_TRUE(f.call("read_settings").value.is_null()) << "nothing stored";
    EXPECT_EQ(f.call("get_config").kind, Reply::Kind::Ok) << "the program goes on";
}

TEST(AppCommands, PathsInitAndCliFlag)
{
    Fixture f;
    Reply paths = f.call("get_app_paths");
    std::string base = f.state->data_paths.base_dir.string();
    // The expected text is parsed and dumped again, so it gets the same formatting as the reply.
    EXPECT_EQ(paths.value.dump(),
        json::parse("{\"adapters\":\"" + base + "/adapters\",\"base\":\"" + base + "\",\"config\":\"" + base
            + "/config.json\",\"indexes\":\"" + base + "/indexes\",\"logs\":\"" + base + "/logs\",\"models\":\"" + base
            + "/models\",\"runtimes\":\"" + base + "/runtimes\",\"skills\":\"" + base + "/skills\"}")
            .dump());

    // The fixture has already saved config.json, so nothing is created until the file is removed
    // below. The text has configCreated ahead of basePath, which makes the order of the keys part
    // of the check.
    EXPECT_EQ(f.call("init_app_data").value.dump(), "{\"configCreated\":false,\"basePath\":\"" + base + "\"}");
    fs::remove(f.state->data_paths.config_file);
    EXPECT_EQ(f.call("init_app_data").value.dump(), "{\"configCreated\":true,\"basePath\":\"" + base + "\"}");
    EXPECT_EQ(f.config_text(), write_config_json(default_config()));

    EXPECT_EQ(f.call("is_launched_from_cli").value, json(false));
}
