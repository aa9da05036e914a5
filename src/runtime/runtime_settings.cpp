/*
 * Gathers the runtime's settings from the live configuration in a single read callback and returns
 * them as one value.
 */
#include "runtime/runtime_settings.hpp"

#include "config/live_config.hpp"

namespace tavrel {

RuntimeSettings read_runtime_settings(LiveConfig const& live)
{
    return live.read([](Config const& config) -> RuntimeSettings {
        return { config.active_model_id, config.runtime.binary_path, config.runtime.host, config.runtime.port,
            config.runtime.context_size, config.manager.auto_start_runtime };
    });
}

}
