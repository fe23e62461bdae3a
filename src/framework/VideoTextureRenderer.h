// A video renderer that writes every picture of a movie into a Direct3D
// texture of the engine's device: 24-bit samples become 32-bit pixels with
// opaque alpha (A8R8G8B8) or 16-bit pixels with the alpha bit set (A1R5G5B5).
// Nothing in the game creates one; it is kept as a facility, fed by the
// movie reader of the media layer.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/dshow/dshowreader.h"

#include <cstdint>
#include <vector>

// What a stream offers the renderer.
constexpr DWORD kMediaTypeVideo = 0x73646976; // "vids"
constexpr DWORD kMediaTypeAudio = 0x73647561; // "auds"
constexpr DWORD kMediaSubtypeRgb24 = 0xe436eb7d;
constexpr DWORD kFormatVideoInfo = 0x05589f80;

struct VideoMediaType
{
    DWORD majorType = 0;
    DWORD subType = 0;
    DWORD formatType = 0;
    LONG width = 0;
    LONG height = 0; // negative for rows stored top-down
};

// The media type of the reader's video: 24-bit rows of its size.
VideoMediaType MediaTypeOfVideo(const dshow::MovieReader& reader);

// The format the last texture was made in (0 before any).
extern D3DFORMAT g_videoTextureFormat;

class VideoTextureRenderer
{
public:
    VideoTextureRenderer() = default;
    ~VideoTextureRenderer();
    VideoTextureRenderer(const VideoTextureRenderer&) = delete;
    VideoTextureRenderer& operator=(const VideoTextureRenderer&) = delete;

    // S_OK for video of 24-bit rows with a video header; E_INVALIDARG for a
    // stream that is not video, E_FAIL for another picture format.
    HRESULT CheckMediaType(const VideoMediaType& type) const;
    // Takes the size, makes the texture on the device (the engine's when
    // null) and keeps its format; a format other than A8R8G8B8 or A1R5G5B5
    // is refused with VFW_E_TYPE_NOT_ACCEPTED. requested stands in for the
    // format the texture maker settles on.
    HRESULT SetMediaType(const VideoMediaType& type, IDirect3DDevice8* device = nullptr,
                         D3DFORMAT requested = D3DFMT_A8R8G8B8);
    // Copies one sample of rows of the source pitch into the texture.
    HRESULT RenderSample(const std::uint8_t* sample, std::size_t size);
    // A picture of the reader, as the sample the renderer would be given.
    HRESULT RenderFrame(const dshow::VideoFrame& frame);

    LONG width = 0;
    LONG height = 0;
    LONG pitch = 0; // of the 24-bit source rows
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    D3DFORMAT format = static_cast<D3DFORMAT>(0); // of this renderer's texture
    IDirect3DTexture8* texture = nullptr;

private:
    std::vector<std::uint8_t> sample_;
};
