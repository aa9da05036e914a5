#pragma once

#include "errors/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {
class DatabaseHandle;
}

namespace tavrel::test {

// One row of installed_models as fixtures and benchmarks want it: version "1", the file
// "<id>.gguf" at local_path, installed at 2026-01-01T00:00:00Z.
struct TestModel {
    std::string id;
    std::string local_path;
    std::string name; // the id when empty
    std::int64_t size_bytes = 4;
    std::optional<std::string> quantization;
};

Result<void> insert_installed_model(DatabaseHandle&, TestModel const&);

}
