// The RIFF WAVE reader behind every sound: the format record, where the
// samples start and how many there are, and optionally the samples.
//
// Files and images are walked chunk by chunk from offset 12 ("fmt " read,
// "data" recorded, anything else skipped; no pad byte after an odd size).
// Nothing is read outside what is present: a "data" chunk that claims more
// than is there is cut to the bytes present, any other chunk that runs past
// the end ends the walk, and a format record is required (PCM, with channels,
// rate and block align not 0) before the reader is used.
#pragma once

#include "platform/dsound8/dsound.h"

#include <string>

class WavReader
{
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Reads the header of the file and, with load, its samples into a block
    // of the reader's own. 0x80004005 when the file cannot be opened or read
    // or is not a usable RIFF WAVE, 0x8000FFFF for a format other than PCM
    // (then `format` alone is kept: the record read, so that a caller can
    // say what the file holds), 0x8007000E when the sample block cannot be
    // allocated.
    HRESULT Open(const char* path, bool load);

    // The same walk over an image in memory; the samples stay in the image
    // (borrowed: the image must outlive their use).
    HRESULT ParseMemory(const char* name, const void* image, DWORD size);

    // As ParseMemory, but the samples are copied into a block of the
    // reader's own.
    HRESULT ParseMemoryCopy(const char* name, const void* image, DWORD size);

    // Reads count bytes of sample data from the file, starting at data
    // position position, as an endless circle (the start of the data follows
    // its end). The file is opened for this call only. When the file ends
    // before the data does, the rest of the destination is filled with
    // silence and 0x80004005 is returned; delivered counts the bytes read.
    HRESULT ReadAt(DWORD position, DWORD count, void* destination, DWORD* delivered) const;

    // Drops the sample block (freed when owned).
    void FreeData();

    std::string name;
    DWORD dataSize = 0;
    BYTE* data = nullptr;
    bool ownsData = false;
    WAVEFORMATEX format{};
    DWORD dataOffset = 0;

private:
    void Reset();
};
