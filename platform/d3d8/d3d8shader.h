// Version 1.0 pixel shaders: the decoder of a token stream and the per-pixel
// interpreter.
//
// Token stream (the interface's published layout): a version token
// 0xFFFF0100, instructions, the end token 0x0000FFFF. An instruction token
// holds the opcode in bits 0-15 and the co-issue flag in bit 30; its
// parameter tokens follow (bit 31 set): register number in bits 0-10 and
// register type in bits 28-30 (0 temporary r, 1 colour input v, 2 constant c,
// 3 texture t). A destination has its write mask in bits 16-19 (red, green,
// blue, alpha), saturate in bit 20 and a shift in bits 24-27 (1 = x2,
// 2 = x4, 15 = /2). A source has its swizzle in bits 16-23 (two bits per
// component; 0xE4 is none, 0xFF the alpha replicated) and its modifier in
// bits 24-27 (0 none, 1 negate, 2 bias, 3 bias and negate, 4 sign (x2 bias),
// 5 sign and negate, 6 complement, 7 x2, 8 x2 and negate).
//
// Instructions: nop 0, mov 1, add 2, sub 3, mad 4, mul 5, dp3 8, dp4 9,
// lrp 18, tex 66 (t# = the sample of stage #), def 81 (c# = four floats),
// cnd 80 (r0.a > 0.5 ? src1 : src2), comments 0xFFFE (length in bits 16-30).
// Co-issued instructions run in order, which is what the engine's shaders
// need (they write disjoint components).
#pragma once

#include "platform/d3d8/d3d8.h"

#include <array>
#include <cstdint>
#include <vector>

namespace d3d8
{

struct ShaderOperand
{
    std::uint8_t type = 0;   // 0 r, 1 v, 2 c, 3 t
    std::uint8_t index = 0;  // register number
    std::uint8_t mask = 0xf; // destinations: components written
    std::uint8_t swizzle[4] = {0, 1, 2, 3};
    std::uint8_t modifier = 0;
    bool saturate = false;
    float scale = 1.0f; // destination shift
};

struct ShaderInstruction
{
    DWORD opcode = 0;
    ShaderOperand dst;
    ShaderOperand src[3];
    int sources = 0;
};

struct PixelShaderProgram
{
    std::vector<ShaderInstruction> code;
    std::array<std::array<float, 4>, 8> defined{}; // constants set by def
    std::array<bool, 8> isDefined{};
    std::array<bool, 4> samples{}; // stages sampled by tex
};

// Decodes a version 1.0 token stream (version token to end token); answers
// false for anything outside the set above or a register out of range.
bool decodePixelShader(const std::vector<DWORD>& tokens, PixelShaderProgram& out);

// Registers of one pixel: v0 diffuse, v1 specular, t0-t3 samples, c0-c7.
struct ShaderInputs
{
    float v[2][4];
    float t[4][4];
    const std::array<std::array<float, 4>, 8>* c;
};

// Runs the program and answers r0 clamped to 0-1 (red, green, blue, alpha).
void runPixelShader(const PixelShaderProgram& program, const ShaderInputs& in, float out[4]);

} // namespace d3d8
