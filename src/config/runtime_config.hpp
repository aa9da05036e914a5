#pragma once

#include "json/value_fwd.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// The runtime's thread setting: Auto (written as null) or a count (the bare integer; 0 is
// a count, not Auto). Stored only.
struct ThreadsConfig {
    std::optional<uint32_t> count;

    static ThreadsConfig automatic() { return {}; }
    static ThreadsConfig of(uint32_t n) { return { n }; }
    bool is_auto() const { return !count; }
    bool operator==(ThreadsConfig const&) const = default;
};

std::string default_runtime_host();

// The `runtime` section: where llama-server runs and how it is started.
struct RuntimeConfig {
    std::string provider = "llama.cpp";
    std::optional<std::string> binary_path; // tried first when llama-server is looked up
    std::string host = default_runtime_host();
    uint16_t port = 11435;
    uint32_t context_size = 8192;
    ThreadsConfig threads;
    uint32_t gpu_layers = 0;
    std::vector<std::string> extra_args;

    bool operator==(RuntimeConfig const&) const = default;
};

// The `manager` section: the Manager API and the automatic runtime start.
struct ManagerConfig {
    std::string api_host = "127.0.0.1"; // stored only: the API binds to loopback
    uint16_t api_port = 11434;
    bool auto_start_runtime = true;
    bool telemetry = false;

    bool operator==(ManagerConfig const&) const = default;
};

RuntimeConfig default_runtime_config();
ManagerConfig default_manager_config();

// Readers (keyed or positional form; see json/reader.hpp) and writers of the three types.
json_text::ReadResult<void> read_json(json_text::Value&, ThreadsConfig&);
json_text::ReadResult<void> read_json(json_text::Value&, RuntimeConfig&);
json_text::ReadResult<void> read_json(json_text::Value&, ManagerConfig&);
void to_json(nlohmann::ordered_json&, ThreadsConfig const&);
void to_json(nlohmann::ordered_json&, RuntimeConfig const&);
void to_json(nlohmann::ordered_json&, ManagerConfig const&);

// The texts of a JSON array, in order; the first element that is not a string fails
// with "invalid type: …, expected a string".
json_text::ReadResult<std::vector<std::string>> string_list_from_json_value(nlohmann::json const& array);

}
