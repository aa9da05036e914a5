#include "models/system_info.hpp"

#include "util/file_text.hpp"

#include <charconv>
#include <cstdlib>
#include <mntent.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits "key<tabs>: value" into its trimmed halves; false for a line without a colon.
bool split_field(std::string_view line, std::string_view& key, std::string_view& value)
{
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    key = trim(line.substr(0, colon));
    value = trim(line.substr(colon + 1));
    return true;
}

template<typename F>
void for_each_line(std::string_view text, F&& f)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

bool is_optical(mntent const& m)
{
    std::string_view type = m.mnt_type, device = m.mnt_fsname;
    return type == "iso9660" || type == "udf" || device.starts_with("/dev/sr") || device.starts_with("/dev/cdrom");
}

// A mount is one of the machine's disks when
// - its source is a device node under /dev/: pseudo file systems (proc, sysfs, tmpfs,
//   cgroup, overlay, …) name no device, network ones name a host ("host:/export",
//   "//server/share"); or it is a ZFS data set ("pool/data/set"), whose disks are its pool's;
// - that node, where it can be seen, is a block device (a FUSE mount of /dev/fuse is not);
// - it is not optical (iso9660, udf, /dev/sr*);
// - its size can be read and is not zero.
// A device mounted several times (bind mounts, sub-volumes) counts once, at its first
// mount; so does a ZFS pool, whatever the number of its data sets.
bool is_zfs(mntent const& m)
{
    return std::string_view(m.mnt_type) == "zfs";
}

bool names_block_device(mntent const& m)
{
    std::string_view device = m.mnt_fsname;
    if (is_zfs(m))
        return !device.empty() && device.front() != '/';
    if (!device.starts_with("/dev/") || is_optical(m))
        return false;
    struct stat node { };
    if (::stat(m.mnt_fsname, &node) == 0 && !S_ISBLK(node.st_mode))
        return false;
    return true;
}

std::string device_key(mntent const& m)
{
    std::string_view device = m.mnt_fsname;
    if (is_zfs(m))
        return "zfs:" + std::string(device.substr(0, device.find('/')));
    std::error_code ec;
    auto resolved = fs::canonical(device, ec);
    return ec ? std::string(device) : resolved.string();
}

}

std::uint64_t parse_meminfo_total(std::string_view meminfo)
{
    std::uint64_t total = 0;
    for_each_line(meminfo, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value) || key != "MemTotal")
            return;
        std::uint64_t kib = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), kib);
        if (ec == std::errc() && trim(std::string_view(end, value.data() + value.size() - end)) == "kB")
            total = kib * 1024;
    });
    return total;
}

std::vector<std::string> parse_cpuinfo_brands(std::string_view cpuinfo)
{
    std::vector<std::string> brands;
    bool brand_seen = false;
    for_each_line(cpuinfo, [&](std::string_view line) {
        std::string_view key, value;
        if (!split_field(line, key, value))
            return;
        if (key == "processor") {
            brands.emplace_back();
            brand_seen = false;
        } else if (key == "model name" && !brands.empty() && !brand_seen) {
            brands.back() = std::string(value);
            brand_seen = true;
        }
    });
    return brands;
}

std::vector<DiskSpace> list_disks(fs::path const& mount_table)
{
    std::vector<DiskSpace> disks;
    FILE* table = ::setmntent(mount_table.c_str(), "r");
    if (!table)
        return disks;
    std::set<std::string> seen;
    mntent entry {};
    char buffer[4096];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        if (!names_block_device(entry))
            continue;
        struct statvfs space { };
        if (::statvfs(entry.mnt_dir, &space) != 0 || space.f_blocks == 0)
            continue;
        if (!seen.insert(device_key(entry)).second)
            continue;
        // The volume's free blocks, not the part left to an unprivileged user.
        disks.push_back(
            { entry.mnt_fsname, entry.mnt_dir, static_cast<std::uint64_t>(space.f_bfree) * space.f_frsize });
    }
    ::endmntent(table);
    return disks;
}

HardwareSnapshot read_hardware_snapshot()
{
    HardwareSnapshot snapshot;
    snapshot.total_memory_bytes = parse_meminfo_total(read_file_text("/proc/meminfo"));
    snapshot.cpu_brands = parse_cpuinfo_brands(read_file_text("/proc/cpuinfo"));
    for (auto const& disk : list_disks("/proc/self/mounts"))
        snapshot.disk_free_bytes.push_back(disk.free_bytes);
    return snapshot;
}

}
