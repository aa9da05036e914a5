#pragma once

#include <cstdint>
#include <string>

namespace tavrel::test {

// A loopback port that nothing listens on (bound, then released).
uint16_t free_port();

// The llama-server stand-in built with the tests.
std::string fake_llama_server_path();

}
