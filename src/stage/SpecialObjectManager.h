// The stage's set pieces as the stage event manager owns them. The set
// pieces come with their own module; until then a stage has the empty
// manager of the shared interface, which answers every question as for a
// stage without them.
#pragma once

#include "src/common/stageservices.h"
