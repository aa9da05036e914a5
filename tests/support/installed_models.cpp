/*
 * Adds one installed_models row for a test through the connection the handle lends.
 */
#include "support/installed_models.hpp"

#include "db/database.hpp"

namespace tavrel::test {

Result<void> insert_installed_model(DatabaseHandle& db, TestModel const& model)
{
    return db.with([&](Connection& c) -> Result<void> {
        // With id "a" and no name, the row gets name "a" and filename "a.gguf". A plain INSERT
        // never replaces an existing row.
        TRY(c.execute("INSERT INTO installed_models (id, name, version, filename, local_path, size_bytes, "
                      "quantization, installed_at) VALUES (?1, ?2, '1', ?3, ?4, ?5, ?6, '2026-01-01T00:00:00Z')",
            model.id, model.name.empty() ? model.id : model.name, model.id + ".gguf", model.local_path,
            model.size_bytes, model.quantization));
        return {};
    });
}

}
