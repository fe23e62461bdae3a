// Diagnostics of the software device: access for tests, the fault plan, PNG
// capture and the call-recording wrapper.
#include "platform/d3d8/d3d8diag.h"

#include "platform/d3d8/d3d8device.h"

#include <png.h>

#include <bit>
#include <cstdio>
#include <memory>

namespace d3d8
{

// Only one wrapper is peeled off: the recorder's inner pointer goes straight to the second cast,
// so a recorder around another recorder gives null. A null argument passes through both casts and
// gives null too, which is why the helpers below test the result and not their argument.
Device* deviceOf(IDirect3DDevice8* device)
{
    if (auto* recorder = dynamic_cast<CallRecorder*>(device)) device = recorder->inner();
    return dynamic_cast<Device*>(device);
}

// The result is an address, not a snapshot: it must not outlive the device, and a test that
// compares the state before and after a call has to copy it first.
const DrawState* drawState(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    return d ? &d->drawState() : nullptr;
}

void finishDrawing(IDirect3DDevice8* device)
{
    if (Device* d = deviceOf(device)) d->finishDrawing();
}

std::size_t keptDrawsStorage(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    // The deferred storage may not exist, so it is tested before being dereferenced. Zero
    // therefore stands for a foreign pointer as well as for a device without that storage.
    return d != nullptr && d->deferred ? keptDrawsHeld(*d->deferred) : 0;
}

std::size_t keptDrawsStorageBytes(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    return d != nullptr && d->deferred ? keptDrawsHeldBytes(*d->deferred) : 0;
}

UINT liveDefaultPoolResources(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    // A pointer that deviceOf does not recognise also gives 0, so 0 alone does not prove that a
    // device was inspected.
    return d ? d->liveDefaultPool() : 0;
}

void setStrict(IDirect3DDevice8* device, bool strict)
{
    if (Device* d = deviceOf(device)) d->setStrict(strict);
}

const std::vector<std::string>& diagnostics(IDirect3DDevice8* device)
{
    // The function returns a reference, so the fallback must outlive the call; unrecognised
    // pointers share this one empty list. For a real device the reference is to its live list,
    // which clearDiagnostics empties under whoever holds it.
    static const std::vector<std::string> none;
    Device* d = deviceOf(device);
    return d ? d->diagnostics : none;
}

void clearDiagnostics(IDirect3DDevice8* device)
{
    if (Device* d = deviceOf(device)) d->diagnostics.clear();
}

FaultPlan& faultPlan()
{
    // Built on first use and shared by the whole process. Callers change the plan by writing
    // through the returned reference, so a copy of it would have no effect.
    static FaultPlan plan;
    return plan;
}

void resetFaultPlan()
{
    // Assigns the defaults into the existing object, so references taken earlier stay valid. The
    // counters return to 0, loseAtPresent to -1 and lostPolls to 1.
    faultPlan() = FaultPlan{};
}

// Acts on this one device and passes its own poll count, without reading or changing the
// process-wide plan.
void injectDeviceLost(IDirect3DDevice8* device, int lostPolls)
{
    if (Device* d = deviceOf(device)) d->loseDevice(lostPolls);
}

const Frame* lastFrame(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    // Until something has been presented the stored frame has no meaning, so the count decides
    // between null and its address. The pointer refers to the device's own frame; copy it to
    // compare it with a later one.
    return d && d->framesPresented > 0 ? &d->lastFrame : nullptr;
}

unsigned presentedFrames(IDirect3DDevice8* device)
{
    Device* d = deviceOf(device);
    return d ? d->framesPresented : 0;
}

void setFrameCapture(IDirect3DDevice8* device, const std::string& directory)
{
    if (Device* d = deviceOf(device)) d->captureDirectory = directory;
}

bool writePng(const Frame& frame, const std::string& path)
{
    // Rejects empty frames and guarantees that frame.at stays in bounds in the loops below. The
    // width is widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and match an
    // empty pixel list.
    if (frame.width == 0 || frame.height == 0 ||
        frame.pixels.size() != std::size_t(frame.width) * frame.height)
        return false;
    // The deleter closes the file on each return path below and is not called for a null pointer.
    // Opening with "wb" truncates an existing file, so a failure after this point does not bring
    // the old image back.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) return false;
    // With null handlers libpng uses its default error handling, which ends in the long jump
    // caught below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        // No info struct exists yet, so just the write struct is freed.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Holds one output row of three bytes per pixel, 1920 bytes for a width of 640. It is
    // allocated ahead of setjmp because jumping past a live destructor is undefined behaviour.
    std::vector<png_byte> row(std::size_t(frame.width) * 3);
    // libpng reports errors by long jump; nothing with a destructor is
    // created between here and the end of the writing.
    if (setjmp(png_jmpbuf(png)))
    {
        // Reached when a libpng call below fails and setjmp returns a second time, now non-zero.
        // Both pointers were set before setjmp and not changed since, so they still hold their
        // values here; the return then destroys the row and closes the file normally.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // libpng writes through the handle but does not take it over; closing it remains the job of
    // the unique_ptr.
    png_init_io(png, file.get());
    // Eight bits for each of three channels matches the row layout filled below, and no
    // interlacing means a single pass from top to bottom.
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < frame.height; ++y)
    {
        for (UINT x = 0; x < frame.width; ++x)
        {
            const std::uint32_t p = frame.at(x, y);
            // The cast keeps the low 8 bits, so each shift selects one channel and the alpha byte
            // is dropped: 0xff336699 gives 0x33, 0x66, 0x99.
            row[x * 3 + 0] = static_cast<png_byte>(p >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    // Finishes the PNG stream; the null info means no further metadata follows the pixels. It must
    // come before the structs are destroyed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------
// CallRecorder

CallRecorder::CallRecorder(IDirect3DDevice8* inner) : inner_(inner)
{
    // Keeps the wrapped device alive as long as the recorder, balanced by the Release in the
    // destructor. The pointer must not be null. The recorder's own count starts at 1, which
    // belongs to its creator.
    inner_->AddRef();
}

CallRecorder::~CallRecorder()
{
    inner_->Release();
}

// Tests the outermost object, without unwrapping: a plain device gives null even if some recorder
// elsewhere wraps it.
CallRecorder* recorderOf(IDirect3DDevice8* device)
{
    return dynamic_cast<CallRecorder*>(device);
}

int CallRecorder::count(const std::string& method) const
{
    // Uses find because operator[] would insert an entry for each name asked about, and cannot be
    // used in a const method. The name must match the recorded spelling exactly, such as
    // "DrawPrimitive".
    auto it = counts_.find(method);
    return it == counts_.end() ? 0 : it->second;
}

// Empties the log and the counts together, so that total() stays equal to the sum of the counts.
// Mind the case: Clear is the recorded drawing call.
void CallRecorder::clear()
{
    log_.clear();
    counts_.clear();
}

// Turns a call into text and counts it: "SetRenderState" with {7, 1} becomes "SetRenderState(7,
// 1)", and an empty list leaves "BeginScene()". Arguments are decimal, so expected log strings
// must be written that way too.
void CallRecorder::record(const char* method, std::initializer_list<unsigned long long> args)
{
    std::string entry = method;
    entry += '(';
    bool first = true;
    for (unsigned long long a : args)
    {
        if (!first) entry += ", ";
        first = false;
        entry += std::to_string(a);
    }
    entry += ')';
    log_.push_back(std::move(entry));
    // A name seen for the first time starts at 0 in the map and becomes 1 here.
    ++counts_[method];
}

namespace
{
// Lets pointers share the integer argument list; null shows as 0. Addresses differ between runs,
// so compare them with a pointer from the same run.
unsigned long long ptr(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}
// Keeps the exact float by logging its bit pattern, where a numeric conversion would lose the
// fraction: 1.0f becomes 0x3F800000, shown as 1065353216.
unsigned long long bits(float f)
{
    return std::bit_cast<DWORD>(f);
}
} // namespace

// Goes to the wrapped device without being recorded, like the two reference methods below. An
// interface obtained from the wrapped device this way bypasses the log.
HRESULT CallRecorder::QueryInterface(REFIID riid, void** object)
{
    return inner_->QueryInterface(riid, object);
}

ULONG CallRecorder::AddRef()
{
    // Counts references to the recorder itself; the wrapped device sees just the one taken by the
    // constructor.
    return ++refs_;
}

ULONG CallRecorder::Release()
{
    if (refs_ == 0) return 0; // released more often than referenced
    // The count is copied to a local because members must not be touched after the delete, which
    // also releases the wrapped device. Deleting itself requires that the recorder was created
    // with new.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CallRecorder::TestCooperativeLevel()
{
    // Recorded before forwarding, as in the methods below, so calls that fail are logged and
    // counted too. The result goes back unchanged and does not appear in the log.
    record("TestCooperativeLevel");
    return inner_->TestCooperativeLevel();
}

UINT CallRecorder::GetAvailableTextureMem()
{
    record("GetAvailableTextureMem");
    return inner_->GetAvailableTextureMem();
}

HRESULT CallRecorder::ResourceManagerDiscardBytes(DWORD bytes)
{
    record("ResourceManagerDiscardBytes", {bytes});
    return inner_->ResourceManagerDiscardBytes(bytes);
}

HRESULT CallRecorder::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    // The log holds the address of the parameters, not their values, so two resets with different
    // sizes through one structure look alike.
    record("Reset", {ptr(parameters)});
    return inner_->Reset(parameters);
}

HRESULT CallRecorder::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                              const RGNDATA* dirtyRegion)
{
    record("Present", {ptr(sourceRect), ptr(destRect), ptr(destWindow), ptr(dirtyRegion)});
    return inner_->Present(sourceRect, destRect, destWindow, dirtyRegion);
}

HRESULT CallRecorder::BeginScene()
{
    record("BeginScene");
    return inner_->BeginScene();
}

HRESULT CallRecorder::EndScene()
{
    record("EndScene");
    return inner_->EndScene();
}

HRESULT CallRecorder::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                            DWORD stencil)
{
    // The depth goes in as float bits and the colour as a plain number: flags 1, colour 0xff000000
    // and depth 1.0 without rectangles give "Clear(0, 0, 1, 4278190080, 1065353216, 0)".
    record("Clear", {count, ptr(rects), flags, color, bits(z), stencil});
    return inner_->Clear(count, rects, flags, color, z, stencil);
}

HRESULT CallRecorder::SetViewport(const D3DVIEWPORT8* viewport)
{
    // The viewport is logged by value, so it must be checked before being read. A null one is
    // logged as "SetViewport(0)" and still forwarded, leaving the answer to the wrapped device;
    // the depth range is not logged.
    if (viewport)
        record("SetViewport", {viewport->X, viewport->Y, viewport->Width, viewport->Height});
    else
        record("SetViewport", {0});
    return inner_->SetViewport(viewport);
}

HRESULT CallRecorder::SetRenderTarget(IDirect3DSurface8* renderTarget,
                                      IDirect3DSurface8* depthStencil)
{
    record("SetRenderTarget", {ptr(renderTarget), ptr(depthStencil)});
    return inner_->SetRenderTarget(renderTarget, depthStencil);
}

HRESULT CallRecorder::GetRenderTarget(IDirect3DSurface8** renderTarget)
{
    // The output pointer is left out of the entry, as in the other getters and the creation calls.
    record("GetRenderTarget");
    return inner_->GetRenderTarget(renderTarget);
}

HRESULT CallRecorder::GetDepthStencilSurface(IDirect3DSurface8** depthStencil)
{
    record("GetDepthStencilSurface");
    return inner_->GetDepthStencilSurface(depthStencil);
}

HRESULT CallRecorder::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** texture)
{
    // Format and pool appear as their enum numbers. The texture created is not logged, so an entry
    // describes the request and not its outcome.
    record("CreateTexture", {width, height, levels, usage, format, pool});
    return inner_->CreateTexture(width, height, levels, usage, format, pool, texture);
}

HRESULT CallRecorder::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                         IDirect3DVertexBuffer8** buffer)
{
    record("CreateVertexBuffer", {length, usage, fvf, pool});
    return inner_->CreateVertexBuffer(length, usage, fvf, pool, buffer);
}

HRESULT CallRecorder::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DIndexBuffer8** buffer)
{
    record("CreateIndexBuffer", {length, usage, format, pool});
    return inner_->CreateIndexBuffer(length, usage, format, pool, buffer);
}

