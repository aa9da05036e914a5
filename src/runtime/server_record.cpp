/*
 * Keeps a small text file that names one server process and, if given, the program that started
 * it, so that a later start can end a leftover. The first line holds pid, start time, port and
 * boot id, the second the executable, the third the owner's pid and start time; the two readers
 * parse the same file independently. end_recorded_server yields to an owner that still runs,
 * removes the file, then compares the record with a fresh describe_process before it kills.
 * Nothing is kept in memory between calls.
 */
#include "runtime/server_record.hpp"

#include "util/file_text.hpp"
#include "util/proc_stat.hpp"
#include "util/unicode_text.hpp"
#include "util/write_all.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>
#include <vector>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// The record's lines, without their line ends.
std::vector<std::string_view> record_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    // The views point into the caller's text, which must outlive them. When no line end is left,
    // find gives npos and min makes it the text's size, so an unterminated last line still counts:
    // "a\nb" gives "a" and "b", while "a\n" gives just "a".
    for (size_t begin = 0; begin < text.size();) {
        size_t end = std::min(text.find('\n', begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// A whole field as a decimal number of the type of `out`.
template<typename Number>
bool parse_number(std::string_view field, Number& out)
{
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    // The end check refuses trailing characters, as in "12x", and a value too large for the type
    // is an error too: 70000 does not fit a uint16_t port.
    return error == std::errc() && end == field.data() + field.size();
}

std::optional<uint64_t> start_time_of(uint32_t pid)
{
    auto field = proc_stat_field(pid, 22);
    if (!field)
        return std::nullopt;
    // stoull throws for text that is not a number or does not fit; both count as no start time.
    try {
        return std::stoull(*field);
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

bool told_to_use_port(uint32_t pid, uint16_t port)
{
    std::string cmdline = read_file_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string current;
    for (char c : cmdline) {
        // The kernel ends each argument with a NUL, the last one included, so nothing is left over
        // in `current` after the loop.
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Two separate arguments must match: "--port" followed by "8080" does, a single "--port=8080"
    // does not. Adding 1 to i, rather than taking 1 from the size, keeps an empty list from
    // wrapping around.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--port" && args[i + 1] == std::to_string(port))
            return true;
    return false;
}

std::string boot_id()
{
    std::string id = read_file_text("/proc/sys/kernel/random/boot_id");
    // The id becomes the last field of the record's first line, so a line end kept here would add
    // a line and push the executable out of its place.
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

// A pidfd turns readable when its process ends; without one, signal 0 probes the pid and sends
// nothing. The deadline is tested after each probe, so even a limit of zero gets one look, and the
// wait may overrun the limit by about one poll of 50 ms.
bool wait_gone(int pidfd, uint32_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (pidfd >= 0) {
            pollfd watch { pidfd, POLLIN, 0 };
            if (poll(&watch, 1, 50) > 0)
                return true;
        } else if (::kill(static_cast<pid_t>(pid), 0) != 0) {
            return true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
}

// A program's pid and start time name it until it ends. This process is never the owner
// still running: a record of its pid is an earlier image's, from before a re-exec.
bool owner_still_runs(ServerOwner const& owner)
{
    if (owner.pid == static_cast<uint32_t>(getpid()))
        return false;
    // An empty optional equals no value, so a process that is gone compares as not running.
    return start_time_of(owner.pid) == owner.start_time;
}

}

std::optional<ServerRecord> describe_process(uint32_t pid, uint16_t port)
{
    auto started = start_time_of(pid);
    if (!started)
        return std::nullopt;
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return std::nullopt;
    return ServerRecord { pid, *started, port, boot_id(), exe.string() };
}

ServerOwner this_program()
{
    auto pid = static_cast<uint32_t>(getpid());
    // An unreadable start time becomes 0, so the owner still has both fields that
    // read_server_owner demands.
    return ServerOwner { pid, start_time_of(pid).value_or(0) };
}

void write_server_record(fs::path const& file, ServerRecord const& record, std::optional<ServerOwner> owner)
{
    std::string text = std::to_string(record.pid) + ' ' + std::to_string(record.start_time) + ' '
        + std::to_string(record.port) + ' ' + record.boot_id + '\n' + record.executable + '\n';
    if (owner)
        text += std::to_string(owner->pid) + ' ' + std::to_string(owner->start_time) + '\n';
    // The temporary file lies beside the target, so the rename stays within one file system and a
    // reader sees either the old record or the whole new one.
    auto temporary = file.string() + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    bool written = write_all(fd, text).has_value();
    // close comes first in the test so that the descriptor is released even when the write failed.
    // Either failure leaves the previous record in place.
    if (::close(fd) != 0 || !written)
        return;
    std::error_code ec;
    fs::rename(temporary, file, ec);
}

// The record is read without streams (a stream would set up the C++ locale, some 0.6 MB for
// a process that needs nothing else of it): its lines, split at blanks.
std::optional<ServerRecord> read_server_record(fs::path const& file)
{
    auto text = read_file_text(file);
    auto lines = record_lines(text);
    if (lines.size() < 2)
        return std::nullopt;
    auto fields = split_white_space(lines[0]);
    ServerRecord record;
    uint16_t port = 0;
    if (fields.size() != 4 || !parse_number(fields[0], record.pid) || !parse_number(fields[1], record.start_time)
        || !parse_number(fields[2], port))
        return std::nullopt;
    record.port = port;
    record.boot_id = fields[3];
    // The path takes a whole line of its own, so blanks in it survive.
    record.executable = lines[1];
    // Pid 0 must not get through: kill would take it for the caller's whole process group.
    if (record.executable.empty() || record.pid == 0)
        return std::nullopt;
    return record;
}

std::optional<ServerOwner> read_server_owner(fs::path const& file)
{
    auto text = read_file_text(file);
    auto lines = record_lines(text);
    if (lines.size() < 3)
        return std::nullopt;
    auto fields = split_white_space(lines[2]);
    ServerOwner owner;
    if (fields.size() != 2 || !parse_number(fields[0], owner.pid) || !parse_number(fields[1], owner.start_time)
        || owner.pid == 0)
        return std::nullopt;
    return owner;
}

void remove_server_record(fs::path const& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

StaleServer end_recorded_server(fs::path const& file, std::chrono::milliseconds limit)
{
    // Both parts are read before the file is removed below.
    auto recorded = read_server_record(file);
    if (auto owner = read_server_owner(file); recorded && owner && owner_still_runs(*owner))
        return StaleServer::LeftAlone;
    // From here on the record is gone whatever the outcome, so a server that is then left alone is
    // not looked at again by a later start.
    remove_server_record(file);
    if (!recorded)
        return StaleServer::None;
    // A pidfd pins the process: once it is open, the checks below and the kill are sure to
    // concern the same process even if it exits and its id is reused meanwhile.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(recorded->pid), 0));
    // ESRCH means that no process has the pid. Other failures, such as a kernel without
    // pidfd_open, go on with the plain pid.
    if (pidfd < 0 && errno == ESRCH)
        return StaleServer::None;
    auto now = describe_process(recorded->pid, recorded->port);
    if (!now) {
        if (pidfd >= 0)
            close(pidfd);
        return StaleServer::None;
    }
    // describe_process only copies the port it is given, so the comparison says nothing about it;
    // the command line has to confirm it.
    if (*now != *recorded || !told_to_use_port(recorded->pid, recorded->port)) {
        if (pidfd >= 0)
            close(pidfd);
        return StaleServer::LeftAlone;
    }
    int sent = pidfd >= 0 ? static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0))
                          : ::kill(static_cast<pid_t>(recorded->pid), SIGKILL);
    // A signal that could not be sent skips the wait. LeftAlone therefore also covers a failed
    // kill and a process that outlasts the limit.
    bool gone = sent == 0 && wait_gone(pidfd, recorded->pid, limit);
    if (pidfd >= 0)
        close(pidfd);
    return gone ? StaleServer::Ended : StaleServer::LeftAlone;
}

}
