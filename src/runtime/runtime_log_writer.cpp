/*
 * Copies a child's output from a pipe into a size-capped file on a background thread. The pump
 * reads blocks and hands them to CappedLogFile::write, which splits them at line ends and rotates
 * when the file is full. The file needs no lock because the pump's thread is its sole owner;
 * OutputLogged is shared with waiting threads and has its own mutex.
 */
#include "runtime/runtime_log_writer.hpp"

#include "util/logged_failure.hpp"
#include "util/thread_body.hpp"
#include "util/write_all.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace tavrel {

namespace {

int open_log(std::filesystem::path const& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
}

}

CappedLogFile::CappedLogFile(std::filesystem::path path, uint64_t cap)
    : m_path(std::move(path))
    , m_cap(cap)
    , m_fd(open_log(m_path))
{
}

CappedLogFile::~CappedLogFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CappedLogFile::rotate()
{
    if (m_fd >= 0)
        ::close(m_fd);
    std::error_code ec;
    // A failed rename is ignored: open_log truncates, so the log starts empty either way.
    std::filesystem::rename(m_path, m_path.string() + ".1", ec);
    m_fd = open_log(m_path);
    m_size = 0;
}

void CappedLogFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto room = static_cast<size_t>(m_cap - std::min(m_size, m_cap));
        size_t take = bytes.size();
        if (take > room) {
            // Keep lines whole: up to the last line end that fits, else start a fresh file
            // for the line; only a line longer than the cap is cut.
            auto line_end = bytes.substr(0, room).rfind('\n');
            // With a cap of 10, 6 bytes in the file and "ab\ncdef\n" to write, room is 4: "ab\n"
            // goes into this file and "cdef\n" into the next.
            if (line_end != std::string_view::npos) {
                take = line_end + 1;
            } else if (m_size > 0) {
                rotate();
                // The next round sees an empty file, where the same bytes fit, split at a line end
                // or are cut at the cap.
                continue;
            } else {
                take = room;
            }
        }
        if (m_fd >= 0)
            log_if_failed(write_all(m_fd, bytes.substr(0, take)), "Writing the runtime's output to runtime.log");
        // Counted even when nothing was written, so a log that could not be opened is tried again
        // at the next rotation.
        m_size += take;
        bytes.remove_prefix(take);
        if (!bytes.empty())
            rotate();
    }
}

void OutputLogged::set()
{
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
}

bool OutputLogged::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_set; });
}

bool pump_output_to_log(int fd, std::unique_ptr<CappedLogFile> log, std::shared_ptr<OutputLogged> logged)
{
    try {
        std::thread([fd, log = std::move(log), logged]() mutable {
            run_thread_body("The runtime's log pump", [&] {
                char buffer[65536];
                for (;;) {
                    // An interrupted read is repeated; another error ends the pump just as end of
                    // file does.
                    ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0)
                        log->write(std::string_view(buffer, static_cast<size_t>(n)));
                    else if (n == 0 || errno != EINTR)
                        break;
                }
            });
            ::close(fd);
            log.reset(); // closes the file: what it wrote is in place for a reader
            if (logged)
                logged->set();
        }).detach();
        return true;
    } catch (std::system_error const&) {
        ::close(fd);
        if (logged)
            logged->set();
        return false;
    }
}

}
