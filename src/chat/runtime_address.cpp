/*
 * Takes both fields in one read, so host and port belong to the same configuration.
 */
#include "chat/runtime_address.hpp"

#include "config/live_config.hpp"

namespace tavrel {

RuntimeAddress runtime_address(LiveConfig const& live)
{
    return live.read([](Config const& config) -> RuntimeAddress {
        return { config.runtime.host, config.runtime.port };
    });
}

}
