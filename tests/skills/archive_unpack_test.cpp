/*
 * Unpacks archives built in memory into a pack folder under a temporary home, then inspects what
 * landed inside that folder and around it. Folders lays out the directories, gzip_tar supplies the
 * bytes, and unpack_gzip_tar returns a result that is true on success and otherwise carries an
 * error text. The tests tell three outcomes apart: an entry is unpacked, an entry is skipped while
 * the rest goes on, or the whole archive is refused.
 */
#include "skills/archive_unpack.hpp"
#include "support/temp_home.hpp"

#include "archive_fixture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavrel;
namespace fs = std::filesystem;
using E = FixtureEntry;

namespace {

// At most 1000 entries and 1 MiB (1 << 20 = 1048576 bytes) unpacked, enough that the limits play
// no part in the tests using it.
constexpr UnpackLimits roomy { 1000, 1 << 20 };

struct Folders {
    // Must stay the first member: the paths below are computed from it, and members are
    // initialised in declaration order.
    test::TempHome home;
    fs::path outside = home.path() / "outside";
    fs::path skills = home.path() / "skills";
    fs::path pack = skills / "pack";
    Folders()
    {
        fs::create_directories(outside);
        fs::create_directories(pack);
    }
    // Every path below the home except the pack folder's own contents.
    std::vector<fs::path> outside_entries() const
    {
        // The slash after the pack path matters: a stray sibling such as skills/pack2 does not
        // start with "skills/pack/" and is therefore reported. Links to folders are listed but not
        // followed.
        std::vector<fs::path> found;
        for (auto const& e : fs::recursive_directory_iterator(home.path()))
            if (e.path() != skills && e.path() != pack && e.path() != outside
                && !e.path().string().starts_with(pack.string() + "/"))
                found.push_back(e.path());
        return found;
    }
};

}

