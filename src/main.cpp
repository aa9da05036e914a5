#include "app/run.hpp"

int main(int argc, char** argv)
{
    return tavrel::run(argc, argv);
}
