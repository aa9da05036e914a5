#pragma once

#include "cloud_stub.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "state/app_state.hpp"
#include "support/command_call.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_home.hpp"
#include "support/test_state.hpp"

#include <gtest/gtest.h>

namespace tavrel::test {

// A fresh database and a cloud stand-in behind a shared state, whose clock stands at
// 2026-12-16T06:00:00Z until the test moves it.
struct AccountFixture : ::testing::Test {
    static constexpr std::int64_t start_seconds = 1797400800;

    TempHome home;
    std::shared_ptr<DatabaseHandle> db = *DatabaseHandle::open(home.path() / "tavrel.db");
    CloudStub cloud;
    ManualClock time { SystemTime(std::chrono::seconds(start_seconds)) };
    std::shared_ptr<AppState> state = state_on(cloud.url());

    // Another state over the same database and clock, with this cloud address.
    std::shared_ptr<AppState> state_on(std::optional<std::string> cloud_base_url)
    {
        return make_state(home.path(), db, Config {}, std::move(cloud_base_url), AppOptions { .clock = time.clock() });
    }

    void set_clock(std::int64_t unix_seconds) { time.set(SystemTime(std::chrono::seconds(unix_seconds))); }

    Reply call(std::string name, json args = json::object())
    {
        return call_command(state, std::move(name), std::move(args));
    }

    // The first column of the first row, "<none>" without one, "<null>" for NULL.
    std::string sql(std::string const& query)
    {
        auto row = db->with([&](Connection& c) {
            return query_first(c, query, [](Statement const& s) { return s.optional_text(0); });
        });
        if (!row)
            return "<error " + row.error().message() + ">";
        if (!*row)
            return "<none>";
        return (*row)->value_or("<null>");
    }

    void exec(std::string const& statement)
    {
        auto done = db->with([&](Connection& c) { return c.execute(statement); });
        ASSERT_TRUE(done) << done.error().message();
    }

    std::size_t requests_to(std::string const& path)
    {
        std::size_t n = 0;
        for (auto const& seen : cloud.seen())
            n += seen.path == path;
        return n;
    }
};

inline std::string tokens_json(std::string const& access, std::string const& refresh, std::uint64_t expires_in)
{
    return R"({"access":")" + access + R"(","refresh":")" + refresh + R"(","expiresIn":)" + std::to_string(expires_in)
        + "}";
}

}
