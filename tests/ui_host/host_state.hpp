#pragma once

#include "errors/expected.hpp"
#include "state/app_state.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::ui_host {

struct HostFile {
    std::string bytes;
    std::string content_type;
};

// The shared state built from HOME the way the program's start-up builds it.
tl::expected<std::shared_ptr<AppState>, std::string> build_host_state();

// The built interface's file at this path ("/index.html", "/assets/…"), or nothing.
std::optional<HostFile> find_asset(std::string_view path);

}
