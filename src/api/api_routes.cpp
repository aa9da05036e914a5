/*
 * Builds the API's route table from small groups, pairing each path with its handler and the kind
 * of thread it runs on. Entries that take a body wrap their handler in with_json_body; the others
 * pass the handler directly.
 */
#include "api/api_routes.hpp"

#include "api/json_body.hpp"
#include "api/routes/chat_route.hpp"
#include "api/routes/chat_tools_route.hpp"
#include "api/routes/model_routes.hpp"
#include "api/routes/runtime_routes.hpp"
#include "api/routes/skill_route.hpp"
#include "api/routes/status_route.hpp"

namespace tavrel {

std::vector<ApiRoute> chat_routes()
{
    return {
        { ApiMethod::Post, "/chat", true, HandlerRuns::OnStreamWorker, with_json_body(handle_chat) },
        { ApiMethod::Post, "/chat/tools", true, HandlerRuns::OnStreamWorker, with_json_body(handle_chat_with_tools) },
    };
}

std::vector<ApiRoute> model_routes()
{
    return {
        { ApiMethod::Get, "/models", false, HandlerRuns::OnConnection, handle_list_models },
        { ApiMethod::Post, "/models/switch", true, HandlerRuns::OnHandlerThread, with_json_body(handle_switch_model) },
    };
}

std::vector<ApiRoute> runtime_routes()
{
    return {
        { ApiMethod::Post, "/runtime/start", false, HandlerRuns::OnHandlerThread, handle_start_runtime },
        { ApiMethod::Post, "/runtime/stop", false, HandlerRuns::OnHandlerThread, handle_stop_runtime },
    };
}

// The table is built on the first call, and later calls return a reference to the same one.
// Initialization of a local static is thread-safe, and the const table stays valid until the
// program's static objects are destroyed.
std::vector<ApiRoute> const& build_api_router()
{
    static std::vector<ApiRoute> const routes = [] {
        std::vector<ApiRoute> all { { ApiMethod::Get, "/status", false, HandlerRuns::OnConnection, handle_status } };
        // Adds two routes from each of the three groups after /status, making seven; /skills then
        // becomes the eighth.
        for (auto group : { chat_routes(), model_routes(), runtime_routes() })
            all.insert(all.end(), group.begin(), group.end());
        all.push_back({ ApiMethod::Get, "/skills", false, HandlerRuns::OnHandlerThread, handle_list_skills });
        return all;
    }();
    return routes;
}

}