HRESULT CallRecorder::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                D3DMULTISAMPLE_TYPE multiSample,
                                                IDirect3DSurface8** surface)
{
    record("CreateDepthStencilSurface", {width, height, format, multiSample});
    return inner_->CreateDepthStencilSurface(width, height, format, multiSample, surface);
}

HRESULT CallRecorder::CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                         IDirect3DSurface8** surface)
{
    record("CreateImageSurface", {width, height, format});
    return inner_->CreateImageSurface(width, height, format, surface);
}

HRESULT CallRecorder::CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT count,
                                IDirect3DSurface8* destination, const POINT* destPoints)
{
    record("CopyRects", {ptr(source), ptr(sourceRects), count, ptr(destination), ptr(destPoints)});
    return inner_->CopyRects(source, sourceRects, count, destination, destPoints);
}

HRESULT CallRecorder::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // Only the matrix address is kept, so refilling one matrix variable between calls gives
    // identical entries.
    record("SetTransform", {state, ptr(matrix)});
    return inner_->SetTransform(state, matrix);
}

HRESULT CallRecorder::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The value is the raw DWORD; a state that Direct3D defines as a float, such as the fog start,
    // arrives here already as its bit pattern.
    record("SetRenderState", {state, value});
    return inner_->SetRenderState(state, value);
}

