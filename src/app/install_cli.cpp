/*
 * Installs the command-line tool into the user's home directory and makes shells find it. The
 * search tries several places in a fixed order and leaves a trace of its attempts; the hit is
 * copied into place, and after a fresh copy the shell profiles get a PATH line. Problems are left
 * in text files under ~/.tavrel and are not returned to the caller. Without a home directory
 * nothing is written.
 */
#include "app/install_cli.hpp"

#include "config/data_paths.hpp"
#include "util/file_text.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/write_all.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tavrel {

namespace fs = std::filesystem;

static bool exists_following_links(fs::path const& p)
{
    // Status follows symbolic links, so a link whose target is gone counts as missing. The error
    // code overload keeps file system errors from throwing.
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

static uint64_t length_or_zero(fs::path const& p)
{
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    // Zero stands for a missing or unreadable file as well as an empty one, so callers must not
    // take two zeros for a match.
    return ec ? 0 : n;
}

// Writes `text` to the file opened with `flags` (beside O_WRONLY and O_CREAT); false when it
// cannot be opened or written. POSIX calls, not a file stream: a stream would set up the C++
// locale (some 0.6 MB) in a process that needs nothing else of it.
static bool write_to_file(fs::path const& p, std::string_view text, int flags)
{
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0)
        return false;
    bool written = write_all(fd, text).has_value();
    // close() stands first so that it runs even after a failed write; the other way round, &&
    // would skip it and leak the descriptor. A failing close also counts as a failed write.
    return ::close(fd) == 0 && written;
}

static void write_whole_file(fs::path const& p, std::string const& text)
{
    // The result is dropped: these are notes for diagnosis, and failing to write one must not stop
    // the installation.
    write_to_file(p, text, O_TRUNC);
}

static std::optional<fs::path> executable_path()
{
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return p;
}

std::optional<fs::path> resource_directory()
{
    auto exe = executable_path();
    if (!exe)
        return std::nullopt;
    std::error_code ec;
    fs::path beside = exe->parent_path() / "resources";
    if (fs::is_directory(beside, ec))
        return beside;
    // For an executable /usr/bin/app, the first place is /usr/bin/resources and this one is
    // /usr/share/tavrel-manager.
    fs::path installed = exe->parent_path().parent_path() / "share" / "tavrel-manager";
    if (fs::is_directory(installed, ec))
        return installed;
    return std::nullopt;
}

CliInstallPaths CliInstallPaths::current()
{
    CliInstallPaths paths;
    paths.home = home_directory();
    paths.resource_dir = resource_directory();
    paths.executable = executable_path();
    return paths;
}

std::optional<fs::path> find_cli_tool(CliInstallPaths const& paths)
{
    if (!paths.home)
        return std::nullopt;
    fs::path trace_dir = *paths.home / ".tavrel";
    std::error_code ec;
    fs::create_directories(trace_dir, ec);
    std::string trace;
    // Checks one candidate and on a hit writes the trace gathered so far, so the file also shows
    // the places tried before it. It refers to the local `trace`, to which each strategy adds its
    // line before calling.
    auto found = [&](fs::path const& candidate, std::string const& strategy) -> std::optional<fs::path> {
        if (!exists_following_links(candidate))
            return std::nullopt;
        trace += "FOUND via " + strategy + "\n";
        write_whole_file(trace_dir / "cli-install-debug.txt", trace);
        return candidate;
    };
    if (paths.resource_dir) {
        fs::path a = *paths.resource_dir / "bin" / "tavrel";
        trace += "Strategy 1a: " + a.string() + "\n";
        if (auto hit = found(a, "Strategy 1a"))
            return hit;
        fs::path b = *paths.resource_dir / "tavrel";
        trace += "Strategy 1b: " + b.string() + "\n";
        if (auto hit = found(b, "Strategy 1b"))
            return hit;
    } else {
        trace += "Strategy 1: resource_dir() failed\n";
    }
    if (paths.executable) {
        trace += "Strategy 2: exe = " + paths.executable->string() + "\n";
        fs::path parent = paths.executable->parent_path();
        // Needs a directory above the executable's own. /opt/x/bin/app leads to
        // /opt/x/Resources/bin/tavrel, while for /app the parent is the root, and the strategy is
        // skipped.
        if (parent.has_relative_path() && parent.has_parent_path() && parent != parent.parent_path()) {
            fs::path candidate = parent.parent_path() / "Resources" / "bin" / "tavrel";
            trace += "Strategy 2 candidate: " + candidate.string() + "\n";
            if (auto hit = found(candidate, "Strategy 2"))
                return hit;
        }
    }
    trace += "Strategy 3: " + paths.fixed_candidate.string() + "\n";
    if (auto hit = found(paths.fixed_candidate, "Strategy 3"))
        return hit;
    trace += "NOT FOUND by any strategy\n";
    write_whole_file(trace_dir / "cli-install-debug.txt", trace);
    return std::nullopt;
}

