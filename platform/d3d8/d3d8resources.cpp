// Resources of the software device: surfaces, textures, vertex and index
// buffers, their reference counts and locks.
#include "platform/d3d8/d3d8device.h"

#include <cstring>

namespace d3d8
{

// Adds up the bytes of one vertex from the format bits. A position code not listed here gives 0,
// which no listed format can give. For example, D3DFVF_XYZ with a normal and one texture set of
// two floats is 12 + 12 + 8 = 32.
UINT fvfStride(DWORD fvf)
{
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
        case D3DFVF_XYZ:
            size = 12;
            break;
        case D3DFVF_XYZRHW:
            size = 16;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);
            break;
        default:
            return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The format fields of eight sets fill bits 16 to 31, and the count field can hold larger
    // numbers, so the limit of 8 keeps the shift below 32.
    for (UINT i = 0; i < sets && i < 8; ++i)
    {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static const UINT kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

// ---------------------------------------------------------------------------
// ResourceBase

ResourceBase::ResourceBase(Device* device, D3DPOOL pool, DWORD usage, bool tracked, bool implicit)
    : device_(device), pool_(pool), usage_(usage), tracked_(tracked), implicit_(implicit)
{
    // The base is constructed first, so the derived object does not exist yet when the device gets
    // this reference; only the base members are ready.
    if (tracked_) device_->resourceCreated(*this);
}

ResourceBase::~ResourceBase()
{
    if (tracked_) device_->resourceDestroyed(*this);
}

// Drops one reference and deletes the object when the last one goes. An implicit surface stays
// alive at 0.
ULONG ResourceBase::release()
{
    // A caller releasing more than it holds gets 0 rather than a count that
    // wraps; only the device's own surfaces can still be here at 0.
    if (refs_ == 0) return 0;
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0 && !implicit_)
    {
        // Kept draws may read or write it.
        device_->finishDrawing();
        delete this;
    }
    return left;
}

namespace
{
HRESULT noInterface(void** object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

// Halves a size once per level but never goes below 1. A 64 by 4 texture is 8 by 1 at level 3, as
// 4 >> 3 is 0. Shifting a 32-bit value by 32 or more is undefined, hence the test of level.
UINT levelSize(UINT size, UINT level)
{
    const UINT s = level >= 32 ? 0 : size >> level;
    return s == 0 ? 1 : s;
}
} // namespace

// ---------------------------------------------------------------------------
// Surface

Surface::Surface(Device* device, Role role, D3DFORMAT format, UINT width, UINT height, DWORD usage,
                 D3DPOOL pool, Texture* container)
    : ResourceBase(device, pool, usage, role != Role::Level,
                   role == Role::BackBuffer || role == Role::AutoDepth),
      role(role), format(format), width(width), height(height), pitch(formatPitch(format, width)),
      bytes(formatSurfaceBytes(format, width, height)), container(container)
{
    if (role == Role::Level) refs_ = 0; // counted on the texture
}

HRESULT Surface::QueryInterface(REFIID, void** object)
{
    return noInterface(object);
}

// References to a texture level are taken on the texture, so holding one level keeps the whole
// texture and its other levels alive.
ULONG Surface::AddRef()
{
    return container ? container->AddRef() : addRef();
}

ULONG Surface::Release()
{
    return container ? container->Release() : release();
}

bool Surface::lockable() const
{
    if (role == Role::BackBuffer || role == Role::AutoDepth || role == Role::DepthStencil)
        return false;
    if (usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return false;
    // Default-pool textures live in video memory and cannot be locked unless
    // they are dynamic.
    if (role == Role::Level && pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC))
        return false;
    return true;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = static_cast<UINT>(bytes.size());
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// Each failure returns before locked is set and before lockedRect is written, so a failed call
// opens no lock. The rectangle only selects the address handed out: one lock covers the surface,
// and a second is refused even for another rectangle. The flags are ignored.
HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD)
{
    if (lockedRect == nullptr) return D3DERR_INVALIDCALL;
    if (locked)
    {
        device_->strictViolation("LockRect of a surface that is already locked");
        return D3DERR_INVALIDCALL;
    }
    if (!lockable()) return D3DERR_INVALIDCALL;
    // The caller gets a direct pointer to the pixels, so draws still waiting must run first;
    // otherwise they could read or overwrite what the caller changes.
    device_->finishDrawing();
    FaultPlan& faults = faultPlan();
    if (faults.failLocks > 0)
    {
        --faults.failLocks;
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo info = formatInfo(format);
    std::size_t offset = 0;
    if (rect != nullptr)
    {
        // left and top are checked for sign first, and right and bottom must exceed them, so the
        // casts to UINT never see a negative number. Empty rectangles fail.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || static_cast<UINT>(rect->right) > width ||
            static_cast<UINT>(rect->bottom) > height)
            return D3DERR_INVALIDCALL;
        if (info.kind == FormatKind::Block)
        {
            // Compressed surfaces lock whole blocks.
            auto aligned = [](LONG v, UINT limit)
            { return v % 4 == 0 || static_cast<UINT>(v) == limit; };
            // The right and bottom edges may also end at the surface's own edge, which need not be
            // a multiple of 4. With a width of 10, right may be 4, 8 or 10 but not 9.
            if (rect->left % 4 != 0 || rect->top % 4 != 0 || !aligned(rect->right, width) ||
                !aligned(rect->bottom, height))
                return D3DERR_INVALIDCALL;
            offset =
                std::size_t(rect->top / 4) * pitch + std::size_t(rect->left / 4) * info.blockBytes;
        }
        else
        {
            offset = std::size_t(rect->top) * pitch + std::size_t(rect->left) * info.bytesPerPixel;
        }
    }
    locked = true;
    // The caller writes through a raw pointer that the surface cannot watch, so the lock itself
    // counts as a change to the pixels.
    decodedValid = false;
    lockedRect->Pitch = static_cast<INT>(pitch);
    lockedRect->pBits = bytes.data() + offset;
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(Device* device, UINT width, UINT height, UINT levelCount, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : ResourceBase(device, pool, usage, true, false), format(format), width(width), height(height)
{
    levels.reserve(levelCount);
    for (UINT i = 0; i < levelCount; ++i)
        levels.push_back(std::make_unique<Surface>(device, Surface::Role::Level, format,
                                                   levelSize(width, i), levelSize(height, i), usage,
                                                   pool, this));
}

HRESULT Texture::QueryInterface(REFIID, void** object)
{
    return noInterface(object);
}

ULONG Texture::AddRef()
{
    return addRef();
}

ULONG Texture::Release()
{
    return release();
}

std::size_t Texture::byteSize() const
{
    std::size_t total = 0;
    for (const auto& level : levels)
        total += level->bytes.size();
    return total;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= levels.size()) return D3DERR_INVALIDCALL;
    return levels[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    if (level >= levels.size())
    {
        *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    *surface = levels[level].get();
    // The reference is counted on the texture, and the caller's Release on the surface gives it
    // back there.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= levels.size()) return D3DERR_INVALIDCALL;
    return levels[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= levels.size()) return D3DERR_INVALIDCALL;
    return levels[level]->UnlockRect();
}

// ---------------------------------------------------------------------------
// Buffers

HRESULT BufferStorage::lock(Device* device, DWORD usage, UINT offset, UINT size, BYTE** data,
                            DWORD flags)
{
    if (data == nullptr) return D3DERR_INVALIDCALL;
    *data = nullptr;
    const std::size_t length = bytes.size();
    // A size of 0 locks from the offset to the end.
    const std::size_t end = size == 0 ? length : std::size_t(offset) + size;
    // end is exclusive. In a buffer of 100 bytes, offset 40 with size 0 gives 40 to 100, while
    // size 70 ends at 110 and fails. Size 0 at offset 100 fails too, since nothing is left, but an
    // empty buffer may be locked at offset 0.
    if (offset > length || end > length || (size == 0 && offset >= length && length > 0))
        return D3DERR_INVALIDCALL;
    FaultPlan& faults = faultPlan();
    if (faults.failLocks > 0)
    {
        --faults.failLocks;
        return D3DERR_INVALIDCALL;
    }
    // Kept draws may still read it.
    device->bufferChanging(this);
    // These checks run only in strict mode, and the result of strictViolation decides whether the
    // lock fails or goes on. Ranges exclude their end, so 0 to 16 and 16 to 32 do not overlap. The
    // fill covers the whole buffer, so it waits until no lock is open; otherwise it would wipe
    // bytes written through an earlier one.
    if (device->strict())
    {
        for (const auto& open : locks)
            if (offset < open.second && open.first < end &&
                device->strictViolation("Lock of a buffer range that overlaps an open lock"))
                return D3DERR_INVALIDCALL;
        if ((flags & D3DLOCK_DISCARD) && !(usage & D3DUSAGE_DYNAMIC) &&
            device->strictViolation("Lock with DISCARD of a buffer that is not dynamic"))
            return D3DERR_INVALIDCALL;
        // Discarded contents are undefined: make any reliance on them show.
        if ((flags & D3DLOCK_DISCARD) && locks.empty()) std::memset(bytes.data(), 0xcd, length);
    }
    locks.emplace_back(offset, static_cast<UINT>(end));
    *data = bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferStorage::unlock(Device*)
{
    if (locks.empty()) return D3DERR_INVALIDCALL;
    // Unlock names no range, so the newest lock is dropped, and each lock needs its own unlock.
    locks.pop_back();
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : ResourceBase(device, pool, usage, true, false), fvf(fvf), storage(length)
{
}

HRESULT VertexBuffer::QueryInterface(REFIID, void** object)
{
    return noInterface(object);
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    // The storage does not hold the usage flags, so they are passed in for its DISCARD check.
    return storage.lock(device_, usage_, offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock()
{
    return storage.unlock(device_);
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : ResourceBase(device, pool, usage, true, false), format(format), storage(length)
{
}

HRESULT IndexBuffer::QueryInterface(REFIID, void** object)
{
    return noInterface(object);
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    return storage.lock(device_, usage_, offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock()
{
    return storage.unlock(device_);
}

} // namespace d3d8