HRESULT CallRecorder::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    record("SetTextureStageState", {stage, type, value});
    return inner_->SetTextureStageState(stage, type, value);
}

HRESULT CallRecorder::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture)
{
    record("SetTexture", {stage, ptr(texture)});
    return inner_->SetTexture(stage, texture);
}

HRESULT CallRecorder::SetMaterial(const D3DMATERIAL8* material)
{
    record("SetMaterial", {ptr(material)});
    return inner_->SetMaterial(material);
}

HRESULT CallRecorder::SetLight(DWORD index, const D3DLIGHT8* light)
{
    record("SetLight", {index, ptr(light)});
    return inner_->SetLight(index, light);
}

HRESULT CallRecorder::LightEnable(DWORD index, BOOL enable)
{
    // BOOL is signed, and list initialisation refuses the narrowing conversion to an unsigned
    // type, hence the cast. TRUE is logged as 1.
    record("LightEnable", {index, static_cast<unsigned long long>(enable)});
    return inner_->LightEnable(index, enable);
}

HRESULT CallRecorder::SetVertexShader(DWORD handle)
{
    record("SetVertexShader", {handle});
    return inner_->SetVertexShader(handle);
}

HRESULT CallRecorder::CreatePixelShader(const DWORD* function, DWORD* handle)
{
    // The new handle is not in the entry, so a test that wants to match later SetPixelShader
    // entries must take it from its own output variable.
    record("CreatePixelShader", {ptr(function)});
    return inner_->CreatePixelShader(function, handle);
}

