#pragma once

#include <string>
#include <vector>

namespace tavrel {

// Keeps the program's arguments for a restart. Optional: without it the arguments are
// read from /proc/self/cmdline.
void save_process_arguments(int argc, char** argv);

// The arguments a restart starts the program with, the program name first.
std::vector<std::string> process_arguments();

// Replaces the running process with a fresh start of the same executable
// (/proc/self/exe) and the same arguments. Returns only when the exec fails (errno set).
void restart_process();

}
