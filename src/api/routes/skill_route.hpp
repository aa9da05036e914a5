#pragma once

#include "api/api_route.hpp"

namespace tavrel {

// GET /v1/skills: [{id,name,keywords,localPath}] in installation order; the table is
// created when missing; [] on failure.
RouteOutcome handle_list_skills(RouteContext&);

}
