#include "skills/skill_pack_install.hpp"

#include "chat/http_exchange.hpp"
#include "config/data_paths.hpp"
#include "db/skill_records.hpp"
#include "skills/archive_unpack.hpp"
#include "skills/skill_pack_id.hpp"
#include "state/app_state.hpp"

#include <filesystem>

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// The archive's bytes; nothing is written before the whole body has arrived.
Result<std::string> download_archive(std::string const& url)
{
    HttpRequest request;
    request.url = url;
    auto reply = exchange(request);
    if (!reply.head_arrived())
        return fail(AppError::network("Download failed: " + reply.error.value_or(HttpError {}).message));
    if (!reply.success_status())
        return fail(AppError::network("Download returned " + status_text(*reply.status)));
    if (reply.error)
        return fail(AppError::network("Failed to read response: " + reply.error->message));
    return std::move(reply.body);
}

Result<void> unpack_into(std::string const& archive, fs::path const& folder)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return fail(AppError::io(ec.message()));
    auto unpacked = unpack_gzip_tar(archive, folder);
    if (!unpacked)
        return fail(AppError::generic("Failed to extract skill pack: " + unpacked.error()));
    return {};
}

}

Result<void> install_skill_pack(AppState& state, SkillPackInstall const& pack)
{
    TRY(check_skill_pack_id(pack.id));
    TRY(ensure_skill_packs_table(*state.db));
    auto folder = skill_pack_folder(state.data_paths.skills_dir, pack.id);
    if (pack.download_url && !pack.download_url->empty()) {
        auto archive = TRY(download_archive(*pack.download_url));
        TRY(unpack_into(archive, folder));
    }
    return upsert_skill_pack(*state.db,
        SkillPackRow { pack.id, pack.name, pack.version, pack.skill_type, pack.keywords, pack.system_prompt, pack.rules,
            pack.description, folder });
}

Result<void> uninstall_skill_pack(AppState& state, std::string const& id)
{
    auto recorded = find_skill_pack_path(*state.db, id).value_or(std::nullopt);
    TRY(delete_skill_pack(*state.db, id));
    if (!recorded || !is_valid_skill_pack_id(id))
        return {};
    // Only the pack's own folder is removed: a row naming any other place, or a link, is left alone.
    auto folder = skill_pack_folder(state.data_paths.skills_dir, id);
    std::error_code ec;
    if (*recorded != path_text(folder) || !fs::is_directory(fs::symlink_status(folder, ec)))
        return {};
    fs::remove_all(folder, ec);
    return {};
}

Result<std::vector<std::string>> get_installed_skill_ids(AppState& state)
{
    TRY(ensure_skill_packs_table(*state.db));
    return list_skill_pack_ids(*state.db);
}

}
