#pragma once

#include "errors/result.hpp"
#include "skills/archive_unpack.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel {

// Unpacks a pack's gzip-compressed tar archive into skills/<id>, all or nothing: first
// into a staging folder of its own beside it, which then takes the pack folder's place
// or, when the folder exists, moves its entries into it (replacing entries of the same
// name, keeping the others). A failure removes the staging folder, so nothing of the
// archive remains and an existing pack folder is untouched. Returns whether the pack
// folder was made by this call.
// Errors: Io when the folders cannot be made or the entries not moved; Generic "Failed
// to extract skill pack: {e}" when the archive cannot be unpacked (including a full disk
// and the limits).
Result<bool> unpack_skill_pack(std::string_view archive, std::filesystem::path const& skills_dir, std::string const& id,
    UnpackLimits const&);

// Removes skills/<id> whatever it is (a folder with all it holds, a file, a link without
// following it) and staging folders left by an interrupted installation. Io when
// something stays.
Result<void> remove_skill_pack_files(std::filesystem::path const& skills_dir, std::string const& id);

// At start-up: removes the staging folders that a crash left behind, leaving those that a
// running installation holds. Returns how many went.
int remove_leftover_staging(std::filesystem::path const& skills_dir);

}
