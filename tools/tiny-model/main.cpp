// tavrel-tiny-model OUT.gguf [SEED]: a tiny llama model of random weights, made with the
// llama.cpp build's converter and vocabulary (TAVREL_LLAMA_RUNTIME_DIR, or the build's own).

#include "tiny_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.gguf [SEED]\n", argv[0]);
        return 2;
    }
    char const* from_env = std::getenv("TAVREL_LLAMA_RUNTIME_DIR");
    std::filesystem::path runtime = from_env && *from_env ? from_env : TAVREL_LLAMA_RUNTIME_DIR;
    tavrel::tiny_model::Tools tools { runtime / "bin" / "llama-convert-llama2c-to-ggml",
        runtime / "share" / "ggml-vocab-llama-spm.gguf" };
    uint32_t seed = argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1;
    auto failure = tavrel::tiny_model::make(tools, argv[1], seed);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
