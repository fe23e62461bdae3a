// Arbitrary bytes as a movie file: the reader opens them from memory and a
// graph plays them to their end on a clock that moves a quarter of a second
// per poll, with its sound mixed by hand into the silent output.
#include "fuzz/fuzz_options.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshowdiag.h"
#include "platform/dsound8/dsound8diag.h"

#include <cstddef>
#include <cstdint>

namespace
{
DWORD now = 0;
DWORD Clock()
{
    return now;
}
IDirectSound8* device = nullptr;

template <typename T>
T* Query(IUnknown* object, REFIID iid)
{
    void* p = nullptr;
    return SUCCEEDED(object->QueryInterface(iid, &p)) ? static_cast<T*>(p) : nullptr;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dsound8::UseManualOutput(true);
    if (SUCCEEDED(DirectSoundCreate8(nullptr, &device, nullptr))) dshow::SetAudioDevice(device);
    dshow::SetTimeSource(Clock);
    dshow::ReaderLimits limits;
    limits.maxWidth = 320;
    limits.maxHeight = 240;
    dshow::SetReaderLimits(limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        return 0;
    if (SUCCEEDED(dshow::RenderMemory(graph, data, size)))
    {
        auto* control = Query<IMediaControl>(graph, IID_IMediaControl);
        auto* events = Query<IMediaEvent>(graph, IID_IMediaEvent);
        auto* position = Query<IMediaPosition>(graph, IID_IMediaPosition);
        control->Run();
        // Up to forty seconds of movie, a quarter of a second per poll, a
        // little sound taken from the buffer each time.
        for (int poll = 0; poll < 160; ++poll)
        {
            now += 250;
            dsound8::Render(device, nullptr, 256);
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            {
                events->FreeEventParams(code, p1, p2);
                break;
            }
        }
        control->Stop();
        position->put_CurrentPosition(0);
        position->Release();
        events->Release();
        control->Release();
    }
    graph->Release();
    return 0;
}
