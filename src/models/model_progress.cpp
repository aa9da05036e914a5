/*
 * Computes download percentages and sends progress events to the application. DownloadProgress
 * thins a stream of byte counts down to rises in the whole percentage.
 */
#include "models/model_progress.hpp"

#include "events/app_handle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tavrel {

nlohmann::ordered_json to_json(ModelProgressEvent const& e)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["modelId"] = e.model_id;
    out["progress"] = e.progress;
    out["status"] = e.status;
    return out;
}

void emit_model_progress(AppHandle& app, std::string const& model_id, std::uint32_t progress, std::string const& status)
{
    app.emit("model-progress", to_json(ModelProgressEvent { model_id, progress, status }));
}

std::uint32_t whole_percent(std::uint64_t received, std::uint64_t total)
{
    constexpr double max = std::numeric_limits<std::uint32_t>::max();
    double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    // 0 out of 0 is NaN and is caught here; 5 out of 0 is infinity and meets the cap below, since
    // casting either would be undefined.
    if (std::isnan(percent) || percent <= 0)
        return 0;
    if (percent >= max)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(percent);
}

std::optional<std::uint32_t> DownloadProgress::advance(std::uint64_t received)
{
    auto percent = whole_percent(received, m_total);
    if (percent <= m_last)
        return std::nullopt;
    // The uncapped value is remembered, so going from 99 to 100 percent yields 99 a second time.
    m_last = percent;
    return std::min<std::uint32_t>(percent, 99);
}

}
