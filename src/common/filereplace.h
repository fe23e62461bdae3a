// Replacing a whole file so that a failure at any step leaves the old file as
// it was: the new contents go to a temporary file beside it, are flushed to
// the disk, and the temporary file is renamed over the old one.
#pragma once

#include <cstddef>

// The steps of a replacement, in order.
enum class FileReplaceStep
{
    none,
    open,   // creating the temporary file
    write,  // writing the contents
    flush,  // flushing them to the disk and closing the file
    rename, // putting the temporary file in the old one's place
};

// Writes size bytes to path (a Linux path). True when the file holds them;
// false when a step failed, with the old file untouched and the temporary
// file removed.
bool ReplaceFileContents(const char* path, const void* data, std::size_t size);

// Makes the given step of every later replacement fail as a full disk or a
// refused name would (none: no failure); for tests.
void SetFileReplaceFault(FileReplaceStep step);
