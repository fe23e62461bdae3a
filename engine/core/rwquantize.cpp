/*
 * Reduces images to a shared palette of 16 or 256 colours, and resizes 32-bit images by area
 * averaging. Pixels are sorted into a 16-way tree that takes one bit of each channel per level,
 * and statistics collect in its leaves. Making the palette totals these up the tree, then either
 * gives each leaf an entry or cuts colour space into boxes; matching walks the same tree to read
 * each leaf's index. The order is initialise, add images, make the palette once, match,
 * deinitialise. Tree depth and bit table are file-wide, so the depth must not change while a
 * quantizer is in use.
 */
#include "engine/core/rwquantize.h"

#include "engine/core/rwerror.h"

#include <cstring>

// Read only when a quantizer is initialised, and clamped there to 1..8. At 6, each channel keeps
// its top 6 bits as its grid cell, so values that differ only in the low 2 bits share a leaf.
RwInt32 rwPaletteQuantizerTreeDepth = 6;

namespace
{
constexpr RwUInt32 nodeHint = 0x30411;
constexpr RwUInt32 nodesPerBlock = 1024;

// Colour values as value / 255, weighted by their perceptual share relative
// to green.
constexpr RwReal valueScale = 0.003921569f;
// Order is red, green, blue, alpha, the same as the bytes of a colour. The second table holds the
// reciprocals of the first, so the two must be changed together.
constexpr RwReal channelWeight[4] = {0.5093697f, 1.0f, 0.19420783f, 1.0f};
constexpr RwReal unweight[4] = {1.9632107f, 1.0f, 5.1491227f, 1.0f};

// Bit d - 1 - i of v at bit 4i: the most significant bit of a channel lands in
// the lowest nibble, the one that chooses the root's child.
RwUInt32 interleave[256];
RwInt32 treeDepth = 6;

// With depth 6, v = 32 sets bit 0 and v = 1 sets bit 20. At depth 8 the highest bit used is 28,
// which leaves room for the three further shifts in colorPath within 32 bits.
void buildInterleave(RwInt32 depth)
{
    for (RwInt32 v = 0; v < (1 << depth); ++v)
    {
        RwUInt32 spread = 0;
        for (RwInt32 i = 0; i < depth; ++i)
            spread |= static_cast<RwUInt32>((v >> (depth - 1 - i)) & 1) << (4 * i);
        interleave[v] = spread;
    }
}

// Each nibble becomes red * 8 + green * 4 + blue * 2 + alpha for one bit position, lowest nibble
// first. At depth 6 the colour (255, 0, 0, 255) gives 0x999999, child 9 at all six levels.
RwUInt32 colorPath(const RwUInt8 c[4])
{
    const RwInt32 shift = 8 - treeDepth;
    return ((interleave[c[0] >> shift] * 2 | interleave[c[1] >> shift]) * 2 |
            interleave[c[2] >> shift]) *
               2 |
           interleave[c[3] >> shift];
}

// The zero fill is what makes the children null and the statistics empty; adding colours and
// walking the tree both depend on it. Returns null when the free list has no node to give.
RwPaletteQuantizerNode* newNode(RwPaletteQuantizer* q)
{
    auto* node = static_cast<RwPaletteQuantizerNode*>(RwFreeListAlloc(q->nodeFreeList, nodeHint));
    if (node != nullptr) std::memset(static_cast<void*>(node), 0, sizeof(*node));
    return node;
}

// Children go first, because the node's pointers may not be read once it is back on the free list.
void freeTree(RwPaletteQuantizer* q, RwPaletteQuantizerNode* node)
{
    for (RwPaletteQuantizerNode* child : node->children)
        if (child != nullptr) freeTree(q, child);
    RwFreeListFree(q->nodeFreeList, node);
}

// Calls f with the 4 bytes of every pixel's colour.
template <typename F> void forEachColor(const RwImage* image, F&& f)
{
    // An image without pixels, of another depth, or of depth 4 or 8 without a palette produces no
    // calls at all.
    if (image->cpPixels == nullptr) return;
    if (image->depth == 32)
    {
        for (RwInt32 y = 0; y < image->height; ++y)
        {
            const RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
                f(x, y, row + 4 * x);
        }
    }
    else if ((image->depth == 4 || image->depth == 8) && image->palette != nullptr)
    {
        // Palettised pixels take a whole byte each even at depth 4, so the high nibble is masked
        // off to keep the index within 16 entries.
        const RwUInt8 mask = image->depth == 4 ? 0x0f : 0xff;
        for (RwInt32 y = 0; y < image->height; ++y)
        {
            const RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
                f(x, y, &image->palette[row[x] & mask].red);
        }
    }
}

// Statistics ---------------------------------------------------------------

RwReal meanDistanceSquared(const RwPaletteQuantizerStats& a, const RwPaletteQuantizerStats& b)
{
    // Squared distance between the two groups' mean colours. Both weights must be non-zero, which
    // betweenGroups checks before calling.
    RwReal d2 = 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        const RwReal d = a.sums[k] / a.weight - b.sums[k] / b.weight;
        d2 += d * d;
    }
    return d2;
}

