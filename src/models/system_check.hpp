#pragma once

#include "models/hardware_profile.hpp"
#include "util/clock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// One judged item of the system check.
struct SystemCheckComponent {
    std::string component; // "ram", "disk", "cpu" or "gpu"
    std::string detected;
    std::string required;
    bool passed = false;
    std::optional<std::string> details;
};

struct SystemCheckReport {
    std::string timestamp;
    std::vector<SystemCheckComponent> components; // ram, disk, cpu, gpu
    bool overall_pass = false;                    // ram, disk and cpu; the GPU is optional
};

// Judges a profile against the fixed minimums: 8 GB memory, 20 GB free disk, 4 processors.
SystemCheckReport build_system_check(HardwareProfile const&, SystemTime now);
// The check of a fresh profile, stamped with the clock's time; never fails.
SystemCheckReport run_diagnostics(UtcClock const&);

nlohmann::ordered_json to_json(SystemCheckComponent const&);
nlohmann::ordered_json to_json(SystemCheckReport const&);

}
