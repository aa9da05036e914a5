#include "db/database.hpp"

#include "db/schema.hpp"
#include "util/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace tavrel {

namespace {

int const OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
int const READER_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
int const BUSY_TIMEOUT_MS = 5000;
// Idle read-only connections kept for the next reads; more are opened while more reads
// run at once, and closed when they come back to a full pool.
size_t const IDLE_READERS = 16;

Result<std::string> sqlite_path(std::filesystem::path const& file)
{
    std::string const& native = file.native();
    if (native.find('\0') != std::string::npos)
        return fail(AppError::database("Database path contains a NUL character"));
    if (!is_valid_utf8(native))
        return fail(AppError::database("Database path is not valid UTF-8"));
    return native;
}

// The database will hold the session: a missing file is created readable by its owner
// only (SQLite gives its -wal and -shm companions the same mode). Never through a symlink.
Result<void> create_private_file(std::string const& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == EEXIST)
        return {};
    return fail(AppError::database("unable to open database file: " + AppError::from_errno(errno).text()));
}

}

DatabaseHandle::DatabaseHandle(Connection connection, std::filesystem::path file)
    : m_connection(std::move(connection))
    , m_file(std::move(file))
{
    m_connection.on_row_change([this](std::string_view table) {
        if (table == "subscription_cache" || table == "usage_daily")
            m_changed[size_t(WatchedRows::Usage)] = true;
        else if (table == "installed_skill_packs")
            m_changed[size_t(WatchedRows::SkillPacks)] = true;
    });
}

Result<std::shared_ptr<DatabaseHandle>> DatabaseHandle::open(std::filesystem::path const& file)
{
    std::string path = TRY(sqlite_path(file));
    TRY(create_private_file(path));
    Connection connection = TRY(Connection::open(path, OPEN_FLAGS));
    TRY(connection.configure(BUSY_TIMEOUT_MS));
    // In WAL mode NORMAL syncs the log at checkpoints instead of at every commit: a crash of
    // the program loses nothing, a power cut at most the last commits, and a chat's first
    // token no longer waits for its message to reach the disk.
    TRY(connection.execute_batch(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;"));
    std::shared_ptr<DatabaseHandle> handle(new DatabaseHandle(std::move(connection), file));
    // One transaction: a first start commits (and syncs) the schema once, not once a statement.
    TRY(handle->with([](Connection& db) {
        return db.transaction([&]() -> Result<void> {
            TRY(db.execute_batch(SCHEMA_SCRIPT));
            TRY(db.execute(SCHEMA_VERSION_INSERT));
            return {};
        });
    }));
    return handle;
}

std::optional<Connection> DatabaseHandle::take_reader()
{
    {
        std::lock_guard lock(m_readers_mutex);
        if (!m_readers.empty()) {
            Connection reader = std::move(m_readers.back());
            m_readers.pop_back();
            return reader;
        }
    }
    auto path = sqlite_path(m_file);
    if (!path)
        return std::nullopt;
    auto reader = Connection::open(*path, READER_FLAGS);
    if (!reader || !reader->configure(BUSY_TIMEOUT_MS) || !reader->execute_batch("PRAGMA query_only=ON;"))
        return std::nullopt;
    return std::move(*reader);
}

void DatabaseHandle::give_back(Connection reader)
{
    std::lock_guard lock(m_readers_mutex);
    if (m_readers.size() < IDLE_READERS)
        m_readers.push_back(std::move(reader));
}

}
