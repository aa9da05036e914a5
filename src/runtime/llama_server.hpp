#pragma once

#include "errors/result.hpp"
#include "runtime/runtime_child.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class OutputLogged;

// Where llama-server is looked for after the configured path, the runtimes directory and PATH.
std::vector<std::string> const& fixed_llama_server_paths();

// What a failed lookup says: that llama-server was not found, where it was looked for, and
// how to get one (`make runtime` builds it into the runtimes directory).
std::string llama_server_not_found_text(std::filesystem::path const& runtimes_dir);

// The configured path when something exists there; else <runtimes>/llama.cpp/llama-server;
// else what `which llama-server` prints; else the first fixed path that exists.
Result<std::string> find_llama_server(std::optional<std::string> const& configured,
    std::filesystem::path const& runtimes_dir);
Result<std::string> find_llama_server(std::optional<std::string> const& configured,
    std::filesystem::path const& runtimes_dir, std::vector<std::string> const& fixed_paths);

// What a start needs, copied from the configuration and the installed model.
struct LaunchSettings {
    std::string program;
    std::string model_path;
    std::string host;
    uint16_t port = 0;
    uint32_t context_size = 0;
};

// The logical processors this process may run on; 4 when the system does not say.
unsigned launch_thread_count();

// --model --host --port --ctx-size --threads, in this order.
std::vector<std::string> llama_server_args(LaunchSettings const&, unsigned threads);

// Starts llama-server with its standard output and error going through a pipe into
// log_file (truncated first; capped and rotated, see runtime_log_writer.hpp); `logged`,
// when given, is set once all of that output is in the file. The error is the system's
// text for the failed start.
tl::expected<std::unique_ptr<RuntimeChild>, std::string> launch_llama_server(LaunchSettings const&,
    std::filesystem::path const& log_file, ChildExitHandler on_exit = {}, std::shared_ptr<OutputLogged> logged = {});

}
