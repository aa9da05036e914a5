/*
 * Checks what start-up does to a data directory: it registers the model files found there, picks
 * an active model and clears what an interrupted run left behind. Each test builds a StateFixture,
 * lays out files or database rows under its temporary home, calls the function under test
 * directly, and reads back the database, the configuration in memory or the files on disk.
 * Everything has to be laid out before the call, because one pass looks at the directory as it
 * then stands.
 */
#include "app/setup_app.hpp"
#include "config/config_file.hpp"
#include "db/model_records.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"
#include "util/in_use_lock.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

// home is declared before state, so it exists when make_state takes its path and is destroyed only
// after the state is gone.
struct StateFixture {
    test::TempHome home;
    std::shared_ptr<AppState> state;

    StateFixture() { state = test::make_state(home.path(), default_config(), std::string("http://127.0.0.1:9")); }
    fs::path models() const { return state->data_paths.models_dir; }
    // Gives ids in the order the database load returns them; a test that expects several sorts
    // them first.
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
    // Only "a.gguf" qualifies: the extension is matched by case, and the last two dotted names
    // have nothing left once each ".gguf" is taken off.
    for (char const* name : { "a.gguf", "b.GGUF", ".gguf", "notes.txt", ".gguf.gguf" })
        test::write_file(f.models() / name, "12345");
    // The directory and the dangling link have fitting names, so only the check for a regular file
    // can turn them away.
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

TEST(AutoDetect, NamesNoCommandCouldNameAreSkipped)
{
    StateFixture f;
    // In order: a lone byte that is not UTF-8, a colon, a backslash, the control character U+0085
    // in valid UTF-8, and an accented letter in valid UTF-8. Just the last may pass.
    for (char const* name : { "caf\xe9.gguf", "a:b.gguf", "back\\slash.gguf", "c1\xc2\x85.gguf", "caf\xc3\xa9.gguf" })
        test::write_file(f.models() / name, "1");
    auto log_file = f.home.path() / "tavrel.log";
    open_log_file(log_file);
    auto_detect_models(*f.state);
    close_log_file();
    EXPECT_EQ(f.ids(), std::vector<std::string> { "caf\xc3\xa9" }) << "only the plain UTF-8 name is registered";
    auto log = test::read_file(log_file);
    // The bad byte shows up as U+FFFD (ef bf bd), so the log line itself stays valid UTF-8.
    EXPECT_NE(log.find("Skipped the model file caf\xef\xbf\xbd.gguf: its name is not valid UTF-8"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Skipped the model file a:b.gguf: its name is not a plain name"), std::string::npos) << log;
}

TEST(CrashLeftovers, GoAtStartUpUnlessARunningProgramHoldsThem)
{
    StateFixture f;
    auto skills = f.state->data_paths.skills_dir;
    // The leftover has a subdirectory, so removing it must be recursive.
    fs::create_directories(skills / ".pack:unpacking-AbC123" / "sub");
    fs::create_directories(skills / ".busy:unpacking-XyZ789");
    fs::create_directories(skills / "pack");
    for (char const* name : { "cut.gguf.partial", "busy.gguf.partial", "kept.gguf" })
        test::write_file(f.models() / name, "1");
    // Both locks live until the test ends, so they are still held during the clean-up call.
    InUseLock download(f.models() / "busy.gguf.partial");
    InUseLock unpacking(skills / ".busy:unpacking-XyZ789");
    ASSERT_TRUE(download.held() && unpacking.held());

    remove_crash_leftovers(*f.state);
    EXPECT_FALSE(fs::exists(f.models() / "cut.gguf.partial"));
    EXPECT_FALSE(fs::exists(skills / ".pack:unpacking-AbC123"));
    for (auto const& kept : { f.models() / "busy.gguf.partial", f.models() / "kept.gguf",
             skills / ".busy:unpacking-XyZ789", skills / "pack" })
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST(AutoDetect, RepeatedExtensionsCollideAndASecondPassSkipsKnownFiles)
{
    StateFixture f;
    // Without this the pass would activate a model, as the first test shows.
    f.state->config.edit_unsaved([](Config& config) { config.active_model_id = ""; });
    test::write_file(f.models() / "x.gguf", "1");
    // Both files come to the id "x", so they yield one row; the link is accepted because it leads
    // to a regular file.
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
    // This row could be activated, as the next test shows, so a missing directory must end the
    // pass before activation.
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
    // A directory in the temporary file's place makes the write fail whatever rights the test runs
    // with.
    fs::create_directories(config_temp_path(f.state->data_paths.config_file));
    auto_activate_first_model(*f.state);
    EXPECT_FALSE(f.state->config.snapshot().active_model_id.has_value()) << "memory follows the file";
    EXPECT_EQ(test::read_file(f.state->data_paths.config_file), "{}");
}
