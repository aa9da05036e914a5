#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel {

// Where the command-line tool is looked for, and where it goes. Tests fill their own.
struct CliInstallPaths {
    std::optional<std::filesystem::path> home; // no home: nothing is traced or installed
    std::optional<std::filesystem::path>
        resource_dir; // resources/ beside the executable, or <prefix>/share/tavrel-manager
    std::optional<std::filesystem::path> executable;
    std::filesystem::path fixed_candidate = "/Applications/Tavrel.app/Contents/Resources/bin/tavrel";

    static CliInstallPaths current();
};

// The application's resource directory: `resources` beside the executable (build tree),
// else `../share/tavrel-manager` relative to it (installed).
std::optional<std::filesystem::path> resource_directory();

// Looks for the tool "tavrel" and writes the search trace to ~/.tavrel/cli-install-debug.txt.
std::optional<std::filesystem::path> find_cli_tool(CliInstallPaths const&);

// Copies the tool to ~/.tavrel/bin/tavrel unless an equal-sized copy is there, and after a
// fresh copy adds the bin directory to PATH in the existing shell profiles.
void install_cli(CliInstallPaths const&);
void install_cli();

void add_cli_path_to_shell_profiles(std::filesystem::path const& home, std::filesystem::path const& bin_dir);

// The profile line for bin_dir; a path with characters the shell would read inside double
// quotes is written single-quoted.
std::string cli_path_line(std::filesystem::path const& bin_dir);

}
