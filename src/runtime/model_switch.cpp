#include "runtime/model_switch.hpp"

#include "config/config.hpp"
#include "db/model_records.hpp"
#include "runtime/runtime_settings.hpp"
#include "state/app_state.hpp"

namespace tavrel {

Result<void> set_active_model(AppState& state, std::string const& model_id)
{
    TRY(require_model_installed(*state.db, model_id));
    return change_config(state, [&](Config& config) { config.active_model_id = model_id; });
}

}
