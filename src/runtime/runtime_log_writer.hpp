#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace tavrel {

// The most logs/runtime.log grows to before it is rotated to runtime.log.1 (one rotation:
// an older runtime.log.1 is replaced). The server's output thus takes at most twice this.
inline constexpr uint64_t runtime_log_cap_bytes = 8ull * 1024 * 1024;

// Appends to a log file and rotates it to "<name>.1" once it would pass the cap. A file
// that cannot be opened drops what is written to it; writing never fails.
class CappedLogFile {
public:
    // Starts the file empty (the output of one server run).
    CappedLogFile(std::filesystem::path path, uint64_t cap);
    ~CappedLogFile();
    CappedLogFile(CappedLogFile const&) = delete;
    CappedLogFile& operator=(CappedLogFile const&) = delete;

    void write(std::string_view bytes);

private:
    void rotate();

    std::filesystem::path m_path;
    uint64_t m_cap;
    uint64_t m_size = 0;
    int m_fd = -1;
};

// Set once a pump has written everything that arrived (its pipe reached end of file, or
// the pump could not start).
class OutputLogged {
public:
    void set();
    // False when it was not set within the limit.
    bool wait_for(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// Copies everything that arrives on `fd` (the read end of the server's output pipe) into
// the log on a thread of its own, until end of file; the thread owns fd and the log, and
// sets `logged` (when given) at the end. False (and fd closed) when the thread cannot be
// started.
bool pump_output_to_log(int fd, std::unique_ptr<CappedLogFile> log, std::shared_ptr<OutputLogged> logged = {});

}
