#include "account/plans.hpp"

#include "account/cloud_exchange.hpp"
#include "account/json_members.hpp"
#include "account/reply_document.hpp"

#include <array>
#include <limits>

namespace tavrel {

namespace {

using cloud::Json;
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

// The members of an entry in their positional order.
constexpr std::array<std::string_view, 10> plan_members { "id", "name", "tier", "price", "features", "modelAccess",
    "extensionAccess", "maxModels", "maxMessages", "maxStorageGb" };

bool optional_unsigned32(Json const* value) { return !value || value->is_null() || cloud::is_unsigned_up_to(*value, u32_max); }
bool optional_number(Json const* value) { return !value || value->is_null() || value->is_number(); }

std::optional<CloudPlan> read_plan_object(Json const& entry)
{
    CloudPlan plan;
    std::uint64_t price = 0;
    Json const* features = cloud::member(entry, "features");
    if (!cloud::read_text(entry, "id", plan.id) || !cloud::read_text(entry, "name", plan.name)
        || !cloud::read_text(entry, "tier", plan.tier) || !cloud::read_unsigned(entry, "price", price, u32_max)
        || !features || !cloud::read_text(entry, "modelAccess", plan.model_access)
        || !cloud::read_optional_text(entry, "extensionAccess", plan.extension_access)
        || !optional_unsigned32(cloud::member(entry, "maxModels"))
        || !optional_unsigned32(cloud::member(entry, "maxMessages"))
        || !optional_number(cloud::member(entry, "maxStorageGb")))
        return std::nullopt;
    plan.price = static_cast<std::uint32_t>(price);
    plan.features = *features;
    return plan;
}

std::optional<CloudPlan> read_plan(Json const& entry)
{
    if (entry.is_object())
        return read_plan_object(entry);
    if (!entry.is_array() || entry.size() != plan_members.size())
        return std::nullopt;
    Json keyed = Json::object();
    for (size_t i = 0; i < plan_members.size(); ++i)
        keyed[std::string(plan_members[i])] = entry[i];
    return read_plan_object(keyed);
}

PlanInfo make_plan(char const* id, char const* name, std::uint32_t price, std::vector<std::string> features,
    char const* access)
{
    return { id, name, id, price, std::move(features), access, access };
}

}

nlohmann::ordered_json PlanInfo::to_json() const
{
    return { { "id", id }, { "name", name }, { "tier", tier }, { "price", price }, { "features", features },
        { "modelAccess", model_access }, { "extensionAccess", extension_access } };
}

std::vector<PlanInfo> builtin_plans()
{
    return {
        make_plan("free", "Free", 0, { "1 model installed", "50 messages/month", "2 GB storage", "Basic extensions" }, "basic"),
        make_plan("individual", "Individual", 999,
            { "3 models installed", "500 messages/month", "10 GB storage", "Standard extensions", "Email support" },
            "standard"),
        make_plan("developer", "Developer", 1999,
            { "10 models installed", "2,000 messages/month", "50 GB storage", "All extensions", "Code-focused models",
                "Priority support" },
            "all"),
        make_plan("pro", "Pro", 3999,
            { "Unlimited models", "Unlimited messages", "200 GB storage", "All extensions", "Early access to new models",
                "Dedicated support" },
            "all"),
        make_plan("enterprise", "Enterprise", 9999,
            { "Unlimited models", "Unlimited messages", "1 TB storage", "All extensions", "Custom model training",
                "Team management", "SLA guarantee" },
            "all"),
    };
}

std::optional<std::vector<CloudPlan>> read_plan_list(std::string_view body)
{
    auto document = cloud::read_document(body);
    if (!document || !document->is_array())
        return std::nullopt;
    std::vector<CloudPlan> plans;
    for (auto const& entry : *document) {
        auto plan = read_plan(entry);
        if (!plan)
            return std::nullopt;
        plans.push_back(std::move(*plan));
    }
    return plans;
}

PlanInfo plan_info(CloudPlan const& plan)
{
    PlanInfo info { plan.id, plan.name, plan.tier, plan.price, {}, plan.model_access,
        plan.extension_access.value_or(plan.model_access) };
    if (plan.features.is_array()) {
        for (auto const& feature : plan.features)
            if (feature.is_string())
                info.features.push_back(feature.get<std::string>());
    }
    return info;
}

Result<std::vector<CloudPlan>> cloud::fetch_plans(CloudClient const& client)
{
    HttpRequest request = client.request("GET", "/v1/plans");
    auto reply = client.client().send(request);
    if (!reply)
        return fail(AppError::network("Plans fetch failed: " + send_failure_text(request.url)));
    if (reply->status < 200 || reply->status > 299)
        return fail(AppError::subscription("Failed to fetch plans"));
    auto plans = read_plan_list(reply->body);
    if (!plans)
        return fail(AppError::subscription("Invalid plans: " + std::string(decode_failure_text)));
    return std::move(*plans);
}

std::vector<PlanInfo> current_plans(CloudClient const& client)
{
    if (!client.is_online())
        return builtin_plans();
    auto plans = cloud::fetch_plans(client);
    if (!plans || plans->empty())
        return builtin_plans();
    std::vector<PlanInfo> infos;
    for (auto const& plan : *plans)
        infos.push_back(plan_info(plan));
    return infos;
}

}
