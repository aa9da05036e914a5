#include "tiny_model.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

extern char** environ;

namespace tavrel::tiny_model {

namespace fs = std::filesystem;

namespace {

// The llama2.c checkpoint header, seven 32-bit integers in this order. A positive vocabulary
// size means the output layer shares the token embeddings.
struct Shape {
    int32_t dim = 64;
    int32_t hidden_dim = 128;
    int32_t layers = 2;
    int32_t heads = 4;
    int32_t kv_heads = 4;
    int32_t vocab = 32000;
    int32_t seq_len = 128;
};

class WeightWriter {
public:
    WeightWriter(std::ofstream& out, uint32_t seed)
        : m_out(out)
        , m_random(seed)
    {
    }

    void random(size_t count)
    {
        write(count, [&] { return m_spread(m_random); });
    }
    // Rows of `width` values; the first `blank_rows` are zero, the rest random.
    void random_rows(size_t rows, size_t width, size_t blank_rows)
    {
        constant(blank_rows * width, 0.0f);
        random((rows - blank_rows) * width);
    }
    void constant(size_t count, float value)
    {
        write(count, [&] { return value; });
    }

private:
    template<typename Next>
    void write(size_t count, Next next)
    {
        std::vector<float> values(count);
        for (auto& value : values)
            value = next();
        m_out.write(reinterpret_cast<char const*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    }

    std::ofstream& m_out;
    std::mt19937 m_random;
    std::uniform_real_distribution<float> m_spread { -0.08f, 0.08f };
};

// In the checkpoint's order: embeddings, attention norms, q, k, v, o, feed-forward norms,
// w1, w2, w3, the final norm, then the RoPE tables the converter skips.
bool write_checkpoint(fs::path const& file, uint32_t seed)
{
    Shape shape;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(&shape), sizeof shape);
    WeightWriter weights(out, seed);
    size_t dim = size_t(shape.dim), hidden = size_t(shape.hidden_dim), layers = size_t(shape.layers);
    // The vocabulary's first 259 tokens are <unk>, <s>, </s> and the 256 byte tokens. Their
    // embeddings, which are also the output layer's rows, are zero, so a reply never picks
    // them: it is whole words (a byte token may end a reply in the middle of a character,
    // which the server's reply parser refuses) and runs until its length or context ends.
    weights.random_rows(size_t(shape.vocab), dim, 259);
    weights.constant(layers * dim, 1.0f);
    for (int matrix = 0; matrix < 4; ++matrix)
        weights.random(layers * dim * dim);
    weights.constant(layers * dim, 1.0f);
    for (int matrix = 0; matrix < 3; ++matrix)
        weights.random(layers * dim * hidden);
    weights.constant(dim, 1.0f);
    weights.constant(size_t(shape.seq_len) * dim / size_t(shape.heads), 0.0f);
    out.close();
    return bool(out);
}

std::string run_converter(Tools const& tools, fs::path const& checkpoint, fs::path const& out, fs::path const& log)
{
    std::array<std::string, 7> words { tools.converter.string(), "--copy-vocab-from-model", tools.vocabulary.string(),
        "--llama2c-model", checkpoint.string(), "--llama2c-output-model", out.string() };
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "cannot start " + words[0] + ": " + std::strerror(spawned);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return words[0] + " failed (its output: " + log.string() + ")";
    return {};
}

// The converter records a training context of 128 tokens, and the server never gives a
// request more than that: the model's "llama.context_length" (a 32-bit value after its key
// in the header) is set to the one asked for instead.
bool set_context_length(fs::path const& file, uint32_t length)
{
    std::string const key = "llama.context_length";
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    std::string head(4 * 1024 * 1024, '\0'); // the header, the vocabulary's 32,000 tokens included
    io.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(io.gcount()));
    auto at = head.find(key);
    uint32_t const uint32_type = 4;
    if (at == std::string::npos || at + key.size() + 8 > head.size()
        || std::memcmp(head.data() + at + key.size(), &uint32_type, 4) != 0)
        return false;
    io.clear();
    io.seekp(std::streamoff(at + key.size() + 4));
    io.write(reinterpret_cast<char const*>(&length), 4);
    return bool(io);
}

}

std::string make(Tools const& tools, fs::path const& out, uint32_t seed, uint32_t context_length)
{
    auto checkpoint = fs::path(out).concat(".llama2c");
    auto log = fs::path(out).concat(".convert.log");
    if (!write_checkpoint(checkpoint, seed))
        return "cannot write " + checkpoint.string();
    auto failure = run_converter(tools, checkpoint, out, log);
    std::error_code ec;
    fs::remove(checkpoint, ec);
    if (failure.empty() && !set_context_length(out, context_length))
        failure = "no context length to set in " + out.string();
    if (failure.empty())
        fs::remove(log, ec);
    return failure;
}

}
