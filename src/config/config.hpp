#pragma once

#include <optional>
#include <string>

namespace tavrel {

struct Config {
    std::optional<std::string> active_model_id;
};

}
