#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// The limits of the cached subscription; reported, never enforced.
struct PlanLimits {
    std::uint32_t message_limit = 0;
    std::uint32_t model_limit = 0;
    double storage_limit_gb = 0;

    bool operator==(PlanLimits const&) const = default;
};

// The subscription last seen from the cloud service.
struct CachedSubscription {
    std::string plan_id;
    std::string plan_name;
    std::string tier;
    std::string status;
    std::optional<std::string> renewal_date;

    bool operator==(CachedSubscription const&) const = default;
};

}
