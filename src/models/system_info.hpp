#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// One reading of the machine: what the hardware profile is computed from.
struct HardwareSnapshot {
    std::uint64_t total_memory_bytes = 0;
    std::vector<std::string> cpu_brands;        // one per logical processor, in order; may be empty texts
    std::vector<std::uint64_t> disk_free_bytes; // one per counted disk
};

// A mounted file system counted as one of the machine's disks.
struct DiskSpace {
    std::string device;
    std::string mount_dir;
    std::uint64_t free_bytes = 0;
};

// "MemTotal:  24682116 kB" in /proc/meminfo, in bytes; 0 when missing.
std::uint64_t parse_meminfo_total(std::string_view meminfo);
// One entry per "processor" block of /proc/cpuinfo, holding its "model name" ("" when absent).
std::vector<std::string> parse_cpuinfo_brands(std::string_view cpuinfo);
// The disks among the mounts listed in a mount table (the format of /proc/self/mounts).
std::vector<DiskSpace> list_disks(std::filesystem::path const& mount_table);

// A fresh reading of /proc/meminfo, /proc/cpuinfo and /proc/self/mounts. Never fails:
// what cannot be read stays 0 or empty.
HardwareSnapshot read_hardware_snapshot();

}
