#include "api/routes/model_routes.hpp"

#include "api/json_reply.hpp"
#include "db/model_records.hpp"
#include "runtime/runtime_settings.hpp"
#include "state/app_state.hpp"

namespace tavrel {

namespace {

std::optional<std::string> active_model_id(AppState& state)
{
    return state.config.read([](Config const& config) { return config.active_model_id; });
}

RouteOutcome not_switched(std::string error)
{
    return json_reply(nlohmann::json { { "error", std::move(error) }, { "success", false } });
}

// The new value and config.json change together or not at all.
Result<void> activate_model(AppState& state, std::string const& model_id)
{
    return state.config.change([&](Config& config) { config.active_model_id = model_id; });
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
    auto exists = model_exists(*state.db, request.model_id);
    if (!exists || !*exists)
        return not_switched("Model not found");
    if (auto saved = activate_model(state, request.model_id); !saved)
        return not_switched(saved.error().message());
    return json_reply(nlohmann::json { { "activeModelId", request.model_id }, { "success", true } });
}

}