TEST(ArchiveUnpack, UnpacksFilesFoldersAndLinks)
{
    Folders f;
    // "./docs" and "/rooted.txt" must both land below the pack folder. The hard link comes after
    // docs/readme.md, so its target already exists when it is reached.
    auto archive = gzip_tar({
        tar_folder("./docs"),
        tar_file("docs/readme.md", "hello", 0644, 1'234'567'890),
        tar_file("/rooted.txt", "root dropped"),
        tar_file("bin/run.sh", "#!/bin/sh\n", 06755),
        tar_symlink("docs/latest", "readme.md"),
        tar_symlink("docs/up", "../bin/run.sh"),
        tar_hardlink("docs/copy.md", "docs/readme.md"),
    });
    auto done = unpack_gzip_tar(archive, f.pack, roomy);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(f.pack / "docs/readme.md"), "hello");
    EXPECT_EQ(test::read_file(f.pack / "rooted.txt"), "root dropped");
    EXPECT_EQ(fs::read_symlink(f.pack / "docs/latest"), "readme.md");
    // Read through the link: "../bin/run.sh" seen from docs/ is bin/run.sh, which is still inside
    // the pack.
    EXPECT_EQ(test::read_file(f.pack / "docs/up"), "#!/bin/sh\n");
    EXPECT_EQ(test::read_file(f.pack / "docs/copy.md"), "hello");
    struct stat st;
    ASSERT_EQ(::stat((f.pack / "docs/readme.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567'890);
    ASSERT_EQ(::stat((f.pack / "bin/run.sh").c_str(), &st), 0);
    // The archive asked for 06755, that is setuid (04000) and setgid (02000) on top of 0755. The
    // special bits must go while the owner's execute bit, checked next, stays.
    EXPECT_EQ(st.st_mode & 07000, 0u) << "no setuid, setgid or sticky bit";
    EXPECT_NE(st.st_mode & 0100, 0u);
}

TEST(ArchiveUnpack, ReplacesFilesAndKeepsOthers)
{
    Folders f;
    test::write_file(f.pack / "old.txt", "kept");
    test::write_file(f.pack / "same.txt", "before");
    test::write_file(f.outside / "victim", "untouched");
    // A link already lying where the archive has a file. Writing through it would change the
    // victim to "new", so the link itself has to be replaced.
    fs::create_symlink(f.outside / "victim", f.pack / "planted");
    auto done = unpack_gzip_tar(gzip_tar({ tar_file("same.txt", "after"), tar_file("planted", "new") }), f.pack, roomy);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(f.pack / "old.txt"), "kept");
    EXPECT_EQ(test::read_file(f.pack / "same.txt"), "after");
    EXPECT_FALSE(fs::is_symlink(f.pack / "planted"));
    EXPECT_EQ(test::read_file(f.pack / "planted"), "new");
    EXPECT_EQ(test::read_file(f.outside / "victim"), "untouched");
}

TEST(ArchiveUnpack, ParentReferencesAreSkipped)
{
    Folders f;
    // Seen from skills/pack, "a/../../b" goes down one level and up two, to skills/b, and the
    // first path leads to skills/outside/escaped. Both places are covered by outside_entries, and
    // neither entry may fail the unpack or stop ok.txt.
    auto done = unpack_gzip_tar(gzip_tar({ tar_file("../outside/escaped", "x"), tar_file("a/../../b", "x"),
                                    tar_file("ok.txt", "ok") }),
        f.pack, roomy);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(f.pack / "ok.txt"), "ok");
    EXPECT_TRUE(f.outside_entries().empty());
}

TEST(ArchiveUnpack, MaliciousEntriesWriteNothingOutside)
{
    struct Case {
        char const* label;
        std::vector<FixtureEntry> entries;
    };
    // Some cases look harmless as text. "self/.." reduces to the pack folder by name, but self is
    // a link to ".", so following it ends in skills. The link s/l points to "../f", which is
    // pack/f when read from s/; hard-linked as h at the top, the same text would mean skills/f.
    // The link d stays inside the pack, yet writing a file through it is refused too.
    std::vector<Case> cases {
        { "absolute link", { tar_symlink("abs", "/etc"), tar_file("abs/x", "x") } },
        { "link climbing out", { tar_symlink("out", "../../outside"), tar_file("out/x", "x") } },
        { "link climbing after descending", { tar_symlink("self", "."), tar_symlink("esc", "self/..") } },
        { "file through a folder link", { tar_symlink("d", "sub"), tar_folder("sub"), tar_file("d/x", "x") } },
        { "hard link out", { tar_hardlink("h", "../outside/victim") } },
        { "hard link to a link", { tar_symlink("s/l", "../f"), tar_file("f", ""), tar_hardlink("h", "s/l") } },
        { "character device", { tar_special(E::CharDevice, "null") } },
        { "fifo", { tar_special(E::Fifo, "pipe") } },
    };
    for (auto const& c : cases) {
        Folders f;
        test::write_file(f.outside / "victim", "untouched");
        auto done = unpack_gzip_tar(gzip_tar(c.entries), f.pack, roomy);
        EXPECT_FALSE(done) << c.label;
        auto outside = f.outside_entries();
        // Comparing the whole list, not just looking for a known name, catches a stray file
        // wherever it appears below the home.
        EXPECT_EQ(outside, std::vector<fs::path> { f.outside / "victim" }) << c.label;
        EXPECT_EQ(test::read_file(f.outside / "victim"), "untouched") << c.label;
        // The pack folder need not be empty after a refusal, but whatever is there must not be a
        // device, a fifo or a link with an absolute target.
        for (auto const& e : fs::recursive_directory_iterator(f.pack)) {
            EXPECT_FALSE(e.is_character_file() || e.is_fifo()) << c.label;
            if (e.is_symlink()) {
                EXPECT_NE(fs::read_symlink(e.path()).string().front(), '/') << c.label;
            }
        }
    }
}

TEST(ArchiveUnpack, RefusesWhatIsNotAGzipTar)
{
    Folders f;
    struct Case {
        char const* label;
        std::string bytes;
    };
    // The last case is a real compressed archive cut to its first 30 bytes, so it starts as gzip
    // and then breaks off.
    std::vector<Case> cases {
        { "empty", "" },
        { "text", "this is not gzip" },
        { "plain tar", gzip_tar({ tar_file("a", "x") }, false) },
        { "gzip of text", gzip_tar({ tar_file("a", std::string(2000, 'x')) }).substr(0, 30) },
    };
    for (auto const& c : cases) {
        auto done = unpack_gzip_tar(c.bytes, f.pack, roomy);
        EXPECT_FALSE(done) << c.label;
        // EXPECT_FALSE does not end the test, so error() is read only when there is one.
        if (!done) {
            EXPECT_FALSE(done.error().empty()) << c.label;
        }
    }
    EXPECT_TRUE(fs::is_empty(f.pack));
}

TEST(ArchiveUnpack, RefusesALinkedPackFolder)
{
    Folders f;
    // The pack folder is still empty here, so a plain remove makes room for the link.
    fs::remove(f.pack);
    fs::create_directory_symlink(f.outside, f.pack);
    EXPECT_FALSE(unpack_gzip_tar(gzip_tar({ tar_file("a", "x") }), f.pack, roomy));
    EXPECT_TRUE(fs::is_empty(f.outside));
}

TEST(ArchiveUnpack, LimitsAreCheckedBeforeAnEntryIsWritten)
{
    // 8 MiB of zeros compress to a few KiB: the declared size is what counts.
    auto bomb = gzip_tar({ tar_file("small", "x"), tar_file("zeros", std::string(8 << 20, '\0')) });
    ASSERT_LT(bomb.size(), 64u * 1024);
    std::vector<E> many;
    for (int i = 0; i < 11; ++i)
        many.push_back(tar_file("f" + std::to_string(i), "x"));
    // Both limits are inclusive: one file of exactly 1048576 bytes and nine folders make 10
    // entries and pass, while 11 entries fail even if all of them would be skipped. The bomb fails
    // at its second entry, which declares 8388608 bytes.
    struct Case {
        char const* label;
        std::string archive;
        std::string error; // empty: unpacked
    } cases[] = {
        { "a bomb", bomb, "the archive unpacks to more than 1048576 bytes" },
        { "too many entries", gzip_tar(many), "the archive has more than 10 entries" },
        { "skipped entries count too",
            gzip_tar({ tar_file("../a", "x"), tar_file("../b", "x"), tar_file("../c", "x"), tar_file("../d", "x"),
                tar_file("../e", "x"), tar_file("../f", "x"), tar_file("../g", "x"), tar_file("../h", "x"),
                tar_file("../i", "x"), tar_file("../j", "x"), tar_file("../k", "x") }),
            "the archive has more than 10 entries" },
        { "at both limits",
            gzip_tar({ tar_file("a", std::string(1 << 20, 'a')), tar_folder("b"), tar_folder("c"), tar_folder("d"),
                tar_folder("e"), tar_folder("f"), tar_folder("g"), tar_folder("h"), tar_folder("i"), tar_folder("j") }),
            "" },
    };
    for (auto const& c : cases) {
        Folders f;
        auto done = unpack_gzip_tar(c.archive, f.pack, UnpackLimits { 10, 1 << 20 });
        if (c.error.empty()) {
            EXPECT_TRUE(done) << c.label << ": " << done.error();
            continue;
        }
        ASSERT_FALSE(done) << c.label;
        EXPECT_EQ(done.error(), c.error) << c.label;
        // Only the bomb has an entry of this name; for the other refused cases the check holds
        // trivially.
        EXPECT_FALSE(fs::exists(f.pack / "zeros")) << c.label << ": nothing of the refused entry is written";
    }
}
