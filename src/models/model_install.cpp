#include "models/model_install.hpp"

#include "core/cloud_client.hpp"
#include "db/model_records.hpp"
#include "models/gguf_check.hpp"
#include "models/model_catalog.hpp"
#include "models/model_download.hpp"
#include "models/model_progress.hpp"
#include "models/model_settings.hpp"
#include "util/clock.hpp"
#include "util/in_use_lock.hpp"
#include "util/plain_name.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// The ids being installed right now: two downloads of one id would write one partial file.
class InstallClaim {
public:
    explicit InstallClaim(std::string id)
        : m_id(std::move(id))
    {
        std::lock_guard lock(mutex());
        m_claimed = ids().insert(m_id).second;
    }
    ~InstallClaim()
    {
        if (!m_claimed)
            return;
        std::lock_guard lock(mutex());
        ids().erase(m_id);
    }
    InstallClaim(InstallClaim const&) = delete;
    InstallClaim& operator=(InstallClaim const&) = delete;

    bool claimed() const { return m_claimed; }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& ids()
    {
        static std::set<std::string> s;
        return s;
    }

    std::string m_id;
    bool m_claimed = false;
};

// The model's catalogue entry: from the registry's reply when the service is online, else
// from the built-in list.
Result<RegistryModel> catalogue_entry(bool online, RegistryReply const& registry, std::string const& id)
{
    auto catalogue = online ? catalogue_from(registry) : builtin_model_catalog();
    auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](RegistryModel const& m) { return m.id == id; });
    if (it == catalogue.end())
        return fail(AppError::model_not_found(id));
    return *it;
}

// The address the registry's reply names, else the built-in one. From the same reply as
// the catalogue entry: an entry without an address means the registry listed the model
// without one (a registry that failed lists only the built-in models, which have theirs).
Result<std::string> download_address(RegistryReply const& registry, ModelSettings const& settings,
    std::string const& id)
{
    if (registry)
        if (auto url = download_url_in_reply(registry->body, id))
            return *url;
    if (auto url = builtin_download_url(settings.builtin_download_base, id))
        return *url;
    return fail(AppError::model_not_found("No download URL for " + id));
}

Result<std::uint64_t> download_model(AppHandle& app, ModelSettings const& settings, RegistryModel const& entry,
    std::string const& url, fs::path const& partial)
{
    HttpRequest request;
    request.url = url;
    request.stall_timeout = settings.stall_timeout;
    request.receive_buffer_bytes = 256 * 1024; // fewer, larger reads from the socket
    std::optional<DownloadProgress> progress;
    DownloadHandlers handlers {
        [&](std::optional<std::uint64_t> length) { progress.emplace(length.value_or(entry.size)); },
        [&](std::uint64_t written) {
            if (auto percent = progress->advance(written))
                emit_model_progress(app, entry.id, *percent, "installing");
        },
    };
    return download_to_file(request, partial, handlers);
}

Result<void> record_installed(DatabaseHandle& db, RegistryModel const& entry, fs::path const& model_path,
    std::uint64_t size, SystemTime installed_at)
{
    InstalledModelRow row {
        .id = entry.id,
        .name = entry.name,
        .version = entry.version,
        .file_name = model_path.filename().string(),
        .local_path = model_path,
        .size_bytes = size,
        .description = entry.description,
        .capabilities_json = capabilities_to_json(entry.capabilities),
        .hardware_requirements_json = hardware_requirements_to_json(entry.hardware_requirements),
        .release_date = entry.release_date,
        .installed_at = rfc3339(installed_at),
    };
    return upsert_installed_model(db, row);
}

}

Result<void> install_model(DatabaseHandle& db, CloudClient& cloud, ModelSettings const& settings, UtcClock const& clock,
    fs::path const& models_dir, AppHandle& app, std::string const& model_id)
{
    // The id names files in the models directory, so it must be a plain name.
    if (!is_plain_name(model_id))
        return fail(AppError::path("Invalid model id: " + debug_quote(model_id)));
    InstallClaim claim(model_id);
    if (!claim.claimed())
        return fail(AppError::generic("Model " + model_id + " is already being installed"));
    // One answer of the registry serves both the catalogue entry and the download address.
    bool online = cloud.is_online();
    auto registry = ask_registry(cloud);
    auto entry = TRY(catalogue_entry(online, registry, model_id));
    auto url = TRY(download_address(registry, settings, model_id));
    emit_model_progress(app, model_id, 0, "installing");

    auto model_path = models_dir / (model_id + ".gguf");
    auto partial_path = models_dir / (model_id + ".gguf.partial");
    // Held until the file is renamed: a later start-up's clean-up leaves it to us.
    InUseLock in_use(partial_path, true);
    auto size = download_model(app, settings, entry, url, partial_path);
    std::error_code ec;
    if (!size) {
        fs::remove(partial_path, ec); // a cut or stalled download is no start of a model
        return fail(size.error());
    }
    // A body that is not a model (an error page, a cut-off or still-encoded file) is
    // never installed: it goes, and an installed model of this id stays as it was.
    if (auto checked = check_gguf_file(partial_path); !checked) {
        fs::remove(partial_path, ec);
        return fail(AppError::network("Downloaded file is not a valid GGUF model: " + checked.error()));
    }
    fs::rename(partial_path, model_path, ec);
    if (ec)
        return fail(AppError::from_errno(ec.value()));
    TRY(record_installed(db, entry, model_path, *size, clock()));
    emit_model_progress(app, model_id, 100, "installed");
    return {};
}

}
