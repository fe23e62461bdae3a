// Diagnostics of the software device for tests and tools: strict mode, the
// fault plan, presented frames and their capture to PNG, the device's drawing
// state, and a call-recording wrapper of the device.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8state.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d3d8
{

class Device;

// The device behind an interface pointer (looking through a call recorder),
// or null when the pointer is not one of this device's.
Device* deviceOf(IDirect3DDevice8* device);

// The drawing state the device holds now.
const DrawState* drawState(IDirect3DDevice8* device);

// Draws what the device keeps to draw together (as a Present or a lock
// would first), for benchmarks that time drawing without presenting.
void finishDrawing(IDirect3DDevice8* device);
// The records the device keeps between frames for kept draws' storage.
std::size_t keptDrawsStorage(IDirect3DDevice8* device);
// About the heap bytes of that storage (a bounded cache, sized by recent
// frames), for memory reports that look for growth.
std::size_t keptDrawsStorageBytes(IDirect3DDevice8* device);

// Default-pool resources alive now, not counting the device's own back buffer
// and depth-stencil surface. Reset is refused while this is not zero.
UINT liveDefaultPoolResources(IDirect3DDevice8* device);

// Strict mode: draws outside a scene, unknown render or stage states,
// overlapping buffer locks, a Reset with live default-pool resources and
// similar misuse fail with D3DERR_INVALIDCALL and are reported on stderr and
// in the device's diagnostics. It is on when the profile says so or the
// environment variable POMEL_D3D8_STRICT is 1.
void setStrict(IDirect3DDevice8* device, bool strict);
const std::vector<std::string>& diagnostics(IDirect3DDevice8* device);
void clearDiagnostics(IDirect3DDevice8* device);

// Injected failures, for every device of the process. Counters count down as
// the calls they name are made.
struct FaultPlan
{
    int failCreateDevice = 0; // CreateDevice answers D3DERR_NOTAVAILABLE
    int failCreations = 0;    // resource creations answer creationResult
    HRESULT creationResult = D3DERR_OUTOFVIDEOMEMORY;
    int failLocks = 0;  // buffer and surface locks answer D3DERR_INVALIDCALL
    int failResets = 0; // Reset answers D3DERR_INVALIDCALL
    // The device goes lost at the Present this many presents from now (0: the
    // next one); -1 never.
    int loseAtPresent = -1;
    // After going lost, TestCooperativeLevel answers D3DERR_DEVICELOST this
    // many times, then D3DERR_DEVICENOTRESET until a successful Reset.
    int lostPolls = 1;
};

FaultPlan& faultPlan();
void resetFaultPlan();

// Makes the device lost now.
void injectDeviceLost(IDirect3DDevice8* device, int lostPolls = 1);

// A presented frame: opaque 0xffRRGGBB pixels, row by row.
struct Frame
{
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(UINT x, UINT y) const { return pixels[std::size_t(y) * width + x]; }
};

// The last frame Present delivered (null before the first) and the number of
// frames presented.
const Frame* lastFrame(IDirect3DDevice8* device);
unsigned presentedFrames(IDirect3DDevice8* device);

// Writes every presented frame to directory/frame-NNNNN.png (an empty name
// stops it). The environment variable POMEL_D3D8_CAPTURE names a directory
// for every device.
void setFrameCapture(IDirect3DDevice8* device, const std::string& directory);

// Writes a frame as an 8-bit RGB PNG; false when the file cannot be written.
bool writePng(const Frame& frame, const std::string& path);

// A device wrapper that records every call (name and arguments) and then
// forwards it. Resources are the wrapped device's own.
class CallRecorder final : public IDirect3DDevice8
{
public:
    // Takes a reference to the wrapped device.
    explicit CallRecorder(IDirect3DDevice8* inner);
    ~CallRecorder() override;

    IDirect3DDevice8* inner() const { return inner_; }
    // Calls of one method since the last clear.
    int count(const std::string& method) const;
    // Calls in order, as "Method(arg, arg)".
    const std::vector<std::string>& log() const { return log_; }
    int total() const { return static_cast<int>(log_.size()); }
    void clear();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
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

private:
    void record(const char* method, std::initializer_list<unsigned long long> args = {});

    IDirect3DDevice8* inner_;
    ULONG refs_ = 1;
    std::vector<std::string> log_;
    std::map<std::string, int> counts_;
};

// The recorder behind an interface pointer, or null.
CallRecorder* recorderOf(IDirect3DDevice8* device);

} // namespace d3d8