HRESULT CallRecorder::SetPixelShader(DWORD handle)
{
    record("SetPixelShader", {handle});
    return inner_->SetPixelShader(handle);
}

HRESULT CallRecorder::DeletePixelShader(DWORD handle)
{
    record("DeletePixelShader", {handle});
    return inner_->DeletePixelShader(handle);
}

HRESULT CallRecorder::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count)
{
    // The constants themselves are not copied into the log, just their address and the register
    // range.
    record("SetPixelShaderConstant", {reg, ptr(data), count});
    return inner_->SetPixelShaderConstant(reg, data, count);
}

HRESULT CallRecorder::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries)
{
    record("SetPaletteEntries", {paletteNumber, ptr(entries)});
    return inner_->SetPaletteEntries(paletteNumber, entries);
}

HRESULT CallRecorder::SetCurrentTexturePalette(UINT paletteNumber)
{
    record("SetCurrentTexturePalette", {paletteNumber});
    return inner_->SetCurrentTexturePalette(paletteNumber);
}

HRESULT CallRecorder::ValidateDevice(DWORD* passes)
{
    record("ValidateDevice");
    return inner_->ValidateDevice(passes);
}

HRESULT CallRecorder::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride)
{
    record("SetStreamSource", {stream, ptr(buffer), stride});
    return inner_->SetStreamSource(stream, buffer, stride);
}

HRESULT CallRecorder::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex)
{
    record("SetIndices", {ptr(buffer), baseVertexIndex});
    return inner_->SetIndices(buffer, baseVertexIndex);
}

HRESULT CallRecorder::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    // The primitive type is its enum number: two triangles of a list from vertex 0 read
    // "DrawPrimitive(4, 0, 2)".
    record("DrawPrimitive", {type, startVertex, primitiveCount});
    return inner_->DrawPrimitive(type, startVertex, primitiveCount);
}

HRESULT CallRecorder::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                           UINT startIndex, UINT primitiveCount)
{
    record("DrawIndexedPrimitive", {type, minIndex, numVertices, startIndex, primitiveCount});
    return inner_->DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, primitiveCount);
}

HRESULT CallRecorder::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                      const void* vertices, UINT stride)
{
    // Caller memory is logged by address alone, so a reused vertex array shows the same number
    // whatever it holds.
    record("DrawPrimitiveUP", {type, primitiveCount, ptr(vertices), stride});
    return inner_->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

HRESULT CallRecorder::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                             UINT primitiveCount, const void* indices,
                                             D3DFORMAT indexFormat, const void* vertices,
                                             UINT stride)
{
    // The arguments follow this signature, so the primitive count is fourth here but fifth in a
    // DrawIndexedPrimitive entry.
    record("DrawIndexedPrimitiveUP", {type, minIndex, numVertices, primitiveCount, ptr(indices),
                                      indexFormat, ptr(vertices), stride});
    return inner_->DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount, indices,
                                          indexFormat, vertices, stride);
}

} // namespace d3d8
