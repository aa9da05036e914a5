/*
 * Checks the opening of the database file, typed reads, the query helpers, and reads that run
 * beside a write. Tests open a file in a scratch home and reach its connection through with(), or
 * through read() for read-only work. Several close the handle by leaving a block and open the file
 * again, to tell what is stored in the file from what is set up at each opening. The last test
 * uses two threads and a gate to hold a transaction open while another thread reads.
 */
#include "db/database.hpp"
#include "db/query.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace tavrel;

namespace {

struct Fresh : ::testing::Test {
    test::TempHome home;
    // Built from home, which must stay declared above it because members are initialized in the
    // order they are declared.
    std::filesystem::path file = home.path() / "tavrel.db";
};

std::vector<std::string> names_of(DatabaseHandle& db, char const* type)
{
    // Leaves out names that begin with sqlite_, which SQLite keeps for its own objects, such as
    // the indexes it makes for primary keys. The sorting lets callers compare with a fixed list.
    return *db.with([&](Connection& c) {
        return query_rows(c,
            "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name", first_text,
            type);
    });
}

std::string pragma(DatabaseHandle& db, char const* sql)
{
    return *db.with([&](Connection& c) {
        return query_one(c, sql, [](Statement const& row) -> Result<std::string> {
            if (auto t = row.text(0))
                return t;
            return std::to_string(*row.integer(0));
        });
    });
}

}

TEST_F(Fresh, CreatesTwelveTablesTheIndexAndTheVersionRow)
{
    auto db = open_database(file);
    ASSERT_TRUE(db) << db.error().message();
    std::vector<std::string> expected { "app_settings", "audit_log", "conversations", "download_jobs",
        "installed_extensions", "installed_models", "messages", "plans_cache", "schema_version", "subscription_cache",
        "usage_daily", "user_session" };
    EXPECT_EQ(names_of(**db, "table"), expected);
    EXPECT_EQ(names_of(**db, "index"), std::vector<std::string> { "idx_messages_conversation" });
    // Joins the three columns with bars. TRY returns the error of the first column that cannot be
    // read with the expected type, which then fails the check below.
    auto version = (*db)->with([](Connection& c) {
        return query_one(c, "SELECT version, description, applied_at FROM schema_version",
            [](Statement const& row) -> Result<std::string> {
                return std::to_string(TRY(row.integer(0))) + "|" + TRY(row.text(1)) + "|" + TRY(row.text(2));
            });
    });
    ASSERT_TRUE(version);
    // "1|" is 2 characters, "Initial schema" 14 and the last bar 1, which makes 17. The time after
    // it varies, so only its length of 19 is checked.
    EXPECT_EQ(version->substr(0, 17), "1|Initial schema|");
    EXPECT_EQ(version->size(), 17u + 19u) << *version; // YYYY-MM-DD HH:MM:SS
}

