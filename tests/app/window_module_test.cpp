/*
 * Checks where the window module is looked for and what happens when it cannot be run. The first
 * test only maps an executable's path to the module's path; the second hands run_window_module
 * three unusable files and expects one line on standard error, status 101 and no hook called.
 */
#include "app/window_module.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>

namespace fs = std::filesystem;

namespace {

// A shared library that is surely there and is no window module: the C library itself.
fs::path c_library()
{
    // dladdr tells which loaded file holds a given address, so the library is found without
    // knowing its place on this system.
    Dl_info info {};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(&std::fputs), &info), 0);
    return info.dli_fname ? info.dli_fname : "";
}

TEST(WindowModule, IsFoundFromTheExecutablesOwnPlace)
{
    // An executable in a directory named exactly "bin" leads to the sibling lib directory; any
    // other place, "binaries" included, keeps the module beside the executable.
    struct Case {
        char const* executable;
        char const* module;
    } const cases[] = {
        { "/usr/local/bin/tavrel-manager", "/usr/local/lib/tavrel-manager/tavrel-shell.so" },
        { "/home/ann/.local/bin/tavrel-manager", "/home/ann/.local/lib/tavrel-manager/tavrel-shell.so" },
        { "/home/ann/src/tavrel/build/tavrel-manager", "/home/ann/src/tavrel/build/tavrel-shell.so" },
        { "/opt/binaries/tavrel-manager", "/opt/binaries/tavrel-shell.so" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tavrel::window_module_path(c.executable), fs::path(c.module)) << c.executable;
}

TEST(WindowModule, AModuleThatCannotRunGivesOneLineNamingItAndStatus101)
{
    tavrel::test::TempHome home;
    fs::path text_file = home.path() / "tavrel-shell.so";
    tavrel::test::write_file(text_file, "not a library\n");
    struct Case {
        fs::path module;
        std::string why;
    } const cases[] = {
        { home.path() / "missing" / "tavrel-shell.so", "cannot be loaded: " },
        { text_file, "cannot be loaded: " },
        { c_library(), "has no entry tavrel_shell_run\n" },
    };
    for (auto const& c : cases) {
        // Both hooks raise the same counter, so 0 at the end shows that neither ran.
        int calls = 0;
        tavrel::WindowHooks hooks;
        hooks.setup = [&](auto const&) { ++calls; };
        hooks.on_exit = [&] { ++calls; };
        testing::internal::CaptureStderr();
        int status = tavrel::run_window_module(c.module, std::move(hooks));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 101) << c.module;
        EXPECT_EQ(err.rfind("Failed to run the application: the window module " + c.module.native() + " " + c.why, 0),
            0u)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(calls, 0) << "nothing of the program runs for a module that cannot run";
    }
}

}
