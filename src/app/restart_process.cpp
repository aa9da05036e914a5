/*
 * Re-executes the running program in place, with the arguments stored at start-up or, when none
 * were stored, those the kernel lists for the process. The stored list is shared under a mutex and
 * handed out as a copy.
 */
#include "app/restart_process.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace tavrel {

namespace {
std::mutex arguments_mutex;
std::vector<std::string> saved_arguments;

std::vector<std::string> command_line_of_this_process()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // Each argument ends in a NUL: "app\0-x\0" gives "app" at 0 and "-x" at 4; start then reaches
    // 7, the size, so no empty argument is added.
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}
}

void save_process_arguments(int argc, char** argv)
{
    std::lock_guard lock(arguments_mutex);
    saved_arguments.assign(argv, argv + argc);
}

std::vector<std::string> process_arguments()
{
    {
        std::lock_guard lock(arguments_mutex);
        if (!saved_arguments.empty())
            return saved_arguments;
    }
    auto arguments = command_line_of_this_process();
    if (arguments.empty())
        arguments.push_back("tavrel-manager");
    return arguments;
}

void restart_process()
{
    std::vector<std::string> arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // execv needs the closing null, and the pointers lead into arguments, which must stay
    // unchanged until the call.
    argv.push_back(nullptr);
    // Descriptors of this instance (listeners, the database, pipes) must not leak into the next.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv("/proc/self/exe", argv.data());
}

}
