/*
 * Pins down the two account values kept in the app_settings table, the device id and the offline
 * credential, along with the password verifier. The database tests open a fresh database in a
 * temporary home, go through the account functions, then read or overwrite the raw value_json
 * text, so both the returned value and its stored form are checked.
 */
#include "account/device_id.hpp"
#include "account/offline_credential.hpp"
#include "db/credential_records.hpp"
#include "db/query.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace tavrel;

namespace {
struct Database {
    // Must stay above db: members are built in order and the database path lies inside home.
    // Destruction runs the other way, so the handle is dropped first.
    test::TempHome home;
    std::shared_ptr<DatabaseHandle> db = *DatabaseHandle::open(home.path() / "tavrel.db");
    void set_device_value(std::string const& value)
    {
        ASSERT_TRUE(db->with([&](Connection& c) {
            return c.execute("INSERT OR REPLACE INTO app_settings (key, value_json) VALUES ('device_id', ?1)", value);
        }));
    }
    std::string stored(char const* key)
    {
        auto row = db->with([&](Connection& c) {
            return query_first(c, "SELECT value_json FROM app_settings WHERE key = ?1", first_text, std::string(key));
        });
        return row && *row ? **row : std::string("<none>");
    }
};
}

TEST(DeviceId, CreatedOnceAsALowerCaseUuidAndThenKept)
{
    Database d;
    EXPECT_EQ(*find_device_id(*d.db), std::nullopt);
    auto first = get_or_create_device_id(*d.db);
    ASSERT_TRUE(first);
    EXPECT_TRUE(
        std::regex_match(*first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *first;
    EXPECT_EQ(d.stored("device_id"), "\"" + *first + "\"");
    EXPECT_EQ(get_or_create_device_id(*d.db), first);
}

TEST(DeviceId, StoredValueReadsWithItsOuterQuotesRemoved)
{
    Database d;
    // Quotes are stripped from both ends, however many, and the text is not parsed as JSON:
    // ""abc"" gives abc, a"b keeps its inner quote, and three quotes leave nothing.
    for (auto [stored, read] : std::vector<std::pair<std::string, std::string>> { { "\"abc\"", "abc" },
             { "\"\"abc\"\"", "abc" }, { "\"a\"b\"", "a\"b" }, { "\"\"\"", "" }, { "plain", "plain" } }) {
        d.set_device_value(stored);
        EXPECT_EQ(get_or_create_device_id(*d.db), read) << stored;
    }
}

TEST(OfflineCredential, VerifierIsSlowSaltedAndChecksThePassword)
{
    auto one = make_password_verifier("correct horse");
    auto two = make_password_verifier("correct horse");
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->starts_with("$argon2id$")) << *one;
    // The salt makes two verifiers of one password differ, so they can't be compared as text;
    // password_matches has to do the check.
    EXPECT_NE(*one, *two);
    EXPECT_EQ(one->find("correct horse"), std::string::npos);
    EXPECT_TRUE(password_matches(*one, "correct horse"));
    EXPECT_FALSE(password_matches(*one, "Correct horse"));
    EXPECT_FALSE(password_matches(*one, ""));
    EXPECT_FALSE(password_matches("not a verifier", "correct horse"));
}

TEST(OfflineCredential, StoredUnderItsOwnKeyAndReplaced)
{
    Database d;
    EXPECT_EQ(*find_offline_credential(*d.db), std::nullopt);
    ASSERT_TRUE(save_offline_credential(*d.db, { "a@x.io", "v1" }));
    ASSERT_TRUE(save_offline_credential(*d.db, { "b@x.io", "v2" }));
    auto found = *find_offline_credential(*d.db);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->email, "b@x.io");
    EXPECT_EQ(found->verifier, "v2");
    EXPECT_EQ(d.stored("offline_credential"), R"({"email":"b@x.io","verifier":"v2"})");
    // [1] is valid JSON but not the expected object, and reads as no credential instead of an
    // error.
    ASSERT_TRUE(d.db->with([](Connection& c) {
        return c.execute("UPDATE app_settings SET value_json = '[1]' WHERE key = 'offline_credential'");
    }));
    EXPECT_EQ(*find_offline_credential(*d.db), std::nullopt);
}
