/*
 * Checks how the configuration is loaded from disk, saved and changed in place, using real files
 * under a temporary home. Each test puts the file system into some state, such as a missing,
 * damaged or blocked file, then calls the load, save or commit function and reads the bytes back.
 * A failed save or commit must leave the old file as it was, and a failed commit must leave the
 * record in memory alone too. Loading a damaged file only warns; the next save moves that file
 * aside before writing the new one.
 */
#include "config/config_file.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
using tavrel::test::read_file;
using tavrel::test::TempHome;
using tavrel::test::write_file;

namespace {

// GoogleTest builds a new fixture for each test, so no files carry over from one test to the next.
// home must stay the first member, because file and temp are initialised from its path in
// declaration order.
struct ConfigFile : ::testing::Test {
    TempHome home;
    std::filesystem::path file = home.path() / "config.json";
    std::filesystem::path temp = home.path() / "config.json.tmp";
};

}

TEST_F(ConfigFile, SaveReplacesTheFileAndLeavesNoTemporary)
{
    write_file(file, "old");
    Config c;
    c.active_model_id = "phi-3-mini";
    ASSERT_TRUE(save_config_file(file, c));
    EXPECT_EQ(read_file(file), write_config_json(c));
    EXPECT_FALSE(std::filesystem::exists(temp));
    // Other tests block writing by putting a directory at temp, which works only while the writer
    // uses exactly this path.
    EXPECT_EQ(config_temp_path(file), temp);
}

TEST_F(ConfigFile, AFailedWriteLeavesTheOldFileWhole)
{
    write_file(file, "{\"version\":3}");
    std::filesystem::create_directory(temp); // the temporary cannot be opened for writing
    auto saved = save_config_file(file, default_config());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
    EXPECT_EQ(read_file(file), "{\"version\":3}");
}

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaults)
{
    auto config = load_or_create_config(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, default_config());
    EXPECT_EQ(read_file(file), write_config_json(default_config()));
}

// A damaged config.json, as start-up finds it: what stands there and how to check it
// is still there, untouched, at a given path.
struct Damage {
    char const* name;
    std::function<void(std::filesystem::path const&)> make;
    // Takes the path as an argument because the same check runs on config.json after loading and
    // on config.json.invalid after the move.
    std::function<bool(std::filesystem::path const&)> intact;
};

static std::vector<Damage> damaged_files()
{
    // Both closures keep their own copy of content, since they run after the loop's string is
    // gone. The name stays nullptr until the loop below fills it in.
    auto text = [](std::string content) {
        return Damage { nullptr, [content](auto const& p) { write_file(p, content); },
            [content](auto const& p) { return std::filesystem::is_regular_file(p) && read_file(p) == content; } };
    };
    std::vector<Damage> cases;
    for (auto [name, content] : std::initializer_list<std::pair<char const*, std::string>> {
             { "trailing comma", R"({"manager":{"apiPort":21001,"autoStartRuntime":false},})" },
             { "not UTF-8", "{\"activeModelId\":\"\xff\xfe\"}" }, { "empty", "" },
             { "repeated key", R"({"version":1,"version":2})" }, { "byte-order mark", "\xEF\xBB\xBF{}" },
             { "wrong type", R"({"runtime":null})" }, { "trailing text", "{} x" } }) {
        cases.push_back(text(content));
        cases.back().name = name;
    }
    // The directory holds a file so that the check can tell whether its contents moved along with
    // it.
    cases.push_back({ "a directory",
        [](auto const& p) {
            std::filesystem::create_directory(p);
            write_file(p / "keep", "x");
        },
        [](auto const& p) { return std::filesystem::is_directory(p) && read_file(p / "keep") == "x"; } });
    // The check looks only at the file type, because opening a FIFO for reading would wait for a
    // writer.
    cases.push_back({ "a FIFO", [](auto const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
        [](auto const& p) { return std::filesystem::is_fifo(p); } });
    return cases;
}

TEST_F(ConfigFile, DamagedFileGivesTheDefaultsAndIsSetAsideBeforeTheFirstWrite)
{
    auto invalid = home.path() / "config.json.invalid";
    for (auto const& damage : damaged_files()) {
        // The round before left a readable config.json here, and neither mkfifo nor
        // create_directory can put its object over an existing file.
        std::filesystem::remove_all(file);
        // The set-aside path is occupied beforehand, so the later move has to replace what is
        // there.
        write_file(invalid, "an older set-aside file");
        damage.make(file);

        ::testing::internal::CaptureStderr();
        auto config = load_or_create_config(file); // a FIFO must not block here
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: config.json is invalid, using defaults\n")
            << damage.name;
        ASSERT_TRUE(config) << damage.name;
        EXPECT_EQ(*config, default_config()) << damage.name;
        EXPECT_TRUE(damage.intact(file)) << damage.name << ": reading changes nothing";

        Config changed = *config;
        changed.active_model_id = "m";
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(save_config_file(file, changed)) << damage.name;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("config.json could not be read; it was moved to " + invalid.string()), std::string::npos)
            << damage.name << ": " << said;
        EXPECT_TRUE(damage.intact(invalid)) << damage.name << ": the user's file is kept, replacing the older one";
        EXPECT_EQ(read_file(file), write_config_json(changed)) << damage.name;

        ::testing::internal::CaptureStderr();
        // config.json now holds the valid text of the save above, so this save must stay silent.
        // Moving the file aside again would overwrite the user's damaged original.
        ASSERT_TRUE(save_config_file(file, default_config())) << damage.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "")
            << damage.name << ": a readable file is replaced as usual";
        EXPECT_TRUE(damage.intact(invalid)) << damage.name;
    }
}

