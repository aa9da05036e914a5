#include "app/run.hpp"

#include <cstdio>

namespace tavrel {

int run(int, char**)
{
    std::fprintf(stderr, "tavrel-manager: start-up is not wired yet\n");
    return 1;
}

}
