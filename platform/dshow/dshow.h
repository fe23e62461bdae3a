// The media-playing layer in the shape of the COM filter graph: one graph
// object made with CoCreateInstance that plays a movie file given to
// RenderFile, through the interfaces the game asks it for (graph builder,
// control, events, position, video window and audio volume).
//
// - Files are read with the FFmpeg libraries: the AVI container and every
//   codec they decode. Names are Windows names, resolved like every other game
//   file (platform/win32/winpath.h); nothing but a local file is opened.
// - Decoding, presentation and sound are pumped on the caller's thread each
//   time it asks for an event (IMediaEvent::GetEvent), which the game does
//   once a frame. Frames are shown scaled over the owner window's client area
//   through the window layer's presentation; sound goes into a streaming
//   buffer of the sound device handed to dshow::SetAudioDevice (or a device of
//   the graph's own).
// - EC_COMPLETE is posted once, when every stream has been played to its end
//   (a file that ends early simply ends there); a read error that is not the
//   end of the file posts EC_ERRORABORT instead. Both are posted only once.
// - IMediaEvent::GetEvent answers E_ABORT when no event is waiting; time-outs
//   other than 0 do not wait (the game never waits).
#pragma once

#include "platform/win32/wincom.h"
#include "platform/win32/wintypes.h"

using LPCWSTR = const WCHAR*;
using REFTIME = double;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;

constexpr long OATRUE = -1;
constexpr long OAFALSE = 0;

// Class contexts of CoCreateInstance.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;

// Results.
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
// A file that does not exist (the Win32 error 2 as a result).
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);

// Event codes.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;

// Classes and interfaces.
constexpr GUID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IMediaPosition = {
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IBasicAudio = {
    0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IVideoWindow = {
    0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID IID_IMediaEvent = {
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IGraphBuilder : IUnknown
{
    // Builds the graph that plays the file. Once per graph (VFW_E_WRONG_STATE
    // the second time); playList must be null.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

struct IMediaControl : IUnknown
{
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops at the current position; the picture stays as it was.
    virtual HRESULT Stop() = 0;
};

struct IMediaEvent : IUnknown
{
    virtual HRESULT GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2,
                             long msTimeout) = 0;
    virtual HRESULT FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaPosition : IUnknown
{
    // Seconds from the start of the movie.
    virtual HRESULT put_CurrentPosition(REFTIME position) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* position) = 0;
};

struct IVideoWindow : IUnknown
{
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT put_WindowStyle(long style) = 0;
    virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
    virtual HRESULT put_Visible(long visible) = 0;
    virtual HRESULT get_Visible(long* visible) = 0;
    virtual HRESULT SetWindowForeground(long focus) = 0;
    virtual HRESULT put_WindowState(long state) = 0;
};

struct IBasicAudio : IUnknown
{
    // Hundredths of a decibel, -10000 to 0.
    virtual HRESULT put_Volume(long volume) = 0;
    virtual HRESULT get_Volume(long* volume) = 0;
};

// Makes the filter graph (CLSID_FilterGraph, in-process, no outer object).
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         void** object);
