// Fixed-function vertex lighting: ambient, directional, point and spot lights
// with range, attenuation and cone, the material and the colour sources.
// Lighting is done in camera space; there is no specular term (the engine's
// materials have none and it never turns specular on).
#pragma once

#include "platform/d3d8/d3d8state.h"
#include "platform/d3d8/d3d8transform.h"

#include <vector>

namespace d3d8
{

struct PreparedLight
{
    D3DLIGHTTYPE type;
    float diffuse[3];
    float ambient[3];
    float position[3];  // camera space
    float toLight[3];   // directional: the unit vector towards the light
    float direction[3]; // spot: the unit direction the light shines along
    float range;
    float att0, att1, att2;
    float cosHalfTheta, cosHalfPhi, falloff;
};

struct LightingSetup
{
    std::vector<PreparedLight> lights;
    float globalAmbient[3];
    D3DCOLORVALUE materialDiffuse, materialAmbient, materialEmissive;
    // Colour sources: 0 material, 1 vertex diffuse, 2 vertex specular (only
    // when colour vertex is on and the vertex has that colour).
    DWORD diffuseSource, ambientSource, emissiveSource;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    bool normalize = false;
};

// Prepares the enabled lights of state in the camera space of view.
void setupLighting(const DrawState& state, const Mat4& view, bool hasDiffuse, bool hasSpecular,
                   LightingSetup& out);

// The lit colour (red, green, blue, alpha in 0-1) of a vertex at camera-space
// position p with camera-space normal n.
void lightVertex(const LightingSetup& setup, const float p[3], const float n[3],
                 D3DCOLOR vertexDiffuse, D3DCOLOR vertexSpecular, float out[4]);

} // namespace d3d8
