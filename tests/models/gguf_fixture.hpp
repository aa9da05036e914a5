#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::test {

// GGUF files written byte by byte for the tests: little-endian numbers, strings as a
// 64-bit length and the bytes.
inline std::string le32(std::uint32_t v)
{
    return std::string(reinterpret_cast<char const*>(&v), 4);
}
inline std::string le64(std::uint64_t v)
{
    return std::string(reinterpret_cast<char const*>(&v), 8);
}
inline std::string gguf_text(std::string const& s)
{
    return le64(s.size()) + s;
}

inline std::string kv_text(std::string const& key, std::string const& value)
{
    return gguf_text(key) + le32(8) + gguf_text(value);
}
inline std::string kv_u32(std::string const& key, std::uint32_t value)
{
    return gguf_text(key) + le32(4) + le32(value);
}
inline std::string kv_texts(std::string const& key, std::vector<std::string> const& values)
{
    std::string out = gguf_text(key) + le32(9) + le32(8) + le64(values.size());
    for (auto const& v : values)
        out += gguf_text(v);
    return out;
}

struct GgufTensor {
    std::string name;
    std::vector<std::uint64_t> dims;
    std::uint32_t type = 24; // I8: one byte per element
    std::uint64_t offset = 0;
};

struct GgufLayout {
    std::string magic = "GGUF";
    std::uint32_t version = 3;
    std::vector<std::string> entries { kv_text("general.architecture", "llama"),
        kv_texts("tokenizer.ggml.tokens", { "<s>", "</s>", "hi" }) };
    std::vector<GgufTensor> tensors;
    std::uint32_t alignment = 32;
    // Counts written in place of the true ones.
    std::optional<std::uint64_t> tensor_count;
    std::optional<std::uint64_t> entry_count;

    // Everything up to the (aligned) start of the tensor data.
    std::string header() const
    {
        std::string out = magic + le32(version) + le64(tensor_count.value_or(tensors.size()))
            + le64(entry_count.value_or(entries.size()));
        for (auto const& e : entries)
            out += e;
        for (auto const& t : tensors) {
            out += gguf_text(t.name) + le32(static_cast<std::uint32_t>(t.dims.size()));
            for (auto d : t.dims)
                out += le64(d);
            out += le32(t.type) + le64(t.offset);
        }
        out.resize((out.size() + alignment - 1) / alignment * alignment, '\0');
        return out;
    }
};

// A valid GGUF file of exactly `size` bytes: the layout's header and one I8 tensor filling
// the rest with a deterministic pattern.
inline std::string gguf_model(std::size_t size, GgufLayout layout = {})
{
    layout.tensors = { { "weights", { 0 } } };
    auto header_size = layout.header().size();
    layout.tensors[0].dims[0] = size > header_size ? size - header_size : 0;
    std::string out = layout.header();
    for (std::size_t i = out.size(); i < size; ++i)
        out.push_back(static_cast<char>((i * 131 + i / 7) & 0xff));
    return out;
}

}
