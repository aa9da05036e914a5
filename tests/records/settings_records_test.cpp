/*
 * Checks how the app settings are saved as one JSON text in the app_settings table, read back, and
 * exposed through the read_settings and write_settings commands. Most tests enter through a
 * command or plant raw text with the record function, then compare the stored column with an
 * expected string, byte for byte. Writing goes through validation and re-serialising, while
 * planted text skips both, which is how malformed stored values are produced. Both routes share
 * the fixture's database, so a command sees what the record function stored.
 */
#include "db/settings_records.hpp"
#include "records_fixture.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/test_state.hpp"

using namespace tavrel;

namespace {

// The compact form with members in the order in which they are written back. Tests compare the
// column with this text exactly, so changing a space or the member order here breaks them.
std::string const DEFAULTS_TEXT
    = R"({"storageDirectory":"","updateCheckFrequency":"daily","launchAtStartup":false,)"
      R"("defaultView":"chat","notifications":{"updateAlerts":true,"downloadComplete":true}})";

struct Settings : test::DatabaseFixture {
    std::shared_ptr<AppState> state = test::make_state(home.path(), db);

    Reply call(std::string name, json args = json::object())
    {
        return test::call_command(state, std::move(name), std::move(args));
    }
    std::string stored() { return scalar("SELECT value_json FROM app_settings WHERE key = 'app_settings'"); }
    // ASSERT_TRUE returns from this helper, not from the test that calls it. A failed save is
    // therefore reported, but the calling test runs on.
    void store(std::string const& text) { ASSERT_TRUE(save_app_settings(*db, text)); }
};

}

TEST_F(Settings, NothingStoredReadsAsNull)
{
    // The outer dereference opens the result and leaves an optional, so a database without the row
    // is a successful read with no value, not an error.
    EXPECT_EQ(*load_app_settings(*db), std::nullopt);
    auto reply = call("read_settings");
    EXPECT_EQ(reply.kind, Reply::Kind::Ok);
    EXPECT_TRUE(reply.value.is_null());
}

TEST_F(Settings, WriteStoresTheCompactFormInDeclaredOrder)
{
    // The members are given in a different order, and "theme" is a member the settings do not
    // have. The stored text must come out in the fixed order with "theme" dropped, which shows
    // that the input is parsed and rewritten, not copied.
    json given = json::parse(
        R"({"notifications":{"downloadComplete":true,"updateAlerts":true},"theme":"dark",)"
        R"("defaultView":"chat","launchAtStartup":false,"updateCheckFrequency":"daily","storageDirectory":""})");
    auto reply = call("write_settings", { { "settings", given } });
    ASSERT_EQ(reply.kind, Reply::Kind::Ok) << reply.text;
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(stored(), DEFAULTS_TEXT);
    EXPECT_EQ(call("read_settings").value.dump(), DEFAULTS_TEXT);

    auto positional = call("write_settings",
        { { "settings", json::parse(R"(["/data/\u00e9t\u00e9","weekly",true,"models",[false,true]])") } });
    ASSERT_EQ(positional.kind, Reply::Kind::Ok) << positional.text;
    EXPECT_EQ(stored(),
        "{\"storageDirectory\":\"/data/\xc3\xa9t\xc3\xa9\",\"updateCheckFrequency\":\"weekly\","
        "\"launchAtStartup\":true,\"defaultView\":\"models\","
        "\"notifications\":{\"updateAlerts\":false,\"downloadComplete\":true}}");
    EXPECT_EQ((*load_app_settings(*db))->storage_directory, "/data/\xc3\xa9t\xc3\xa9");
}

