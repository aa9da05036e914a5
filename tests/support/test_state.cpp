/*
 * Builds the application state for a test: the data directories are made first, then the state is
 * put together over a database opened here or handed in. Failures are recorded with EXPECT, which
 * marks the test as failed but lets the code run on.
 */
#include "support/test_state.hpp"

#include <gtest/gtest.h>

namespace tavrel::test {

namespace {

DataPaths made_data_dirs(std::filesystem::path const& home)
{
    auto paths = DataPaths::under(home);
    EXPECT_TRUE(create_data_dirs_at(paths));
    return paths;
}

}

std::shared_ptr<AppState> make_state(std::filesystem::path const& home, Config config,
    std::optional<std::string> cloud_base_url, AppOptions options)
{
    auto paths = made_data_dirs(home);
    auto db = DatabaseHandle::open(paths.db_file);
    EXPECT_TRUE(db) << db.error().message();
    // After a failed open the state is still built, with a null database, because dereferencing
    // the failed result would be undefined.
    return std::make_shared<AppState>(paths, db ? *db : nullptr, std::move(config), std::move(cloud_base_url),
        std::move(options));
}

std::shared_ptr<AppState> make_state(std::filesystem::path const& home, std::shared_ptr<DatabaseHandle> db,
    Config config, std::optional<std::string> cloud_base_url, AppOptions options)
{
    return std::make_shared<AppState>(made_data_dirs(home), std::move(db), std::move(config), std::move(cloud_base_url),
        std::move(options));
}

}
