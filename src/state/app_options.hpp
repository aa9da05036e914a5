#pragma once

#include "account/update_info.hpp"
#include "models/model_settings.hpp"
#include "runtime/readiness.hpp"
#include "skills/skill_pack_limits.hpp"
#include "util/clock.hpp"

#include <chrono>

namespace tavrel {

// The waits, limits, locations and clock the program runs with. Default-constructed, they
// are the shipped ones; tests hand in shorter waits, smaller limits, servers of their own
// and a fixed time.
struct AppOptions {
    RuntimeWaits runtime_waits;
    SkillPackLimits skill_pack_limits;
    ModelSettings model_settings;
    UpdateDelays update_delays;
    // The Manager API's chat with tools: the whole exchange with the runtime, from sending
    // until the answer's body is in.
    std::chrono::milliseconds chat_tools_timeout { 120'000 };
    UtcClock clock;
};

}
