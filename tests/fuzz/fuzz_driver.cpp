// A deterministic driver for the request fuzz target, for compilers without libFuzzer:
// a fixed number of inputs, each a seed request changed by a few random edits drawn from
// a fixed-seed generator. `fuzz_request_parser [count] [seed]`.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// Builds each input in memory and hands it straight to the fuzz target's entry point, with one
// generator supplying all the random choices. Equal arguments therefore replay equal inputs, but
// an input depends on all draws before it: to reach a late one again, run the earlier ones too.
// Changing a table or an edit shifts what follows.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size);

namespace {

// Ends without the blank line, so each seed can add its own framing headers. It must stay above
// SEEDS, whose initialisation reads it.
std::string const HEAD = "POST /v1/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";

std::vector<std::string> const SEEDS = {
    "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /v1/models HTTP/1.1\r\nHost: localhost:11434\r\n\r\n",
    "HEAD /v1/skills?x=1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
    "OPTIONS /v1/chat HTTP/1.1\r\nHost: [::1]:11434\r\nOrigin: http://localhost:3000\r\n\r\n",
    "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
    "{\"modelId\":\"m\"}",
    HEAD
        + "Transfer-Encoding: chunked\r\n\r\n4\r\n{\"me\r\n16\r\nssages\":[{\"role\":\"user\",\r\n1a;x=y\r\n"
          "\"content\":\"hi\"}],\"stream\":1}\r\n0\r\nTrailer: t\r\n\r\n",
    HEAD
        + "Content-Length: 120\r\nExpect: 100-continue\r\n\r\n"
          "{\"messages\":[],\"context\":{\"workingDir\":\"/\",\"files\":[{\"path\":\"a\",\"content\":\"b\",\"language\":null}],"
          "\"gitDiff\":\"d\"}}",
    "POST /v1/chat/tools HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/problem+json; charset=utf-8\r\n"
    "Content-Length: 60\r\n\r\n[[1,\"x\",null,{\"b\":1,\"a\":[[[[]]]]}],[{\"type\":\"function\"}],true]",
    "POST /v1/models/switch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 5\r\n"
    "Content-Length: 6\r\n\r\n[\"\\ud800\"]",
};

std::vector<std::string> const TOKENS
    = { "\r\n", "\r\n\r\n", ":", " ", "Content-Length: ", "Transfer-Encoding: chunked\r\n", "Expect: 100-continue\r\n",
          "Host: ", "0\r\n\r\n", "ffffffff\r\n", "18446744073709551616", "-1", "\"", "\\u", "{", "[", "}", "]", ",",
          "null", "1e999", "\x00", "\xff", "HTTP/1.0", "%2f", "#", "?" };

}

int main(int argc, char** argv)
{
    size_t const runs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    // Gives 0 to n - 1, and 0 without a draw for n = 0, which happens once erasures have emptied
    // the input.
    auto below = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    for (size_t run = 0; run < runs; ++run) {
        // The target takes this byte as its read size, not as request text: 200 gives 1 + 200 % 97
        // = 7 bytes per read.
        std::string input(1, char(random()));
        input += SEEDS[below(SEEDS.size())];
        for (size_t edits = 1 + below(8); edits > 0; --edits) {
            // May equal the size, so insertions can append; anything larger would make insert and
            // erase throw.
            size_t at = below(input.size() + 1);
            switch (below(6)) {
            case 0:
                if (at < input.size())
                    input[at] = char(random());
                break;
            case 1: input.insert(at, 1, char(random())); break;
            case 2: input.erase(at, below(16)); break;
            case 3: input.insert(at, TOKENS[below(TOKENS.size())]); break;
            case 4: {
                // substr stops at the end of the input and returns a copy, so inserting into the
                // same string is sound.
                size_t from = below(input.size()), length = below(64);
                input.insert(at, input.substr(from, length));
                break;
            }
            default: input.insert(at, SEEDS[below(SEEDS.size())]); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<uint8_t const*>(input.data()), input.size());
    }
    // Reached only when no input crashed the process.
    std::printf("%zu inputs\n", runs);
    return 0;
}