// The deviation that two groups add when they are taken as one.
RwReal betweenGroups(const RwPaletteQuantizerStats& a, const RwPaletteQuantizerStats& b)
{
    if (!(a.weight > 0.0f) || !(b.weight > 0.0f)) return 0.0f;
    // Equals d2 * wa * wb / (wa + wb). With weights 1 and 3 and a squared distance of 4, this is 4
    // / (1 + 1/3) = 3.
    return meanDistanceSquared(a, b) / (1.0f / a.weight + 1.0f / b.weight);
}

// The index of the result is not written, so a caller that copies the result over existing
// statistics has to carry the index across itself.
void mergeStats(RwPaletteQuantizerStats* out, const RwPaletteQuantizerStats& a,
                const RwPaletteQuantizerStats& b)
{
    const RwReal between = betweenGroups(a, b);
    out->weight = a.weight + b.weight;
    for (int k = 0; k < 4; ++k)
        out->sums[k] = a.sums[k] + b.sums[k];
    out->deviation = a.deviation + b.deviation + between;
}

void clearStats(RwPaletteQuantizerStats* s)
{
    s->weight = 0.0f;
    for (RwReal& sum : s->sums)
        sum = 0.0f;
    s->deviation = 0.0f;
}

// Cell geometry: a node at level L spans 2^L grid units per channel from its
// origin; child k adds its red, green, blue, alpha bits times 2^(L - 1).
void childOrigin(const RwUInt32 origin[4], RwInt32 level, RwInt32 k, RwUInt32 out[4])
{
    // At level 6, half is 32; child 9 (binary 1001) moves red and alpha up by 32 and leaves green
    // and blue. The bit order must match the nibbles that colorPath builds.
    const RwUInt32 half = 1u << (level - 1);
    for (int c = 0; c < 4; ++c)
        out[c] = origin[c] + (((k >> (3 - c)) & 1) ? half : 0u);
}

// Turns the raw sums in the leaves into final statistics and fills inner nodes from their
// children, bottom up. It rewrites the leaves in place, so a second run over the same tree would
// subtract and offset them again.
void prepareTree(RwPaletteQuantizerNode* node, RwInt32 level, const RwUInt32 origin[4])
{
    RwPaletteQuantizerStats& s = node->stats;
    if (level == 0)
    {
        if (s.weight > 0.0f)
        {
            RwReal squares = 0.0f;
            for (RwReal sum : s.sums)
                squares += sum * sum;
            // Until here a leaf's deviation holds the weighted sum of squares; taking away the
            // squared sum over the weight leaves the spread around the mean. Two values 1 and 3 of
            // weight 1 give 10 - 16 / 2 = 2.
            s.deviation -= squares / s.weight;
        }
        // Rounding can push a spread of nearly zero below it, and a negative value would distort
        // the split choices.
        if (s.deviation < 0.0f) s.deviation = 0.0f;
        const RwInt32 shift = 8 - treeDepth;
        // Leaves collected only the low bits of each channel, so the cell's own position is added
        // back. At depth 6 the value 203 was stored as 3, and its cell 50 supplies 50 * 4 = 200.
        // The spread does not depend on this offset, so it could be settled first.
        for (int k = 0; k < 4; ++k)
            s.sums[k] += s.weight * (static_cast<RwReal>(origin[k] << shift) * valueScale) *
                         channelWeight[k];
        return;
    }
    clearStats(&s);
    for (RwInt32 k = 0; k < 16; ++k)
    {
        RwPaletteQuantizerNode* child = node->children[k];
        if (child == nullptr) continue;
        RwUInt32 o[4];
        childOrigin(origin, level, k, o);
        prepareTree(child, level - 1, o);
        RwPaletteQuantizerStats merged;
        mergeStats(&merged, s, child->stats);
        merged.index = s.index;
        s = merged;
    }
}

