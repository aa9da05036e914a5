#pragma once

#include "db/database.hpp"
#include "db/records/installed_model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Operations on installed_models; each is one with_db call.

// Every row in the order the rows were written; unreadable rows are left out.
Result<std::vector<InstalledModel>> load_installed_models(DatabaseHandle&);

// The stored path of a model, in three forms that differ only when the statement fails or
// finds no row: none; ModelNotFound "Model not found: {id}"; RuntimeError "Model '{id}' not
// found in installed models. Install it first.".
Result<std::optional<std::string>> find_model_path(DatabaseHandle&, std::string const& model_id);
Result<std::string> find_model_path_for_switch(DatabaseHandle&, std::string const& model_id);
Result<std::string> find_model_path_for_start(DatabaseHandle&, std::string const& model_id);

// Succeeds whether or not the id has a row.
Result<void> update_model_metadata(DatabaseHandle&, std::string const& version, std::string const& capabilities_json,
    std::string const& hardware_requirements_json, std::string const& model_id);

// When the model last answered (RFC 3339); succeeds whether or not the id has a row.
Result<void> mark_model_used(DatabaseHandle&, std::string const& model_id, std::string const& at);

// The id that sorts first; none also when the statement fails.
Result<std::optional<std::string>> first_installed_model_id(DatabaseHandle&);

Result<bool> model_exists(DatabaseHandle&, std::string const& model_id);

// A model file found in the models directory; an existing row with the id is kept as it is.
Result<void> insert_detected_model(DatabaseHandle&, std::string const& id, std::string const& name,
    std::string const& file_name, std::string const& path_text, std::uint64_t size_bytes);

// 0 also when the statement fails.
Result<std::uint32_t> count_installed_models(DatabaseHandle&);

// ModelNotFound when no row was removed.
Result<void> delete_installed_model(DatabaseHandle&, std::string const& model_id);

// The values of a downloaded model; the local path is stored as text.
struct InstalledModelRow {
    std::string id;
    std::string name;
    std::string version;
    std::string file_name;
    std::filesystem::path local_path;
    std::uint64_t size_bytes = 0;
    std::string description;
    std::string capabilities_json;
    std::string hardware_requirements_json;
    std::string release_date;
    std::string installed_at;
};

// Replaces a row with the same id as a whole (columns not named return to their defaults).
Result<void> upsert_installed_model(DatabaseHandle&, InstalledModelRow const&);

// ModelNotFound with the id when there is no row, and for every failure inside the lock.
Result<void> require_model_installed(DatabaseHandle&, std::string const& model_id);

// Ordered by name; `active` marks the row whose id equals active_model_id byte for byte.
// Read through the read-only connections.
Result<std::vector<ApiModelEntry>> list_model_summaries(DatabaseHandle&,
    std::optional<std::string> const& active_model_id);

// True when a row has the id or the path; false also when the statement fails.
Result<bool> model_file_registered(DatabaseHandle&, std::string const& model_id, std::string const& path_text);

}