TEST_F(Settings, RejectedArgumentsLeaveTheStoredTextUnchanged)
{
    store(DEFAULTS_TEXT);
    // Apart from the array and number cases, the bad inputs start as a copy of this valid object
    // with one member changed, so a rejection can be traced to that member.
    json valid = json::parse(DEFAULTS_TEXT);
    auto without_notifications = valid;
    without_notifications.erase("notifications");
    auto string_flag = valid;
    string_flag["launchAtStartup"] = "true";
    auto number_flag = valid;
    number_flag["launchAtStartup"] = 1;
    auto null_text = valid;
    null_text["defaultView"] = nullptr;
    auto short_notifications = valid;
    short_notifications["notifications"] = json::array({ true });
    struct Case {
        char const* name;
        json settings;
        char const* named;
    };
    std::vector<Case> const cases {
        { "missing notifications", without_notifications, "notifications" },
        { "string flag", string_flag, "boolean" },
        { "number flag", number_flag, "boolean" },
        { "null text", null_text, "string" },
        { "four values", json::parse(R"(["", "daily", false, "chat"])"), "struct AppSettings with 5 elements" },
        { "one notification", short_notifications, "struct NotificationSettings with 2 elements" },
        { "a number", json(5), "struct AppSettings" },
    };
    for (auto const& c : cases) {
        auto reply = call("write_settings", { { "settings", c.settings } });
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << c.name;
        // The text must contain the argument name in lower case as well as the detail of the case;
        // a type name such as AppSettings does not satisfy this search.
        EXPECT_NE(reply.text.find("settings"), std::string::npos) << c.name << ": " << reply.text;
        EXPECT_NE(reply.text.find(c.named), std::string::npos) << c.name << ": " << reply.text;
        EXPECT_EQ(stored(), DEFAULTS_TEXT) << c.name;
    }
    // Here the settings argument is left out altogether, which must be rejected like a malformed
    // one.
    EXPECT_EQ(call("write_settings").kind, Reply::Kind::Rejected);
    EXPECT_EQ(stored(), DEFAULTS_TEXT);
}

TEST_F(Settings, UnreadableStoredTextFailsTheReadAndStaysStored)
{
    // In order: text that is not JSON, valid JSON followed by extra characters, a repeated member,
    // and a missing member. The repeated member matters because many JSON parsers accept it and
    // keep one of the values.
    std::vector<std::string> const bad {
        "not json",
        DEFAULTS_TEXT + " x",
        R"({"storageDirectory":"","storageDirectory":"","updateCheckFrequency":"daily","launchAtStartup":false,)"
        R"("defaultView":"chat","notifications":{"updateAlerts":true,"downloadComplete":true}})",
        R"({"storageDirectory":"","updateCheckFrequency":"daily","launchAtStartup":false,"defaultView":"chat"})",
    };
    for (auto const& text : bad) {
        store(text);
        auto loaded = load_app_settings(*db);
        ASSERT_FALSE(loaded) << text;
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Database);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with this prefix.
        EXPECT_EQ(loaded.error().message().rfind("Database error: Invalid parameter name: ", 0), 0u)
            << loaded.error().message();
        auto reply = call("read_settings");
        EXPECT_EQ(reply.kind, Reply::Kind::Error);
        EXPECT_EQ(reply.value["code"], "DATABASE_ERROR");
        // A failed read must not repair or clear the row; the text stays for a later look.
        EXPECT_EQ(stored(), text);
    }
    store(R"({"storageDirectory":"","updateCheckFrequency":"daily","launchAtStartup":false,"defaultView":"chat"})");
    EXPECT_NE(load_app_settings(*db).error().message().find("missing field `notifications` at line 1 column"),
        std::string::npos)
        << load_app_settings(*db).error().message();
}

TEST_F(Settings, StoredTextWithSurroundingWhiteSpaceReads)
{
    // White space around the JSON is allowed, unlike the trailing "x" in the previous test.
    store(" \n" + DEFAULTS_TEXT + "\t\r\n");
    auto loaded = load_app_settings(*db);
    // Two checks in one: the read succeeded, and it found a value. Both must hold before the
    // double dereference below.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, (AppSettings { "", "daily", false, "chat", { true, true } }));
}