// Counts occupied colour cells, not distinct colours: two colours in one cell count once. A tree
// to which nothing was added gives 0.
RwInt32 countLeaves(const RwPaletteQuantizerNode* node, RwInt32 level)
{
    if (level == 0) return 1;
    RwInt32 n = 0;
    for (const RwPaletteQuantizerNode* child : node->children)
        if (child != nullptr) n += countLeaves(child, level - 1);
    return n;
}

RwColorRGBA statsColor(const RwPaletteQuantizerStats& s)
{
    RwColorRGBA c{0, 0, 0, 0};
    if (!(s.weight > 0.0f)) return c;
    RwUInt8 out[4];
    for (int k = 0; k < 4; ++k)
    {
        // The mean has its channel weight undone and is scaled by 255.99 rather than 255, so that
        // truncation does not drop a value that rounding left just short of an integer. A mean of
        // 203 / 255 becomes about 203.79, and so 203.
        const RwReal v = s.sums[k] / s.weight * unweight[k] * 255.99f;
        out[k] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<RwUInt8>(static_cast<int>(v));
    }
    c.red = out[0];
    c.green = out[1];
    c.blue = out[2];
    c.alpha = out[3];
    return c;
}

// Numbers the leaves in child order and writes each one's mean colour. The caller must already
// know that the leaf count fits the palette, as nothing here limits next.
void assignLeaves(RwPaletteQuantizerNode* node, RwInt32 level, RwColorRGBA* palette, RwInt32* next)
{
    if (level == 0)
    {
        node->stats.index = static_cast<RwUInt8>(*next);
        palette[*next] = statsColor(node->stats);
        ++*next;
        return;
    }
    for (RwPaletteQuantizerNode* child : node->children)
        if (child != nullptr) assignLeaves(child, level - 1, palette, next);
}

enum class Overlap
{
    none,
    inside,
    partial
};

// Cells and boxes are half-open: min belongs to the box, max does not. Two boxes that share a cut
// position therefore never claim the same cell.
Overlap cellOverlap(const RwUInt32 origin[4], RwInt32 level, const RwPaletteQuantizerBox& box)
{
    const RwUInt32 span = 1u << level;
    bool inside = true;
    for (int c = 0; c < 4; ++c)
    {
        const RwUInt32 lo = origin[c];
        const RwUInt32 hi = origin[c] + span;
        if (hi <= box.min[c] || lo >= box.max[c]) return Overlap::none;
        if (lo < box.min[c] || hi > box.max[c]) inside = false;
    }
    return inside ? Overlap::inside : Overlap::partial;
}

// Adds to out the statistics of everything under node that lies in the box. A cell wholly inside
// contributes its ready total without a descent, so only cells that straddle the box's edge cost
// further steps. Needs prepareTree to have run.
void gatherBox(const RwPaletteQuantizerNode* node, RwInt32 level, const RwUInt32 origin[4],
               const RwPaletteQuantizerBox& box, RwPaletteQuantizerStats* out)
{
    switch (cellOverlap(origin, level, box))
    {
        case Overlap::none:
            return;
        case Overlap::inside:
        {
            RwPaletteQuantizerStats merged;
            mergeStats(&merged, *out, node->stats);
            merged.index = out->index;
            *out = merged;
            return;
        }
        // A leaf never gets here: its cell is one unit wide and box edges are whole units, so it
        // is either in or out. That is what stops the recursion at level 0.
        case Overlap::partial:
            for (RwInt32 k = 0; k < 16; ++k)
            {
                if (node->children[k] == nullptr) continue;
                RwUInt32 o[4];
                childOrigin(origin, level, k, o);
                gatherBox(node->children[k], level - 1, o, box, out);
            }
            return;
    }
}

// Only the leaves are marked, since lookup reads an index from nowhere else.
void labelAll(RwPaletteQuantizerNode* node, RwInt32 level, RwUInt8 index)
{
    if (level == 0)
    {
        node->stats.index = index;
        return;
    }
    for (RwPaletteQuantizerNode* child : node->children)
        if (child != nullptr) labelAll(child, level - 1, index);
}

// The boxes made by cutBoxes divide the whole grid without overlap, so labelling all of them gives
// each leaf exactly one index.
void labelBox(RwPaletteQuantizerNode* node, RwInt32 level, const RwUInt32 origin[4],
              const RwPaletteQuantizerBox& box, RwUInt8 index)
{
    switch (cellOverlap(origin, level, box))
    {
        case Overlap::none:
            return;
        case Overlap::inside:
            labelAll(node, level, index);
            return;
        case Overlap::partial:
            for (RwInt32 k = 0; k < 16; ++k)
            {
                if (node->children[k] == nullptr) continue;
                RwUInt32 o[4];
                childOrigin(origin, level, k, o);
                labelBox(node->children[k], level - 1, o, box, index);
            }
            return;
    }
}

