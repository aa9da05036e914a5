/*
 * Copies the program's arguments into a mutex-guarded list, then builds an argument array from
 * that list for execv, which replaces the running process.
 */
#include "account/restart_process.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace tavrel {

namespace {
std::mutex arguments_mutex;
std::vector<std::string> saved_arguments;
}

void save_process_arguments(int argc, char** argv)
{
    std::lock_guard lock(arguments_mutex);
    saved_arguments.assign(argv, argv + argc);
}

void restart_process()
{
    std::vector<std::string> arguments;
    {
        std::lock_guard lock(arguments_mutex);
        arguments = saved_arguments;
    }
    // With nothing saved, execv still gets a program name as its first argument.
    if (arguments.empty())
        arguments.push_back("tavrel-manager");
    std::vector<char*> argv;
    // The pointers refer into the local strings, so arguments must stay alive and unchanged until
    // execv.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Descriptors of this instance (listeners, the database, pipes) must not leak into the next.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv("/proc/self/exe", argv.data());
}

}
