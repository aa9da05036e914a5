#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

struct AppState;

// Where llama-server is addressed: the runtime section's host and port.
struct RuntimeAddress {
    std::string host;
    uint16_t port = 0;

    // "http://{host}:{port}/v1/chat/completions"
    std::string chat_completions_url() const;
};

// Copies host and port from the shared configuration under its read lock.
RuntimeAddress runtime_address(AppState&);

}
