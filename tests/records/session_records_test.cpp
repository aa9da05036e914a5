/*
 * Checks the single stored sign-in session and the protection of its tokens. Saving seals both
 * tokens with a key kept in session.key next to the database, and loading unseals them. A sealed
 * token starts with "v1:", and text without that prefix is taken as plain. When key or row no
 * longer fit together the session is dropped, and the next save starts with a new key. Other tests
 * look at the raw database and log files after signing out.
 */
#include "db/session_records.hpp"
#include "db/token_protection.hpp"
#include "records_fixture.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace tavrel;

namespace {

struct SessionRecords : test::DatabaseFixture {
    // Saves a session without a phone number; both tokens can be chosen so that tests can
    // recognise them later.
    void save(std::string token = "access-token", std::string refresh = "refresh-token")
    {
        auto r = save_session(*db, "u1", "Ann@example.com", "Ann", std::nullopt, token, refresh,
            "2026-12-17T00:00:00+00:00");
        ASSERT_TRUE(r) << r.error().message();
    }
    std::filesystem::path key_file() const { return home.path() / "session.key"; }
};

}

// With no row, the find functions give an empty optional, while load_session treats it as an
// error. Updating and deleting succeed without creating a row.
TEST_F(SessionRecords, FreshDatabaseHasNoSession)
{
    EXPECT_EQ(*find_session(*db), std::nullopt);
    EXPECT_EQ(*find_session_token(*db), std::nullopt);
    EXPECT_EQ(*find_session_by_email(*db, "a@b"), std::nullopt);
    EXPECT_EQ(load_session(*db).error().message(), "Database error: Query returned no rows");
    // Looking for a session must not create a key as a side effect.
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_TRUE(update_session_tokens(*db, "t", "r", "e"));
    EXPECT_TRUE(delete_session(*db));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_session"), "0");
}

