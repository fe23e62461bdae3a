// Where this build's programs and the tests' fixture folders are. The build
// writes the values into one small source of each test executable
// (pomel_test_paths in cmake/PomelLibrary.cmake) rather than into every
// source's compile line: a compile line that names the checkout's folder is
// a compiler-cache miss in every fresh clone, and the suites that start the
// programs are among the slowest to compile.
#pragma once

namespace buildpaths
{
// Each executable defines only those it names; the others stay unresolved and
// unused.
extern const char* const pomelBinary;   // the game
extern const char* const databuilder;   // the data builder
extern const char* const viewer;        // the model viewer
extern const char* const playwav;       // the sound player
extern const char* const toolsFixtures; // tests/tools/fixtures (the golden pack traces)
extern const char* const coreFixtures;  // tests/engine/core/fixtures
extern const char* const datasetCache;  // the build's shared data sets (datasetcache.h)
extern const char* const datasetScript; // tests/support/datasetcache.sh
} // namespace buildpaths
