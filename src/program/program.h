// What the executable sets up around the game's entry.
#pragma once

#include <cstdio>

// Installs the game's states and overlays (each state made is reported to
// `report` when it is not null) and the makers of the objects of the later
// folders that start-up creates: the collision registry, the UI's language
// table and hooks, the fonts.
void InstallGameParts(std::FILE* report);
void RemoveGameParts();

// Runs the game on the command-line words (argv[1] onwards); answers the
// process's exit code (1 when the game could not start). SIGINT and SIGTERM
// close the window as the user would.
int RunProgram(int argc, char** argv);
// The same with the usage written to out and refusals to err: --help answers
// the usage and 0; an argument the game does not know (every one that does
// not hold the word "nosound") is refused with one line and 2, and the game
// does not start.
int RunProgram(int argc, char** argv, std::FILE* out, std::FILE* err);
