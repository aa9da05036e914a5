/*
 * Holds the database layout as constant SQL texts and runs none of them itself. The statements
 * create only what is missing or ignore a conflict, so running them again leaves existing tables
 * and rows alone. For the same reason a column edited here reaches new databases only: a table
 * that already exists keeps its old shape until something alters it. The version insert needs the
 * schema_version table, so the script has to run before it.
 */
#include "db/schema.hpp"

namespace tavrel {

// Many statements in one text, so it needs a batch call: preparing it as a single statement would
// compile only the first. The datetime('now') defaults are UTC text in the form YYYY-MM-DD
// HH:MM:SS, which sorts by time when compared as text; the index on messages relies on that to
// give one conversation's messages in time order. SQLite acts on the REFERENCES clauses, the
// cascade included, only on connections where foreign_keys is on. UNIQUE(user_id, date) allows one
// usage row per user and day.
std::string_view const SCHEMA_SCRIPT = R"SQL(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER PRIMARY KEY,
    applied_at TEXT NOT NULL DEFAULT (datetime('now')),
    description TEXT
);
CREATE TABLE IF NOT EXISTS installed_models (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    filename TEXT NOT NULL,
    local_path TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    capabilities_json TEXT NOT NULL DEFAULT '[]',
    hardware_requirements_json TEXT NOT NULL DEFAULT '{}',
    release_date TEXT NOT NULL DEFAULT '',
    installed_at TEXT NOT NULL,
    last_used_at TEXT,
    sha256 TEXT NOT NULL DEFAULT '',
    format TEXT NOT NULL DEFAULT 'GGUF',
    quantization TEXT,
    verified INTEGER DEFAULT 1,
    source_registry_id TEXT,
    source_download_url TEXT,
    total_sessions INTEGER DEFAULT 0,
    total_tokens_generated INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS installed_extensions (
    id TEXT PRIMARY KEY,
    model_id TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    capabilities_json TEXT NOT NULL DEFAULT '[]',
    size_bytes INTEGER NOT NULL DEFAULT 0,
    required_model_version TEXT NOT NULL DEFAULT '',
    version TEXT NOT NULL DEFAULT '',
    installed_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS user_session (
    id INTEGER PRIMARY KEY DEFAULT 1,
    user_id TEXT NOT NULL,
    email TEXT NOT NULL DEFAULT '',
    display_name TEXT DEFAULT '',
    phone TEXT DEFAULT '',
    token TEXT NOT NULL,
    refresh_token TEXT NOT NULL,
    expires_at TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS subscription_cache (
    user_id TEXT PRIMARY KEY,
    plan_id TEXT NOT NULL,
    plan_name TEXT NOT NULL,
    tier TEXT NOT NULL,
    status TEXT NOT NULL,
    renewal_date TEXT,
    max_models INTEGER NOT NULL DEFAULT 1,
    max_messages_per_month INTEGER NOT NULL DEFAULT 50,
    max_storage_gb REAL NOT NULL DEFAULT 2.0,
    model_access TEXT NOT NULL DEFAULT 'basic',
    skill_access TEXT NOT NULL DEFAULT 'basic',
    synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS plans_cache (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    tier TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    features_json TEXT NOT NULL DEFAULT '[]',
    model_access TEXT NOT NULL,
    extension_access TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS usage_daily (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL,
    date TEXT NOT NULL,
    messages_sent INTEGER DEFAULT 0,
    tokens_consumed INTEGER DEFAULT 0,
    models_active INTEGER DEFAULT 0,
    storage_used_bytes INTEGER DEFAULT 0,
    synced INTEGER DEFAULT 0,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE(user_id, date)
);
CREATE TABLE IF NOT EXISTS download_jobs (
    id TEXT PRIMARY KEY,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    url TEXT NOT NULL,
    expected_sha256 TEXT NOT NULL DEFAULT '',
    expected_size_bytes INTEGER NOT NULL DEFAULT 0,
    partial_path TEXT NOT NULL DEFAULT '',
    bytes_downloaded INTEGER DEFAULT 0,
    status TEXT DEFAULT 'pending',
    error TEXT,
    started_at TEXT,
    completed_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value_json TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_type TEXT NOT NULL,
    actor TEXT,
    detail_json TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT 'New Chat',
    model_id TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    model_id TEXT NOT NULL,
    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id)
);
CREATE INDEX IF NOT EXISTS idx_messages_conversation ON messages(conversation_id, timestamp);
)SQL";

// The version is the primary key, so on a later run the value 1 conflicts and the insert is
// skipped. The applied_at filled in by its default on the first run therefore stays as it was.
std::string_view const SCHEMA_VERSION_INSERT
    = "INSERT OR IGNORE INTO schema_version (version, description) VALUES (1, 'Initial schema')";

// The TEXT primary key leaves the table its separate hidden rowid, and read_skill_packs sorts by
// it; declaring the table WITHOUT ROWID would break that query. installed_at is not among the
// columns upsert_skill_pack writes, so its default supplies the time of each install.
std::string_view const SKILL_PACKS_TABLE = R"SQL(CREATE TABLE IF NOT EXISTS installed_skill_packs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    version TEXT NOT NULL,
    skill_type TEXT NOT NULL DEFAULT 'language',
    keywords_json TEXT NOT NULL DEFAULT '[]',
    system_prompt TEXT NOT NULL DEFAULT '',
    rules TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    local_path TEXT NOT NULL DEFAULT '',
    installed_at TEXT NOT NULL DEFAULT (datetime('now'))
))SQL";

}
