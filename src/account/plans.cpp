/*
 * Supplies the plans to show, either from the cloud service or from a built-in list. A fetched
 * body is decoded into CloudPlan entries, which plan_info then turns into the PlanInfo form that
 * the built-in plans already have. current_plans joins the two paths and falls back to the
 * built-in list on any failure, so its caller gets no error.
 */
#include "account/plans.hpp"

#include "account/cloud_exchange.hpp"
#include "json/reader.hpp"

namespace tavrel {

namespace {

using json_text::field;

// The limits are read to check them, then dropped.
struct CloudPlanEntry {
    CloudPlan plan;
    std::optional<std::uint32_t> max_models;
    std::optional<std::uint32_t> max_messages;
    std::optional<double> max_storage_gb;
};

json_text::ReadResult<void> read_json(json_text::Value& v, CloudPlanEntry& entry)
{
    CloudPlan& plan = entry.plan;
    // The order of the fields matters as well as their names, since an entry may also be an array
    // read by position: its fourth value is the price.
    return v.read_record("CloudPlan",
        { field("id", plan.id), field("name", plan.name), field("tier", plan.tier), field("price", plan.price),
            field("features", plan.features), field("modelAccess", plan.model_access),
            field("extensionAccess", plan.extension_access), field("maxModels", entry.max_models),
            field("maxMessages", entry.max_messages), field("maxStorageGb", entry.max_storage_gb) });
}

json_text::ReadResult<std::vector<CloudPlan>> decode_plan_list(std::string_view body)
{
    // One bad entry, even a limit that is not used later, ends the decoding here with the reader's
    // error.
    auto entries = TRY(json_text::read_text_as<std::vector<CloudPlanEntry>>(body));
    std::vector<CloudPlan> plans;
    for (auto& entry : entries)
        plans.push_back(std::move(entry.plan));
    return plans;
}

// The id also serves as the tier, and one access word fills both access fields: the free plan gets
// tier "free" and "basic" for models and extensions alike.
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

// Prices are in cents, so 999 means 9.99 a month.
std::vector<PlanInfo> builtin_plans()
{
    return {
        make_plan("free", "Free", 0, { "1 model installed", "50 messages/month", "2 GB storage", "Basic extensions" },
            "basic"),
        make_plan("individual", "Individual", 999,
            { "3 models installed", "500 messages/month", "10 GB storage", "Standard extensions", "Email support" },
            "standard"),
        make_plan("developer", "Developer", 1999,
            { "10 models installed", "2,000 messages/month", "50 GB storage", "All extensions", "Code-focused models",
                "Priority support" },
            "all"),
        make_plan("pro", "Pro", 3999,
            { "Unlimited models", "Unlimited messages", "200 GB storage", "All extensions",
                "Early access to new models", "Dedicated support" },
            "all"),
        make_plan("enterprise", "Enterprise", 9999,
            { "Unlimited models", "Unlimited messages", "1 TB storage", "All extensions", "Custom model training",
                "Team management", "SLA guarantee" },
            "all"),
    };
}

std::optional<std::vector<CloudPlan>> read_plan_list(std::string_view body)
{
    // Drops the reason of a failure; fetch_plans calls decode_plan_list itself because it puts
    // that reason into its error.
    auto plans = decode_plan_list(body);
    if (!plans)
        return std::nullopt;
    return std::move(*plans);
}

PlanInfo plan_info(CloudPlan const& plan)
{
    // A plan without its own extension access takes over its model access.
    PlanInfo info { plan.id, plan.name, plan.tier, plan.price, {}, plan.model_access,
        plan.extension_access.value_or(plan.model_access) };
    // The features arrive as free-form JSON. Anything but an array gives an empty list, and
    // entries that are not strings are skipped: ["a", 3, "b"] becomes "a" and "b".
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
        return fail(AppError::network("Plans fetch failed: " + send_failure_text(reply.error(), request.url)));
    if (reply->status < 200 || reply->status > 299)
        return fail(AppError::subscription("Failed to fetch plans"));
    auto plans = decode_plan_list(reply->body);
    if (!plans)
        return fail(AppError::subscription("Invalid plans: " + plans.error().to_string()));
    return std::move(*plans);
}

std::vector<PlanInfo> current_plans(CloudClient const& client)
{
    // When the client is offline no request is sent.
    if (!client.is_online())
        return builtin_plans();
    auto plans = cloud::fetch_plans(client);
    // An empty list is readable but would leave nothing to show, so it is treated like a failed
    // fetch. The failure test comes first because a failed result has no list to look at.
    if (!plans || plans->empty())
        return builtin_plans();
    std::vector<PlanInfo> infos;
    for (auto const& plan : *plans)
        infos.push_back(plan_info(plan));
    return infos;
}

}