TEST_F(Fresh, ConnectionUsesWalForeignKeysBusyTimeoutAndSyncsAtCheckpoints)
{
    auto db = open_database(file);
    ASSERT_TRUE(db);
    // WAL mode is recorded in the database file, while the three settings checked below belong to
    // a connection and have to be made again at each opening.
    EXPECT_EQ(pragma(**db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma(**db, "PRAGMA synchronous"), "1") << "NORMAL: a commit waits for no disk flush";
    EXPECT_EQ(pragma(**db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(pragma(**db, "PRAGMA busy_timeout"), "5000");
}

TEST_F(Fresh, FileAndItsCompanionsArePrivateToTheirOwner)
{
    auto db = open_database(file);
    ASSERT_TRUE(db);
    // A write makes sure that the -wal and -shm files exist. They are looked at while the handle
    // is open, because SQLite normally removes them when the last connection closes.
    ASSERT_TRUE(
        (*db)->with([](Connection& c) { return c.execute("INSERT INTO audit_log (event_type) VALUES ('x')"); }));
    for (auto const& path :
        { file, std::filesystem::path(file.native() + "-wal"), std::filesystem::path(file.native() + "-shm") }) {
        struct stat st { };
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask drops the file type bits, leaving the permissions: read and write for the owner
        // and nothing for others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
}

TEST_F(Fresh, ReopeningKeepsDataAndTheFirstVersionRow)
{
    std::string first_time;
    {
        auto db = open_database(file);
        ASSERT_TRUE(db);
        // The old date marks the row. If opening the file wrote the version row again, the date
        // would change, and if it added another row, the count below would be 2.
        ASSERT_TRUE((*db)->with(
            [](Connection& c) { return c.execute("UPDATE schema_version SET applied_at = '2000-01-01 00:00:00'"); }));
        ASSERT_TRUE((*db)->with([](Connection& c) {
            return c.execute("INSERT INTO conversations (id, title, model_id) VALUES ('c', 't', 'm')");
        }));
    }
    auto db = open_database(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(pragma(**db, "SELECT applied_at || '/' || COUNT(*) FROM schema_version"), "2000-01-01 00:00:00/1");
    EXPECT_EQ(pragma(**db, "SELECT COUNT(*) FROM conversations"), "1");
}

// An existing table is not replaced or altered, even when its columns are not the expected ones.
// Opening still succeeds, and the difference shows only when a statement names a column that is
// not there.
TEST_F(Fresh, ExistingTableWithOtherColumnsIsLeftAlone)
{
    {
        auto db = open_database(file);
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->with([](Connection& c) {
            return c.execute_batch("DROP TABLE audit_log; CREATE TABLE audit_log (other TEXT);");
        }));
    }
    auto db = open_database(file);
    ASSERT_TRUE(db);
    auto bad = (*db)->with([](Connection& c) { return c.execute("INSERT INTO audit_log (event_type) VALUES ('x')"); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Database error: table audit_log has no column named event_type");
}

TEST_F(Fresh, ForeignKeysAreEnforcedAndDeletesCascade)
{
    auto db = open_database(file);
    ASSERT_TRUE(db);
    // SQLite enforces foreign keys only on connections where that has been switched on, so this
    // insert would succeed without the setting.
    auto orphan = (*db)->with([](Connection& c) {
        return c.execute(
            "INSERT INTO messages (id, conversation_id, role, content, model_id) VALUES ('m', 'none', 'user', 'x', 'y')");
    });
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().kind(), ErrorKind::Database);
    EXPECT_EQ(orphan.error().message(), "Database error: FOREIGN KEY constraint failed");

    // Only the conversation is deleted by a statement. The message has to go through the cascade
    // of its foreign key, which the count of 0 below confirms.
    ASSERT_TRUE((*db)->with([](Connection& c) {
        return c.execute_batch(
            "INSERT INTO conversations (id, model_id) VALUES ('c', 'm');"
            "INSERT INTO messages (id, conversation_id, role, content, model_id) VALUES ('m', 'c', 'user', 'x', 'y');"
            "DELETE FROM conversations WHERE id = 'c';");
    }));
    EXPECT_EQ(pragma(**db, "SELECT COUNT(*) FROM messages"), "0");
}

TEST_F(Fresh, MissingDirectoryAndBadPathsFail)
{
    // SQLite creates a missing file but not a missing folder.
    EXPECT_FALSE(open_database(home.path() / "absent" / "tavrel.db"));
    // The byte 0xff cannot occur in UTF-8, the encoding SQLite expects for file names.
    auto bad = open_database(std::filesystem::path(home.path().native() + "/\xff.db"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Database);
    // The length of 4 keeps the zero byte inside the string. Passed on as a C string, the path
    // would end at "/a" and a different file would be opened.
    auto nul = open_database(std::filesystem::path(home.path().native() + std::string("/a\0b", 4)));
    EXPECT_FALSE(nul);
}

// A read succeeds only for a fitting type. The one widening is from integer to real, so 5 reads as
// 5.0, but 2.5 does not read as an integer. NULL fails a plain text read and gives nullopt from
// the optional one, which still refuses a blob. A nonzero integer reads as true.
TEST(Statement, TypedReadsRejectOtherTypes)
{
    test::TempHome home;
    auto db = open_database(home.path() / "t.db");
    ASSERT_TRUE(db);
    (*db)->with([](Connection& c) {
        auto statement = c.prepare("SELECT NULL, 5, 2.5, 'x', x'00'");
        // EXPECT is used because a failing ASSERT returns without a value, which a lambda
        // returning int does not allow.
        EXPECT_TRUE(statement);
        EXPECT_TRUE(*statement->step());
        EXPECT_FALSE(statement->text(0));
        EXPECT_EQ(*statement->optional_text(0), std::nullopt);
        EXPECT_FALSE(statement->text(1));
        EXPECT_EQ(*statement->integer(1), 5);
        EXPECT_EQ(*statement->real(1), 5.0);
        EXPECT_FALSE(statement->integer(2));
        EXPECT_EQ(*statement->real(2), 2.5);
        EXPECT_EQ(*statement->text(3), "x");
        EXPECT_FALSE(statement->optional_text(4));
        EXPECT_FALSE(statement->real(3));
        EXPECT_TRUE(*statement->boolean(1));
        return 0;
    });
}

TEST(Query, OneRowReadsOnlyTheFirstAndNoRowIsAFailure)
{
    test::TempHome home;
    auto db = open_database(home.path() / "t.db");
    ASSERT_TRUE(db);
    (*db)->with([](Connection& c) {
        // The second row is ignored and is not an error. With no row at all, query_one fails,
        // while query_first below gives nullopt, so callers choose between them by whether a
        // missing row is normal.
        EXPECT_EQ(*query_one(c, "SELECT 1 UNION ALL SELECT 2", first_integer), 1);
        auto none = query_one(c, "SELECT 1 WHERE 0", first_integer);
        EXPECT_EQ(none.error().message(), "Database error: Query returned no rows");
        EXPECT_EQ(*query_first(c, "SELECT 1 WHERE 0", first_integer), std::nullopt);
        // A row that first_text cannot read is skipped and does not fail the query: the 7 is
        // dropped, and "a" and "b" stay in order.
        auto mixed = query_rows(c, "SELECT 'a' UNION ALL SELECT 7 UNION ALL SELECT 'b'", first_text);
        EXPECT_EQ(*mixed, (std::vector<std::string> { "a", "b" }));
        return 0;
    });
}

// A kept statement reads the data as it is at each use, with only the parameters of that
// use; a second use while the first still holds it gets a statement of its own.
TEST(Query, KeptStatementStartsAfreshAtEachUse)
{
    test::TempHome home;
    auto db = open_database(home.path() / "t.db");
    ASSERT_TRUE(db);
    (*db)->with([](Connection& c) {
        EXPECT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (2);"));
        // A parameter left unbound is NULL in SQLite, so the second condition then matches all
        // rows. With the values 1, 2, 2 this gives 2 for the parameter 2, 1 for the parameter 1,
        // and 3 without one.
        std::string_view const count = "SELECT count(*) FROM t WHERE v = ?1 OR ?1 IS NULL";
        auto use = [&](auto... params) { return *first_row(c.prepare_kept(count), first_integer, params...); };
        EXPECT_EQ(use(std::int64_t(2)), 2);
        EXPECT_EQ(use(std::int64_t(1)), 1);
        // If the 1 bound by the line before were still in place, the result would be 1.
        EXPECT_EQ(use(), 3) << "a parameter of an earlier use was left bound";
        EXPECT_TRUE(c.execute("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(use(std::int64_t(1)), 2) << "a write after the last use is not seen";

        // Kept on its first row while the same text is prepared again below. If both uses shared
        // one statement, the inner one would reset it and the next step would give 1 again, not 2.
        auto rows = c.prepare_kept("SELECT v FROM t ORDER BY rowid");
        EXPECT_TRUE(rows && *rows->step());
        EXPECT_EQ(*first_row(c.prepare_kept("SELECT v FROM t ORDER BY rowid"), first_integer), 1);
        EXPECT_TRUE(*rows->step());
        EXPECT_EQ(*rows->integer(0), 2) << "the held statement lost its place";
        return 0;
    });
}

// read() runs on a read-only connection of its own: beside a write that holds the lock,
// on what the last committed write left, and never writing.
TEST(Reads, RunBesideAHeldWriteAndSeeOnlyCommittedData)
{
    test::TempHome home;
    auto db = *open_database(home.path() / "t.db");
    // The first row is written before any read, so the count is 1 until the writer thread commits
    // its own row.
    ASSERT_TRUE(db->with(
        [](Connection& c) { return c.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"); }));
    auto count
        = [&] { return db->read([](Connection& c) { return query_one(c, "SELECT count(*) FROM t", first_integer); }); };
    EXPECT_EQ(*count(), 1) << "a committed write is seen";

    // Keeps the writer inside its transaction, after its insert and before its commit, until the
    // test opens it.
    test::Gate release;
    std::atomic<bool> inside { false };
    std::thread writer([&] {
        EXPECT_TRUE(db->with([&](Connection& c) {
            return c.transaction([&]() -> Result<void> {
                TRY(c.execute("INSERT INTO t VALUES (2)"));
                inside = true;
                release.wait();
                return {};
            });
        }));
    });
    // Even on this path the writer has to be released and joined before FAIL, which returns from
    // the test: destroying a thread that is still joinable ends the process.
    if (!test::wait_until([&] { return inside.load(); })) {
        release.open();
        writer.join();
        FAIL() << "the write never began";
    }
    // Filled by the reader thread and looked at only after join(), so it needs no lock. It is
    // optional because there is no result until the read has run.
    std::optional<Result<std::int64_t>> during;
    std::atomic<bool> read_done { false };
    std::thread reader([&] {
        during = count();
        read_done = true;
    });
    // The outcome is stored and not asserted at once, so that the gate is opened and both threads
    // are joined in any case. A reader that did wait for the writer can then finish too.
    bool read_beside_the_write = test::wait_until([&] { return read_done.load(); });
    release.open();
    writer.join();
    reader.join();
    EXPECT_TRUE(read_beside_the_write) << "the read waited for the writer's lock";
    ASSERT_TRUE(*during) << during->error().text();
    EXPECT_EQ(**during, 1) << "the read saw the writer's uncommitted row";
    // The second row appears once the writer has committed, so reads are not tied to the state at
    // the time the database was opened.
    EXPECT_EQ(*count(), 2);

    // The insert itself is valid and would succeed through with(). It is refused only because
    // read() runs on a read-only connection, and the count stays at 2.
    auto wrote = db->read([](Connection& c) { return c.execute("INSERT INTO t VALUES (3)"); });
    EXPECT_FALSE(wrote) << "a read-only connection wrote";
    EXPECT_EQ(*count(), 2);
}
