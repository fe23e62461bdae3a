// The ordered id map lives with the shared helpers, where the program
// services below this layer can use it too.
#pragma once

#include "src/common/idmap.h"
