/*
 * Lists the installed skill packs from the database as JSON, creating their table first so that a
 * fresh database can be queried too.
 */
#include "api/routes/skill_route.hpp"

#include "api/json_reply.hpp"
#include "db/skill_records.hpp"
#include "state/app_state.hpp"
#include "util/logged_failure.hpp"

namespace tavrel {

RouteOutcome handle_list_skills(RouteContext& context)
{
    auto& db = *context.state->db;
    // A failure here is logged and does not end the request; if loading then fails as well, the
    // reply is still an empty list.
    log_if_failed(ensure_skill_packs_table(db), "Creating the skill packs' table for GET /v1/skills");
    auto packs = load_skill_packs(db);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    if (packs)
        for (auto const& pack : *packs)
            list.push_back({ { "id", pack.id }, { "name", pack.name }, { "keywords", pack.keywords },
                { "localPath", pack.local_path } });
    return json_reply(list);
}

}
