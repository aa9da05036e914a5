/*
 * Stores and looks up the rows of installed_models. Each statement runs inside with_db, which
 * holds the connection's lock for that operation alone; only the model list goes through db.read.
 * Rows become records in the two mappers, whose column numbers follow the order of their SELECT
 * lists. How a failed statement shows differs by function: some pass the error on, others turn it
 * into no value, zero, false or model_not_found. The row-change hook does not watch this table, so
 * writes here leave the generation counts alone.
 */
#include "db/model_records.hpp"

#include "config/data_paths.hpp"
#include "db/query.hpp"
#include "db/records/json_columns.hpp"

namespace tavrel {

namespace {

// Stands in when a row's stored requirements cannot be read: 8 GB of memory, 5 GB of disk, 4
// cores, no GPU needed and no video memory figure.
HardwareRequirements const STORED_HARDWARE_FALLBACK { 8, 5, 4, false, std::nullopt };

// Column numbers match the SELECT in load_installed_models, so change both together. A column that
// fails to read fails the row, and query_rows then drops it.
Result<InstalledModel> map_installed_model_row(Statement const& row)
{
    InstalledModel m;
    m.id = TRY(row.text(0));
    m.name = TRY(row.text(1));
    m.version = TRY(row.text(2));
    m.size = static_cast<std::uint64_t>(TRY(row.integer(3)));
    m.description = TRY(row.text(4));
    // Unreadable JSON here or in the next column costs only that value, not the row.
    m.capabilities = read_text_list(TRY(row.text(5))).value_or(std::vector<std::string> {});
    m.hardware_requirements = read_hardware_requirements(TRY(row.text(6))).value_or(STORED_HARDWARE_FALLBACK);
    m.release_date = TRY(row.text(7));
    m.install_date = TRY(row.text(8));
    m.last_used_date = TRY(row.optional_text(9));
    m.storage_used = m.size;
    return m;
}

Result<ApiModelEntry> map_model_summary_row(Statement const& row, std::optional<std::string> const& active_model_id)
{
    ApiModelEntry e;
    e.id = TRY(row.text(0));
    e.name = TRY(row.text(1));
    e.size_bytes = static_cast<std::uint64_t>(TRY(row.integer(2)));
    e.quantization = TRY(row.optional_text(3));
    // Without an active id, no entry is marked.
    e.active = active_model_id && *active_model_id == e.id;
    return e;
}

constexpr std::string_view FIND_PATH = "SELECT local_path FROM installed_models WHERE id = ?1";

}

// Replacing a row gives it a new rowid, so a model written again by upsert_installed_model moves
// to the end of this list.
Result<std::vector<InstalledModel>> load_installed_models(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) {
        return query_rows(c,
            "SELECT id, name, version, size_bytes, description, capabilities_json,\n"
            "hardware_requirements_json, release_date, installed_at, last_used_at\n"
            "FROM installed_models ORDER BY rowid",
            map_installed_model_row);
    });
}

Result<std::optional<std::string>> find_model_path(DatabaseHandle& db, std::string const& model_id)
{
    return with_db(db, [&](Connection& c) -> Result<std::optional<std::string>> {
        // value_or turns a failed statement into an empty optional, so the two callers below
        // report it just like an unknown id.
        return query_first(c, FIND_PATH, first_text, model_id).value_or(std::nullopt);
    });
}

Result<std::string> find_model_path_for_switch(DatabaseHandle& db, std::string const& model_id)
{
    auto path = TRY(find_model_path(db, model_id));
    if (!path)
        return fail(AppError::model_not_found(model_id));
    return std::move(*path);
}

Result<std::string> find_model_path_for_start(DatabaseHandle& db, std::string const& model_id)
{
    auto path = TRY(find_model_path(db, model_id));
    if (!path)
        return fail(AppError::runtime("Model '" + model_id + "' not found in installed models. Install it first."));
    return std::move(*path);
}

// All four values are strings, so swapped arguments would still compile; their order follows ?1 to
// ?4, with the id last.
Result<void> update_model_metadata(DatabaseHandle& db, std::string const& version, std::string const& capabilities_json,
    std::string const& hardware_requirements_json, std::string const& model_id)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        TRY(c.execute(
            "UPDATE installed_models SET version = ?1, capabilities_json = ?2, hardware_requirements_json = ?3 "
            "WHERE id = ?4",
            version, capabilities_json, hardware_requirements_json, model_id));
        return {};
    });
}

