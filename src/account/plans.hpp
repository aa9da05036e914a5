#pragma once

#include "core/cloud_client.hpp"
#include "errors/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// One entry of the cloud service's plan list; the three limits are read and then dropped.
struct CloudPlan {
    std::string id;
    std::string name;
    std::string tier;
    std::uint32_t price = 0; // cents a month
    nlohmann::json features;
    std::string model_access;
    std::optional<std::string> extension_access;
};

// One plan as the interface shows it.
struct PlanInfo {
    std::string id;
    std::string name;
    std::string tier;
    std::uint32_t price = 0;
    std::vector<std::string> features;
    std::string model_access;
    std::string extension_access;

    nlohmann::ordered_json to_json() const;
};

// The five plans offered when the cloud list cannot be had.
std::vector<PlanInfo> builtin_plans();

// A plan list body: one JSON array of entries (objects, or arrays of exactly ten values in
// member order); one unreadable entry makes the whole list unreadable.
std::optional<std::vector<CloudPlan>> read_plan_list(std::string_view body);
PlanInfo plan_info(CloudPlan const& plan);

namespace cloud {
// GET /v1/plans: NetworkError "Plans fetch failed: ...", SubscriptionError "Failed to fetch
// plans" for a refusal, SubscriptionError "Invalid plans: ..." for an unreadable list.
Result<std::vector<CloudPlan>> fetch_plans(CloudClient const& client);
}

// The cloud list when the service answers with a readable, non-empty one, else the built-in plans.
std::vector<PlanInfo> current_plans(CloudClient const& client);

}
