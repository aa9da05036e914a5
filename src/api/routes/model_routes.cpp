/*
 * Lists the installed models and selects the active one. The active id lives in the shared
 * configuration: listing reads it there to have the matching database entry marked, and switching
 * changes it through set_active_model.
 */
#include "api/routes/model_routes.hpp"

#include "api/json_reply.hpp"
#include "db/model_records.hpp"
#include "runtime/model_switch.hpp"
#include "runtime/runtime_settings.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

std::optional<std::string> active_model_id(AppState& state)
{
    // The id is returned as a copy, so nothing refers to the configuration once the read has
    // ended.
    return state.config.read([](Config const& config) { return config.active_model_id; });
}

RouteOutcome not_switched(std::string error)
{
    return json_reply(nlohmann::json { { "error", std::move(error) }, { "success", false } });
}

}

RouteOutcome handle_list_models(RouteContext& context)
{
    auto& state = *context.state;
    auto models = list_model_summaries(*state.db, active_model_id(state));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (models)
        for (auto const& model : *models)
            list.push_back(model);
    return json_reply(list);
}

RouteOutcome handle_switch_model(RouteContext& context, SwitchModelRequest request)
{
    auto& state = *context.state;
    // Only the not-found case gets a fixed text; other failures pass their own message on, in the
    // same reply shape with "success" false.
    if (auto activated = set_active_model(*state.db, state.config, request.model_id); !activated)
        return not_switched(
            activated.error().kind() == ErrorKind::ModelNotFound ? "Model not found" : activated.error().message());
    return json_reply(nlohmann::json { { "activeModelId", request.model_id }, { "success", true } });
}

}
