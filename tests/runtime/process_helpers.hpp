#pragma once

#include "support/local_peers.hpp"
#include "support/waiting.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel::test {

// True once no process (not even a zombie) has this id, within the limit.
bool process_gone(uint32_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30));
bool process_alive(uint32_t pid);

// Waits until the file exists and reads it as JSON (the stand-in's info file).
nlohmann::json wait_for_json_file(std::filesystem::path const&, std::chrono::milliseconds limit = std::chrono::seconds(30));

}
