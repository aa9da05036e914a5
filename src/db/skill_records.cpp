/*
 * Reads and writes the installed skill packs, each function running its statement inside with_db.
 * Nothing here creates the table implicitly, so ensure_skill_packs_table has to run before the
 * calls that report a missing table as a failure. Rows leave in two shapes, a SkillPack through
 * map_skill_pack_row or a JSON object through map_installed_listing, and each mapper reads columns
 * by position and must match its SELECT.
 */
#include "db/skill_records.hpp"

#include "config/data_paths.hpp"
#include "db/query.hpp"
#include "db/records/json_columns.hpp"
#include "db/schema.hpp"

namespace tavrel {

namespace {

Result<SkillPack> map_skill_pack_row(Statement const& row)
{
    SkillPack p;
    p.id = TRY(row.text(0));
    p.name = TRY(row.text(1));
    // Keywords that are not a JSON list of strings become an empty list, so the pack stays usable.
    // A column that does not hold text at all still fails the row.
    p.keywords = read_text_list(TRY(row.text(2))).value_or(std::vector<std::string> {});
    p.system_prompt = TRY(row.text(3));
    p.rules = TRY(row.text(4));
    p.local_path = TRY(row.text(5));
    return p;
}

Result<nlohmann::ordered_json> map_installed_listing(Statement const& row)
{
    // Starts as null and becomes an object at the first key assigned; the keys keep the order of
    // these lines.
    nlohmann::ordered_json pack;
    pack["id"] = TRY(row.text(0));
    pack["name"] = TRY(row.text(1));
    pack["version"] = TRY(row.text(2));
    pack["type"] = TRY(row.text(3));
    pack["keywords"] = read_text_list(TRY(row.text(4))).value_or(std::vector<std::string> {});
    pack["systemPrompt"] = TRY(row.text(5));
    pack["rules"] = TRY(row.text(6));
    pack["description"] = TRY(row.text(7));
    return pack;
}

}

Result<void> ensure_skill_packs_table(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) { return c.execute_batch(SKILL_PACKS_TABLE); });
}

Result<std::optional<std::string>> find_skill_pack_path(DatabaseHandle& db, std::string const& pack_id)
{
    return with_db(db, [&](Connection& c) -> Result<std::optional<std::string>> {
        return query_first(c, "SELECT local_path FROM installed_skill_packs WHERE id = ?1", first_text, pack_id)
            .value_or(std::nullopt);
    });
}

Result<std::vector<SkillPack>> read_skill_packs(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) {
        // Rowid order follows installation because upsert_skill_pack replaces rows: with rowids 1,
        // 2 and 3, installing the first pack again deletes row 1 and adds row 4, so the order
        // becomes 2, 3, 4.
        return query_rows(c,
            "SELECT id, name, keywords_json, system_prompt, rules, local_path FROM installed_skill_packs ORDER BY rowid",
            map_skill_pack_row);
    });
}

Result<std::vector<SkillPack>> load_skill_packs(DatabaseHandle& db)
{
    // Drops the error for callers that can go on without packs; use read_skill_packs where a
    // failure has to be seen.
    return read_skill_packs(db).value_or(std::vector<SkillPack> {});
}

Result<void> delete_skill_pack(DatabaseHandle& db, std::string const& pack_id)
{
    return with_db(db, [&](Connection& c) -> Result<void> {
        TRY(c.execute("DELETE FROM installed_skill_packs WHERE id = ?1", pack_id));
        return {};
    });
}

Result<void> upsert_skill_pack(DatabaseHandle& db, SkillPackRow const& p)
{
    std::string path = path_text(p.local_path);
    return with_db(db, [&](Connection& c) -> Result<void> {
        // The old row is deleted and a new one inserted, so installed_at and the rowid are both
        // renewed. An UPDATE here would keep the rowid and change the order read_skill_packs
        // returns.
        TRY(c.execute("INSERT OR REPLACE INTO installed_skill_packs (id, name, version, skill_type, keywords_json, "
                      "system_prompt, rules, description, local_path)\n"
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            p.id, p.name, p.version, p.skill_type, p.keywords_json, p.system_prompt, p.rules, p.description, path));
        return {};
    });
}

Result<std::vector<std::string>> list_skill_pack_ids(DatabaseHandle& db)
{
    return with_db(db,
        [](Connection& c) { return query_rows(c, "SELECT id FROM installed_skill_packs ORDER BY id", first_text); });
}

Result<nlohmann::ordered_json> list_installed_skill_packs(DatabaseHandle& db)
{
    return with_db(db, [](Connection& c) -> Result<nlohmann::ordered_json> {
        auto rows = TRY(query_rows(c,
            "SELECT id, name, version, skill_type, keywords_json, system_prompt, rules, description\n"
            "FROM installed_skill_packs ORDER BY id",
            map_installed_listing));
        // Made an array up front so that no installed packs gives [] and not null.
        auto list = nlohmann::ordered_json::array();
        for (auto& row : rows)
            list.push_back(std::move(row));
        return list;
    });
}

}
