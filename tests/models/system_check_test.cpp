/*
 * Checks how raw hardware figures become a profile, how a profile is judged against fixed
 * minimums, and how the figures are read from system text. Most cases build a snapshot by hand,
 * turn it into a profile with hardware_profile_from and pass that to build_system_check, so the
 * results don't depend on the machine running them. Reports are compared through their JSON,
 * because wording and key order are part of the expected result. The parsers for memory, processor
 * and mount tables get made-up text, and only the last test reads the real machine.
 */
#include "models/system_check.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tavrel;
using json = nlohmann::ordered_json;

namespace {

// Binary gibibyte, 1073741824 bytes. It is 64 bits wide so that products such as gib * 79 don't
// overflow.
constexpr std::uint64_t gib = 1ull << 30;

// The core count is carried by the length of the brand list: 8 cores become eight copies of the
// brand, and 0 cores an empty list. That is how the tests tell a missing processor from one whose
// brand is an empty string.
HardwareSnapshot machine(std::uint64_t memory, std::vector<std::uint64_t> disks, std::size_t cores,
    std::string brand = "Test CPU")
{
    // The snapshot takes brands before disks, the reverse of this helper's parameter order.
    return { memory, std::vector<std::string>(cores, brand), std::move(disks) };
}

// Components have fixed positions: 0 is ram, 1 disk, 2 cpu and 3 gpu. A bad index throws from at()
// instead of reading past the end.
json component(SystemCheckReport const& r, std::size_t i)
{
    return to_json(r.components.at(i));
}

}

// Rounding goes down, so a machine just under a limit doesn't reach it. 7.9 GiB is 8482560409
// bytes and gives 7, and one byte less than 20 GiB gives 19. Disk space is the largest single
// disk: 15, 30 and 15 give 30, not 60.
TEST(HardwareProfile, FiguresAreWholeGibibytesRoundedDown)
{
    struct Case {
        char const* what;
        HardwareSnapshot snapshot;
        std::uint32_t ram, disk, cores;
        // With no processor entries the model becomes "Unknown CPU", while an entry with an empty
        // brand keeps the empty text.
        std::string model;
    } cases[] = {
        { "7.9 GiB memory", machine(gib * 79 / 10, { 30 * gib }, 8), 7, 30, 8, "Test CPU" },
        { "exactly 8 GiB", machine(8 * gib, { 30 * gib }, 8), 8, 30, 8, "Test CPU" },
        { "largest disk, no sum", machine(8 * gib, { 15 * gib, 30 * gib, 15 * gib }, 4), 8, 30, 4, "Test CPU" },
        { "19.99 GiB disk", machine(8 * gib, { 20 * gib - 1 }, 4), 8, 19, 4, "Test CPU" },
        { "no disk", machine(8 * gib, {}, 4), 8, 0, 4, "Test CPU" },
        { "no processor", machine(8 * gib, { gib }, 0), 8, 1, 0, "Unknown CPU" },
        { "empty brand", machine(8 * gib, { gib }, 8, ""), 8, 1, 8, "" },
    };
    for (auto const& c : cases) {
        auto p = hardware_profile_from(c.snapshot);
        EXPECT_EQ(p.ram_gb, c.ram) << c.what;
        EXPECT_EQ(p.available_disk_gb, c.disk) << c.what;
        EXPECT_EQ(p.cpu_cores, c.cores) << c.what;
        EXPECT_EQ(p.cpu_model, c.model) << c.what;
    }
}

// The dumped text is compared instead of the parsed values, so a changed key order or a GPU key
// that is left out, not written as null, fails here.
TEST(HardwareProfile, JsonKeepsItsKeyOrderAndWritesAbsentGpuAsNull)
{
    auto p = hardware_profile_from(machine(16 * gib, { 100 * gib }, 8, "Xeon"));
    EXPECT_EQ(to_json(p).dump(),
        R"({"ramGb":16,"availableDiskGb":100,"cpuCores":8,"gpuAvailable":false,"gpuVramGb":null,"cpuModel":"Xeon","gpuModel":null})");
}

