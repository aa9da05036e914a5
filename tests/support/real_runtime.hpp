#pragma once

#include "runtime/readiness.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel {
struct AppState;
}

namespace tavrel::test {

// The real llama-server, built from the pinned llama.cpp source (tools/llama-runtime; `make
// test` builds it once, into a cache outside the clone), as the tests run it: through
// build/llama-server-one-thread, which gives it one thread whatever --threads says (a busy
// machine stalls a server of many threads at every step). A test that needs it fails, never
// skips, when the build is missing.
std::filesystem::path llama_runtime_dir();
std::string real_llama_server_path();

// A tiny llama model of random weights (64 dimensions, 2 layers; it streams nonsense), made
// by the build's own converter the first time a seed is asked for and shared by every test
// of the build afterwards: read it, never change or delete it (copy it for that).
std::filesystem::path tiny_model(uint32_t seed = 1);

// Registers the tiny model of `seed` as the installed model `id`: a hard link to it (a copy
// where no link can be made) at models/<id>.gguf, and its row. Gives the file's path.
std::filesystem::path install_tiny_model(AppState&, std::string const& id, uint32_t seed = 1);

// Waits for the real server: its readiness probed every 20 ms for up to 2 minutes, a bound
// only a fault reaches (the tiny model loads in well under a second).
RuntimeWaits real_runtime_waits();

}
