/*
 * Checks that writes of several rows are stored whole or not at all. A table of operations names
 * for each one a setup, the write and a text that sums up the affected rows. The first test kills
 * a child process in the middle of each write, opens the file again and compares that text with
 * the one taken before. The second test makes a later statement fail through triggers and expects
 * the earlier one to be undone on the same connection.
 */
#include "db/conversation_records.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "db/session_records.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrel;

namespace {

// Reads the first column of the first row as text. A typed read fails on another type, so text is
// tried first, then integer, which is written out in digits, and what is left is reported as
// "NULL".
std::string one_text(DatabaseHandle& db, char const* sql)
{
    return *db.with([&](Connection& c) {
        return query_one(c, sql, [](Statement const& row) -> Result<std::string> {
            if (auto t = row.text(0))
                return t;
            if (auto n = row.integer(0))
                return std::to_string(*n);
            return std::string("NULL");
        });
    });
}

// A multi-row write, the rows it touches, and how to set the stage for it.
struct Operation {
    // The text from rows must differ before and after a successful write, otherwise a lost or
    // half-done write would go unnoticed.
    char const* name;
    std::function<void(DatabaseHandle&)> setup;
    std::function<Result<void>(DatabaseHandle&)> write;
    std::function<std::string(DatabaseHandle&)> rows;
};

std::string conversation_rows(DatabaseHandle& db)
{
    // Combines both counts with the newest update time, so a missing conversation, a missing
    // message or an unchanged time each alter the text. An empty table has no newest time and
    // gives "never".
    return one_text(db, "SELECT COUNT(*) FROM conversations") + " conversations, "
        + one_text(db, "SELECT COUNT(*) FROM messages") + " messages, updated "
        + one_text(db, "SELECT COALESCE(MAX(updated_at), 'never') FROM conversations");
}

void two_messages(DatabaseHandle& db)
{
    // The conversation has to come first, because a message refers to it through a foreign key. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(ensure_conversation(db, "c1", "hello", "m", "2026-01-01T00:00:00+00:00"));
    ASSERT_TRUE(insert_user_message(db, "u1", "c1", "hello", "m", "2026-01-01T00:00:00+00:00"));
    ASSERT_TRUE(insert_assistant_message(db, "a1", "c1", "hi", "m", "2026-01-01T00:00:01+00:00"));
}

std::vector<Operation> operations()
{
    SessionInfo session { "user-1", "a@b.c", "A", std::nullopt, "access-token", "refresh-token",
        "2027-01-01T00:00:00+00:00" };
    return {
        { "delete_conversation_rows", two_messages,
            [](DatabaseHandle& db) { return delete_conversation_rows(db, "c1"); }, conversation_rows },
        { "insert_user_message", two_messages,
            [](DatabaseHandle& db) {
                return insert_user_message(db, "u2", "c1", "again", "m", "2026-01-02T00:00:00+00:00");
            },
            conversation_rows },
        { "store_user_message, a new conversation", [](DatabaseHandle&) {},
            [](DatabaseHandle& db) {
                return store_user_message(db, "u1", "c1", "hello", "m", "2026-01-01T00:00:00+00:00");
            },
            conversation_rows },
        { "save_sign_in", [](DatabaseHandle&) {},
            [session](DatabaseHandle& db) {
                return save_sign_in(db, session, { "a@b.c", "verifier" }, SignInPlan { "pro", "active" });
            },
            [](DatabaseHandle& db) {
                return one_text(db, "SELECT COUNT(*) FROM user_session") + " sessions, "
                    + one_text(db, "SELECT COUNT(*) FROM app_settings WHERE key = 'offline_credential'")
                    + " credentials, " + one_text(db, "SELECT COUNT(*) FROM subscription_cache") + " plans";
            } },
    };
}

// Runs the write in a child process that stops for good after the operation's first
// statement, and kills it there with SIGKILL. False when the child never got there.
bool kill_between_statements(std::filesystem::path const& file, Operation const& op)
{
    // The child sends one byte through this pipe to say that it has stopped.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child opens its own connection. SQLite connections must not be carried across a
        // fork, so the caller closes its handle before calling this function.
        auto db = open_database(file);
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process.
        if (!db)
            _exit(3);
        int signal_fd = fds[1];
        (*db)->with([&](Connection& c) {
            // Set only after the database has been opened, so the statements run during opening do
            // not trigger it. The write under test is the next to run and stops here, with its
            // process alive and its work unfinished.
            c.set_after_statement_for_testing([signal_fd] {
                (void)!write(signal_fd, "x", 1);
                for (;;)
                    pause();
            });
        });
        (void)op.write(**db);
        _exit(4); // the write ran through without stopping
    }
    // The parent gives up its copy of the writing end. If the child exits early, no writer is left
    // and read() returns 0 instead of waiting for a byte.
    close(fds[1]);
    pollfd ready { fds[0], POLLIN, 0 };
    char byte = 0;
    // Both parts are needed: poll() also reports a closed pipe, and only a byte actually read
    // proves that the child reached the stop. The wait is limited to a minute.
    bool stopped = poll(&ready, 1, 60000) == 1 && read(fds[0], &byte, 1) == 1;
    // Sent whether or not the child stopped in time, so that waitpid() below cannot wait forever
    // on a paused process, and the child is collected in either case.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    // The signal is checked too, so a child that ended by itself does not pass for one killed in
    // the middle of its write.
    return stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}