// Walks from the root on each call, starting from empty statistics; an empty box returns weight 0.
RwPaletteQuantizerStats boxStats(const RwPaletteQuantizer* q, const RwPaletteQuantizerBox& box)
{
    RwPaletteQuantizerStats s{};
    const RwUInt32 origin[4] = {0, 0, 0, 0};
    gatherBox(q->root, treeDepth, origin, box, &s);
    return s;
}

// The lowest total deviation found by bisecting the box along channel k, and
// where; the box's own deviation when no split helps.
RwReal bestSplit(const RwPaletteQuantizer* q, const RwPaletteQuantizerBox& box,
                 const RwPaletteQuantizerStats& s, int k, RwUInt32* position)
{
    RwReal best = s.deviation;
    RwUInt32 lo = box.min[k];
    RwUInt32 hi = box.max[k];
    // Weights are sums of the callers' weights; what is left after taking
    // the lower part away may differ from zero by rounding alone.
    const RwReal emptyWeight = s.weight * 1e-6f;
    // Each pass halves the range, so a side of 64 units takes at most six tries instead of 63. A
    // side one unit wide has no inner cut and skips the loop. This is a search by halves, not a
    // test of every position.
    while (hi - lo > 1)
    {
        const RwUInt32 mid = lo + (hi - lo) / 2;
        RwPaletteQuantizerBox lower = box;
        lower.max[k] = mid;
        const RwPaletteQuantizerStats l = boxStats(q, lower);
        RwPaletteQuantizerStats u{};
        // The upper part is found by subtraction, which saves a second walk of the tree.
        u.weight = s.weight - l.weight;
        for (int c = 0; c < 4; ++c)
            u.sums[c] = s.sums[c] - l.sums[c];
        // A cut with nothing below it separates nothing, so the search moves up; the next test
        // does the reverse for an empty upper part. Both also keep the division by weight in
        // betweenGroups away from near-zero remainders.
        if (!(l.weight > emptyWeight))
        {
            lo = mid;
            continue;
        }
        if (!(u.weight > emptyWeight))
        {
            hi = mid;
            continue;
        }
        // mergeStats solved for one part: the whole equals lower plus upper plus the deviation
        // between them.
        u.deviation = s.deviation - l.deviation - betweenGroups(l, u);
        if (l.deviation + u.deviation < best)
        {
            best = l.deviation + u.deviation;
            *position = mid;
        }
        // Moves the cut into the part with the larger deviation, which shrinks that part and evens
        // out the two.
        if (l.deviation < u.deviation)
            lo = mid;
        else
            hi = mid;
    }
    return best;
}

// Starts with one box over the whole grid and keeps splitting the box with the largest error.
// Returns the number of boxes, which can be below numColors when no box is worth splitting any
// more.
RwInt32 cutBoxes(RwPaletteQuantizer* q, RwInt32 numColors)
{
    const RwUInt32 grid = 1u << treeDepth;
    for (int c = 0; c < 4; ++c)
    {
        q->boxes[0].min[c] = 0;
        q->boxes[0].max[c] = grid;
    }
    q->boxStats[0] = boxStats(q, q->boxes[0]);
    q->boxErrors[0] = q->boxStats[0].deviation;
    RwInt32 numBoxes = 1;
    while (numBoxes < numColors)
    {
        RwInt32 chosen = -1;
        RwReal largest = 0.0f;
        for (RwInt32 i = 0; i < numBoxes; ++i)
            if (q->boxErrors[i] > largest)
            {
                largest = q->boxErrors[i];
                chosen = i;
            }
        // No error above zero is left: every box is either uniform or has been marked as
        // unsplittable below.
        if (chosen < 0) break;

        RwPaletteQuantizerBox& box = q->boxes[chosen];
        const RwPaletteQuantizerStats& s = q->boxStats[chosen];
        RwReal lowest = 0.0f;
        int channel = -1;
        RwUInt32 position = 0;
        for (int k = 0; k < 4; ++k)
        {
            RwUInt32 at = 0;
            const RwReal total = bestSplit(q, box, s, k, &at);
            // The first channel is taken unconditionally to give a starting point; later ones must
            // be strictly better, so a tie keeps the earlier channel.
            if (channel < 0 || total < lowest)
            {
                lowest = total;
                channel = k;
                position = at;
            }
        }
        // When bestSplit finds no gain it leaves the position at 0, which is never above the box's
        // minimum. Such a box gets error 0 so that it is not chosen again, while its statistics
        // stay intact for its palette colour.
        if (lowest < s.deviation && position > box.min[channel] && position < box.max[channel])
        {
            RwPaletteQuantizerBox& added = q->boxes[numBoxes];
            // The copy has to come before the old box is shortened, as the new one takes over its
            // upper edge.
            added = box;
            box.max[channel] = position;
            added.min[channel] = position;
            q->boxStats[chosen] = boxStats(q, box);
            q->boxErrors[chosen] = q->boxStats[chosen].deviation;
            q->boxStats[numBoxes] = boxStats(q, added);
            q->boxErrors[numBoxes] = q->boxStats[numBoxes].deviation;
            ++numBoxes;
        }
        else
            q->boxErrors[chosen] = 0.0f;
    }
    return numBoxes;
}

