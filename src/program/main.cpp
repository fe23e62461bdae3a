// The game's executable.
#include "src/program/program.h"

int main(int argc, char** argv)
{
    return RunProgram(argc, argv);
}
