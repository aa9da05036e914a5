#include "skills/skill_pack_files.hpp"
#include "support/temp_home.hpp"

#include "archive_fixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

constexpr UnpackLimits roomy { 1000, 64 << 20 };

// Makes writes under `folder` fail past 1 MiB as on a full disk: a 1 MiB tmpfs mounted
// there in a mount namespace of this process's own when asked for and permitted,
// otherwise a limit of 1 MiB on the size of any file this process writes.
char const* fill_up_at(fs::path const& folder, bool try_tmpfs)
{
    if (try_tmpfs && ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tavrel-test", folder.c_str(), "tmpfs", 0, "size=1m") == 0)
        return "a 1 MiB tmpfs";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit { 1 << 20, 1 << 20 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return "a 1 MiB file size limit";
}

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// The steps, in a child whose disk is full past 1 MiB; the exit code is the first step
// that did not hold, 0 when all did.
int run_on_a_full_disk(fs::path const& skills, bool try_tmpfs)
{
    std::fprintf(stderr, "full disk simulated by %s\n", fill_up_at(skills, try_tmpfs));
    auto small = gzip_tar({ tar_file("a.txt", "v1") });
    auto big = gzip_tar({ tar_file("a.txt", "v2"), tar_file("big", std::string(2 << 20, 'z')), tar_file("z", "z") });
    if (!unpack_skill_pack(small, skills, "pack", roomy))
        return 10;
    // A reinstall that fills the disk keeps the installed pack as it was.
    auto refused = unpack_skill_pack(big, skills, "pack", roomy);
    if (refused)
        return 11;
    std::fprintf(stderr, "%s\n", refused.error().message().c_str());
    auto const& message = refused.error().message();
    if (!message.starts_with("Failed to extract skill pack: big: "))
        return 12;
    if (message.find("No space left on device") == std::string::npos
        && message.find("File too large") == std::string::npos)
        return 13;
    if (names_in(skills) != std::vector<std::string> { "pack" })
        return 14;
    if (test::read_file(skills / "pack/a.txt") != "v1" || fs::exists(skills / "pack/big"))
        return 15;
    // A first installation that fills the disk leaves nothing.
    if (unpack_skill_pack(big, skills, "other", roomy) || names_in(skills) != std::vector<std::string> { "pack" })
        return 16;
    // Uninstalling removes the pack's folder.
    if (!remove_skill_pack_files(skills, "pack") || !names_in(skills).empty())
        return 17;
    return 0;
}

}

TEST(SkillPackFullDisk, FailedUnpackFreesWhatItWroteAndRemovalEmptiesTheFolder)
{
    for (bool try_tmpfs : { true, false }) {
        test::TempHome home;
        auto skills = home.path() / "skills";
        fs::create_directories(skills);
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(run_on_a_full_disk(skills, try_tmpfs));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that did not hold (see the child's output above)";
    }
}
