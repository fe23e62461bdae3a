// The input as a stream over callbacks, which cannot tell its size: a reader
// finds the end only by reading up to it, as with a stream the game opens
// over its own callbacks.
#pragma once

#include "engine/core/rwstream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sourcestream
{
struct Source
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

inline RwUInt32 sourceRead(void* data, void* buffer, RwUInt32 length)
{
    auto* source = static_cast<Source*>(data);
    const std::size_t left = source->size - source->position;
    const RwUInt32 n = length < left ? length : static_cast<RwUInt32>(left);
    std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return n;
}

inline RwBool sourceSkip(void* data, RwUInt32 length)
{
    auto* source = static_cast<Source*>(data);
    if (length > source->size - source->position)
    {
        source->position = source->size;
        return 0;
    }
    source->position += length;
    return 1;
}
} // namespace sourcestream
