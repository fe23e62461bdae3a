// Attachment of the world and scene graph to the engine, and the error codes
// the world's modules record.
#pragma once

#include "engine/core/rwtypes.h"

// Plain errors of the world and scene graph are recorded with this plugin id.
constexpr RwInt32 rwWORLDERRORPLUGINID = 2;

enum RwWorldErrorCode : RwInt32
{
    rwERRWORLDTOOMANYVERTICES = 6, // a geometry of 65536 or more vertices
    // Stream data whose counts, indices or sizes do not fit what the stream or
    // the objects it names hold.
    rwERRWORLDBADDATA = 7,
};

// The game's one call at start-up, between engine init and open: registers the
// world's engine modules in their fixed order, then the ties, the clump
// extensions and the device's light extension; on the device's driver also
// the device pipelines and the native-data streams, so that worlds and clumps
// can be read and drawn without further calls. 1 on success, 0 when any of
// them failed.
RwBool RwWorldPluginRegister();