TEST_F(ConfigFile, AFileThatCannotBeSetAsideIsNotWrittenOver)
{
    // A name whose ".invalid" form is longer than a file name may be: the move aside fails.
    auto unmovable = home.path() / (std::string(243, 'c') + ".json");
    // The name has 243 + 5 = 248 characters. With ".tmp" it has 252 and still fits the usual limit
    // of 255, but ".invalid" makes it 256, so it is the move that fails and not the opening of the
    // temporary.
    write_file(unmovable, "{,}");
    auto saved = save_config_file(unmovable, default_config());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
    EXPECT_EQ(read_file(unmovable), "{,}");
    EXPECT_FALSE(std::filesystem::exists(config_temp_path(unmovable)));
}

TEST_F(ConfigFile, ACommittedChangeReachesMemoryOnlyAfterTheWrite)
{
    Config live = default_config();
    ASSERT_TRUE(save_config_file(file, live));
    std::filesystem::create_directory(temp); // every write fails
    // The callback itself succeeds, so the failure has to come from the write.
    auto failed = commit_config_change(file, live, [](Config& c) -> Result<void> {
        c.active_model_id = "m";
        return {};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(live, default_config()) << "memory unchanged";
    EXPECT_EQ(read_file(file), write_config_json(default_config())) << "file unchanged";

    // Removing the empty directory makes writing possible again, so the next failure is the
    // callback's own.
    std::filesystem::remove(temp);
    // The callback edits its argument before it fails, so the test notices if a half-made edit
    // stays in live.
    auto refused = commit_config_change(file, live, [](Config& c) -> Result<void> {
        c.active_model_id = "half-made";
        return fail(AppError::config_invalid("no"));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(live, default_config()) << "a refused change leaves nothing behind";

    ASSERT_TRUE(commit_config_change(file, live, [](Config& c) -> Result<void> {
        c.active_model_id = "m";
        return {};
    }));
    EXPECT_EQ(live.active_model_id, "m");
    EXPECT_EQ(read_file(file), write_config_json(live));
}

TEST_F(ConfigFile, ValidFileIsReadAsItStands)
{
    // The unknown key and the final newline would be lost if loading wrote the record back, so
    // unchanged bytes show that it only read.
    write_file(file, "{\"activeModelId\":\"m\",\"unknown\":1}\n");
    auto config = load_or_create_config(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->active_model_id, "m");
    EXPECT_EQ(read_file(file), "{\"activeModelId\":\"m\",\"unknown\":1}\n");
}
