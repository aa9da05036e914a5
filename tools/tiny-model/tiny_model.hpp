#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel::tiny_model {

// The llama.cpp programs a tiny model is made with.
struct Tools {
    std::filesystem::path converter;  // llama-convert-llama2c-to-ggml
    std::filesystem::path vocabulary; // a vocabulary GGUF of 32,000 tokens (ggml-vocab-llama-spm.gguf)
};

// Makes a llama model of random weights at `out` (64 dimensions, 2 layers, about 17 MB): a
// llama2.c checkpoint, converted by llama.cpp's own converter with the given vocabulary. It
// loads and streams like any model: whole words of nonsense, until the reply's length or the
// context (at most `context_length` tokens, prompt included) runs out. The same seed gives
// the same file. Empty on success, else what failed.
std::string make(Tools const& tools, std::filesystem::path const& out, uint32_t seed = 1,
    uint32_t context_length = 1024);

}
