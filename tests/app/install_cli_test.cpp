/*
 * Runs the installer of the command line tool against a temporary home and checks the files it
 * leaves. It looks for the tool in several places, copies it below the data root, and adds a PATH
 * line to shell profiles that exist. Each test adjusts the fixture's paths, calls install_cli and
 * reads back the trace, the error file, the copy and the profiles.
 */
#include "app/install_cli.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

struct CliFixture {
    test::TempHome home;
    // Built from home, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    fs::path resources = home.path() / "res";
    CliInstallPaths paths;

    CliFixture()
    {
        fs::create_directories(resources / "bin");
        paths.home = home.path();
        paths.resource_dir = resources;
        // With no executable and a fixed candidate that does not exist, only the resource
        // directory can supply the tool.
        paths.executable = std::nullopt;
        paths.fixed_candidate = home.path() / "no-such-tool";
    }
    fs::path trace() const { return home.data_root() / "cli-install-debug.txt"; }
    fs::path error() const { return home.data_root() / "cli-install-error.txt"; }
    fs::path target() const { return home.data_root() / "bin" / "tavrel"; }
};

}

TEST(InstallCli, TraceWhenNothingCanBeFound)
{
    CliFixture f;
    f.paths.resource_dir = std::nullopt;
    install_cli(f.paths);
    EXPECT_EQ(test::read_file(f.trace()),
        "Strategy 1: resource_dir() failed\nStrategy 3: " + f.paths.fixed_candidate.string()
            + "\nNOT FOUND by any strategy\n");
    EXPECT_EQ(test::read_file(f.error()), "CLI binary not found in bundle resources");
    EXPECT_FALSE(fs::exists(f.target()));
}

TEST(InstallCli, CopiesOnceAndAddsThePathLineToExistingProfiles)
{
    CliFixture f;
    test::write_file(f.resources / "bin" / "tavrel", "#!/bin/sh\necho tool\n");
    test::write_file(f.home.path() / ".bashrc", "alias ll='ls -l'\n");
    // The mention is enough to skip this profile, even though it stands in a comment.
    test::write_file(f.home.path() / ".profile", "# mentions .tavrel/bin already\n");
    install_cli(f.paths);

    fs::path tool = f.resources / "bin" / "tavrel";
    EXPECT_EQ(test::read_file(f.trace()), "Strategy 1a: " + tool.string() + "\nFOUND via Strategy 1a\n");
    EXPECT_EQ(test::read_file(f.target()), "#!/bin/sh\necho tool\n");
    std::string line = "\nexport PATH=\"" + (f.home.data_root() / "bin").string() + ":$PATH\"\n";
    EXPECT_EQ(test::read_file(f.home.path() / ".bashrc"), "alias ll='ls -l'\n" + line);
    EXPECT_EQ(test::read_file(f.home.path() / ".profile"), "# mentions .tavrel/bin already\n");
    EXPECT_FALSE(fs::exists(f.home.path() / ".zshrc")) << "profiles are never created";

    // A second start with the same tool changes nothing, even in a profile that lacks the line.
    test::write_file(f.home.path() / ".zshrc", "");
    install_cli(f.paths);
    EXPECT_EQ(test::read_file(f.home.path() / ".zshrc"), "");
    EXPECT_EQ(test::read_file(f.home.path() / ".bashrc"), "alias ll='ls -l'\n" + line);
}

TEST(InstallCli, EmptyToolIsCopiedAtEveryStartAndInvalidProfilesGetTheLine)
{
    CliFixture f;
    test::write_file(f.resources / "tavrel", "");
    // The bytes ff fe are not valid UTF-8, so the mention of the directory does not count here and
    // the line is added.
    test::write_file(f.home.path() / ".zshrc", "\xff\xfe not text .tavrel/bin");
    install_cli(f.paths);
    EXPECT_TRUE(fs::exists(f.target()));
    EXPECT_NE(test::read_file(f.trace()).find("FOUND via Strategy 1b\n"), std::string::npos);
    EXPECT_NE(test::read_file(f.home.path() / ".zshrc").find("export PATH="), std::string::npos);
}

TEST(InstallCli, DirectoryAtTheCandidateGivesTheCopyError)
{
    CliFixture f;
    // A directory with the tool's name is taken as found, so the failure comes from the copy.
    fs::create_directories(f.resources / "bin" / "tavrel");
    install_cli(f.paths);
    std::string error = test::read_file(f.error());
    std::string prefix
        = "Failed to copy CLI: " + (f.resources / "bin" / "tavrel").string() + " -> " + f.target().string() + ": ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    // The cause after the prefix depends on the system, so only its presence is checked.
    EXPECT_GT(error.size(), prefix.size());
}

TEST(InstallCli, WithoutAHomeNothingIsTracedOrInstalled)
{
    CliFixture f;
    test::write_file(f.resources / "bin" / "tavrel", "x");
    // The tool is there to be found, but without a home not even the trace is written.
    f.paths.home = std::nullopt;
    install_cli(f.paths);
    EXPECT_FALSE(fs::exists(f.home.data_root()));
}

TEST(InstallCli, PathLineQuotesWhatTheShellWouldExpand)
{
    EXPECT_EQ(cli_path_line("/home/ann/.tavrel/bin"), "\nexport PATH=\"/home/ann/.tavrel/bin:$PATH\"\n");
    // Single quotes keep the shell from running $(...), while $PATH stays outside them in double
    // quotes so that it still expands.
    EXPECT_EQ(cli_path_line("/home/$(rm -rf ~)/.tavrel/bin"),
        "\nexport PATH='/home/$(rm -rf ~)/.tavrel/bin':\"$PATH\"\n");
    // A single quote cannot stand inside single quotes, so b'c becomes b'\''c: close, an escaped
    // quote, open again.
    EXPECT_EQ(cli_path_line("/home/a\"b'c/.tavrel/bin"), "\nexport PATH='/home/a\"b'\\''c/.tavrel/bin':\"$PATH\"\n");
}
