/*
 * Works out the texture coordinates of a stage in two steps. setupStageCoordinates reads the draw
 * state and vertex layout once into a StageCoordinates, and stageCoordinates then applies that to
 * a vertex without looking at the state again. A set-up goes stale when the stage states, the
 * texture matrix, the local viewer state or the vertex layout change.
 */
#include "platform/d3d8/d3d8texgen.h"

#include <cmath>

namespace d3d8
{

StageCoordinates setupStageCoordinates(const DrawState& state, int stage,
                                       const VertexLayout& layout)
{
    StageCoordinates s;
    const DWORD index = state.stageState[stage][D3DTSS_TEXCOORDINDEX];
    s.generate = index & 0xffff0000u;
    s.set = static_cast<int>(index & 0xffffu);
    // The set number can be as large as 65535, so it is compared with texSets before it indexes
    // texDims.
    s.setDims = s.set < layout.texSets ? layout.texDims[s.set] : 0;
    const DWORD flags = state.stageState[stage][D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte holds the component count; a projection flag above it does not turn the
    // transform on by itself.
    s.transform = (flags & 0xff) != D3DTTFF_DISABLE;
    if (s.transform) s.matrix = Mat4::from(state.transform[D3DTS_TEXTURE0 + stage]);
    s.localViewer = state.renderState[D3DRS_LOCALVIEWER] != 0;
    return s;
}

void stageCoordinates(const StageCoordinates& s, const InputVertex& v, const float cp[3],
                      const float cn[3], float out[2])
{
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int n = 2;
    switch (s.generate)
    {
        case D3DTSS_TCI_CAMERASPACENORMAL:
            c[0] = cn[0];
            c[1] = cn[1];
            c[2] = cn[2];
            n = 3;
            break;
        case D3DTSS_TCI_CAMERASPACEPOSITION:
            c[0] = cp[0];
            c[1] = cp[1];
            c[2] = cp[2];
            n = 3;
            break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
        {
            // R = 2 (E.N) N - E with E the unit vector from the vertex towards
            // the eye: at the origin of camera space for a local viewer, else
            // infinitely far down -z.
            float e[3] = {-cp[0], -cp[1], -cp[2]};
            if (!s.localViewer)
            {
                e[0] = 0.0f;
                e[1] = 0.0f;
                e[2] = -1.0f;
            }
            // A vertex exactly at the eye has length 0. Skipping the division leaves e at zero,
            // and the result is (0, 0, 0) instead of NaN.
            const float l2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
            if (l2 > 0.0f)
            {
                const float inv = 1.0f / std::sqrt(l2);
                e[0] *= inv;
                e[1] *= inv;
                e[2] *= inv;
            }
            // For a vertex at (0, 0, 5) with normal (0, 0, -1), e is (0, 0, -1) and en is 1, so R
            // is (0, 0, -1), straight back at the eye.
            const float en = e[0] * cn[0] + e[1] * cn[1] + e[2] * cn[2];
            for (int k = 0; k < 3; ++k)
                c[k] = 2.0f * en * cn[k] - e[k];
            n = 3;
            break;
        }
        default:
            if (s.setDims == 0)
            {
                n = 2; // a missing set reads (0, 0)
            }
            else
            {
                // A one-component set gives (u, 0) untransformed, but (u, 1, 0, 0) goes into the
                // matrix.
                n = s.setDims;
                for (int k = 0; k < n; ++k)
                    c[k] = v.tex[s.set][k];
            }
            break;
    }
    if (!s.transform)
    {
        out[0] = c[0];
        out[1] = c[1];
        return;
    }
    if (n < 4) c[n] = 1.0f;
    float r[4];
    transformVec4(s.matrix, c, r);
    out[0] = r[0];
    out[1] = r[1];
}

} // namespace d3d8
