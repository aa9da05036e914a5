#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

class AppHandle;

// The payload of the "model-progress" event.
struct ModelProgressEvent {
    std::string model_id;
    std::uint32_t progress = 0; // whole percent
    std::string status;         // "installing", "updating", "installed"
};

// {"modelId", "progress", "status"}
nlohmann::ordered_json to_json(ModelProgressEvent const&);

// Emits "model-progress" with that payload.
void emit_model_progress(AppHandle&, std::string const& model_id, std::uint32_t progress, std::string const& status);

// received / total × 100 truncated to a whole number in 0 … 4294967295; 0/0 is 0 and
// anything above 0 out of 0 is the maximum.
std::uint32_t whole_percent(std::uint64_t received, std::uint64_t total);

// The progress of one download against its expected total: a value to report each time
// the whole percentage rises, never above 99 (100 is reported once the model is recorded).
class DownloadProgress {
public:
    explicit DownloadProgress(std::uint64_t expected_total)
        : m_total(expected_total)
    {
    }

    std::optional<std::uint32_t> advance(std::uint64_t received);

private:
    std::uint64_t m_total;
    std::uint32_t m_last = 0;
};

}