// Returns null when the colour's cell was never filled.
const RwPaletteQuantizerNode* lookup(const RwPaletteQuantizer* q, const RwUInt8 c[4])
{
    const RwPaletteQuantizerNode* node = q->root;
    RwUInt32 path = colorPath(c);
    for (RwInt32 level = treeDepth; level > 0 && node != nullptr; --level)
    {
        node = node->children[path & 0xf];
        path >>= 4;
    }
    return node;
}
} // namespace

RwBool RwPaletteQuantizerInitialize(RwPaletteQuantizer* quantizer)
{
    // More than 8 levels would exceed both the 8 bits of a channel and the 32 bits of a path;
    // fewer than 1 would make the root a leaf. The clamped value is kept in treeDepth and the
    // public setting is left alone.
    RwInt32 depth = rwPaletteQuantizerTreeDepth;
    if (depth < 1) depth = 1;
    if (depth > 8) depth = 8;
    treeDepth = depth;
    buildInterleave(depth);
    quantizer->root = nullptr;
    quantizer->nodeFreeList =
        RwFreeListCreate(sizeof(RwPaletteQuantizerNode), nodesPerBlock, 0, nodeHint);
    if (quantizer->nodeFreeList == nullptr) return 0;
    quantizer->root = newNode(quantizer);
    // On failure the list is released and both pointers are null, so nothing is left for the
    // caller to free.
    if (quantizer->root == nullptr)
    {
        RwFreeListDestroy(quantizer->nodeFreeList);
        quantizer->nodeFreeList = nullptr;
        return 0;
    }
    return 1;
}

void RwPaletteQuantizerAddImage(RwPaletteQuantizer* quantizer, const RwImage* image, RwReal weight)
{
    // Selects the bits below the cell: 3 at depth 6, and 0 at depth 8, where a leaf stands for one
    // exact colour.
    const RwUInt8 lowMask = static_cast<RwUInt8>((1 << (8 - treeDepth)) - 1);
    forEachColor(image,
                 [&](RwInt32, RwInt32, const RwUInt8* c)
                 {
                     RwPaletteQuantizerNode* node = quantizer->root;
                     RwUInt32 path = colorPath(c);
                     for (RwInt32 level = treeDepth; level > 0; --level)
                     {
                         // A reference to the parent's slot, so that storing a new node also links
                         // it into the tree.
                         RwPaletteQuantizerNode*& child = node->children[path & 0xf];
                         if (child == nullptr)
                         {
                             child = newNode(quantizer);
                             // Leaves only the callback: this pixel is not counted, and the walk
                             // goes on with the next one.
                             if (child == nullptr) return;
                         }
                         node = child;
                         path >>= 4;
                     }
                     // Sums of weight, value and squared value are enough to derive mean and
                     // spread later, so no pixel is stored. Working on the low bits keeps the
                     // numbers small and the rounding error with them.
                     RwPaletteQuantizerStats& s = node->stats;
                     RwReal squares = 0.0f;
                     s.weight += weight;
                     for (int k = 0; k < 4; ++k)
                     {
                         const RwReal x =
                             static_cast<RwReal>(c[k] & lowMask) * valueScale * channelWeight[k];
                         s.sums[k] += weight * x;
                         squares += x * x;
                     }
                     s.deviation += weight * squares;
                 });
}

