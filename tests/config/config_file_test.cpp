#include "config/config_file.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
using tavrel::test::read_file;
using tavrel::test::TempHome;
using tavrel::test::write_file;

namespace {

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

TEST_F(ConfigFile, AFailedRenameLeavesTheOldFileWhole)
{
    auto dir = home.path() / "config.json"; // a non-empty directory cannot be replaced by a file
    std::filesystem::create_directory(dir);
    write_file(dir / "keep", "x");
    auto saved = save_config_file(dir, default_config());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
    EXPECT_EQ(read_file(dir / "keep"), "x");
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(ConfigFile, MissingFileIsCreatedWithTheDefaults)
{
    auto config = load_or_create_config(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, default_config());
    EXPECT_EQ(read_file(file), write_config_json(default_config()));
}

TEST_F(ConfigFile, InvalidFileWarnsUsesDefaultsAndStaysUntouched)
{
    for (std::string text : { "{\"version\":1,\"version\":2}", "\xEF\xBB\xBF{}", "", "{\"runtime\":null}", "{} x" }) {
        write_file(file, text);
        ::testing::internal::CaptureStderr();
        auto config = load_or_create_config(file);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: config.json is invalid, using defaults\n") << text;
        ASSERT_TRUE(config) << text;
        EXPECT_EQ(*config, default_config()) << text;
        EXPECT_EQ(read_file(file), text);
    }
}

TEST_F(ConfigFile, ValidFileIsReadAsItStands)
{
    write_file(file, "{\"activeModelId\":\"m\",\"unknown\":1}\n");
    auto config = load_or_create_config(file);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->active_model_id, "m");
    EXPECT_EQ(read_file(file), "{\"activeModelId\":\"m\",\"unknown\":1}\n");
}
