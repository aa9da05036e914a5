/*
 * Brings the models directory, the database and the configuration into line at start-up, then lets
 * the runtime start. One ordered job cleans up, scans the directory and records new model files in
 * the database, and then picks an active model from those records. The pick reads what the scan
 * wrote, so their order matters. Failures in the scan and the pick are logged or passed over, and
 * neither stops the start.
 */
#include "app/setup_app.hpp"

#include "app/install_cli.hpp"
#include "commands/dispatcher.hpp"
#include "config/config_file.hpp"
#include "db/model_records.hpp"
#include "models/model_maintenance.hpp"
#include "runtime/llama_server.hpp"
#include "runtime/runtime_settings.hpp"
#include "runtime/runtime_supervisor.hpp"
#include "skills/skill_pack_files.hpp"
#include "util/log.hpp"
#include "util/logged_failure.hpp"
#include "util/plain_name.hpp"
#include "util/text.hpp"
#include "util/unicode_text.hpp"

#include <unicode/utf8.h>

#include <thread>

namespace tavrel {

namespace fs = std::filesystem;

std::string display_name_from_id(std::string const& id)
{
    std::string spaced = id;
    for (char& c : spaced)
        if (c == '-' || c == '_')
            c = ' ';
    std::string out;
    for (std::string_view word : split_white_space(spaced)) {
        auto const* s = reinterpret_cast<uint8_t const*>(word.data());
        int32_t first_end = 0;
        UChar32 c;
        // Moves first_end past the first code point, not the first byte: for a word starting with
        // "é" it becomes 2, so the upper-casing below never splits a character. Ill-formed bytes
        // make c negative.
        U8_NEXT(s, first_end, static_cast<int32_t>(word.size()), c);
        if (!out.empty())
            out += ' ';
        // An ill-formed start is replaced by U+FFFD, encoded here as three bytes; the rest of the
        // word is appended as it stands.
        out += c < 0 ? std::string("\xef\xbf\xbd") : unicode_upper(word.substr(0, static_cast<size_t>(first_end)));
        out += word.substr(static_cast<size_t>(first_end));
    }
    return out;
}

std::string model_id_from_file_name(std::string name)
{
    while (name.size() >= 5 && name.compare(name.size() - 5, 5, ".gguf") == 0)
        name.resize(name.size() - 5);
    return name;
}

// The part after the last dot, when the name has a dot other than a leading one.
static bool has_gguf_extension(std::string const& name)
{
    auto dot = name.rfind('.');
    // A bare ".gguf" has its only dot at 0 and counts as having no extension. The comparison below
    // is case-sensitive, so "x.GGUF" is not picked up.
    if (dot == std::string::npos || dot == 0)
        return false;
    return name.compare(dot + 1, std::string::npos, "gguf") == 0;
}

static void detect_one(AppState& state, fs::directory_entry const& entry)
{
    std::error_code ec;
    fs::path path = state.data_paths.models_dir / entry.path().filename();
    // Follows symbolic links, so a link to a model file counts; directories, dangling links and
    // files that cannot be examined are passed over silently.
    if (!fs::is_regular_file(path, ec))
        return;
    std::string file_name = entry.path().filename().native();
    if (!has_gguf_extension(file_name))
        return;
    std::string id = model_id_from_file_name(file_name);
    if (id.empty())
        return; // ".gguf.gguf" names no model
    // The id names the file for every later command, so it must be one they can name.
    if (!is_valid_utf8(id) || !is_plain_name(id)) {
        log_warn("Skipped the model file " + to_valid_utf8(file_name) + ": "
            + (is_valid_utf8(id) ? "its name is not a plain name (no \"/\", \"\\\", \":\" or control characters)"
                                 : "its name is not valid UTF-8"));
        return;
    }
    std::string filename = to_valid_utf8(file_name);
    std::string local_path = to_valid_utf8(path.native());
    // The outer test is for a failed lookup, the inner one for a file already recorded. Both skip
    // the file, so a database error never leads to an insert.
    auto registered = model_file_registered(*state.db, id, local_path);
    if (!registered || *registered)
        return;
    auto size = fs::file_size(path, ec);
    // A size that cannot be read is recorded as 0 rather than keeping the model out.
    uint64_t size_bytes = ec ? 0 : size;
    if (log_if_failed(insert_detected_model(*state.db, id, display_name_from_id(id), filename, local_path, size_bytes),
            "Registering the model file " + local_path))
        log_info("Auto-detected model: " + id + " at " + local_path);
}

void remove_crash_leftovers(AppState& state)
{
    int downloads = remove_leftover_downloads(state.data_paths.models_dir);
    int staging = remove_leftover_staging(state.data_paths.skills_dir);
    if (downloads + staging > 0)
        log_info("Removed what an interrupted run left behind: " + std::to_string(downloads) + " partial download(s), "
            + std::to_string(staging) + " skill-pack staging folder(s)");
}

void auto_detect_models(AppState& state)
{
    std::error_code ec;
    // With no readable models directory the function ends here, before the activation step, even
    // if the database still lists models.
    if (!fs::exists(state.data_paths.models_dir, ec) || ec)
        return;
    fs::directory_iterator it(state.data_paths.models_dir, ec);
    if (ec)
        return;
    // increment(ec) reports a read error through ec instead of throwing. Models found up to then
    // stay registered, and activation is still tried after the loop.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        detect_one(state, *it);
    }
    auto_activate_first_model(state);
}

void auto_activate_first_model(AppState& state)
{
    auto none_active = [](Config const& config) { return !config.active_model_id; };
    if (!state.config.read(none_active))
        return;
    // Two levels again: the query may fail, or succeed with no model installed. Past this check
    // **first is the id.
    auto first = first_installed_model_id(*state.db);
    if (!first || !*first)
        return;
    // The test is handed over again with the change because the active model may have been set
    // since the read above. The success line below is logged only when the result holds true.
    auto activated = state.config.change_when(none_active, [&](Config& config) { config.active_model_id = **first; });
    if (!activated) {
        log_warn("Could not activate model " + **first + ": writing config.json failed: " + activated.error().text());
        return;
    }
    if (*activated)
        log_info("Auto-activated model: " + **first);
}

void warn_when_no_runtime(AppState& state)
{
    auto settings = read_runtime_settings(state.config);
    auto program = find_llama_server(settings.binary_path, state.data_paths.runtimes_dir);
    if (!program)
        log_warn("No model can run: " + program.error().text());
}

void setup_app(std::shared_ptr<AppState> const& state, std::shared_ptr<AppHandle> const& app)
{
    // Comes before the job is queued, so the runtime has its event target by the time the job
    // starts it.
    state->runtime().attach_events(app);
    // The file and database work runs on the command workers ahead of the page's first
    // call, so the window's thread does not wait on it and every command sees its models.
    run_in_order([state] {
        install_cli();
        warn_when_no_runtime(*state);
        remove_crash_leftovers(*state);
        auto_detect_models(*state);
        // Last, because the scan may just have set the active model. It is a task of its own, so
        // the ordered job ends without waiting for the runtime. The captured pointer keeps the
        // state alive until then.
        run_in_background([state] { state->runtime().auto_start(state->options.runtime_waits); });
    });
}

}
