/*
 * Supplies the list of installable models and their download addresses, from the cloud registry or
 * from fixed built-in data. A reply passes a status check and then a parser that drops unusable
 * entries; failing the first or coming out empty from the second gives way to the built-in list.
 * The address lookup reads the registry body separately, because a parsed model carries no
 * address.
 */
#include "models/model_catalog.hpp"

#include "core/cloud_client.hpp"
#include "json/reader.hpp"
#include "models/model_settings.hpp"

namespace tavrel {

namespace {

constexpr std::string_view registry_path = "/v1/models/registry";

RegistryModel builtin(std::string id, std::string name, std::uint64_t size, HardwareRequirements requirements,
    std::vector<std::string> capabilities, std::string description)
{
    // The values are matched to members by position, so neighbouring strings swapped here would
    // still compile.
    return { std::move(id), std::move(name), "1.0.0", std::move(description), std::move(capabilities),
        "2026-05-01T00:00:00Z", requirements, size };
}

// The reply as one JSON array (white space around it allowed); none otherwise.
std::optional<nlohmann::ordered_json> registry_array(std::string_view body)
{
    auto document = json_text::parse_text_ordered(body);
    if (!document || !document->is_array())
        return std::nullopt;
    return std::move(*document);
}

}

RegistryReply ask_registry(CloudClient& cloud)
{
    return cloud.client().send(cloud.request("GET", registry_path));
}

std::vector<RegistryModel> builtin_model_catalog()
{
    // Each id listed here needs its own branch in builtin_download_url, or the model would have no
    // address to fall back on.
    return {
        builtin("phi-3-mini", "Tavrel Lite 1.0", 2300000000, { 4, 3, 2, false, std::nullopt },
            { "code-generation", "text-generation", "reasoning", "debugging" },
            "Tavrel's lightweight AI model optimized for fast coding assistance. Great for code completion, "
            "debugging, and explanations."),
        builtin("mistral-7b-instruct", "Tavrel Pro 7B", 4370000000, { 8, 5, 4, false, std::nullopt },
            { "code-generation", "instruction-following", "reasoning", "refactoring" },
            "Powerful 7B instruction-following model. Excellent for complex coding tasks, refactoring, and "
            "multi-step reasoning."),
        builtin("qwen2.5-coder-3b", "Tavrel Coder 3B", 1900000000, { 4, 2, 2, false, std::nullopt },
            { "code-generation", "code-completion", "documentation" },
            "Purpose-built code model. Fast and accurate for code completion, generation, and documentation."),
    };
}

std::vector<RegistryModel> read_registry_reply(std::string_view body)
{
    std::vector<RegistryModel> models;
    auto entries = registry_array(body);
    if (!entries)
        return models;
    for (auto const& entry : *entries)
        if (auto model = parse_registry_model(entry))
            models.push_back(std::move(*model));
    return models;
}

std::vector<RegistryModel> fetch_registry(CloudClient& cloud)
{
    // When offline, no request is sent at all.
    if (!cloud.is_online())
        return builtin_model_catalog();
    return catalogue_from(ask_registry(cloud));
}

std::vector<RegistryModel> catalogue_from(RegistryReply const& reply)
{
    if (!reply || reply->status < 200 || reply->status > 299)
        return builtin_model_catalog();
    auto models = read_registry_reply(reply->body);
    // An empty list stands for a body that is not an array as well as for an array without a
    // usable entry, such as [].
    return models.empty() ? builtin_model_catalog() : models;
}

std::optional<std::string> download_url_in_reply(std::string_view body, std::string const& model_id)
{
    auto entries = registry_array(body);
    if (!entries)
        return std::nullopt;
    for (auto const& entry : *entries) {
        // An element that is no object is passed over, so it cannot hide a later match.
        if (!entry.is_object())
            continue;
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get_ref<std::string const&>() != model_id)
            continue;
        auto url = entry.find("downloadUrl");
        // The first element with the id decides: if it lacks a text address, a later duplicate
        // that has one is not consulted.
        if (url == entry.end() || !url->is_string())
            return std::nullopt;
        return url->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> builtin_download_url(std::string const& base, std::string const& model_id)
{
    std::string_view path;
    if (model_id == "phi-3-mini")
        path = "/microsoft/Phi-3-mini-4k-instruct-gguf/resolve/main/Phi-3-mini-4k-instruct-q4.gguf";
    else if (model_id == "mistral-7b-instruct")
        path = "/TheBloke/Mistral-7B-Instruct-v0.2-GGUF/resolve/main/mistral-7b-instruct-v0.2.Q4_K_M.gguf";
    else if (model_id == "qwen2.5-coder-3b")
        path = "/Qwen/Qwen2.5-Coder-3B-Instruct-GGUF/resolve/main/qwen2.5-coder-3b-instruct-q4_k_m.gguf";
    else
        return std::nullopt;
    // The paths start with a slash and nothing is inserted in between, so the base is expected
    // without a trailing one.
    return base + std::string(path);
}

}