TEST(CrashDuringAWrite, AKilledWriterLeavesAllOrNothing)
{
    for (auto const& op : operations()) {
        test::TempHome home;
        auto file = home.path() / "tavrel.db";
        std::string before, after;
        {
            // The handle lives only in this block, so the file is closed when the child is forked
            // and the child's write meets no other connection.
            auto db = open_database(file).value();
            op.setup(*db);
            before = op.rows(*db);
        }
        // Without a confirmed stop inside the write, unchanged rows below would prove nothing.
        ASSERT_TRUE(kill_between_statements(file, op)) << op.name;

        auto db = open_database(file).value();
        EXPECT_EQ(one_text(*db, "PRAGMA integrity_check"), "ok") << op.name;
        EXPECT_EQ(op.rows(*db), before) << op.name << ": none of the killed write is left";

        // The same write now runs to its end and must change the text. This shows that the earlier
        // equality came from the kill, and that the killed writer left no lock behind.
        ASSERT_TRUE(op.write(*db)) << op.name;
        after = op.rows(*db);
        EXPECT_NE(after, before) << op.name;
        EXPECT_EQ(one_text(*db, "PRAGMA integrity_check"), "ok") << op.name;
    }
}

TEST(CrashDuringAWrite, AFailedSecondStatementRollsBackTheFirst)
{
    test::TempHome home;
    auto db = open_database(home.path() / "tavrel.db").value();
    two_messages(*db);
    std::string before = conversation_rows(*db);
    // Every change to a conversation row is refused, so each operation's second statement fails.
    ASSERT_TRUE(db->with([](Connection& c) {
        // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger and leaves the
        // transaction open. The rows changed by the first statement therefore come back only if
        // the operation itself rolls back.
        return c.execute_batch(
            "CREATE TRIGGER no_delete BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "CREATE TRIGGER no_update BEFORE UPDATE ON conversations BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }));
    auto deleted = delete_conversation_rows(*db, "c1");
    ASSERT_FALSE(deleted);
    // The trigger's own text shows that the failure came from the refused statement and not from
    // an earlier one.
    EXPECT_EQ(deleted.error().message(), "Database error: refused");
    auto inserted = insert_user_message(*db, "u2", "c1", "again", "m", "2026-01-02T00:00:00+00:00");
    ASSERT_FALSE(inserted);
    EXPECT_EQ(conversation_rows(*db), before) << "the first statements were rolled back";
    // This adds a new conversation, which neither trigger forbids, so it can succeed on the
    // connection that has just seen two failures.
    EXPECT_TRUE(ensure_conversation(*db, "c2", "next", "m", "2026-01-03T00:00:00+00:00")) << "the connection is usable";
}
