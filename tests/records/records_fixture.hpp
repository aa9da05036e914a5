/*
 * Gives each test its own database file, a way to run raw SQL and a way to read back one value as
 * text.
 */
#pragma once

#include "db/database.hpp"
#include "db/query.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace tavrel::test {

// A fresh tavrel.db in a temporary directory, with raw SQL for setting up odd rows.
struct DatabaseFixture : ::testing::Test {
    // Must stay declared before db, which opens inside this directory and, as the later member, is
    // destroyed first.
    TempHome home;
    std::shared_ptr<DatabaseHandle> db = *open_database(home.path() / "tavrel.db");

    void sql(std::string_view script)
    {
        auto done = db->with([&](Connection& c) { return c.execute_batch(script); });
        ASSERT_TRUE(done) << done.error().message();
    }

    std::string scalar(std::string_view query)
    {
        auto value = db->with([&](Connection& c) {
            // Text is tried first, then an integer. NULL becomes "NULL", and a failure becomes
            // "error: " with its message, so a comparison shows it.
            return query_one(c, query, [](Statement const& row) -> Result<std::string> {
                if (auto text = row.optional_text(0))
                    return text->value_or("NULL");
                return std::to_string(TRY(row.integer(0)));
            });
        });
        return value ? *value : "error: " + value.error().message();
    }
};

}
