// The software device's objects: the Direct3D object, the device and its
// resources. The rasteriser reads surfaces, textures and buffers through the
// public members here and the drawing state of d3d8state.h.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/d3d8/d3d8formats.h"
#include "platform/d3d8/d3d8profile.h"
#include "platform/d3d8/d3d8state.h"
#include "platform/d3d8/d3d8workers.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace d3d8
{

class Device;
class Texture;

// The vertex size of a vertex format code (0 for a code with no position).
UINT fvfStride(DWORD fvf);

// Reference counting and device bookkeeping shared by every resource. A
// resource keeps its device's memory alive until it is destroyed.
class ResourceBase
{
public:
    Device* device() const { return device_; }
    D3DPOOL pool() const { return pool_; }
    DWORD usage() const { return usage_; }
    ULONG references() const { return refs_; }
    // Bytes counted against the profile's texture memory.
    std::size_t videoBytes = 0;

protected:
    // tracked: counted by the device (every resource but texture levels).
    // implicit: the device's own back buffer or depth surface, which the
    // device destroys itself.
    ResourceBase(Device* device, D3DPOOL pool, DWORD usage, bool tracked, bool implicit);
    virtual ~ResourceBase();
    ResourceBase(const ResourceBase&) = delete;
    ResourceBase& operator=(const ResourceBase&) = delete;

    ULONG addRef() { return ++refs_; }
    ULONG release();

    Device* device_;
    D3DPOOL pool_;
    DWORD usage_;
    ULONG refs_ = 1;
    bool tracked_;
    bool implicit_;

    friend class Device;
};

class Surface final : public IDirect3DSurface8, public ResourceBase
{
public:
    enum class Role
    {
        Image,        // CreateImageSurface: system memory
        Level,        // a texture level; references go to the texture
        DepthStencil, // CreateDepthStencilSurface
        BackBuffer,   // the device's back buffer
        AutoDepth,    // the device's depth-stencil surface
    };

    Surface(Device* device, Role role, D3DFORMAT format, UINT width, UINT height, DWORD usage,
            D3DPOOL pool, Texture* container);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Storage: rows (of blocks for DXT) of pitch bytes.
    BYTE* row(UINT y) { return bytes.data() + std::size_t(y) * pitch; }
    const BYTE* row(UINT y) const { return bytes.data() + std::size_t(y) * pitch; }
    bool isDepth() const { return formatInfo(format).kind == FormatKind::Depth; }
    bool lockable() const;

    const Role role;
    const D3DFORMAT format;
    const UINT width;
    const UINT height;
    const UINT pitch;
    std::vector<BYTE> bytes;
    Texture* const container;
    bool locked = false;
    // Compressed levels: the texels decoded for sampling, kept until the
    // level is locked or copied into again.
    std::vector<std::uint32_t> decoded;
    bool decodedValid = false;
};

class Texture final : public IDirect3DTexture8, public ResourceBase
{
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    std::size_t byteSize() const;

    const D3DFORMAT format;
    const UINT width;
    const UINT height;
    std::vector<std::unique_ptr<Surface>> levels;
};

// Bytes of a vertex or index buffer with its lock bookkeeping. Locks nest;
// each Unlock ends the latest.
class BufferStorage
{
public:
    explicit BufferStorage(UINT length) : bytes(length) {}

    HRESULT lock(Device* device, DWORD usage, UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT unlock(Device* device);

    std::vector<BYTE> bytes;
    std::vector<std::pair<UINT, UINT>> locks; // [begin, end) of every open lock
};

class VertexBuffer final : public IDirect3DVertexBuffer8, public ResourceBase
{
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    const DWORD fvf;
    BufferStorage storage;
};

class IndexBuffer final : public IDirect3DIndexBuffer8, public ResourceBase
{
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    const D3DFORMAT format;
    BufferStorage storage;
};

// The adapter: answers from its profile.
class Direct3D final : public IDirect3D8
{
public:
    explicit Direct3D(const DeviceProfile& profile) : profile_(profile) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    UINT GetAdapterCount() override { return profile_.adapterCount; }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice8** device) override;

    const DeviceProfile& profile() const { return profile_; }
    bool validAdapter(UINT adapter, D3DDEVTYPE type) const
    {
        return adapter < profile_.adapterCount && type == D3DDEVTYPE_HAL;
    }

private:
    DeviceProfile profile_;
    ULONG refs_ = 1;
};

// One draw, as the rasteriser receives it: the vertices and (for indexed
// draws) the indices, range-checked against what exists. Vertex i of the draw
// is at vertices + (baseVertex + index) * stride; an index whose vertex lies
// beyond vertexBytes must be skipped by the rasteriser.
struct DrawCall
{
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    UINT vertexCount = 0; // vertices (or indices) the primitives use
    const BYTE* vertices = nullptr;
    std::size_t vertexBytes = 0;
    UINT stride = 0;
    UINT startVertex = 0;          // non-indexed draws: the first vertex
    const BYTE* indices = nullptr; // null for non-indexed draws
    UINT indexSize = 2;
    UINT baseVertex = 0;
    UINT minIndex = 0;
    UINT numVertices = 0;
    // The buffers' storage the vertices and indices are read from (null:
    // the caller's memory, valid only during the call).
    const void* vertexSource = nullptr;
    const void* indexSource = nullptr;
};

// Rasterises one draw with the device's drawing state (d3d8draw.cpp).
HRESULT rasterise(Device& device, const DrawCall& call);

// The triangle draws a device keeps to draw together (d3d8draw.cpp).
class DeferredDraws;
struct DeferredDrawsDeleter
{
    void operator()(DeferredDraws* draws) const;
};
// Draws every kept draw, in the order they were made, and forgets them.
void finishDraws(DeferredDraws& draws);
// Whether a kept draw still reads the buffer storage source.
bool keptDrawsRead(const DeferredDraws& draws, const void* source);
// The passes, chunks and assemblies kept between frames for their storage.
std::size_t keptDrawsHeld(const DeferredDraws& draws);
// About the heap bytes those hold.
std::size_t keptDrawsHeldBytes(const DeferredDraws& draws);
// Keeps work on rows 0 .. rows - 1 of the render target with the kept draws,
// op(lo, hi) doing rows lo <= y < hi, where the device keeps draws (false:
// what was kept is drawn, and the caller does the work itself).
bool keepRowWork(Device& device, int rows, std::function<void(int lo, int hi)> op);

class Device final : public IDirect3DDevice8
{
public:
    Device(Direct3D* d3d, HWND window, DWORD behaviour);
    ~Device() override;

    // Builds the back buffer and depth surface; fails on bad parameters.
    HRESULT initialise(const D3DPRESENT_PARAMETERS& parameters);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT ResourceManagerDiscardBytes(DWORD bytes) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                    const RGNDATA* dirtyRegion) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget,
                            IDirect3DSurface8* depthStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depthStencil) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample,
                                      IDirect3DSurface8** surface) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override;
    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT count,
                      IDirect3DSurface8* destination, const POINT* destPoints) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
    HRESULT SetPixelShader(DWORD handle) override;
    HRESULT DeletePixelShader(DWORD handle) override;
    HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT ValidateDevice(DWORD* passes) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;

    // --- for resources, the rasteriser and diagnostics ---
    const DeviceProfile& profile() const { return d3d_->profile(); }
    const D3DCAPS8& caps() const { return d3d_->profile().caps; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return parameters_; }
    Surface* backBuffer() const { return backBuffer_; }
    Surface* autoDepthStencil() const { return autoDepth_; }
    const DrawState& drawState() const { return state_; }
    DWORD behaviour() const { return behaviour_; }

    // Reports misuse: in strict mode records and prints the message and
    // answers true (the call then fails); otherwise answers false.
    bool strictViolation(const std::string& message);
    bool strict() const { return strict_; }
    void setStrict(bool strict) { strict_ = strict; }
    std::vector<std::string> diagnostics;

    void resourceCreated(const ResourceBase& resource);
    void resourceDestroyed(const ResourceBase& resource);
    UINT liveDefaultPool() const { return liveDefault_; }

    void loseDevice(int lostPolls);

    // Threads a draw splits its triangles' rows over (1: the calling thread
    // alone), and the smallest draw, in pixels of its triangles' bounding
    // boxes, worth splitting. Pixels are the same with any setting.
    int workerThreads = defaultWorkerThreads();
    std::uint64_t parallelMinPixels = defaultParallelMinPixels();
    // A triangle draw of at least two runs of this many primitives shares
    // its vertex processing and triangle set-up over the threads too, a run
    // at a time (tests make runs small to have many).
    UINT parallelRunPrimitives = 1024;
    // On several threads, triangle draws are set up on the calling thread
    // and kept (their set-up triangles by band, a copy of their pixel
    // state); the threads draw them together, each its bands through every
    // kept draw in order, when their pixels are needed: at Present, Clear, a
    // lock, a copy, a change of render target, a point or line draw, a
    // resource's end. One wake of the threads serves many draws, and the
    // pixels are those drawn one draw at a time. POMEL_D3D8_DEFER=0 draws
    // each at once.
    bool deferDraws = defaultDeferDraws();
    std::unique_ptr<DeferredDraws, DeferredDrawsDeleter> deferred;
    void finishDrawing()
    {
        if (deferred) finishDraws(*deferred);
    }
    // A buffer's storage is about to change: kept draws that read it are
    // drawn first.
    void bufferChanging(const void* storage)
    {
        if (deferred && keptDrawsRead(*deferred, storage)) finishDraws(*deferred);
    }

    Frame lastFrame;
    unsigned framesPresented = 0;
    std::string captureDirectory;

private:
    enum class Lost
    {
        No,
        Lost,
        NotReset,
    };

    HRESULT checkParameters(D3DPRESENT_PARAMETERS& resolved) const;
    HRESULT buildSurfaces(const D3DPRESENT_PARAMETERS& resolved);
    void resetState();
    void releaseBindings();
    void maybeDestroy();
    bool creationFails(HRESULT& result);
    HRESULT validateDraw(const char* name, D3DPRIMITIVETYPE type, UINT primitiveCount);
    HWND presentWindow(HWND override) const;

    Direct3D* d3d_;
    HWND window_;
    DWORD behaviour_;
    ULONG refs_ = 1;
    D3DPRESENT_PARAMETERS parameters_{};
    Surface* backBuffer_ = nullptr;
    Surface* autoDepth_ = nullptr;
    DrawState state_;
    UINT liveResources_ = 0;
    UINT liveDefault_ = 0;
    std::size_t textureBytes_ = 0;
    bool strict_ = false;
    bool busy_ = false; // no self-destruction while true
    Lost lost_ = Lost::No;
    int lostPolls_ = 0;
};

} // namespace d3d8
