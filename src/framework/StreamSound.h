// Streamed sounds: a long WAV file played through one looping buffer of at
// most 256 KB, refilled from the file while it plays, so that the file is
// never held in memory whole. A stream is a sound of the sound library with
// flag bit 28; it has one voice and keeps its reader. The refill runs once
// per UpdateStreams call on the caller's thread, or on the library's
// streaming thread when the library was started with it.
#pragma once

#include "src/framework/SoundLibrary.h"

constexpr DWORD kStreamLargestBuffer = 0x40000;   // 262144 bytes
constexpr DWORD kStreamRefillThreshold = 0x20400; // refill only when this much is free
constexpr DWORD kStreamMargin = 0x400;            // kept free by SoundUpdateStream

// Builds a stream into sound from the file's header and its first
// bufferSize bytes; the library lock must be held. A file without sample
// data is refused with 0x80004005.
HRESULT CreateStreamSound(DWORD flags, DWORD tag, const char* path, Sound* sound);

// Refills one stream up to kStreamMargin bytes before its play cursor; 1
// when less than that is free.
HRESULT SoundUpdateStream(Sound* sound);

// Reports kStreamLargestBuffer, kStreamMargin, the play and write cursors and
// fillPos of a stream.
HRESULT SoundGetStreamCursors(Sound* sound, DWORD* bufferSize, DWORD* margin, DWORD* play,
                              DWORD* write, DWORD* fillPos);

// The streaming thread's body: refill passes until the library's stop event.
void StreamThreadProc(SoundLibrary* library);

// The stream forms of the library's operations; the library lock is held.
HRESULT StreamPlay(Sound* sound, DWORD loop);
HRESULT StreamPause(Sound* sound);
HRESULT StreamStop(Sound* sound);
void StreamGetStatus(Sound* sound, DWORD* state, DWORD* progress);