Result<void> mark_model_used(DatabaseHandle& db, std::string const& model_id, std::string const& at)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        // Bound in the reverse of the parameter order: at fills ?1 and model_id fills ?2.
        TRY(c.execute("UPDATE installed_models SET last_used_at = ?1 WHERE id = ?2", at, model_id));
        return {};
    });
}

Result<std::optional<std::string>> first_installed_model_id(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<std::optional<std::string>> {
        return query_first(c, "SELECT id FROM installed_models ORDER BY id LIMIT 1", first_text).value_or(std::nullopt);
    });
}

Result<bool> model_exists(DatabaseHandle& db, std::string const& model_id)
{
    return with_db(db, [&](Connection& c) -> Result<bool> {
        // COUNT(*) yields a row even for an empty table, so an error here means the statement
        // itself failed; it is passed on, not read as absent.
        return TRY(query_one(c, "SELECT COUNT(*) FROM installed_models WHERE id = ?1", first_integer, model_id)) > 0;
    });
}

Result<void> insert_detected_model(DatabaseHandle& db, std::string const& id, std::string const& name,
    std::string const& file_name, std::string const& path_text, std::uint64_t size_bytes)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        // The version, description, format and quantization are fixed values, not read from the
        // file. An ignored insert still counts as success.
        TRY(c.execute(
            "INSERT OR IGNORE INTO installed_models (id, name, version, filename, local_path, size_bytes, "
            "description, installed_at, sha256, format, quantization)\n"
            "VALUES (?1, ?2, '1.0.0', ?3, ?4, ?5, 'Auto-detected model', datetime('now'), '', 'GGUF', 'Q4_K_M')",
            id, name, file_name, path_text, size_bytes));
        return {};
    });
}

Result<std::uint32_t> count_installed_models(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<std::uint32_t> {
        auto count = query_one(c, "SELECT COUNT(*) FROM installed_models", first_integer);
        return count ? static_cast<std::uint32_t>(*count) : 0u;
    });
}

Result<void> delete_installed_model(DatabaseHandle& db, std::string const& model_id)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        // execute gives the number of rows changed, so deleting the same id twice fails the second
        // time.
        if (TRY(c.execute("DELETE FROM installed_models WHERE id = ?1", model_id)) == 0)
            return fail(AppError::model_not_found(model_id));
        return {};
    });
}

Result<void> upsert_installed_model(DatabaseHandle& db, InstalledModelRow const& m)
{
    std::string path = path_text(m.local_path);
    return with_db(db, [&](Connection& c) -> Result<void> {
        // last_used_at, format and quantization are not named, so a replaced model loses what its
        // old row held there.
        TRY(c.execute("INSERT OR REPLACE INTO installed_models (id, name, version, filename, local_path, size_bytes, "
                      "description, capabilities_json, hardware_requirements_json, release_date, installed_at, sha256) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            m.id, m.name, m.version, m.file_name, path, m.size_bytes, m.description, m.capabilities_json,
            m.hardware_requirements_json, m.release_date, m.installed_at, ""));
        return {};
    });
}

Result<void> require_model_installed(DatabaseHandle& db, std::string const& model_id)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        auto found = query_one(c, "SELECT COUNT(*) > 0 FROM installed_models WHERE id = ?1", first_boolean, model_id);
        // A failed query holds no value, so found is tested before it is dereferenced.
        if (!found || !*found)
            return fail(AppError::model_not_found(model_id));
        return {};
    });
}

Result<std::vector<ApiModelEntry>> list_model_summaries(DatabaseHandle& db,
    std::optional<std::string> const& active_model_id)
{
    // Capturing active_model_id by reference works because query_rows maps the rows before read
    // returns.
    return db.read([&](Connection& c) {
        return query_rows(c, "SELECT id, name, size_bytes, quantization FROM installed_models ORDER BY name",
            [&](Statement const& row) { return map_model_summary_row(row, active_model_id); });
    });
}

Result<bool> model_file_registered(DatabaseHandle& db, std::string const& model_id, std::string const& path_text)
{
    return with_db(db, [&](Connection& c) -> Result<bool> {
        // Either match is enough: the id on one row and the path on another give a count of 2,
        // which is still true.
        auto count = query_one(c, "SELECT COUNT(*) FROM installed_models WHERE id = ?1 OR local_path = ?2",
            first_integer, model_id, path_text);
        return count && *count > 0;
    });
}

}