RwInt32 RwPaletteQuantizerMakePalette(RwColorRGBA* palette, RwInt32 numColors,
                                      RwPaletteQuantizer* quantizer)
{
    if (numColors > rwPALETTEQUANTIZERMAXCOLORS) numColors = rwPALETTEQUANTIZERMAXCOLORS;
    if (numColors <= 0) return 0;
    const RwUInt32 origin[4] = {0, 0, 0, 0};
    prepareTree(quantizer->root, treeDepth, origin);
    // Entries that no leaf or box fills stay zero, including their alpha.
    std::memset(palette, 0, static_cast<std::size_t>(numColors) * sizeof(RwColorRGBA));

    const RwInt32 leaves = countLeaves(quantizer->root, treeDepth);
    // With enough entries for every occupied cell no boxes are needed, and each cell keeps its own
    // mean colour.
    if (leaves <= numColors)
    {
        RwInt32 next = 0;
        assignLeaves(quantizer->root, treeDepth, palette, &next);
        return leaves;
    }

    const RwInt32 numBoxes = cutBoxes(quantizer, numColors);
    for (RwInt32 i = 0; i < numBoxes; ++i)
    {
        labelBox(quantizer->root, treeDepth, origin, quantizer->boxes[i], static_cast<RwUInt8>(i));
        palette[i] = statsColor(quantizer->boxStats[i]);
    }
    return numColors;
}

void RwPaletteQuantizerMatchImage(RwUInt8* destPixels, RwInt32 destStride,
                                  RwPaletteQuantizer* quantizer, const RwImage* sourceImage)
{
    forEachColor(sourceImage,
                 [&](RwInt32 x, RwInt32 y, const RwUInt8* c)
                 {
                     // A colour that was never added has no leaf: it takes the
                     // first entry rather than following a missing node.
                     const RwPaletteQuantizerNode* leaf = lookup(quantizer, c);
                     // Writes one byte per pixel whatever the palette size, so destStride counts
                     // bytes and must be at least the image's width.
                     destPixels[static_cast<std::size_t>(y) * destStride + x] =
                         leaf != nullptr ? leaf->stats.index : 0;
                 });
}

void RwPaletteQuantizerDeinitialize(RwPaletteQuantizer* quantizer)
{
    // Nodes return to the list before the list itself is destroyed. The null checks and resets
    // allow a call after a failed initialise, or a second call.
    if (quantizer->root != nullptr) freeTree(quantizer, quantizer->root);
    quantizer->root = nullptr;
    if (quantizer->nodeFreeList != nullptr) RwFreeListDestroy(quantizer->nodeFreeList);
    quantizer->nodeFreeList = nullptr;
}

// Palettising a list of images --------------------------------------------------

namespace
{
// Only palettes of the target size are compared: a 16-entry palette is never
// read as 256.
bool sharePalette(RwImage** images, RwInt32 count, RwInt32 depth)
{
    // Takes images[0] without a test, so count must be at least 1; the caller checks that. The
    // comparison covers all the entries, alpha and unused ones included.
    const RwInt32 entries = 1 << depth;
    const RwImage* first = images[0];
    if (first->palette == nullptr || first->depth != depth) return false;
    for (RwInt32 i = 1; i < count; ++i)
    {
        const RwImage* image = images[i];
        if (image->palette == nullptr || image->depth != depth ||
            std::memcmp(image->palette, first->palette,
                        static_cast<std::size_t>(entries) * sizeof(RwColorRGBA)) != 0)
            return false;
    }
    return true;
}
} // namespace

