/*
 * Checks which folders are accepted as a home for private data. A table pairs scratch folders of
 * chosen mode and owner with a fragment of the expected refusal, and check_private_home judges
 * them in turn. A foreign data folder inside a good home comes next, and last create_data_dirs
 * with HOME set to /tmp. Cases that need another user's folder run only where chown succeeds.
 */
#include "config/data_paths.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrel;
namespace fs = std::filesystem;

TEST(PrivateHome, SharedOrForeignFoldersAreRefusedAndLeftAlone)
{
    test::TempHome scratch;
    // Gives an empty path when the owner cannot be changed, which the checks below take as a sign
    // to skip the case. The mode is set by chmod after creation because the umask limits what
    // creation itself grants.
    auto folder = [&](char const* name, mode_t mode, uid_t owner) {
        auto path = scratch.path() / name;
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        if (owner != ::geteuid() && ::chown(path.c_str(), owner, owner) != 0)
            return fs::path();
        return path;
    };
    uid_t const other = 65534;
    struct Case {
        char const* name;
        fs::path home;
        std::string refusal; // empty: taken
    } const cases[] = {
        { "a private home", folder("own", 0700, ::geteuid()), "" },
        { "a readable home", folder("readable", 0755, ::geteuid()), "" },
        { "/tmp", "/tmp", "The home folder /tmp " },
        { "a home every user may write to", folder("shared", 01777, ::geteuid()), "is writable by other users" },
        { "another user's home", folder("theirs", 0755, other), "belongs to another user" },
        { "a file", scratch.path() / "file", "is not a folder" },
        { "a home yet to be made", scratch.path() / "missing", "" },
        { "a home that cannot be looked at", scratch.path() / "file" / "below", "Cannot use the home folder" },
    };
    // The table holds only paths, so the file can be made after it, but it must exist before the
    // checks. A lookup below a regular file fails with ENOTDIR, unlike the ENOENT of a home yet to
    // be made.
    test::write_file(scratch.path() / "file", "");
    for (auto const& c : cases) {
        if (c.home.empty())
            continue; // not root: no folder of another user can be made
        auto checked = check_private_home(c.home);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().kind(), ErrorKind::PathError) << c.name;
        EXPECT_NE(checked.error().message().find(c.refusal), std::string::npos)
            << c.name << ": " << checked.error().message();
    }

    auto home = folder("with-foreign-data", 0700, ::geteuid());
    auto data = folder("with-foreign-data/.tavrel", 0777, other);
    if (!data.empty()) {
        auto checked = check_private_home(home);
        ASSERT_FALSE(checked);
        EXPECT_NE(checked.error().message().find("The data folder " + data.string() + " belongs to another user"),
            std::string::npos)
            << checked.error().message();
    }

    test::ScopedEnv tmp_home("HOME", "/tmp");
    ASSERT_FALSE(create_data_dirs());
    EXPECT_FALSE(fs::exists("/tmp/.tavrel")) << "nothing is made there";
}