// The raw column is compared with the token first, since reading through the session functions
// would hide whether it was sealed.
TEST_F(SessionRecords, TokensAreStoredProtectedAndReadBack)
{
    save();
    std::string stored = scalar("SELECT token FROM user_session");
    EXPECT_NE(stored, "access-token");
    EXPECT_EQ(stored.rfind("v1:", 0), 0u);
    EXPECT_EQ(stored.find("access"), std::string::npos);
    EXPECT_NE(scalar("SELECT refresh_token FROM user_session"), "refresh-token");

    auto s = find_session(*db);
    ASSERT_TRUE(s && *s);
    EXPECT_EQ(**s,
        (SessionInfo { "u1", "Ann@example.com", "Ann", std::nullopt, "access-token", "refresh-token",
            "2026-12-17T00:00:00+00:00" }));
    EXPECT_EQ(**find_session_token(*db), "access-token");
    EXPECT_EQ(load_session(*db)->refresh_token, "refresh-token");
    EXPECT_EQ(nlohmann::ordered_json(**s).dump(),
        R"({"userId":"u1","email":"Ann@example.com","displayName":"Ann","phone":null,"token":"access-token",)"
        R"("refreshToken":"refresh-token","expiresAt":"2026-12-17T00:00:00+00:00"})");

    struct stat st { };
    // lstat describes the entry itself, so a symbolic link would not pass for the key file. Only
    // the owner may read or write it, and it holds exactly 32 bytes.
    ASSERT_EQ(::lstat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

// Rows with unsealed tokens remain usable without conversion; they become sealed when the tokens
// are next updated.
TEST_F(SessionRecords, PlainStoredTokensStillReadAndTheNextWriteProtectsThem)
{
    sql("INSERT INTO user_session (id, user_id, token, refresh_token, expires_at) VALUES (1, 'u', 'plain', 'plain-r', 'e')");
    auto s = *load_session(*db);
    EXPECT_EQ(s.token, "plain");
    EXPECT_EQ(s.refresh_token, "plain-r");
    // The insert names neither email nor display name, and both read as empty text, not as absent.
    EXPECT_EQ(s.email, "");
    EXPECT_EQ(s.display_name, "");
    // Updating tokens touches only the two tokens and the expiry; the user id below is still the
    // old one.
    ASSERT_TRUE(update_session_tokens(*db, "new", "new-r", "e2"));
    EXPECT_EQ(scalar("SELECT substr(token, 1, 3) || substr(refresh_token, 1, 3) FROM user_session"), "v1:v1:");
    auto after = *load_session(*db);
    EXPECT_EQ(after.token, "new");
    EXPECT_EQ(after.refresh_token, "new-r");
    EXPECT_EQ(after.expires_at, "e2");
    EXPECT_EQ(after.user_id, "u");
}

// Each case saves a good session, damages key or row, and expects the same outcome: no error, no
// session, and a working save afterwards.
TEST_F(SessionRecords, ASessionThatCannotBeUnsealedIsSignedOutAndTheNextSaveMakesANewKey)
{
    struct Damage {
        char const* name;
        std::function<void(std::filesystem::path const&, std::string&)> apply; // key file, the stored token
    };
    // The bytes are captured by value because the returned function runs long after this one has
    // ended.
    auto rewrite_key = [](std::string bytes) {
        return [bytes](std::filesystem::path const& key, std::string&) { test::write_file(key, bytes); };
    };
    // Some damage shows in the length of the key, but 32 wrong bytes have the right length and are
    // noticed only when unsealing fails. The tampered row changes a character behind the "v1:"
    // prefix, swapping A for B when needed so that the text really differs.
    Damage const cases[] = {
        { "key missing", [](auto const& key, std::string&) { std::filesystem::remove(key); } },
        { "key truncated", [](auto const& key, std::string&) { std::filesystem::resize_file(key, 16); } },
        { "key empty", rewrite_key("") },
        { "key of the wrong length", rewrite_key(std::string(33, 'k')) },
        { "key corrupt", rewrite_key(std::string(32, 'k')) },
        { "key a folder",
            [](auto const& key, std::string&) {
                // The file has to go first, since the folder takes the same name.
                std::filesystem::remove(key);
                std::filesystem::create_directory(key);
                test::write_file(key / "kept", "k");
            } },
        { "row tampered", [](auto const&, std::string& token) { token[10] = token[10] == 'A' ? 'B' : 'A'; } },
    };
    for (auto const& c : cases) {
        // remove_all also clears a folder left under that name, so each case starts from a fresh
        // key.
        std::filesystem::remove_all(key_file());
        save();
        std::string token = scalar("SELECT token FROM user_session");
        c.apply(key_file(), token);
        // Writes the token back in each case, though only the tampered one has changed it.
        sql("UPDATE user_session SET token = '" + token + "'");

        auto found = find_session(*db);
        ASSERT_TRUE(found) << c.name << ": " << found.error().message();
        // An unreadable session is reported as absent, not as a failure, and its row is deleted
        // during the lookup.
        EXPECT_EQ(*found, std::nullopt) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_session"), "0") << c.name << ": signed out";
        EXPECT_EQ(*find_session_token(*db), std::nullopt) << c.name;
        EXPECT_EQ(load_session(*db).error().message(), "Database error: Query returned no rows") << c.name;

        auto saved
            = save_session(*db, "u2", "b@example.com", std::nullopt, std::nullopt, "new-access", "new-refresh", "x");
        ASSERT_TRUE(saved) << c.name << ": " << saved.error().message();
        // The save replaced the damaged key with one of full length, even where a folder was in
        // its place.
        EXPECT_EQ(std::filesystem::file_size(key_file()), 32u) << c.name;
        std::string stored = scalar("SELECT token || ' ' || refresh_token FROM user_session");
        EXPECT_EQ(stored.rfind("v1:", 0), 0u) << c.name << ": never stored in clear";
        EXPECT_EQ(stored.find("new-"), std::string::npos) << c.name;
        EXPECT_EQ(**find_session_token(*db), "new-access") << c.name;
        EXPECT_TRUE(delete_session(*db));
    }
    // The folder had a file in it, so this shows it was renamed with its content and not deleted.
    EXPECT_EQ(test::read_file(home.path() / "session.key.invalid" / "kept"), "k") << "the folder is set aside";
}

// The link points to a name that doesn't exist. Writing through it would create that file, so its
// absence shows that the link itself was replaced.
TEST_F(SessionRecords, KeyFileIsNeverFollowedThroughASymlink)
{
    std::filesystem::create_symlink(home.path() / "elsewhere", key_file());
    auto r = save_session(*db, "u", "e", std::nullopt, std::nullopt, "t", "r", "x");
    ASSERT_TRUE(r) << "a symlink is no key: a real one takes its place";
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere"));
    EXPECT_FALSE(std::filesystem::is_symlink(key_file()));
    EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
}

// Deleting a row in SQLite can leave old bytes in free pages and in the write-ahead log, so the
// files are searched directly.
TEST_F(SessionRecords, SignOutLeavesNoSealedTokenInTheFilesOrTheirLog)
{
    std::vector<std::string> sealed;
    save();
    for (int refresh = 0; refresh < 4; ++refresh) {
        // Four updates leave several generations of sealed tokens behind, not just the current
        // pair.
        ASSERT_TRUE(update_session_tokens(*db, "access-" + std::to_string(refresh), "refresh", "e"));
        sealed.push_back(scalar("SELECT token FROM user_session"));
        sealed.push_back(scalar("SELECT refresh_token FROM user_session"));
    }
    auto wal = db->file().string() + "-wal";
    auto log_before = test::read_file(wal);
    // Without this check the search below could pass merely because the log had held nothing.
    ASSERT_NE(log_before.find(sealed.back()), std::string::npos) << "the log holds the last write";
    ASSERT_TRUE(delete_session(*db));
    for (auto const& file : { db->file().string(), wal }) {
        auto bytes = test::read_file(file);
        // Skips the three characters of the "v1:" prefix and looks for the next 24, so a partly
        // overwritten token is found as well.
        for (auto const& token : sealed)
            EXPECT_EQ(bytes.find(token.substr(3, 24)), std::string::npos) << file << " still holds " << token;
    }
}

// There is one session at most: saving for another user replaces the row, and nothing of the first
// user remains.
TEST_F(SessionRecords, SavesReplaceTheOneRow)
{
    save("t1", "r1");
    ASSERT_TRUE(save_signup_session(*db, "u2", "b@example.com", std::nullopt, "t2", "r2", "x2"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_session"), "1");
    auto s = **find_session(*db);
    EXPECT_EQ(s.user_id, "u2");
    EXPECT_EQ(s.display_name, std::nullopt);
    EXPECT_EQ(s.phone, "");
    EXPECT_EQ(s.token, "t2");

    EXPECT_EQ((*find_session_by_email(*db, "b@example.com"))->user_id, "u2");
    // The email is compared with case.
    EXPECT_EQ(*find_session_by_email(*db, "B@example.com"), std::nullopt);
    ASSERT_TRUE(delete_session(*db));
    EXPECT_EQ(*find_session(*db), std::nullopt);
}

// The replacement table has no constraints, so a NULL email can be stored. This is a database
// error, unlike a token that cannot be unsealed, which counts as signed out.
TEST_F(SessionRecords, RowWithANullRequiredColumnFails)
{
    sql("CREATE TABLE t AS SELECT 1; DROP TABLE user_session;"
        "CREATE TABLE user_session (id INTEGER PRIMARY KEY, user_id, email, display_name, phone, token, refresh_token, expires_at);"
        "INSERT INTO user_session VALUES (1, 'u', NULL, NULL, NULL, 't', 'r', 'e');");
    EXPECT_EQ(find_session(*db).error().kind(), ErrorKind::Database);
    // The token lookup still works, so it doesn't depend on the email column.
    EXPECT_EQ(**find_session_token(*db), "t");
}

// Sealing the same text twice with one key gives different results, so equal tokens can't be
// recognised by comparing stored values. Empty text survives the round trip.
TEST(TokenProtection, SealsDifferentlyEachTimeAndRestores)
{
    SessionKey key {};
    key.fill(7);
    auto a = protect_token(key, "secret");
    auto b = protect_token(key, "secret");
    EXPECT_NE(a, b);
    EXPECT_EQ(*restore_token(key, a), "secret");
    EXPECT_EQ(*restore_token(key, protect_token(key, "")), "");
    SessionKey other {};
    // A wrong key and a malformed or empty body after "v1:" give no token instead of damaged text.
    EXPECT_FALSE(restore_token(other, a));
    EXPECT_FALSE(restore_token(key, "v1:not base64!"));
    EXPECT_FALSE(restore_token(key, "v1:"));
    // Text without the prefix comes back unchanged, even with no key at all.
    EXPECT_EQ(*restore_token(std::nullopt, "plain"), "plain");
}
