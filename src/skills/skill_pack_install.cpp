/*
 * Installs, uninstalls and lists skill packs, keeping the database row and the pack's folder in
 * step. An installation checks the id, downloads the archive into memory, unpacks it and only then
 * writes the row, so a failed download or unpacking leaves the rows as they were. Uninstalling
 * runs the other way, row first and files after.
 */
#include "skills/skill_pack_install.hpp"

#include "core/http_exchange.hpp"
#include "db/skill_records.hpp"
#include "skills/skill_pack_files.hpp"
#include "skills/skill_pack_id.hpp"
#include "skills/skill_pack_limits.hpp"
#include "util/logged_failure.hpp"
#include "util/plain_name.hpp"

namespace tavrel {

namespace {

// The archive's bytes, at most the archive cap; nothing is written before the whole body
// has arrived.
Result<std::string> download_archive(std::string const& url, SkillPackLimits const& limits)
{
    HttpRequest request;
    request.url = url;
    request.max_body_bytes = limits.max_archive_bytes;
    request.stall_timeout = limits.stall_timeout;
    request.timeout = limits.deadline;
    auto reply = exchange(request);
    // Without a head there is no status to read, so this test must come before the one that
    // dereferences it.
    if (!reply.head_arrived())
        return fail(AppError::network("Download failed: " + reply.error.value_or(HttpError {}).message));
    if (!reply.success_status())
        return fail(AppError::network("Download returned " + status_text(*reply.status)));
    // A body can break off after a good status; a partial archive must not reach the unpacker.
    if (reply.error)
        return fail(AppError::network("Failed to read response: " + reply.error->message));
    // A member is not moved on return by itself; without the move the whole archive would be
    // copied.
    return std::move(reply.body);
}

}

Result<void> install_skill_pack(DatabaseHandle& db, std::filesystem::path const& skills_dir,
    SkillPackLimits const& limits, SkillPackInstall const& pack)
{
    TRY(check_skill_pack_id(pack.id));
    TRY(ensure_skill_packs_table(db));
    bool made_folder = false;
    if (pack.download_url && !pack.download_url->empty()) {
        auto archive = TRY(download_archive(*pack.download_url, limits));
        made_folder
            = TRY(unpack_skill_pack(archive, skills_dir, pack.id, { limits.max_entries, limits.max_unpacked_bytes }));
    }
    // Runs without a download too, so the recorded folder need not exist.
    auto recorded = upsert_skill_pack(db,
        SkillPackRow { pack.id, pack.name, pack.version, pack.skill_type, pack.keywords, pack.system_prompt, pack.rules,
            pack.description, skill_pack_folder(skills_dir, pack.id) });
    // Only a folder made by this call is removed. One that was there before holds an earlier
    // installation's files and stays.
    if (!recorded && made_folder)
        log_if_failed(remove_skill_pack_files(skills_dir, pack.id), // the row's failure is the one told
            "Removing the files of skill pack " + pack.id + " after its row could not be stored");
    return recorded;
}

Result<void> uninstall_skill_pack(DatabaseHandle& db, std::filesystem::path const& skills_dir, std::string const& id)
{
    // Comes before the name check, so a row whose id is no plain name can still be deleted. If the
    // deletion fails, the files stay.
    TRY(delete_skill_pack(db, id));
    // The pack's folder is always skills/<id>, whatever the row recorded.
    if (!is_plain_name(id))
        return {};
    return remove_skill_pack_files(skills_dir, id);
}

Result<std::vector<std::string>> get_installed_skill_ids(DatabaseHandle& db)
{
    TRY(ensure_skill_packs_table(db));
    return list_skill_pack_ids(db);
}

Result<nlohmann::ordered_json> get_installed_skill_packs(DatabaseHandle& db)
{
    TRY(ensure_skill_packs_table(db));
    return list_installed_skill_packs(db);
}

}
