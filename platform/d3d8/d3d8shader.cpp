/*
 * Turns the tokens of a version 1.0 pixel shader into a list of instructions and runs that list in
 * software for one set of inputs at a time. The two halves share a PixelShaderProgram, which holds
 * the instructions, the constants the shader defines itself and the t registers it samples.
 * Decoding does the checking: unknown opcodes, registers out of range and cut-off token streams
 * are rejected there. Running a program therefore indexes registers without tests, and must only
 * follow a decode that returned true.
 */
#include "platform/d3d8/d3d8shader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace d3d8
{

namespace
{

constexpr DWORD kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kDp3 = 8, kDp4 = 9,
                kLrp = 18, kTex = 66, kCnd = 80, kDef = 81, kComment = 0xfffe, kEnd = 0xffff;

// The -1 for any other opcode makes decodePixelShader reject the whole program.
int sourceCount(DWORD op)
{
    switch (op)
    {
        case kMov:
            return 1;
        case kAdd:
        case kSub:
        case kMul:
        case kDp3:
        case kDp4:
            return 2;
        case kMad:
        case kLrp:
        case kCnd:
            return 3;
        default:
            return -1;
    }
}

// Registers that exist in version 1.0: r0-r1, v0-v1, c0-c7, t0-t3.
bool validRegister(int type, int index)
{
    static constexpr int kCount[4] = {2, 2, 8, 4};
    return type >= 0 && type < 4 && index < kCount[type];
}

// Unpacks one parameter token, which must have bit 31 set. Mask, saturate and scale are filled in
// only for a destination, swizzle and modifier only for a source.
bool decodeOperand(DWORD token, bool destination, ShaderOperand& o)
{
    if (!(token & 0x80000000u)) return false;
    o.type = static_cast<std::uint8_t>((token >> 28) & 7);
    const DWORD number = token & 0x7ff;
    if (!validRegister(o.type, static_cast<int>(number))) return false;
    o.index = static_cast<std::uint8_t>(number);
    if (destination)
    {
        o.mask = static_cast<std::uint8_t>((token >> 16) & 0xf);
        o.saturate = ((token >> 20) & 0xf) == 1;
        switch ((token >> 24) & 0xf)
        {
            case 0:
                o.scale = 1.0f;
                break;
            case 1:
                o.scale = 2.0f;
                break;
            case 2:
                o.scale = 4.0f;
                break;
            case 15:
                o.scale = 0.5f;
                break;
            default:
                return false;
        }
        // Only temporaries (and t# for tex) are written.
        return o.type == 0 || o.type == 3;
    }
    // Two bits per component, lowest first: 0xe4 gives 0, 1, 2, 3, which leaves the order
    // unchanged.
    const DWORD swizzle = (token >> 16) & 0xff;
    for (int k = 0; k < 4; ++k)
        o.swizzle[k] = static_cast<std::uint8_t>((swizzle >> (2 * k)) & 3);
    o.modifier = static_cast<std::uint8_t>((token >> 24) & 0xf);
    return o.modifier <= 8;
}

// Fetches a register with its components reordered by the swizzle, then applies the modifier to
// each. Modifier 4, for example, spreads 0 to 1 over -1 to 1, so 0.75 becomes 0.5.
void readSource(const ShaderOperand& o, const float (*regs[4])[4], float out[4])
{
    const float* r = regs[o.type][o.index];
    for (int k = 0; k < 4; ++k)
    {
        float x = r[o.swizzle[k]];
        switch (o.modifier)
        {
            case 1:
                x = -x;
                break;
            case 2:
                x = x - 0.5f;
                break;
            case 3:
                x = 0.5f - x;
                break;
            case 4:
                x = 2.0f * (x - 0.5f);
                break;
            case 5:
                x = -2.0f * (x - 0.5f);
                break;
            case 6:
                x = 1.0f - x;
                break;
            case 7:
                x = 2.0f * x;
                break;
            case 8:
                x = -2.0f * x;
                break;
            default:
                break;
        }
        out[k] = x;
    }
}

} // namespace

// Returns true only on reaching the end token. out is cleared first and may be partly filled when
// the result is false.
bool decodePixelShader(const std::vector<DWORD>& tokens, PixelShaderProgram& out)
{
    out = PixelShaderProgram{};
    if (tokens.empty() || (tokens[0] & 0xffff0000u) != 0xffff0000u) return false;
    std::size_t i = 1;
    while (i < tokens.size())
    {
        const DWORD token = tokens[i++];
        const DWORD op = token & 0xffff;
        if (op == kEnd) return true;
        if (op == kComment)
        {
            // The upper bits give the number of comment tokens to skip. A length that runs past
            // the end stops the loop, and the program is rejected.
            i += (token >> 16) & 0x7fff;
            continue;
        }
        if (op == kNop) continue;
        if (op == kDef)
        {
            if (i + 5 > tokens.size()) return false;
            const DWORD dst = tokens[i];
            const DWORD number = dst & 0x7ff;
            if (!(dst & 0x80000000u) || ((dst >> 28) & 7) != 2 || number >= 8) return false;
            for (int k = 0; k < 4; ++k)
                out.defined[number][k] = std::bit_cast<float>(tokens[i + 1 + k]);
            out.isDefined[number] = true;
            i += 5;
            continue;
        }
        ShaderInstruction in;
        in.opcode = op;
        if (op == kTex)
        {
            if (i >= tokens.size() || !decodeOperand(tokens[i], true, in.dst) || in.dst.type != 3)
                return false;
            out.samples[in.dst.index] = true;
            ++i;
            out.code.push_back(in);
            continue;
        }
        in.sources = sourceCount(op);
        // The destination and all sources must lie within the vector before the first is read,
        // since the reads below do not test again.
        if (in.sources < 0 || i + 1 + in.sources > tokens.size()) return false;
        if (!decodeOperand(tokens[i++], true, in.dst)) return false;
        for (int k = 0; k < in.sources; ++k)
            if (!decodeOperand(tokens[i++], false, in.src[k])) return false;
        out.code.push_back(in);
    }
    return false; // no end token
}

void runPixelShader(const PixelShaderProgram& p, const ShaderInputs& in, float out[4])
{
    // Temporaries start at zero, so a component of r0 that the shader never writes comes out as 0.
    float r[2][4] = {};
    float t[4][4];
    float c[8][4];
    std::memcpy(t, in.t, sizeof t);
    // A constant defined in the shader takes precedence over the one passed in with the inputs.
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j)
            c[k][j] = p.isDefined[k] ? p.defined[k][j] : (*in.c)[k][j];
    // The order follows the register type in the token: 0 is r, 1 is v, 2 is c and 3 is t. It must
    // match the counts in validRegister.
    const float(*regs[4])[4] = {r, in.v, c, t};
    for (const ShaderInstruction& ins : p.code)
    {
        if (ins.opcode == kTex) continue; // t# already holds the stage's sample
        // Sources are copied and the result is built apart from the registers, so an instruction
        // may write a register it also reads.
        float a[4], b[4], d[4], res[4];
        readSource(ins.src[0], regs, a);
        if (ins.sources > 1) readSource(ins.src[1], regs, b);
        if (ins.sources > 2) readSource(ins.src[2], regs, d);
        switch (ins.opcode)
        {
            case kMov:
                std::copy(a, a + 4, res);
                break;
            case kAdd:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[k] + b[k];
                break;
            case kSub:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[k] - b[k];
                break;
            case kMul:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[k] * b[k];
                break;
            case kMad:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[k] * b[k] + d[k];
                break;
            case kLrp:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[k] * b[k] + (1.0f - a[k]) * d[k];
                break;
            case kDp3:
                res[0] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                res[1] = res[2] = res[3] = res[0];
                break;
            case kDp4:
                res[0] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
                res[1] = res[2] = res[3] = res[0];
                break;
            case kCnd:
                for (int k = 0; k < 4; ++k)
                    res[k] = a[3] > 0.5f ? b[k] : d[k];
                break;
            default:
                std::copy(a, a + 4, res);
                break;
        }
        float* dst = ins.dst.type == 0 ? r[ins.dst.index] : t[ins.dst.index];
        for (int k = 0; k < 4; ++k)
        {
            // Components outside the mask keep their old value. The scale comes before the clamp,
            // so 0.7 with a scale of 2 becomes 1.4 and is stored as 1.
            if (!(ins.dst.mask & (1u << k))) continue;
            float v = res[k] * ins.dst.scale;
            // Version 1.0 registers hold -1 to 1; saturate keeps 0 to 1.
            v = ins.dst.saturate ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -1.0f, 1.0f);
            dst[k] = v;
        }
    }
    for (int k = 0; k < 4; ++k)
        out[k] = std::clamp(r[0][k], 0.0f, 1.0f);
}

} // namespace d3d8
