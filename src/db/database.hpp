#pragma once

#include "errors/result.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

struct sqlite3;

namespace tavrel {

class DatabaseHandle {
public:
    static Result<std::shared_ptr<DatabaseHandle>> open(std::filesystem::path const& file);
};

}
