/*
 * Prepares the fixed-function lights of a draw and computes the lit colour of one vertex from
 * them. setupLighting has to run first: it brings the enabled lights into camera space, works out
 * the cone cosines and resolves which colour feeds each material term. lightVertex then just reads
 * that setup, summing ambient and diffuse light over the lights before the material colours are
 * applied. The position and normal it gets must be in the camera space of the view matrix used for
 * the setup.
 */
#include "platform/d3d8/d3d8lighting.h"

#include <algorithm>
#include <cmath>

namespace d3d8
{

namespace
{
void normalise3(float v[3])
{
    const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector stays as it is instead of being divided by zero; a directional light without a
    // direction then adds no diffuse light.
    if (l2 > 0.0f)
    {
        const float s = 1.0f / std::sqrt(l2);
        v[0] *= s;
        v[1] *= s;
        v[2] *= s;
    }
}

D3DCOLORVALUE colourOf(D3DCOLOR c)
{
    return D3DCOLORVALUE{
        static_cast<float>((c >> 16) & 0xff) / 255.0f, static_cast<float>((c >> 8) & 0xff) / 255.0f,
        static_cast<float>(c & 0xff) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// Chooses where a material term comes from. A vertex colour counts only when colour vertex is on
// and the vertex has that colour; in the remaining cases, unknown state values included, the
// material is used.
DWORD source(DWORD state, bool colourVertex, bool hasDiffuse, bool hasSpecular)
{
    if (!colourVertex) return D3DMCS_MATERIAL;
    if (state == D3DMCS_COLOR1 && hasDiffuse) return D3DMCS_COLOR1;
    if (state == D3DMCS_COLOR2 && hasSpecular) return D3DMCS_COLOR2;
    return D3DMCS_MATERIAL;
}
} // namespace

void setupLighting(const DrawState& state, const Mat4& view, bool hasDiffuse, bool hasSpecular,
                   LightingSetup& out)
{
    // The same setup can be passed in again, and without the clear its earlier lights would stay
    // in the list.
    out.lights.clear();
    for (const LightSlot& slot : state.lights)
    {
        if (!slot.enabled) continue;
        const D3DLIGHT8& l = slot.light;
        if (l.Type != D3DLIGHT_POINT && l.Type != D3DLIGHT_SPOT && l.Type != D3DLIGHT_DIRECTIONAL)
            continue;
        PreparedLight p{};
        p.type = l.Type;
        p.diffuse[0] = l.Diffuse.r;
        p.diffuse[1] = l.Diffuse.g;
        p.diffuse[2] = l.Diffuse.b;
        p.ambient[0] = l.Ambient.r;
        p.ambient[1] = l.Ambient.g;
        p.ambient[2] = l.Ambient.b;
        const float pos[3] = {l.Position.x, l.Position.y, l.Position.z};
        float pos4[4];
        transformPoint(view, pos, pos4);
        p.position[0] = pos4[0];
        p.position[1] = pos4[1];
        p.position[2] = pos4[2];
        const float dir[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        transformVector(view, dir, p.direction);
        // Normalised after the transform, because the view matrix may scale; the cone test
        // compares a dot product with cosines and needs unit length.
        normalise3(p.direction);
        p.toLight[0] = -p.direction[0];
        p.toLight[1] = -p.direction[1];
        p.toLight[2] = -p.direction[2];
        p.range = l.Range;
        p.att0 = l.Attenuation0;
        p.att1 = l.Attenuation1;
        p.att2 = l.Attenuation2;
        // A cone wider than a half turn lights everything in front of it.
        const float pi = 3.14159265358979f;
        // Theta is limited first and then bounds phi from below, so the inner cone is not wider
        // than the outer: theta 1.0 with phi 0.5 gives phi 1.0.
        const float theta = std::clamp(l.Theta, 0.0f, pi);
        const float phi = std::clamp(l.Phi, theta, pi);
        p.cosHalfTheta = std::cos(theta * 0.5f);
        p.cosHalfPhi = std::cos(phi * 0.5f);
        p.falloff = l.Falloff;
        out.lights.push_back(p);
    }
    const D3DCOLORVALUE ambient = colourOf(state.renderState[D3DRS_AMBIENT]);
    out.globalAmbient[0] = ambient.r;
    out.globalAmbient[1] = ambient.g;
    out.globalAmbient[2] = ambient.b;
    out.materialDiffuse = state.material.Diffuse;
    out.materialAmbient = state.material.Ambient;
    out.materialEmissive = state.material.Emissive;
    const bool colourVertex = state.renderState[D3DRS_COLORVERTEX] != 0;
    out.diffuseSource = source(state.renderState[D3DRS_DIFFUSEMATERIALSOURCE], colourVertex,
                               hasDiffuse, hasSpecular);
    out.ambientSource = source(state.renderState[D3DRS_AMBIENTMATERIALSOURCE], colourVertex,
                               hasDiffuse, hasSpecular);
    out.emissiveSource = source(state.renderState[D3DRS_EMISSIVEMATERIALSOURCE], colourVertex,
                                hasDiffuse, hasSpecular);
    out.hasDiffuse = hasDiffuse;
    out.hasSpecular = hasSpecular;
    out.normalize = state.renderState[D3DRS_NORMALIZENORMALS] != 0;
}

void lightVertex(const LightingSetup& s, const float p[3], const float n[3], D3DCOLOR vertexDiffuse,
                 D3DCOLOR vertexSpecular, float out[4])
{
    // setupLighting has already resolved the sources, so a vertex colour is picked here only if
    // the vertex has it.
    auto pick = [&](DWORD src, const D3DCOLORVALUE& material)
    {
        if (src == D3DMCS_COLOR1) return colourOf(vertexDiffuse);
        if (src == D3DMCS_COLOR2) return colourOf(vertexSpecular);
        return material;
    };
    const D3DCOLORVALUE dm = pick(s.diffuseSource, s.materialDiffuse);
    const D3DCOLORVALUE am = pick(s.ambientSource, s.materialAmbient);
    const D3DCOLORVALUE em = pick(s.emissiveSource, s.materialEmissive);

    float ambient[3] = {s.globalAmbient[0], s.globalAmbient[1], s.globalAmbient[2]};
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    for (const PreparedLight& l : s.lights)
    {
        float L[3];
        float scale = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL)
        {
            L[0] = l.toLight[0];
            L[1] = l.toLight[1];
            L[2] = l.toLight[2];
        }
        else
        {
            L[0] = l.position[0] - p[0];
            L[1] = l.position[1] - p[1];
            L[2] = l.position[2] - p[2];
            const float d = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            // Beyond its range a light adds nothing, not even ambient.
            if (d > l.range) continue;
            const float att = l.att0 + l.att1 * d + l.att2 * d * d;
            // An attenuation of zero or less would divide by zero or make the light negative, so
            // it counts as 1. With att0 = 1, att1 = 0.5, att2 = 0 and d = 2 the scale is 1 / 2.
            scale = att > 0.0f ? 1.0f / att : 1.0f;
            // At distance 0 there is no direction to normalise; L stays zero and a point light
            // then adds ambient but no diffuse light.
            if (d > 0.0f)
            {
                L[0] /= d;
                L[1] /= d;
                L[2] /= d;
            }
            if (l.type == D3DLIGHT_SPOT)
            {
                // L points to the light and direction away from it, so the negated dot product is
                // the cosine of the angle off the cone's axis.
                const float rho =
                    -(L[0] * l.direction[0] + L[1] * l.direction[1] + L[2] * l.direction[2]);
                // Nothing is lit outside the outer cone. Passing this test and the next also means
                // that the two cosines differ, so the division below has a divisor above zero.
                if (rho <= l.cosHalfPhi) continue;
                if (rho < l.cosHalfTheta)
                {
                    // t goes from 0 at the outer cone to 1 at the inner one: with cosines 0.8 and
                    // 0.9, rho 0.85 gives 0.5.
                    const float t = (rho - l.cosHalfPhi) / (l.cosHalfTheta - l.cosHalfPhi);
                    scale *= l.falloff == 1.0f ? t : std::pow(t, l.falloff);
                }
            }
        }
        for (int c = 0; c < 3; ++c)
            ambient[c] += scale * l.ambient[c];
        // A surface turned away from the light has a negative product and gets the light's ambient
        // part only.
        const float ndotl = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
        if (ndotl > 0.0f)
            for (int c = 0; c < 3; ++c)
                diffuse[c] += scale * ndotl * l.diffuse[c];
    }
    const float dmc[3] = {dm.r, dm.g, dm.b};
    const float amc[3] = {am.r, am.g, am.b};
    const float emc[3] = {em.r, em.g, em.b};
    // Clamped once, after the sum over the lights, so the order of the lights does not decide
    // where the colour saturates.
    for (int c = 0; c < 3; ++c)
        out[c] = std::clamp(emc[c] + amc[c] * ambient[c] + dmc[c] * diffuse[c], 0.0f, 1.0f);
    // Alpha is taken from the diffuse source alone; lights do not change it.
    out[3] = std::clamp(dm.a, 0.0f, 1.0f);
}

} // namespace d3d8
