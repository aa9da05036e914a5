#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::test {

// Running, not a zombie.
bool process_alive(uint32_t pid);
// True once no process (not even a zombie) has this id, within the limit.
bool process_gone(uint32_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits until the file exists and reads it as JSON (the stand-in's info file); a discarded
// value when it never came or is not JSON.
nlohmann::json wait_for_json_file(std::filesystem::path const&,
    std::chrono::milliseconds limit = std::chrono::seconds(30));

// The program of this build.
std::string program_path();

// How the program is started as a child of a test. HOME is the given home and the cloud a
// closed loopback port; `env` sets (a value) or removes (none) further variables in the
// child only. With an output file, or a terminal (the far side of a pseudo-terminal the test
// reads), the child's standard output and error go to it; with neither, its standard error
// goes to a pipe the test reads (ProgramChild::err_fd).
struct ProgramStart {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::optional<std::filesystem::path> output_file;
    int terminal_fd = -1;
    std::string program = program_path();
};

struct ProgramChild {
    pid_t pid = -1;
    int err_fd = -1;
};

ProgramChild start_program(std::filesystem::path const& home, ProgramStart const&);

// The child's exit status once it has ended; -1 when a signal ended it (named in `signal`)
// or when it did not end within the limit (it is then killed).
int wait_exit(pid_t pid, int* signal = nullptr, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Everything until the other end closes; closes the descriptor.
std::string read_to_end(int fd);

// A program started as a child with these arguments, its standard output on a pipe the test
// reads: for a stand-in that tells on a line what it chose, such as the port it listens on.
// Ended with SIGTERM and waited for when the value goes away.
class PipedChild {
public:
    PipedChild(std::string const& program, std::vector<std::string> const& args);
    ~PipedChild();
    PipedChild(PipedChild const&) = delete;
    PipedChild& operator=(PipedChild const&) = delete;

    // The next line of the child's output without its newline; none when the output closed,
    // or the limit passed, before the line was whole.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

}
