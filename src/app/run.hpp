#pragma once

namespace tavrel {

// The program: scans the arguments, lays out the data directory, reads the
// configuration, opens the database, builds the shared state and runs until it ends.
int run(int argc, char** argv);

}
