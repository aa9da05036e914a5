/*
 * Drives the process-wide log file through opening, writing and closing, then reads it back to
 * check its size cap, its level filter and its limit on message length. The log's state outlives a
 * test, so the fixture resets it after each one.
 */
#include "util/log.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct LogFileTest : ::testing::Test {
    test::TempHome home;
    // home must stay declared above the two paths, as members are initialised in order and both
    // start from home.path().
    fs::path file = home.path() / "tavrel.log";
    fs::path rotated = home.path() / "tavrel.log.1";
    ~LogFileTest() override
    {
        // The destructor's body runs before the members are destroyed, so the log is closed before
        // its directory is removed.
        close_log_file();
        set_log_file_level(LogLevel::Info);
    }
};

}

TEST_F(LogFileTest, KeepsToItsCapWithOneRotation)
{
    std::uintmax_t const cap = 4096;
    // Planted so that the first rotation meets an existing file and has to replace it.
    test::write_file(rotated, "an older rotation");
    open_log_file(file, cap);
    // The messages alone come to 9490 bytes, 46 to 48 each, more than twice the cap of 4096, so
    // the log has to rotate more than once.
    for (int i = 0; i < 200; ++i)
        log_warn("line " + std::to_string(i) + std::string(40, '.'));
    close_log_file();
    EXPECT_LE(fs::file_size(file), cap);
    EXPECT_LE(fs::file_size(rotated), cap);
    EXPECT_GT(fs::file_size(rotated), cap / 2) << "the old file moved aside whole";
    std::string last = test::read_file(file);
    EXPECT_NE(last.find("[WARN] line 199..."), std::string::npos) << last;
    EXPECT_EQ(test::read_file(rotated).find("an older rotation"), std::string::npos);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(home.path() / "tavrel.log.2"));
}

TEST_F(LogFileTest, WritesFromTheConfiguredLevelUp)
{
    struct Case {
        char const* level;
        bool info, warn, error;
    };
    // The rows also pin how level texts are read: "WARN" and "warning" mean the same, and "debug"
    // still lets info lines through.
    for (auto const& c : { Case { "info", true, true, true }, Case { "debug", true, true, true },
             Case { "WARN", false, true, true }, Case { "warning", false, true, true },
             Case { "error", false, false, true }, Case { "", true, true, true } }) {
        // Lines from the previous round would otherwise still be found. In the first round there
        // is nothing to remove, which is no error.
        fs::remove(file);
        open_log_file(file);
        set_log_file_level(log_level_from_text(c.level));
        log_info("i-line");
        log_warn("w-line");
        log_error("e-line");
        close_log_file();
        std::string text = test::read_file(file);
        EXPECT_EQ(text.find("[INFO] i-line") != std::string::npos, c.info) << c.level;
        EXPECT_EQ(text.find("[WARN] w-line") != std::string::npos, c.warn) << c.level;
        EXPECT_EQ(text.find("[ERROR] e-line") != std::string::npos, c.error) << c.level;
    }
}

TEST_F(LogFileTest, AnOverlongMessageIsCutToOneBoundedLine)
{
    open_log_file(file, 64 * 1024);
    // Longer than the whole 65536-byte cap, so the message could not be written uncut.
    log_error(std::string(100000, 'x'));
    close_log_file();
    std::string text = test::read_file(file);
    EXPECT_LT(text.size(), 5000u);
    EXPECT_EQ(text.back(), '\n');
}