// Each row changes one figure around its minimum (8 GB of memory, 20 GB of disk, 4 cores) and
// keeps the other two at or above theirs.
TEST(SystemCheck, JudgesEachMinimum)
{
    struct Case {
        char const* what;
        HardwareSnapshot snapshot;
        // Position of the component under test, in the order ram, disk, cpu.
        std::size_t item;
        std::string detected;
        bool passed;
    } cases[] = {
        { "7.9 GiB fails", machine(gib * 79 / 10, { 30 * gib }, 8), 0, "7 GB", false },
        { "8 GiB passes", machine(8 * gib, { 30 * gib }, 8), 0, "8 GB", true },
        { "20 GiB disk passes", machine(8 * gib, { 20 * gib }, 8), 1, "20 GB available", true },
        { "19.99 GiB disk fails", machine(8 * gib, { 20 * gib - 1 }, 8), 1, "19 GB available", false },
        { "15+15 is not 30", machine(8 * gib, { 15 * gib, 15 * gib }, 8), 1, "15 GB available", false },
        { "no disk", machine(8 * gib, {}, 8), 1, "0 GB available", false },
        { "4 cores pass", machine(8 * gib, { 30 * gib }, 4, "X"), 2, "4 cores (X)", true },
        { "3 cores fail", machine(8 * gib, { 30 * gib }, 3, "X"), 2, "3 cores (X)", false },
        { "one core, in the singular", machine(8 * gib, { 30 * gib }, 1, "X"), 2, "1 core (X)", false },
        { "empty brand", machine(8 * gib, { 30 * gib }, 8, ""), 2, "8 cores ()", true },
        { "no CPU information", machine(8 * gib, { 30 * gib }, 0), 2, "0 cores (Unknown CPU)", false },
    };
    for (auto const& c : cases) {
        // The time of the report plays no part in these checks, so a default value is enough.
        auto report = build_system_check(hardware_profile_from(c.snapshot), {});
        auto item = component(report, c.item);
        EXPECT_EQ(item["detected"], c.detected) << c.what;
        EXPECT_EQ(item["passed"], c.passed) << c.what;
        // Details stay null for memory, disk and processor whether they pass or fail; a failure
        // shows in passed and detected.
        EXPECT_TRUE(item["details"].is_null()) << c.what;
        // The overall result can be compared with the single item because the other components
        // pass in each row, the absent GPU among them. A new row must keep the other figures high
        // enough for this to hold.
        EXPECT_EQ(report.overall_pass, c.passed) << c.what;
    }
}

TEST(SystemCheck, ReportShapeWithTheOptionalGpu)
{
    using namespace std::chrono;
    // The 250 milliseconds show that the timestamp keeps three decimals and an explicit +00:00
    // offset.
    SystemTime at = sys_days(year(2026) / 5 / 1) + hours(12) + milliseconds(250);
    // Memory, disk and cores sit exactly on their minimums, so this also shows that the limits are
    // inclusive.
    auto report = build_system_check(hardware_profile_from(machine(8 * gib, { 20 * gib }, 4, "X")), at);
    auto out = to_json(report);
    std::string const expected
        = R"x({"timestamp":"2026-05-01T12:00:00.250+00:00","components":[)x"
          R"x({"component":"ram","detected":"8 GB","required":"8 GB (minimum)","passed":true,"details":null},)x"
          R"x({"component":"disk","detected":"20 GB available","required":"20 GB (minimum)","passed":true,"details":null},)x"
          R"x({"component":"cpu","detected":"4 cores (X)","required":"4 cores (minimum)","passed":true,"details":null},)x"
          R"x({"component":"gpu","detected":"Not detected","required":"Optional (improves performance)","passed":true,)x"
          R"x("details":"GPU not required but recommended for larger models"}],"overallPass":true})x";
    // A missing GPU still counts as passed and leaves overallPass true; it only adds the
    // recommendation in details.
    EXPECT_EQ(out.dump(), expected);

    // Here the GPU is marked present but its model and memory stay unset. The text falls back to
    // "Unknown" and 0 GB, and the recommendation disappears because a GPU was found.
    HardwareProfile with_gpu = hardware_profile_from(machine(8 * gib, { 20 * gib }, 4));
    with_gpu.gpu_available = true;
    auto gpu = component(build_system_check(with_gpu, at), 3);
    EXPECT_EQ(gpu["detected"], "Unknown (0 GB VRAM)");
    EXPECT_TRUE(gpu["details"].is_null());
}