// Copies through a temporary file in the same directory, then renames: a running tool
// is never overwritten in place.
static std::optional<std::string> copy_replacing(fs::path const& from, fs::path const& to)
{
    fs::path temp = to;
    // The process id keeps two instances that install at the same time from writing to the same
    // temporary file. Staying in the target's directory keeps the rename within one file system,
    // where it replaces the target in one step.
    temp += ".tmp-" + std::to_string(::getpid());
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(temp, to, ec);
    if (ec) {
        // The clean-up has its own error code, since reusing `ec` would overwrite the reason that
        // is returned below. It runs after a failed copy and after a failed rename alike.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
    }
    return std::nullopt;
}

void install_cli(CliInstallPaths const& paths)
{
    // The search also creates ~/.tavrel, which the error file below needs when no tool is found.
    auto tool = find_cli_tool(paths);
    if (!paths.home)
        return;
    fs::path install_dir = *paths.home / ".tavrel";
    if (!tool) {
        write_whole_file(install_dir / "cli-install-error.txt", "CLI binary not found in bundle resources");
        return;
    }
    std::error_code ec;
    fs::create_directories(install_dir, ec);
    fs::path bin_dir = install_dir / "bin";
    fs::path target = bin_dir / "tavrel";
    if (exists_following_links(target)) {
        auto tool_length = length_or_zero(*tool);
        // The zero test keeps two unreadable or empty files from passing as equal. Returning here
        // also leaves the shell profiles alone, so a line the user has removed is not added again
        // at each start.
        if (tool_length != 0 && tool_length == length_or_zero(target))
            return;
    }
    // The copy needs this directory. The error code is not examined, because a failure here shows
    // up as a failed copy, which is reported.
    fs::create_directories(bin_dir, ec);
    if (auto failure = copy_replacing(*tool, target)) {
        write_whole_file(install_dir / "cli-install-error.txt",
            "Failed to copy CLI: " + tool->string() + " -> " + target.string() + ": " + *failure);
        return;
    }
    add_cli_path_to_shell_profiles(*paths.home, bin_dir);
}

void install_cli()
{
    install_cli(CliInstallPaths::current());
}

std::string cli_path_line(fs::path const& bin_dir)
{
    std::string path = bin_dir.string();
    bool plain = path.find_first_of("\"$`\\!\n") == std::string::npos;
    // The leading line feed keeps the line apart from a profile whose last line has no line end.
    // For /home/a/.tavrel/bin the result is export PATH="/home/a/.tavrel/bin:$PATH".
    if (plain)
        return "\nexport PATH=\"" + path + ":$PATH\"\n";
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // $PATH stays outside the single quotes, where the shell would not expand it.
    return "\nexport PATH=" + quoted + ":\"$PATH\"\n";
}

void add_cli_path_to_shell_profiles(fs::path const& home, fs::path const& bin_dir)
{
    std::string line = cli_path_line(bin_dir);
    for (char const* name : { ".zshrc", ".bashrc", ".profile" }) {
        fs::path profile = home / name;
        // Profiles that do not exist are skipped, because the write below would otherwise create
        // them.
        if (!exists_following_links(profile))
            continue;
        std::string text = read_file_text(profile);
        if (!is_valid_utf8(text))
            text.clear();
        // Any mention of the directory counts as already set up, however it is written, so
        // repeated installations do not pile up lines.
        if (text.find(".tavrel/bin") != std::string::npos)
            continue;
        // Appending leaves the user's own content untouched, and the log entry is written only
        // when the line really went in.
        if (write_to_file(profile, line, O_APPEND))
            log_info("Added ~/.tavrel/bin to " + profile.string());
    }
}

}
