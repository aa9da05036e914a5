/*
 * Turns a hardware profile into a pass or fail report and renders that report as JSON.
 * run_diagnostics takes a fresh profile and hands it, with the clock's time, to
 * build_system_check, which judges the values it is given and reads nothing from the machine
 * itself. The to_json functions then copy the stored verdicts without judging again. No state is
 * kept between calls.
 */
#include "models/system_check.hpp"

#include "util/json_or_null.hpp"

namespace tavrel {

namespace {

// These numbers decide the verdicts; the "required" texts in build_system_check repeat them as
// literals, so change both together.
constexpr std::uint32_t min_ram_gb = 8;
constexpr std::uint32_t min_disk_gb = 20;
constexpr std::uint32_t min_cpu_cores = 4;

SystemCheckComponent gpu_component(HardwareProfile const& p)
{
    // Both branches pass, so a missing GPU shows up only in the texts.
    if (!p.gpu_available)
        return { "gpu", "Not detected", "Optional (improves performance)", true,
            "GPU not required but recommended for larger models" };
    // A GPU with neither model nor memory known reads "Unknown (0 GB VRAM)".
    auto detected = p.gpu_model.value_or("Unknown") + " (" + std::to_string(p.gpu_vram_gb.value_or(0)) + " GB VRAM)";
    return { "gpu", detected, "Optional (improves performance)", true, std::nullopt };
}

}

SystemCheckReport build_system_check(HardwareProfile const& p, SystemTime now)
{
    SystemCheckReport report;
    report.timestamp = rfc3339(now);
    // The limits are inclusive: 8 GB of memory passes, 7 fails. Keep the order, since the verdict
    // below picks components by position.
    report.components = {
        { "ram", std::to_string(p.ram_gb) + " GB", "8 GB (minimum)", p.ram_gb >= min_ram_gb, std::nullopt },
        { "disk", std::to_string(p.available_disk_gb) + " GB available", "20 GB (minimum)",
            p.available_disk_gb >= min_disk_gb, std::nullopt },
        { "cpu", std::to_string(p.cpu_cores) + (p.cpu_cores == 1 ? " core (" : " cores (") + p.cpu_model + ")",
            "4 cores (minimum)", p.cpu_cores >= min_cpu_cores, std::nullopt },
        gpu_component(p),
    };
    report.overall_pass = report.components[0].passed && report.components[1].passed && report.components[2].passed;
    return report;
}

SystemCheckReport run_diagnostics(UtcClock const& clock)
{
    auto profile = get_hardware_profile();
    return build_system_check(profile, clock());
}

nlohmann::ordered_json to_json(SystemCheckComponent const& c)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["component"] = c.component;
    out["detected"] = c.detected;
    out["required"] = c.required;
    out["passed"] = c.passed;
    out["details"] = or_null(c.details);
    return out;
}

nlohmann::ordered_json to_json(SystemCheckReport const& r)
{
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (auto const& c : r.components)
        components.push_back(to_json(c));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["timestamp"] = r.timestamp;
    out["components"] = std::move(components);
    out["overallPass"] = r.overall_pass;
    return out;
}

}