// Replaces the entries of images with palettised copies that share one palette. The images point
// at the caller's array rather than a copy, so it must outlive their use. The image passed as keep
// is replaced in the list but not destroyed.
RwBool RwImagePalettizeList(RwColorRGBA* palette, const RwImage* keep, RwImage** images,
                            RwInt32 count, RwInt32 depth)
{
    if (count <= 0 || (depth != 4 && depth != 8))
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return 0;
    }
    const RwInt32 entries = 1 << depth;
    // When the images already agree, only the palette is copied out; the list and its images stay
    // as they are, each with its own palette pointer.
    if (sharePalette(images, count, depth))
    {
        std::memcpy(palette, images[0]->palette,
                    static_cast<std::size_t>(entries) * sizeof(RwColorRGBA));
        return 1;
    }

    RwPaletteQuantizer* q = static_cast<RwPaletteQuantizer*>(
        RwMalloc(sizeof(RwPaletteQuantizer), rwMEMHINTDUR_TEMPORARY));
    if (q == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    if (!RwPaletteQuantizerInitialize(q))
    {
        RwFree(q);
        return 0;
    }
    for (RwInt32 i = 0; i < count; ++i)
        RwPaletteQuantizerAddImage(q, images[i], 1.0f);
    RwPaletteQuantizerMakePalette(palette, entries, q);

    RwBool result = 1;
    for (RwInt32 i = 0; i < count; ++i)
    {
        RwImage* old = images[i];
        RwImage* image = RwImageCreate(old->width, old->height, depth);
        if (image == nullptr)
        {
            // Leaves the loop rather than the function, so the quantizer is still released.
            // Entries before i are already replaced at that point, and those from i on are still
            // the old images.
            result = 0;
            break;
        }
        if (RwImageAllocatePixels(image) == nullptr)
        {
            RwImageDestroy(image);
            result = 0;
            break;
        }
        RwPaletteQuantizerMatchImage(image->cpPixels, image->stride, q, old);
        image->palette = palette;
        images[i] = image;
        // Must follow the matching, which reads the old image's pixels and palette.
        if (old != keep) RwImageDestroy(old);
    }
    RwPaletteQuantizerDeinitialize(q);
    RwFree(q);
    return result;
}

// Resampling -------------------------------------------------------------------

namespace
{
struct Rgba
{
    RwReal c[4];
};

void addWeighted(Rgba* sum, const RwUInt8* pixel, RwReal weight)
{
    // No perceptual weights here: resizing averages the plain channel values, scaled to 0..1.
    for (int k = 0; k < 4; ++k)
        sum->c[k] += static_cast<RwReal>(pixel[k]) * valueScale * weight;
}

// Average of source row `row` over the 16.16 span x0..x1.
Rgba rowAverage(const RwImage* src, RwInt32 row, RwUInt32 x0, RwUInt32 x1)
{
    const RwUInt8* pixels = src->cpPixels + static_cast<std::size_t>(row) * src->stride;
    Rgba sum{{0.0f, 0.0f, 0.0f, 0.0f}};
    const RwUInt32 first = x0 >> 16;
    const RwUInt32 last = x1 >> 16;
    // Also covers a span of zero length, which would otherwise divide by zero below.
    if (first == last)
    {
        addWeighted(&sum, pixels + 4 * first, 1.0f);
        return sum;
    }
    // The end pixels count by the fraction covered and those between count fully. For 0..0x17fff,
    // pixel 0 weighs 1 and pixel 1 about 0.5; dividing by the span of about 1.5 brings the total
    // back to one.
    addWeighted(&sum, pixels + 4 * first, static_cast<RwReal>(0x10000 - (x0 & 0xffff)) / 65536.0f);
    for (RwUInt32 x = first + 1; x < last; ++x)
        addWeighted(&sum, pixels + 4 * x, 1.0f);
    addWeighted(&sum, pixels + 4 * last, static_cast<RwReal>(x1 & 0xffff) / 65536.0f);
    const RwReal span = static_cast<RwReal>(x1 - x0) / 65536.0f;
    for (RwReal& v : sum.c)
        v /= span;
    return sum;
}

// Destination pixel i covers the 16.16 source span [first, last]. Spans
// advance by the ratio truncated to 16.16, so the last one ends inside the
// source. A destination more than 65536 times its source has a ratio below
// the smallest step: each pixel then takes the source point under it, placed
// exactly, which can never pass the source's end either.
struct Span
{
    RwUInt32 first, last;
};

class SourceSpans
{
public:
    // From 3 pixels to 2, the step is 0x18000, giving spans 0..0x17fff and 0x18000..0x2ffff. The
    // ratio is worked out in 64 bits; with a source of at most 0xffff pixels, the resulting
    // positions fit in 32. A zero destination size must be ruled out first.
    SourceSpans(RwInt32 from, RwInt32 to)
        : scaled_(static_cast<RwUInt64>(from) << 16), to_(static_cast<RwUInt64>(to)),
          step_(static_cast<RwUInt32>(scaled_ / to_))
    {
    }

    Span operator()(RwInt32 i) const
    {
        if (step_ == 0)
        {
            const auto at = static_cast<RwUInt32>(static_cast<RwUInt64>(i) * scaled_ / to_);
            return {at, at};
        }
        const RwUInt32 first = static_cast<RwUInt32>(i) * step_;
        // Ending one step short keeps a span from touching the next pixel: at equal sizes each
        // span is 0..0xffff within its own pixel, so the image is copied unchanged.
        return {first, first + step_ - 1};
    }

private:
    // Declaration order matters: step_ is computed from the other two, and members are initialised
    // in the order they are declared.
    RwUInt64 scaled_, to_;
    RwUInt32 step_;
};
} // namespace

