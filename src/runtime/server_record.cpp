#include "runtime/server_record.hpp"

#include "util/file_text.hpp"
#include "util/proc_stat.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

std::optional<uint64_t> start_time_of(uint32_t pid)
{
    auto field = proc_stat_field(pid, 22);
    if (!field)
        return std::nullopt;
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
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--port" && args[i + 1] == std::to_string(port))
            return true;
    return false;
}

std::string boot_id()
{
    std::string id = read_file_text("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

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
    return ServerOwner { pid, start_time_of(pid).value_or(0) };
}

void write_server_record(fs::path const& file, ServerRecord const& record, std::optional<ServerOwner> owner)
{
    auto temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << record.pid << ' ' << record.start_time << ' ' << record.port << ' ' << record.boot_id << '\n'
            << record.executable << '\n';
        if (owner)
            out << owner->pid << ' ' << owner->start_time << '\n';
        if (!out)
            return;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
}

std::optional<ServerRecord> read_server_record(fs::path const& file)
{
    std::istringstream in(read_file_text(file));
    ServerRecord record;
    uint32_t port = 0;
    if (!(in >> record.pid >> record.start_time >> port >> record.boot_id) || port > 65535)
        return std::nullopt;
    record.port = static_cast<uint16_t>(port);
    in.ignore(1);
    if (!std::getline(in, record.executable) || record.executable.empty() || record.pid == 0)
        return std::nullopt;
    return record;
}

std::optional<ServerOwner> read_server_owner(fs::path const& file)
{
    std::istringstream in(read_file_text(file));
    std::string line;
    for (int skipped = 0; skipped < 2; ++skipped)
        if (!std::getline(in, line))
            return std::nullopt;
    ServerOwner owner;
    if (!(in >> owner.pid >> owner.start_time) || owner.pid == 0)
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
    auto recorded = read_server_record(file);
    if (auto owner = read_server_owner(file); recorded && owner && owner_still_runs(*owner))
        return StaleServer::LeftAlone;
    remove_server_record(file);
    if (!recorded)
        return StaleServer::None;
    // A pidfd pins the process: once it is open, the checks below and the kill are sure to
    // concern the same process even if it exits and its id is reused meanwhile.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(recorded->pid), 0));
    if (pidfd < 0 && errno == ESRCH)
        return StaleServer::None;
    auto now = describe_process(recorded->pid, recorded->port);
    if (!now) {
        if (pidfd >= 0)
            close(pidfd);
        return StaleServer::None;
    }
    if (*now != *recorded || !told_to_use_port(recorded->pid, recorded->port)) {
        if (pidfd >= 0)
            close(pidfd);
        return StaleServer::LeftAlone;
    }
    int sent = pidfd >= 0 ? static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0))
                          : ::kill(static_cast<pid_t>(recorded->pid), SIGKILL);
    bool gone = sent == 0 && wait_gone(pidfd, recorded->pid, limit);
    if (pidfd >= 0)
        close(pidfd);
    return gone ? StaleServer::Ended : StaleServer::LeftAlone;
}

}
