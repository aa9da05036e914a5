#pragma once

#include <chrono>
#include <cstdint>

namespace tavrel {

// What a skill pack may cost. Packs are prompts and rules: a few files of text.
struct SkillPackLimits {
    // The compressed archive as downloaded, held in memory before it is unpacked.
    std::uint64_t max_archive_bytes = 32ull << 20;
    // The sum of the sizes of its entries once unpacked.
    std::uint64_t max_unpacked_bytes = 256ull << 20;
    // Entries of any kind: files, folders, links, and the ones skipped.
    std::uint64_t max_entries = 10'000;
    // The download ends when no byte has arrived for this long.
    std::chrono::milliseconds stall_timeout { std::chrono::seconds(30) };
    // The whole download, however steadily its bytes come, ends after this.
    std::chrono::milliseconds deadline { std::chrono::minutes(5) };
};

}