RwImage* RwImageResample(RwImage* destImage, const RwImage* sourceImage)
{
    // Set before the checks, so the flag carries over even when the images are unsuitable and no
    // pixel is written. It is never cleared here.
    if (sourceImage->flags & rwIMAGEGAMMACORRECTED) destImage->flags |= rwIMAGEGAMMACORRECTED;
    if (destImage->depth != 32 || sourceImage->depth != 32 || destImage->cpPixels == nullptr ||
        sourceImage->cpPixels == nullptr || destImage->width <= 0 || destImage->height <= 0 ||
        sourceImage->width <= 0 || sourceImage->height <= 0 || sourceImage->width > 0xffff ||
        sourceImage->height > 0xffff)
        return destImage;

    const SourceSpans spanX(sourceImage->width, destImage->width);
    const SourceSpans spanY(sourceImage->height, destImage->height);
    for (RwInt32 j = 0; j < destImage->height; ++j)
    {
        const Span y = spanY(j);
        const RwUInt32 y0 = y.first, y1 = y.last;
        const RwUInt32 firstRow = y0 >> 16;
        const RwUInt32 lastRow = y1 >> 16;
        RwUInt8* out = destImage->cpPixels + static_cast<std::size_t>(j) * destImage->stride;
        for (RwInt32 i = 0; i < destImage->width; ++i)
        {
            const Span x = spanX(i);
            const RwUInt32 x0 = x.first, x1 = x.last;
            Rgba value;
            // A span within one row needs no vertical weighting, and its length may be zero, so it
            // must not reach the division below.
            if (firstRow == lastRow)
                value = rowAverage(sourceImage, static_cast<RwInt32>(firstRow), x0, x1);
            else
            {
                value = Rgba{{0.0f, 0.0f, 0.0f, 0.0f}};
                auto add = [&](RwUInt32 row, RwReal weight)
                {
                    const Rgba r = rowAverage(sourceImage, static_cast<RwInt32>(row), x0, x1);
                    for (int k = 0; k < 4; ++k)
                        value.c[k] += r.c[k] * weight;
                };
                // Rows are weighted as pixels are in rowAverage: fractions at both ends, whole
                // rows between, then a division by the span.
                add(firstRow, static_cast<RwReal>(0x10000 - (y0 & 0xffff)) / 65536.0f);
                for (RwUInt32 row = firstRow + 1; row < lastRow; ++row)
                    add(row, 1.0f);
                add(lastRow, static_cast<RwReal>(y1 & 0xffff) / 65536.0f);
                const RwReal span = static_cast<RwReal>(y1 - y0) / 65536.0f;
                for (RwReal& v : value.c)
                    v /= span;
            }
            for (int k = 0; k < 4; ++k)
            {
                // Adding 0.5 before truncation rounds to nearest, and the clamp catches full
                // intensity, which comes to 255.5.
                const RwReal v = value.c[k] * 255.0f + 0.5f;
                out[4 * i + k] = v <= 0.0f     ? 0
                                 : v >= 255.0f ? 255
                                               : static_cast<RwUInt8>(static_cast<int>(v));
            }
        }
    }
    return destImage;
}

// Returns a new 32-bit image that the caller owns, or null with everything allocated here
// released. The source image is not changed.
RwImage* RwImageCreateResample(const RwImage* image, RwInt32 width, RwInt32 height)
{
    RwImage* result = RwImageCreate(width, height, 32);
    if (result == nullptr) return nullptr;
    if (RwImageAllocatePixels(result) == nullptr)
    {
        RwImageDestroy(result);
        return nullptr;
    }
    const RwImage* source = image;
    RwImage* converted = nullptr;
    // Palette indices cannot be averaged, so other depths are first expanded into a temporary
    // 32-bit image of the same size.
    if (image->depth != 32)
    {
        converted = RwImageCreate(image->width, image->height, 32);
        // The tests run left to right, so pixels are allocated only for an image that exists, and
        // the copy starts only once there is room for it.
        if (converted == nullptr || RwImageAllocatePixels(converted) == nullptr ||
            RwImageCopy(converted, image) == nullptr)
        {
            if (converted != nullptr) RwImageDestroy(converted);
            RwImageDestroy(result);
            return nullptr;
        }
        source = converted;
    }
    RwImageResample(result, source);
    if (converted != nullptr) RwImageDestroy(converted);
    return result;
}
