#pragma once

namespace tavrel {

// Keeps the program's arguments so that a restart can start it again the same way.
// Call once from main before anything else runs.
void save_process_arguments(int argc, char** argv);

// Replaces the running process with a fresh start of the same executable
// (/proc/self/exe) and the saved arguments. Returns only when the exec fails.
void restart_process();

}
