#pragma once

#include "state/app_state.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrel::test {

// An AppState on the data directory under this home, its folders made and its database
// open, with the configuration, the cloud's base address and the options given.
std::shared_ptr<AppState> make_state(std::filesystem::path const& home, Config config = {},
    std::optional<std::string> cloud_base_url = std::nullopt, AppOptions options = {});

// The same over a database the test opened itself.
std::shared_ptr<AppState> make_state(std::filesystem::path const& home, std::shared_ptr<DatabaseHandle> db,
    Config config = {}, std::optional<std::string> cloud_base_url = std::nullopt, AppOptions options = {});

}
