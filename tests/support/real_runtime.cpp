/*
 * Gives tests a real llama-server and small generated models to run it on. tiny_model makes a
 * model once per seed and keeps it in the build directory; install_tiny_model places that file in
 * a state's models directory and records it in the database.
 */
#include "support/real_runtime.hpp"

#include "db/model_records.hpp"
#include "state/app_state.hpp"
#include "tiny_model.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <system_error>

namespace tavrel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path llama_runtime_dir()
{
    return TAVREL_LLAMA_RUNTIME_DIR;
}

std::string real_llama_server_path()
{
    auto path = llama_runtime_dir() / "bin" / "llama-server";
    std::error_code ec;
    EXPECT_TRUE(fs::exists(path, ec)) << path << " is missing: `make test` builds it (tools/llama-runtime)";
    return TAVREL_LLAMA_SERVER_FOR_TESTS;
}

fs::path tiny_model(uint32_t seed)
{
    auto dir = fs::path(TAVREL_BUILD_DIR) / "tiny-models";
    auto model = dir / ("random-" + std::to_string(seed) + ".gguf");
    std::error_code ec;
    // A cached file is reused as it is, so a change in how models are made shows only after the
    // old files are deleted.
    if (fs::exists(model, ec))
        return model;
    fs::create_directories(dir, ec);
    // Made under a name of this process's own, then renamed: tests that run side by side
    // never read a half-written file.
    auto partial = dir / ("random-" + std::to_string(seed) + "." + std::to_string(getpid()) + ".gguf");
    tiny_model::Tools tools { llama_runtime_dir() / "bin" / "llama-convert-llama2c-to-ggml",
        llama_runtime_dir() / "share" / "ggml-vocab-llama-spm.gguf" };
    auto failure = tiny_model::make(tools, partial, seed);
    EXPECT_EQ(failure, "") << "making the tiny model";
    fs::rename(partial, model, ec);
    return model;
}

fs::path install_tiny_model(AppState& state, std::string const& id, uint32_t seed)
{
    auto source = tiny_model(seed);
    auto target = state.data_paths.models_dir / (id + ".gguf");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // A hard link cannot be made over an existing name. Removing the name leaves the cached model
    // intact.
    fs::remove(target, ec);
    // The link shares its content with the cached model, so writing into the target in place would
    // change it for other tests too. The copy is for when linking fails, for instance across file
    // systems, and then sets ec anew.
    fs::create_hard_link(source, target, ec);
    if (ec)
        fs::copy_file(source, target, ec);
    EXPECT_FALSE(ec) << "installing " << target << ": " << ec.message();
    InstalledModelRow row;
    row.id = id;
    row.name = id;
    row.version = "1";
    row.file_name = id + ".gguf";
    row.local_path = target;
    row.size_bytes = fs::file_size(target, ec);
    row.installed_at = "2026-01-01T00:00:00Z";
    auto stored = upsert_installed_model(*state.db, row);
    EXPECT_TRUE(stored) << stored.error().message();
    return target;
}

RuntimeWaits real_runtime_waits()
{
    RuntimeWaits waits;
    // 6000 attempts at 20 ms intervals add up to 120 s.
    waits.ready_attempts = 6000;
    waits.attempt_interval = 20ms;
    waits.probe_timeout = 2s;
    waits.auto_start_delay = 1ms;
    waits.switch_pause = 1ms;
    return waits;
}

}
