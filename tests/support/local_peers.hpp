#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrel::test {

// A loopback port that nothing listens on (bound, then released).
uint16_t free_port();

// True once something accepts a TCP connection on 127.0.0.1:port, within the limit.
bool wait_until_listening(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The llama-server stand-in built with the tests.
std::string fake_llama_server_path();

}
