// An ordered map from a 32-bit unsigned key to a pointer: a red-black tree
// whose nodes come from blocks of 100 owned by the map, with a cursor that
// walks the keys in ascending order. The map never owns the stored pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct IdNode
{
    std::uint32_t key = 0;
    void* value = nullptr;
    std::uint32_t colour = 0; // 1 red, 0 black
    IdNode* parent = nullptr;
    IdNode* left = nullptr;
    IdNode* right = nullptr;
};

class IdTree
{
public:
    static constexpr std::uint32_t Red = 1;
    static constexpr std::uint32_t Black = 0;

    IdNode* root = nullptr;
    std::uint32_t size = 0;

    // Links a node whose key and value are set; false (and nothing linked)
    // when the key is already present.
    bool Insert(IdNode* node);
    // Unlinks a linked node; returns the new size.
    std::uint32_t EraseNode(IdNode* node);
    IdNode* FindNode(std::uint32_t key) const;
    IdNode* First() const;
    static IdNode* Next(IdNode* node);
    static IdNode* Prev(IdNode* node);
    // Every parent and child link agrees, keys are in order, no red node has
    // a red child, the root is black and every path has the same number of
    // black nodes; 1 when sound.
    int Check() const;
    // Black nodes on the search path of the key, counting the node that
    // holds it; 0 for an empty tree.
    int BlackDepth(std::uint32_t key) const;

private:
    void rotateLeft(IdNode* x);
    void rotateRight(IdNode* x);
    void replace(IdNode* old, IdNode* with);
    void insertFixup(IdNode* z);
    void eraseFixup(IdNode* x, IdNode* parent);
};

class IdMap
{
public:
    static constexpr std::uint32_t BlockSize = 100;

    IdMap() = default;
    ~IdMap() { Clear(); }
    IdMap(const IdMap&) = delete;
    IdMap& operator=(const IdMap&) = delete;

    // The number of slots in use afterwards; a key already present keeps its
    // first value and takes no slot.
    int Insert(std::uint32_t key, void* value);
    void* Find(std::uint32_t key) const;
    int Remove(std::uint32_t key);
    void Clear();
    std::uint32_t GetCount() const { return tree_.size; }

    // The walk: First, then Next until null; GetKey gives the key under the
    // cursor. No inserts or removals during a walk.
    void* First();
    void* Next();
    std::uint32_t GetKey() const { return cursor_ != nullptr ? cursor_->key : 0; }
    int IsAtEnd() const;
    void* GetCurrent() const;

    std::uint32_t GetCapacity() const { return capacity_; }
    int GetUsed() const { return used_; }
    std::uint32_t GetBlockCount() const { return static_cast<std::uint32_t>(blocks_.size()); }
    // The node in slot i (i below the used count): node i % 100 of block i / 100.
    const IdNode* GetSlot(int i) const;
    const IdTree& GetTree() const { return tree_; }

private:
    IdNode* slot(int i) { return &blocks_[i / BlockSize][i % BlockSize]; }

    std::uint32_t capacity_ = 0;
    int used_ = 0;
    // Grows without a fixed limit, so that a large glyph set cannot run past
    // the table.
    std::vector<std::unique_ptr<IdNode[]>> blocks_;
    IdTree tree_;
    IdNode* cursor_ = nullptr;
};
