#include "models/model_download.hpp"

#include "util/write_all.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel {

namespace {

// The file opened for writing from its first byte. An empty file (the one the caller's lock
// has just created) is not truncated: on ext4 a truncation to 0 marks the file for a flush
// of all its data at its close, which for a model file of gigabytes holds the install up
// for as long as the disk takes to take them, and the next commit of the database with it.
int open_emptied(std::filesystem::path const& file)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fd;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// One download in flight: the file it writes and the first failure of our own.
class Transfer {
public:
    Transfer(std::filesystem::path file, DownloadHandlers const& handlers)
        : m_file(std::move(file))
        , m_handlers(handlers)
    {
    }
    ~Transfer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool on_head(long status, HttpResponse const& head)
    {
        m_head_seen = true;
        if (status < 200 || status > 299) {
            m_error = AppError::network("Download returned status " + status_text(status));
            return false;
        }
        m_announced = head.content_length();
        if (m_handlers.on_start)
            m_handlers.on_start(m_announced);
        m_fd = open_emptied(m_file);
        if (m_fd < 0) {
            m_error = AppError::from_errno(errno);
            return false;
        }
        return true;
    }

    bool on_data(std::string_view chunk)
    {
        // Each piece goes to the file as it comes (libcurl hands over up to its receive
        // buffer at a time): no copy of the body is held, so memory stays flat at the size of
        // that buffer.
        if (auto written = write_all(m_fd, chunk); !written) {
            m_error = written.error();
            return false;
        }
        m_received += chunk.size();
        if (m_handlers.on_written)
            m_handlers.on_written(m_received);
        return true;
    }

    Result<std::uint64_t> finish(tl::expected<HttpResponse, HttpError> const& outcome)
    {
        if (m_error)
            return fail(*m_error);
        // The partial file keeps what arrived; the stream's error is the one told.
        if (!outcome) {
            auto prefix = m_head_seen ? "Download stream error: " : "Download failed: ";
            return fail(AppError::network(prefix + outcome.error().message));
        }
        int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return fail(AppError::from_errno(errno));
        if (m_announced && *m_announced != m_received)
            return fail(AppError::network("Download stream error: the body ended after " + std::to_string(m_received)
                + " of " + std::to_string(*m_announced) + " bytes"));
        return m_received;
    }

private:
    std::filesystem::path m_file;
    DownloadHandlers const& m_handlers;
    int m_fd = -1;
    bool m_head_seen = false;
    std::optional<std::uint64_t> m_announced;
    std::uint64_t m_received = 0;
    std::optional<AppError> m_error;
};

}

Result<std::uint64_t> download_to_file(HttpRequest const& request, std::filesystem::path const& file,
    DownloadHandlers const& handlers)
{
    Transfer transfer(file, handlers);
    auto outcome = HttpClient::shared().stream(request,
        { [&](long status, HttpResponse const& head) { return transfer.on_head(status, head); },
            [&](std::string_view chunk) { return transfer.on_data(chunk); } });
    return transfer.finish(outcome);
}

}
