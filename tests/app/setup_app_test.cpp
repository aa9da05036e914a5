#include "app/setup_app.hpp"
#include "config/config_file.hpp"
#include "db/model_records.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct StateFixture {
    test::TempHome home;
    std::shared_ptr<AppState> state;

    StateFixture() { state = test::make_state(home.path(), default_config(), std::string("http://127.0.0.1:9")); }
    fs::path models() const { return state->data_paths.models_dir; }
    std::vector<std::string> ids()
    {
        std::vector<std::string> out;
        auto models = load_installed_models(*state->db).value();
        for (auto const& m : models)
            out.push_back(m.id);
        return out;
    }
};

}

TEST(AutoDetect, OnlyRegularGgufFilesAreRegistered)
{
    StateFixture f;
    for (char const* name : { "a.gguf", "b.GGUF", ".gguf", "notes.txt", ".gguf.gguf" })
        test::write_file(f.models() / name, "12345");
    fs::create_directories(f.models() / "c.gguf");
    fs::create_symlink(f.home.path() / "missing", f.models() / "broken.gguf");
    auto_detect_models(*f.state);
    ASSERT_EQ(f.ids(), std::vector<std::string> { "a" });
    auto model = load_installed_models(*f.state->db).value().front();
    EXPECT_EQ(model.name, "A");
    EXPECT_EQ(model.size, 5u);
    EXPECT_EQ(find_model_path(*f.state->db, "a").value().value(), (f.models() / "a.gguf").string());
    // The only installed model becomes the active one, in memory and in the file.
    EXPECT_EQ(f.state->config.snapshot().active_model_id, "a");
    EXPECT_NE(test::read_file(f.state->data_paths.config_file).find("\"activeModelId\": \"a\""), std::string::npos);
}

TEST(AutoDetect, RepeatedExtensionsCollideAndASecondPassSkipsKnownFiles)
{
    StateFixture f;
    f.state->config.edit_unsaved([](Config& config) { config.active_model_id = ""; });
    test::write_file(f.models() / "x.gguf", "1");
    test::write_file(f.models() / "x.gguf.gguf", "22");
    fs::create_symlink(f.models() / "x.gguf", f.models() / "link.gguf");
    auto_detect_models(*f.state);
    auto_detect_models(*f.state);
    auto ids = f.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> { "link", "x" }));
    EXPECT_EQ(f.state->config.snapshot().active_model_id, "") << "an empty active id still counts as set";
}

TEST(AutoDetect, NoModelsDirectoryActivatesNothing)
{
    StateFixture f;
    fs::remove_all(f.models());
    ASSERT_TRUE(insert_detected_model(*f.state->db, "known", "Known", "known.gguf", "/elsewhere/known.gguf", 1));
    auto_detect_models(*f.state);
    EXPECT_FALSE(f.state->config.snapshot().active_model_id.has_value());
}

TEST(AutoActivate, EmptyModelsDirectoryActivatesTheFirstInstalledModel)
{
    StateFixture f;
    ASSERT_TRUE(insert_detected_model(*f.state->db, "known", "Known", "known.gguf", "/elsewhere/known.gguf", 1));
    auto_detect_models(*f.state);
    EXPECT_EQ(f.state->config.snapshot().active_model_id, "known");
}

TEST(AutoActivate, AFailedWriteActivatesNothing)
{
    StateFixture f;
    ASSERT_TRUE(insert_detected_model(*f.state->db, "known", "Known", "known.gguf", "/elsewhere/known.gguf", 1));
    test::write_file(f.state->data_paths.config_file, "{}");
    fs::create_directories(config_temp_path(f.state->data_paths.config_file));
    auto_activate_first_model(*f.state);
    EXPECT_FALSE(f.state->config.snapshot().active_model_id.has_value()) << "memory follows the file";
    EXPECT_EQ(test::read_file(f.state->data_paths.config_file), "{}");
}
