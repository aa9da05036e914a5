/*
 * Checks updating and uninstalling of models whose rows are written straight into the database,
 * without a download. Updates are judged by their progress events and by which columns change,
 * uninstalls by the row, the files and the refusal of the active model. One test holds a
 * configuration callback open on another thread to prove that uninstalling and activating a model
 * wait for each other. The last test covers the naming of partial files.
 */
#include "config/live_config.hpp"
#include "model_fixture.hpp"
#include "models/model_maintenance.hpp"
#include "runtime/model_switch.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

void store_model(test::ModelFixture& f, std::string const& id, fs::path const& path)
{
    // Values unlike those of the built-in list, so a rewritten column stands out from an untouched
    // one. Just the row is stored; a test that needs the file writes it itself.
    InstalledModelRow row { id, "Old name", "0.1", id + ".gguf", path, 42, "old description", R"(["x"])", "{}",
        "2020-01-01", "2026-01-01T00:00:00+00:00" };
    ASSERT_TRUE(upsert_installed_model(*f.state->db, row));
}

}

TEST(ModelUpdate, RewritesOnlyVersionCapabilitiesAndRequirements)
{
    test::ModelFixture f;
    store_model(f, "mistral-7b-instruct", f.model_file("mistral-7b-instruct"));
    ASSERT_TRUE(f.update("mistral-7b-instruct"));

    EXPECT_EQ(f.progress(), (std::vector<std::uint32_t> { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 }));
    auto events = f.progress_events();
    // Eleven events in steps of ten: index 9 is 90 and still "updating", and the status turns to
    // "installed" with the 100.
    EXPECT_EQ(events[9].dump(), R"({"modelId":"mistral-7b-instruct","progress":90,"status":"updating"})");
    EXPECT_EQ(events[10].dump(), R"({"modelId":"mistral-7b-instruct","progress":100,"status":"installed"})");

    auto installed = f.installed();
    ASSERT_EQ(installed.size(), 1u);
    auto const& m = installed[0];
    EXPECT_EQ(m.version, "1.0.0");
    EXPECT_EQ(m.capabilities,
        (std::vector<std::string> { "code-generation", "instruction-following", "reasoning", "refactoring" }));
    EXPECT_EQ(m.hardware_requirements, (HardwareRequirements { 8, 5, 4, false, std::nullopt }));
    // From here on the values are those of store_model, which the update must leave alone.
    EXPECT_EQ(m.name, "Old name");
    EXPECT_EQ(m.description, "old description");
    EXPECT_EQ(m.size, 42u);
    EXPECT_EQ(m.release_date, "2020-01-01");
    EXPECT_EQ(m.install_date, "2026-01-01T00:00:00+00:00");
}

TEST(ModelUpdate, BuiltInIdWithoutRowStillEndsInstalled)
{
    test::ModelFixture f;
    // There is no row to rewrite and none is created, yet the events run to the end and the call
    // succeeds.
    ASSERT_TRUE(f.update("phi-3-mini"));
    EXPECT_EQ(f.progress().size(), 11u);
    EXPECT_TRUE(f.installed().empty());
}

TEST(ModelUpdate, IdOutsideTheBuiltInListFailsAfterTheFirstEvent)
{
    test::ModelFixture f;
    // Having a row is not enough: the new values come from the built-in list, which lacks this id.
    // The lookup fails after one event has gone out, and the row stays as it was.
    store_model(f, "cloud-only", f.model_file("cloud-only"));
    auto result = f.update("cloud-only");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Model not found: cloud-only");
    EXPECT_EQ(f.progress_events().size(), 1u);
    EXPECT_EQ(f.installed()[0].version, "0.1");
}

TEST(ModelUninstall, RemovesRowFileAndPartialDownload)
{
    test::ModelFixture f;
    store_model(f, "m", f.model_file("m"));
    test::write_file(f.model_file("m"), "model");
    test::write_file(f.partial_file("m"), "part");
    // A neighbour in the same directory, which must survive.
    test::write_file(f.model_file("other"), "other");
    ASSERT_TRUE(uninstall_model(*f.state->db, f.state->config, "m"));
    EXPECT_TRUE(f.installed().empty());
    EXPECT_FALSE(fs::exists(f.model_file("m")));
    EXPECT_FALSE(fs::exists(f.partial_file("m")));
    EXPECT_TRUE(fs::exists(f.model_file("other")));
    EXPECT_TRUE(f.progress_events().empty());
}

