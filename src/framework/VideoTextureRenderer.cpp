/*
 * Converts 24-bit video pictures into the pixels of a Direct3D texture. SetMediaType has to
 * succeed first, since it creates the texture and sets the size, pitch and format that the later
 * calls depend on. RenderFrame repacks a 32-bit picture from the movie reader into a padded 24-bit
 * sample and hands it to RenderSample, which does the conversion while the texture is locked.
 */
#include "src/framework/VideoTextureRenderer.h"

#include "engine/d3d8/rwd3d8cache.h"
#include "platform/dshow/dshow.h"
#include "src/framework/CSMoviePlayer.h"

#include <cstdlib>

D3DFORMAT g_videoTextureFormat = static_cast<D3DFORMAT>(0);

// Without video the type stays all zero, which CheckMediaType answers with E_INVALIDARG.
VideoMediaType MediaTypeOfVideo(const dshow::MovieReader& reader)
{
    VideoMediaType type;
    if (!reader.HasVideo()) return type;
    type.majorType = kMediaTypeVideo;
    type.subType = kMediaSubtypeRgb24;
    type.formatType = kFormatVideoInfo;
    type.width = reader.Width();
    type.height = -reader.Height(); // the reader's rows run top-down
    return type;
}

VideoTextureRenderer::~VideoTextureRenderer()
{
    // The renderer owns one reference to its texture, which is why copying is deleted: two copies
    // would release it twice.
    if (texture != nullptr) texture->Release();
}

HRESULT VideoTextureRenderer::CheckMediaType(const VideoMediaType& type) const
{
    if (type.majorType != kMediaTypeVideo) return E_INVALIDARG;
    if (type.subType != kMediaSubtypeRgb24 || type.formatType != kFormatVideoInfo) return E_FAIL;
    return S_OK;
}

HRESULT VideoTextureRenderer::SetMediaType(const VideoMediaType& type, IDirect3DDevice8* device,
                                           D3DFORMAT requested)
{
    if (CheckMediaType(type) != S_OK) return E_FAIL;
    const LONG w = type.width;
    // Only the size matters here, so a height of -240 becomes 240.
    const LONG h = std::labs(type.height);
    // Sizes come from the file: refuse what no texture can hold.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return E_INVALIDARG;
    if (device == nullptr) device = RwD3D8ResetCacheGetD3DDevice();
    if (device == nullptr) return E_FAIL;
    IDirect3DTexture8* made = nullptr;
    HRESULT hr = device->CreateTexture(static_cast<UINT>(w), static_cast<UINT>(h), 1, 0, requested,
                                       D3DPOOL_MANAGED, &made);
    if (FAILED(hr))
    {
        CSMoviePlayer::Trace("Could not create the D3DX texture!  hr=0x%x", hr);
        return hr;
    }
    D3DSURFACE_DESC desc{};
    hr = made->GetLevelDesc(0, &desc);
    if (FAILED(hr))
    {
        CSMoviePlayer::Trace("Could not get level Description of D3DX texture! hr = 0x%x", hr);
        made->Release();
        return hr;
    }
    // RenderSample writes just these two layouts, so the format is read back from the surface and
    // not taken from the request.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_A1R5G5B5)
    {
        CSMoviePlayer::Trace("Texture is format we can't handle! Format = 0x%x", desc.Format);
        made->Release();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The old texture is let go only after the new one has passed its checks; a failure above
    // leaves the renderer with its former texture, size and format.
    if (texture != nullptr) texture->Release();
    texture = made;
    format = desc.Format;
    g_videoTextureFormat = desc.Format;
    width = w;
    height = h;
    // Rounds 3 * w up to a multiple of 4: width 5 needs 15 bytes and gets 16, width 4 gets 12.
    pitch = ((w + 1) * 3) & ~3;
    // The share of the surface the picture covers: 320 pixels on a surface 512 wide would give
    // 0.625.
    scaleX = static_cast<float>(w) / static_cast<float>(desc.Width);
    scaleY = static_cast<float>(h) / static_cast<float>(desc.Height);
    return S_OK;
}

HRESULT VideoTextureRenderer::RenderSample(const std::uint8_t* sample, std::size_t size)
{
    if (texture == nullptr) return E_FAIL;
    // The sample must hold full padded rows, the last included: 5 by 2 pixels need 32 bytes.
    if (sample == nullptr || size < std::size_t(pitch) * height) return E_INVALIDARG;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
    auto* rows = static_cast<std::uint8_t*>(locked.pBits);
    for (LONG y = 0; y < height; ++y)
    {
        const std::uint8_t* src = sample + std::size_t(y) * pitch;
        // The locked surface has a row pitch of its own, which can exceed the width in bytes, so
        // source and target rows are stepped separately.
        std::uint8_t* dst = rows + std::size_t(y) * locked.Pitch;
        for (LONG x = 0; x < width; ++x)
        {
            const std::uint32_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            if (format == D3DFMT_A8R8G8B8)
                reinterpret_cast<std::uint32_t*>(dst)[x] = 0xff000000u | (r << 16) | (g << 8) | b;
            else
                reinterpret_cast<std::uint16_t*>(dst)[x] = static_cast<std::uint16_t>(
                    0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        }
    }
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT VideoTextureRenderer::RenderFrame(const dshow::VideoFrame& frame)
{
    if (frame.width != width || frame.height != height) return E_INVALIDARG;
    // The member buffer keeps its storage from frame to frame; refilling with 0 also clears the
    // padding at the row ends.
    sample_.assign(std::size_t(pitch) * height, 0);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
        {
            const std::uint32_t p = frame.pixels[std::size_t(y) * width + x];
            std::uint8_t* s = &sample_[std::size_t(y) * pitch + 3 * x];
            // Bytes go out as blue, green, red, the order RenderSample reads; the top byte of the
            // source pixel is dropped.
            s[0] = static_cast<std::uint8_t>(p);
            s[1] = static_cast<std::uint8_t>(p >> 8);
            s[2] = static_cast<std::uint8_t>(p >> 16);
        }
    return RenderSample(sample_.data(), sample_.size());
}
