// What the executable sets up around the game's entry.
#pragma once

#include <cstdio>

// Until the game states exist every state id gets a stand-in that draws
// nothing over the cleared camera; it reports once the warm-up frames ran.
void InstallStandInStates(std::FILE* report);

// Runs the game on the command-line words (argv[1] onwards); answers the
// process's exit code. SIGINT and SIGTERM close the window as the user would.
int RunProgram(int argc, char** argv);
