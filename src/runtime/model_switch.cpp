#include "runtime/model_switch.hpp"

#include "config/live_config.hpp"
#include "db/model_records.hpp"

namespace tavrel {

Result<void> set_active_model(DatabaseHandle& db, LiveConfig& live, std::string const& model_id)
{
    // Checked under the writers' lock, which an uninstall holds across its own check and
    // removal: the model cannot go between the check and the change.
    return live.change([&](Config& config) -> Result<void> {
        TRY(require_model_installed(db, model_id));
        config.active_model_id = model_id;
        return {};
    });
}

}