// Uninstall and activation are one step each against the other: whichever comes second
// sees what the first did, so the active id never names a model that is gone.
TEST(ModelUninstall, NeverInterleavesWithAnActivation)
{
    test::ModelFixture f;
    auto& live = f.state->config;
    auto active = [&] { return live.snapshot().active_model_id.value_or(""); };

    // An activation that begins while an uninstall is between its check and its removal.
    store_model(f, "a", f.model_file("a"));
    // `inside` tells that the callback is running, and `release` lets it finish. Both are declared
    // before the future that depends on them, so they outlive it.
    std::promise<void> inside, release;
    auto removal = std::async(std::launch::async, [&] {
        // Takes the place of an uninstall that can be paused: the row is deleted inside the
        // callback, while the configuration is held unchanged.
        return live.while_unchanged([&](Config const&) {
            inside.set_value();
            release.get_future().wait();
            return bool(delete_installed_model(*f.state->db, "a"));
        });
    });
    inside.get_future().wait();
    auto activation = std::async(std::launch::async, [&] { return set_active_model(*f.state->db, live, "a"); });
    // Still waiting after 200 ms means that the activation is held back. EXPECT is needed here: an
    // ASSERT would return before release.set_value(), and the destructor of the async future would
    // then wait for ever.
    EXPECT_EQ(activation.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    release.set_value();
    ASSERT_TRUE(removal.get());
    auto activated = activation.get();
    ASSERT_FALSE(activated) << "activated a model removed meanwhile";
    // The activation finds no row because it looks after the removal, not before it.
    EXPECT_EQ(activated.error().kind(), ErrorKind::ModelNotFound);
    EXPECT_NE(active(), "a");

    // An uninstall that begins while an activation of its model is being written.
    store_model(f, "b", f.model_file("b"));
    std::promise<void> writing, written;
    auto change = std::async(std::launch::async, [&] {
        // The reverse order: the change has set the active id but is kept from finishing, so the
        // uninstall must wait and then meet "b" as the active model.
        return bool(live.change([&](Config& config) {
            config.active_model_id = "b";
            writing.set_value();
            written.get_future().wait();
        }));
    });
    writing.get_future().wait();
    auto uninstall = std::async(std::launch::async, [&] { return uninstall_model(*f.state->db, live, "b"); });
    EXPECT_EQ(uninstall.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    written.set_value();
    ASSERT_TRUE(change.get());
    auto uninstalled = uninstall.get();
    ASSERT_FALSE(uninstalled) << "uninstalled the model just activated";
    EXPECT_EQ(uninstalled.error().kind(), ErrorKind::ModelIsActive);
    EXPECT_EQ(f.installed().size(), 1u);
}

TEST(ModelUninstall, RefusesTheActiveModelAndUnknownIds)
{
    test::ModelFixture f;
    store_model(f, "m", f.model_file("m"));
    test::write_file(f.model_file("m"), "model");
    // Sets the active id directly, without going through set_active_model.
    f.state->config.edit_unsaved([](Config& config) { config.active_model_id = "m"; });
    auto active = uninstall_model(*f.state->db, f.state->config, "m");
    ASSERT_FALSE(active);
    EXPECT_EQ(active.error().message(), "Model is active: m");
    // The refusal comes before anything is removed, so the row and the file are both still there.
    EXPECT_EQ(f.installed().size(), 1u);
    EXPECT_TRUE(fs::exists(f.model_file("m")));

    auto unknown = uninstall_model(*f.state->db, f.state->config, "nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Model not found: nope");
}

TEST(ModelUninstall, FileRemovedByHandIsNoError)
{
    test::ModelFixture f;
    store_model(f, "m", f.model_file("m"));
    // No file was ever written for this row. A missing file must not keep the row from being
    // removed.
    EXPECT_TRUE(uninstall_model(*f.state->db, f.state->config, "m"));
    EXPECT_TRUE(f.installed().empty());
}

TEST(ModelUninstall, PartialPathReplacesTheLastExtension)
{
    // The last extension gives way to .gguf.partial, so a.b.bin keeps its "a.b". A name without an
    // extension just gains the ending, and the leading dot of .hidden does not count as the start
    // of one.
    EXPECT_EQ(partial_download_path("/m/a.gguf"), "/m/a.gguf.partial");
    EXPECT_EQ(partial_download_path("/m/a.b.bin"), "/m/a.b.gguf.partial");
    EXPECT_EQ(partial_download_path("/m/plain"), "/m/plain.gguf.partial");
    EXPECT_EQ(partial_download_path("/m/.hidden"), "/m/.hidden.gguf.partial");
}
