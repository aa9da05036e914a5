/*
 * Converts the runtime and manager settings, and the thread setting nested in the former, between
 * JSON and their structs. The read_json overloads use the json_text reader and the to_json
 * overloads build ordered_json trees. Both directions spell the same camelCase keys, so a key
 * renamed in one must be renamed in the other.
 */
#include "config/runtime_config.hpp"

#include "json/reader.hpp"
#include "util/json_or_null.hpp"

namespace tavrel {

using namespace json_text;

std::string default_runtime_host()
{
    return "127.0.0.1";
}

RuntimeConfig default_runtime_config()
{
    return {};
}

ManagerConfig default_manager_config()
{
    return {};
}

ReadResult<void> read_json(Value& v, ThreadsConfig& out)
{
    // A null gives an empty count; otherwise the value has to read as an unsigned 32-bit number.
    // So 0 becomes a count of 0, for which is_auto() is false.
    out = TRY(v.read_untagged<ThreadsConfig>("ThreadsConfig",
        { [](Value& alt) -> ReadResult<ThreadsConfig> {
             if (TRY(alt.take_null()))
                 return ThreadsConfig::automatic();
             return tl::unexpected(alt.error("not null"));
         },
            [](Value& alt) -> ReadResult<ThreadsConfig> { return ThreadsConfig::of(TRY(alt.read_u32())); } }));
    return {};
}

ReadResult<void> read_json(Value& v, RuntimeConfig& out)
{
    // Fields are read into a local that starts with the struct's defaults, such as port 11435. It
    // is moved out only after the whole record was read, so a failure leaves `out` as it was.
    RuntimeConfig r;
    TRY(v.read_record("RuntimeConfig",
        { defaulted("provider", r.provider), field("binaryPath", r.binary_path), defaulted("host", r.host),
            defaulted("port", r.port), defaulted("contextSize", r.context_size), defaulted("threads", r.threads),
            defaulted("gpuLayers", r.gpu_layers), defaulted("extraArgs", r.extra_args) }));
    out = std::move(r);
    return {};
}

ReadResult<void> read_json(Value& v, ManagerConfig& out)
{
    ManagerConfig m;
    TRY(v.read_record("ManagerConfig",
        { defaulted("apiHost", m.api_host), defaulted("apiPort", m.api_port),
            defaulted("autoStartRuntime", m.auto_start_runtime), defaulted("telemetry", m.telemetry) }));
    out = std::move(m);
    return {};
}

void to_json(nlohmann::ordered_json& j, ThreadsConfig const& t)
{
    j = or_null(t.count);
}

void to_json(nlohmann::ordered_json& j, RuntimeConfig const& r)
{
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the output.
    j = nlohmann::ordered_json::object();
    j["provider"] = r.provider;
    j["binaryPath"] = or_null(r.binary_path);
    j["host"] = r.host;
    j["port"] = r.port;
    j["contextSize"] = r.context_size;
    j["threads"] = r.threads;
    j["gpuLayers"] = r.gpu_layers;
    j["extraArgs"] = r.extra_args;
}

void to_json(nlohmann::ordered_json& j, ManagerConfig const& m)
{
    j = nlohmann::ordered_json::object();
    j["apiHost"] = m.api_host;
    j["apiPort"] = m.api_port;
    j["autoStartRuntime"] = m.auto_start_runtime;
    j["telemetry"] = m.telemetry;
}

ReadResult<std::vector<std::string>> string_list_from_json_value(nlohmann::json const& array)
{
    return read_tree_as<std::vector<std::string>>(array);
}

}
