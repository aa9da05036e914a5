/*
 * Writes log lines to one size-capped file and, for some, to standard error. Both logging
 * functions build the line with log_line() and put a UTC time stamp before it for the file; log()
 * then decides about the terminal. The process shares a single LogFile, whose mutex covers the
 * descriptor, path and size, so that a rotation cannot fall between another thread's check and its
 * write.
 */
#include "util/log.hpp"

#include "util/ascii_case.hpp"
#include "util/clock.hpp"
#include "util/write_all.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

char const* level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
    }
    return "INFO";
}

// The one log file of the process, guarded by its mutex.
class LogFile {
public:
    void open(std::filesystem::path const& file, std::uintmax_t cap)
    {
        std::lock_guard lock(m_mutex);
        // Closing first lets a second call switch to another file; if that one cannot be opened,
        // logging to a file stops.
        close_locked();
        m_path = file;
        m_cap = cap;
        open_locked();
    }

    std::optional<std::filesystem::path> path()
    {
        std::lock_guard lock(m_mutex);
        // m_path keeps its name even when opening failed, so the descriptor decides whether there
        // is a file.
        if (m_fd < 0)
            return std::nullopt;
        return m_path;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        close_locked();
    }

    void set_level(LogLevel level) { m_level.store(level); }

    void write(LogLevel level, std::string const& line)
    {
        // Compares by the enumerators' order, Info below Warn below Error, and drops a line
        // without taking the mutex.
        if (level < m_level.load())
            return;
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            return;
        // With the default cap of 1048576, a file of 1048500 bytes and a line of 100 would make
        // 1048600, so the file is moved first. An empty file takes a line of any length, as
        // rotating it would gain nothing.
        if (m_size > 0 && m_size + line.size() > m_cap)
            rotate_locked();
        // Checked again because the reopening inside the rotation can fail; the line is then
        // dropped.
        if (m_fd < 0)
            return;
        // One write of the whole line: with O_APPEND, lines of two processes never interleave.
        ssize_t n;
        do
            n = ::write(m_fd, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        // Counts what was really written; a failed write leaves the size as it was.
        if (n > 0)
            m_size += static_cast<std::uintmax_t>(n);
    }

private:
    void open_locked()
    {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat st { };
        // Only a regular file is kept: a device or FIFO under that name is closed again, which
        // leaves m_fd at -1 and the size at 0.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)))
            close_locked();
        m_size = m_fd >= 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    }

    void close_locked()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_size = 0;
    }

    // The caller holds the mutex, as for the other _locked methods. Reopening by name creates a
    // fresh file once the old one has been moved.
    void rotate_locked()
    {
        close_locked();
        std::filesystem::path old = m_path;
        old += ".1";
        ::rename(m_path.c_str(), old.c_str());
        open_locked();
    }

    std::mutex m_mutex;
    std::filesystem::path m_path;
    std::uintmax_t m_cap = LOG_FILE_CAP;
    // The size found at opening plus this process's own writes, so no line needs an fstat.
    std::uintmax_t m_size = 0;
    int m_fd = -1;
    std::atomic<LogLevel> m_level { LogLevel::Info };
};

LogFile& log_file()
{
    // Created on first use, so logging works even from another static object's initialiser.
    static LogFile file;
    return file;
}

// The whole text, in one write when the system takes it: lines of two threads do not
// interleave. A failure has nowhere to be told.
void write_line(int fd, std::string_view text)
{
    static_cast<void>(write_all(fd, text));
}

// The line without its time stamp, as the terminal shows it.
std::string log_line(LogLevel level, std::string const& message)
{
    // A line never outgrows what the file may hold.
    constexpr size_t longest = 4096;
    std::string_view text = std::string_view(message).substr(0, longest);
    return "[" + std::string(level_name(level)) + "] " + std::string(text) + (message.size() > longest ? "…\n" : "\n");
}

bool echoed_to_stderr(LogLevel level)
{
    // The environment and the terminal are looked at once, on the first call; later changes have
    // no effect.
    static bool const everything = std::getenv("TAVREL_LOG") != nullptr;
    static bool const terminal = ::isatty(STDERR_FILENO) == 1;
    return everything || (terminal && level >= LogLevel::Warn);
}

}

void log(LogLevel level, std::string const& message)
{
    std::string line = log_line(level, message);
    log_file().write(level, rfc3339(std::chrono::system_clock::now()) + " " + line);
    if (echoed_to_stderr(level))
        write_line(STDERR_FILENO, line);
}

void log_to_file_only(LogLevel level, std::string const& message)
{
    log_file().write(level, rfc3339(std::chrono::system_clock::now()) + " " + log_line(level, message));
}

void announce(std::string const& line)
{
    write_line(STDOUT_FILENO, line + "\n");
}

void open_log_file(std::filesystem::path const& file, std::uintmax_t cap_bytes)
{
    log_file().open(file, cap_bytes);
}

std::optional<std::filesystem::path> log_file_path()
{
    return log_file().path();
}

void close_log_file()
{
    log_file().close();
}

void set_log_file_level(LogLevel level)
{
    log_file().set_level(level);
}

LogLevel log_level_from_text(std::string_view text)
{
    auto lower = ascii_lower(text);
    if (lower == "warn" || lower == "warning")
        return LogLevel::Warn;
    if (lower == "error")
        return LogLevel::Error;
    // Unknown words end up here too, so a mistyped level logs more and not less.
    return LogLevel::Info;
}

}
