#include "runtime/model_switch.hpp"

#include "config/live_config.hpp"
#include "db/model_records.hpp"

namespace tavrel {

Result<void> set_active_model(DatabaseHandle& db, LiveConfig& live, std::string const& model_id)
{
    TRY(require_model_installed(db, model_id));
    return live.change([&](Config& config) { config.active_model_id = model_id; });
}

}
