#include "chat/runtime_address.hpp"

#include "state/app_state.hpp"

#include <shared_mutex>

namespace tavrel {

RuntimeAddress runtime_address(AppState& state)
{
    std::shared_lock lock(state.config_mutex);
    return { state.shared_config.runtime.host, state.shared_config.runtime.port };
}

}