// Both parsers work on text, so odd layouts can be tried without the system files.
TEST(SystemInfo, ParsesMeminfoAndCpuinfo)
{
    // MemTotal is found by its label and not by its position, and its kB are units of 1024 bytes.
    // Without that label, or with empty text, the result is 0 and not an error.
    EXPECT_EQ(parse_meminfo_total("MemFree: 10 kB\nMemTotal:       24682116 kB\n"), 24682116ull * 1024);
    EXPECT_EQ(parse_meminfo_total("MemFree: 10 kB\n"), 0u);
    EXPECT_EQ(parse_meminfo_total(""), 0u);

    // Each processor block gives one entry, so the list length is the core count. Trailing spaces
    // are trimmed, and the third block, which has no model name, gives an empty string instead of
    // being dropped.
    auto brands = parse_cpuinfo_brands("processor\t: 0\nvendor_id\t: X\nmodel name\t: Intel(R) Xeon(R)  \n\n"
                                       "processor\t: 1\nmodel name\t: Other\n\nprocessor\t: 2\nBogoMIPS\t: 50\n");
    EXPECT_EQ(brands, (std::vector<std::string> { "Intel(R) Xeon(R)", "Other", "" }));
    EXPECT_TRUE(parse_cpuinfo_brands("").empty());
}

// Thirteen mount lines reduce to three disks. Pseudo, network, fuse and optical file systems go by
// type or device, the repeated disk-a counts once, and disk-c is dropped because its mount
// directory doesn't exist.
TEST(SystemInfo, CountsEachBlockDeviceOnceAndSkipsPseudoNetworkAndOptical)
{
    test::TempHome home;
    auto dir = home.path().string();
    // The lines that should be kept mount on the temporary directory, which exists, while their
    // devices do not. Free space can then be read without needing particular disks.
    test::write_file(home.path() / "mounts",
        "proc /proc proc rw 0 0\n"
        "tmpfs "
            + dir
            + " tmpfs rw 0 0\n"
              "overlay "
            + dir
            + " overlay rw 0 0\n"
              "server:/export "
            + dir
            + " nfs4 rw 0 0\n"
              "//server/share "
            + dir
            + " cifs rw 0 0\n"
              "/dev/fuse "
            + dir
            + " fuse.sshfs rw 0 0\n"
              "/dev/sr0 "
            + dir
            + " iso9660 ro 0 0\n"
              "/dev/nonexistent-disk-a "
            + dir
            + " ext4 rw 0 0\n"
              "/dev/nonexistent-disk-a "
            + dir
            + " ext4 rw 0 0\n"
              "/dev/nonexistent-disk-b "
            + dir
            + " xfs rw 0 0\n"
              "/dev/nonexistent-disk-c "
            + dir
            + "/missing ext4 rw 0 0\n"
              "tank/home "
            + dir
            + " zfs rw 0 0\n"
              "tank/home/user "
            + dir + " zfs rw 0 0\n");
    auto disks = list_disks(home.path() / "mounts");
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].device, "/dev/nonexistent-disk-a");
    EXPECT_EQ(disks[0].mount_dir, dir);
    EXPECT_EQ(disks[1].device, "/dev/nonexistent-disk-b");
    // Both zfs lines belong to the pool tank, so only the first is kept; counting both would
    // report the same free space twice.
    EXPECT_EQ(disks[2].device, "tank/home") << "one pool, however many data sets";
    EXPECT_GT(disks[0].free_bytes, 0u);
    // A mount table that cannot be found gives an empty list, which a profile turns into 0 GB.
    EXPECT_TRUE(list_disks(home.path() / "no-such-table").empty());
}

// The real values differ between machines, so only lower bounds are checked: some memory and at
// least one processor entry.
TEST(SystemInfo, ReadsThisMachine)
{
    auto snapshot = read_hardware_snapshot();
    EXPECT_GT(snapshot.total_memory_bytes, 0u);
    EXPECT_FALSE(snapshot.cpu_brands.empty());
}
