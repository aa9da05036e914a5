#include "db/session_records.hpp"
#include "db/token_protection.hpp"
#include "records_fixture.hpp"

#include <sys/stat.h>

using namespace tavrel;

namespace {

struct SessionRecords : test::DatabaseFixture {
    void save(std::string token = "access-token", std::string refresh = "refresh-token")
    {
        auto r = save_session(*db, "u1", "Ann@example.com", "Ann", std::nullopt, token, refresh, "2026-12-17T00:00:00+00:00");
        ASSERT_TRUE(r) << r.error().message();
    }
    std::filesystem::path key_file() const { return home.path() / "session.key"; }
};

}

TEST_F(SessionRecords, FreshDatabaseHasNoSession)
{
    EXPECT_EQ(*find_session(*db), std::nullopt);
    EXPECT_EQ(*find_session_token(*db), std::nullopt);
    EXPECT_EQ(*find_session_by_email(*db, "a@b"), std::nullopt);
    EXPECT_EQ(load_session(*db).error().message(), "Database error: Query returned no rows");
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_TRUE(update_session_tokens(*db, "t", "r", "e"));
    EXPECT_TRUE(delete_session(*db));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_session"), "0");
}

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
    EXPECT_EQ(**s, (SessionInfo { "u1", "Ann@example.com", "Ann", std::nullopt, "access-token", "refresh-token",
                       "2026-12-17T00:00:00+00:00" }));
    EXPECT_EQ(**find_session_token(*db), "access-token");
    EXPECT_EQ(load_session(*db)->refresh_token, "refresh-token");
    EXPECT_EQ(nlohmann::ordered_json(**s).dump(),
        R"({"userId":"u1","email":"Ann@example.com","displayName":"Ann","phone":null,"token":"access-token",)"
        R"("refreshToken":"refresh-token","expiresAt":"2026-12-17T00:00:00+00:00"})");

    struct stat st {};
    ASSERT_EQ(::lstat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SessionRecords, PlainStoredTokensStillReadAndTheNextWriteProtectsThem)
{
    sql("INSERT INTO user_session (id, user_id, token, refresh_token, expires_at) VALUES (1, 'u', 'plain', 'plain-r', 'e')");
    auto s = *load_session(*db);
    EXPECT_EQ(s.token, "plain");
    EXPECT_EQ(s.refresh_token, "plain-r");
    EXPECT_EQ(s.email, "");
    EXPECT_EQ(s.display_name, "");
    ASSERT_TRUE(update_session_tokens(*db, "new", "new-r", "e2"));
    EXPECT_EQ(scalar("SELECT substr(token, 1, 3) || substr(refresh_token, 1, 3) FROM user_session"), "v1:v1:");
    auto after = *load_session(*db);
    EXPECT_EQ(after.token, "new");
    EXPECT_EQ(after.refresh_token, "new-r");
    EXPECT_EQ(after.expires_at, "e2");
    EXPECT_EQ(after.user_id, "u");
}

TEST_F(SessionRecords, TamperedOrKeylessTokensFailToRead)
{
    save();
    std::string stored = scalar("SELECT token FROM user_session");
    std::string tampered = stored;
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(db->with([&](Connection& c) { return c.execute("UPDATE user_session SET token = ?1", tampered); }));
    auto s = find_session(*db);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind(), ErrorKind::Database);
    EXPECT_EQ(s.error().message().find("access"), std::string::npos);
    EXPECT_FALSE(find_session_token(*db));

    ASSERT_TRUE(db->with([&](Connection& c) { return c.execute("UPDATE user_session SET token = ?1", stored); }));
    ASSERT_TRUE(find_session(*db));
    std::filesystem::remove(key_file());
    EXPECT_EQ(find_session(*db).error().kind(), ErrorKind::Database);
}

TEST_F(SessionRecords, KeyFileIsNeverFollowedThroughASymlink)
{
    std::filesystem::create_symlink(home.path() / "elsewhere", key_file());
    auto r = save_session(*db, "u", "e", std::nullopt, std::nullopt, "t", "r", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Database);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere"));
}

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
    EXPECT_EQ(*find_session_by_email(*db, "B@example.com"), std::nullopt);
    ASSERT_TRUE(delete_session(*db));
    EXPECT_EQ(*find_session(*db), std::nullopt);
}

TEST_F(SessionRecords, RowWithANullRequiredColumnFails)
{
    sql("CREATE TABLE t AS SELECT 1; DROP TABLE user_session;"
        "CREATE TABLE user_session (id INTEGER PRIMARY KEY, user_id, email, display_name, phone, token, refresh_token, expires_at);"
        "INSERT INTO user_session VALUES (1, 'u', NULL, NULL, NULL, 't', 'r', 'e');");
    EXPECT_EQ(find_session(*db).error().kind(), ErrorKind::Database);
    EXPECT_EQ(**find_session_token(*db), "t");
}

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
    EXPECT_FALSE(restore_token(other, a));
    EXPECT_FALSE(restore_token(key, "v1:not base64!"));
    EXPECT_FALSE(restore_token(key, "v1:"));
    EXPECT_EQ(*restore_token(std::nullopt, "plain"), "plain");
}
