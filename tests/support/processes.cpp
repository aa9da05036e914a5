/*
 * Starts child programs with a chosen environment and output, and watches, reads and ends them.
 * start_program hands back a pid for wait_exit and, when it made a pipe, a descriptor for
 * read_to_end; PipedChild keeps both itself and cleans up when destroyed. Whoever starts a child
 * must also wait for it, or it stays a zombie that process_gone still sees.
 */
#include "support/processes.hpp"

#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace tavrel::test {

bool process_alive(uint32_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the program name, which stands in parentheses and may contain some
    // itself, so the last one counts: in "12 (a) b) S 1" the letter is S.
    auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

bool process_gone(uint32_t pid, std::chrono::milliseconds limit)
{
    return wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, limit);
}

nlohmann::json wait_for_json_file(std::filesystem::path const& path, std::chrono::milliseconds limit)
{
    if (!wait_until([&] { return std::filesystem::exists(path); }, limit))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(read_file(path), nullptr, false);
}

std::string program_path()
{
    return std::string(TAVREL_BUILD_DIR) + "/tavrel-manager";
}

namespace {

// This process's environment with the start's changes, as "NAME=value" texts.
std::vector<std::string> child_environment(std::filesystem::path const& home, ProgramStart const& start)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // The first equals sign ends the name: "A=b=c" gives the name A and the value b=c.
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["HOME"] = home.string();
    variables["TAVREL_API_URL"] = "http://127.0.0.1:9";
    // Applied last, so a test can replace or remove even HOME and TAVREL_API_URL.
    for (auto const& [name, value] : start.env) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> out;
    for (auto const& [name, value] : variables)
        out.push_back(name + "=" + value);
    return out;
}

// The result points into the given strings, which must stay alive and unchanged until the exec.
// The null at the end is what tells exec where the list stops.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (auto& text : texts)
        out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}

ProgramChild start_program(std::filesystem::path const& home, ProgramStart const& start)
{
    // Everything the child needs is made before the fork: it only redirects and execs.
    std::vector<std::string> arguments { start.program };
    arguments.insert(arguments.end(), start.args.begin(), start.args.end());
    auto environment = child_environment(home, start);
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    int output = -1;
    int err_pipe[2] = { -1, -1 };
    if (start.output_file)
        output = ::open(start.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    else if (start.terminal_fd >= 0)
        output = start.terminal_fd;
    else if (::pipe2(err_pipe, O_CLOEXEC) != 0)
        return {};

    pid_t pid = ::fork();
    if (pid == 0) {
        if (output >= 0) {
            ::dup2(output, 1);
            ::dup2(output, 2);
        } else {
            ::dup2(err_pipe[1], 2);
        }
        ::execve(start.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // The terminal belongs to the caller and stays open; an output file opened here is closed.
    if (output >= 0 && output != start.terminal_fd)
        ::close(output);
    // While this process held the write end, reading err_fd would never reach the end.
    if (err_pipe[1] >= 0)
        ::close(err_pipe[1]);
    return { pid, err_pipe[0] };
}

// On a timeout the child is killed and reaped, and *signal is left untouched. A child ended by
// SIGTERM gives -1 with *signal 15; a normal exit sets it to 0.
int wait_exit(pid_t pid, int* signal, std::chrono::milliseconds limit)
{
    int status = 0;
    if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    if (signal)
        *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_to_end(int fd)
{
    std::string out;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        out.append(buffer.data(), size_t(n));
    ::close(fd);
    return out;
}

// When the pipe cannot be made, both members stay -1: read_line then gives none and the destructor
// does nothing.
PipedChild::PipedChild(std::string const& program, std::vector<std::string> const& args)
{
    std::vector<std::string> arguments { program };
    arguments.insert(arguments.end(), args.begin(), args.end());
    auto argv = pointers(arguments);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    m_out = out[0];
}

PipedChild::~PipedChild()
{
    // The check matters: kill with -1 would signal every process this one is permitted to signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

std::optional<std::string> PipedChild::read_line(std::chrono::milliseconds limit)
{
    if (m_out < 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired. The
        // deadline is shared by the whole line, not renewed for each character.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd ready { m_out, POLLIN, 0 };
        int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        // One byte at a time, so nothing after the newline is taken from the pipe and lost to the
        // next call.
        char c = 0;
        if (polled != 1 || ::read(m_out, &c, 1) != 1)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

}
