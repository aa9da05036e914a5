#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <optional>

namespace tavrel {

// The ten paths of the data directory, all inside base_dir (~/.tavrel).
struct DataPaths {
    std::filesystem::path base_dir;
    std::filesystem::path config_file;
    std::filesystem::path models_dir;
    std::filesystem::path runtimes_dir;
    std::filesystem::path logs_dir;
    std::filesystem::path skills_dir;
    std::filesystem::path indexes_dir;
    std::filesystem::path adapters_dir;
    std::filesystem::path registry_cache_dir;
    std::filesystem::path db_file;

    static DataPaths under(std::filesystem::path const& home);
};

// $HOME when it is set and absolute, else the account's home from the password database.
std::optional<std::filesystem::path> home_directory();

// Computes the paths from the home directory and creates base_dir (mode 0700) and its
// seven sub-directories. PathError "Cannot determine home directory" without a home, and
// PathError when the home is not private (check_private_home).
Result<DataPaths> create_data_dirs();
// The data must not land where another user can reach it: the home must be a folder of this
// user that not every user may write to (never /tmp), and a data folder already there must
// be this user's. PathError naming the folder otherwise.
Result<void> check_private_home(std::filesystem::path const& home);
Result<void> create_data_dirs_at(DataPaths const&);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(std::filesystem::path const&);

}
