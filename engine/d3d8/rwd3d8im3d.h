// Immediate-mode 3D on the device: the two nodes of the default immediate-mode
// pipelines. "ImmInstance.csl" remembers the open batch; the submit node
// shrinks its vertices into a dynamic vertex buffer, appends its indices to
// the immediate-mode index buffer and draws it unlit, or draws from the
// caller's arrays when a buffer cannot be used.
#pragma once

#include "engine/core/rwim3d.h"
#include "engine/core/rwpipeline.h"
#include "platform/d3d8/d3d8.h"

constexpr RwUInt32 rwD3D8IM3DMAXINDICES = 0xFFFF;

// The 3D drawing state, module-wide.
struct RwD3D8Im3DState
{
    const RwIm3DBatch* batch; // remembered by the instance node
    IDirect3DIndexBuffer8* indexBuffer;
    RwUInt32 indexPosition;               // the next free index
    IDirect3DVertexBuffer8* vertexBuffer; // of the last upload
    RwUInt32 baseVertexIndex;             // of the last upload
};

RwNodeDefinition* RwIm3DGetInstanceNode();
RwNodeDefinition* RwD3D8GetIm3DSubmitNode();
RwInt32 RwD3D8Im3DInstanceNode(RwPipelineNode* self, const RwPipelineNodeParam* params);
// Answers 1 whenever it drew or had nothing to draw, 0 for a batch whose
// indices name vertices it does not have.
RwInt32 RwD3D8Im3DSubmitNode(RwPipelineNode* self, const RwPipelineNodeParam* params);

// The immediate-mode index buffer: made when the immediate-mode module opens,
// released when it closes.
RwBool RwD3D8Im3DCreateIndexBuffer();
void RwD3D8Im3DDestroyIndexBuffer();

// Engine initialisation: hands the nodes to the immediate-mode module and the
// buffers to device start, stop and reset.
void _rwD3D8ImmediateModeAttach();

// The state, for tests.
const RwD3D8Im3DState* _rwD3D8Im3DGetState();
