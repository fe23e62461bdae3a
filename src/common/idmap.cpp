/*
 * Implements a red-black tree and the map built on it, which supplies the tree's nodes from its
 * own blocks. An insert or erase first changes the links as in a plain search tree, then a fixup
 * recolours and rotates until the colour rules hold again. The map fills its slots in order and
 * keeps them packed, so a removal may move the last slot's entry into the freed node. Node
 * pointers and the cursor are thus tied to slots, and Clear invalidates them all.
 */
#include "src/common/idmap.h"

namespace
{
bool isRed(const IdNode* n)
{
    // A missing child counts as black, so the fixups can pass null children without testing them
    // first.
    return n != nullptr && n->colour == IdTree::Red;
}

// Black height of a subtree, -1 when it breaks a rule.
int checkSubtree(const IdNode* n, const IdNode* parent, bool hasLo, std::uint32_t lo, bool hasHi,
                 std::uint32_t hi)
{
    if (n == nullptr) return 1;
    if (n->parent != parent) return -1;
    // The bounds come down from all ancestors, so a key on the wrong side of a grandparent is
    // caught too. The flags are needed because every 32-bit value is a valid key and none could
    // stand for "no bound".
    if ((hasLo && n->key <= lo) || (hasHi && n->key >= hi)) return -1;
    if (n->colour != IdTree::Red && n->colour != IdTree::Black) return -1;
    if (isRed(n) && (isRed(n->left) || isRed(n->right))) return -1;
    const int l = checkSubtree(n->left, n, hasLo, lo, true, n->key);
    const int r = checkSubtree(n->right, n, true, n->key, hasHi, hi);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (isRed(n) ? 0 : 1);
}
} // namespace

// The right child must exist. Its left subtree holds keys between the two nodes, so it can change
// sides without breaking the order. The call to replace must come before x gets its new parent,
// because it reads the old one.
void IdTree::rotateLeft(IdNode* x)
{
    IdNode* y = x->right;
    x->right = y->left;
    if (y->left != nullptr) y->left->parent = x;
    replace(x, y);
    y->left = x;
    x->parent = y;
}

void IdTree::rotateRight(IdNode* x)
{
    IdNode* y = x->left;
    x->left = y->right;
    if (y->right != nullptr) y->right->parent = x;
    replace(x, y);
    y->right = x;
    x->parent = y;
}

// Puts `with` where `old` hangs from its parent (or the root).
void IdTree::replace(IdNode* old, IdNode* with)
{
    IdNode* p = old->parent;
    if (p == nullptr)
        root = with;
    else if (p->left == old)
        p->left = with;
    else
        p->right = with;
    // Only the link from above changes: the links of the replaced node and the children of the new
    // one stay as they were, for the caller to set.
    if (with != nullptr) with->parent = p;
}

bool IdTree::Insert(IdNode* node)
{
    IdNode* parent = nullptr;
    IdNode* at = root;
    while (at != nullptr)
    {
        parent = at;
        if (node->key > at->key)
            at = at->right;
        else if (node->key < at->key)
            at = at->left;
        else
            return false;
    }
    node->parent = parent;
    node->left = node->right = nullptr;
    // A new red node leaves the black count of every path alone, so the only rule it can break is
    // that a red node has no red child.
    node->colour = Red;
    if (parent == nullptr)
        root = node;
    else if (node->key > parent->key)
        parent->right = node;
    else
        parent->left = node;
    insertFixup(node);
    ++size;
    return true;
}

void IdTree::insertFixup(IdNode* z)
{
    while (isRed(z->parent))
    {
        IdNode* p = z->parent;
        IdNode* g = p->parent; // a red parent is never the root
        if (p == g->left)
        {
            IdNode* uncle = g->right;
            // With a red uncle, recolouring is enough here, but the grandparent turns red and may
            // now clash with its own parent, so the loop goes on from there.
            if (isRed(uncle))
            {
                p->colour = uncle->colour = Black;
                g->colour = Red;
                z = g;
                continue;
            }
            // An inner grandchild is first turned into an outer one, since the single rotation
            // below only mends a straight line of nodes.
            if (z == p->right)
            {
                rotateLeft(p);
                z = p;
                p = z->parent;
            }
            p->colour = Black;
            g->colour = Red;
            rotateRight(g);
        }
        else
        {
            IdNode* uncle = g->left;
            if (isRed(uncle))
            {
                p->colour = uncle->colour = Black;
                g->colour = Red;
                z = g;
                continue;
            }
            if (z == p->left)
            {
                rotateRight(p);
                z = p;
                p = z->parent;
            }
            // Inserting 1, 2, 3 into an empty tree ends here: 2 turns black, 1 turns red, and the
            // rotation makes 2 the root over 1 and 3.
            p->colour = Black;
            g->colour = Red;
            rotateLeft(g);
        }
    }
    // The loop may have left the root red. Blackening it adds one to every path alike.
    root->colour = Black;
}

// Erases by relinking nodes, never by copying keys, so pointers to the other nodes keep their
// entries. The node must be linked in this tree.
std::uint32_t IdTree::EraseNode(IdNode* z)
{
    IdNode* x;
    IdNode* xParent;
    std::uint32_t removedColour;
    if (z->left != nullptr && z->right != nullptr)
    {
        // The in-order predecessor takes the node's place and colour.
        IdNode* y = z->left;
        while (y->right != nullptr)
            y = y->right;
        removedColour = y->colour;
        x = y->left;
        // x may be null and then cannot tell its parent, so the parent is tracked separately. When
        // the predecessor is the direct left child it keeps its own left subtree, and x stays
        // below it.
        if (y->parent == z)
            xParent = y;
        else
        {
            xParent = y->parent;
            replace(y, y->left);
            y->left = z->left;
            y->left->parent = y;
        }
        replace(z, y);
        y->right = z->right;
        y->right->parent = y;
        y->colour = z->colour;
    }
    else
    {
        removedColour = z->colour;
        x = z->left != nullptr ? z->left : z->right;
        xParent = z->parent;
        replace(z, x);
    }
    z->parent = z->left = z->right = nullptr;
    // Taking out a red node changes no black count; a black one leaves the paths through x one
    // short.
    if (removedColour == Black) eraseFixup(x, xParent);
    --size;
    return size;
}

// Every path through x lacks one black node. The loop either mends this with rotations or hands
// the shortage up to the parent.
void IdTree::eraseFixup(IdNode* x, IdNode* parent)
{
    while (x != root && !isRed(x))
    {
        if (x == parent->left)
        {
            IdNode* w = parent->right;
            // A red sibling is rotated above the parent, which gives x a black sibling for the
            // cases below.
            if (isRed(w))
            {
                w->colour = Black;
                parent->colour = Red;
                rotateLeft(parent);
                w = parent->right;
            }
            // Reddening the sibling makes both sides equally short, so the shortage moves up to
            // the parent.
            if (!isRed(w->left) && !isRed(w->right))
            {
                w->colour = Red;
                x = parent;
                parent = x->parent;
                continue;
            }
            // Only the near nephew is red: this rotation makes the far one red, as the last step
            // requires.
            if (!isRed(w->right))
            {
                w->left->colour = Black;
                w->colour = Red;
                rotateRight(w);
                w = parent->right;
            }
            w->colour = parent->colour;
            parent->colour = Black;
            if (w->right != nullptr) w->right->colour = Black;
            rotateLeft(parent);
            // The shortage is settled, and setting x to the root ends the loop.
            x = root;
        }
        else
        {
            IdNode* w = parent->left;
            if (isRed(w))
            {
                w->colour = Black;
                parent->colour = Red;
                rotateRight(parent);
                w = parent->left;
            }
            if (!isRed(w->left) && !isRed(w->right))
            {
                w->colour = Red;
                x = parent;
                parent = x->parent;
                continue;
            }
            if (!isRed(w->left))
            {
                w->right->colour = Black;
                w->colour = Red;
                rotateLeft(w);
                w = parent->left;
            }
            w->colour = parent->colour;
            parent->colour = Black;
            if (w->left != nullptr) w->left->colour = Black;
            rotateRight(parent);
            x = root;
        }
    }
    // A red x makes up for the missing black node by turning black.
    if (x != nullptr) x->colour = Black;
}

IdNode* IdTree::FindNode(std::uint32_t key) const
{
    IdNode* at = root;
    while (at != nullptr && at->key != key)
        at = key < at->key ? at->left : at->right;
    return at;
}

IdNode* IdTree::First() const
{
    IdNode* at = root;
    if (at == nullptr) return nullptr;
    while (at->left != nullptr)
        at = at->left;
    return at;
}

IdNode* IdTree::Next(IdNode* node)
{
    if (node->right != nullptr)
    {
        node = node->right;
        while (node->left != nullptr)
            node = node->left;
        return node;
    }
    // Without a right subtree, the successor is the first ancestor reached from its left side;
    // null after the largest key.
    while (node->parent != nullptr && node == node->parent->right)
        node = node->parent;
    return node->parent;
}

IdNode* IdTree::Prev(IdNode* node)
{
    if (node->left != nullptr)
    {
        node = node->left;
        while (node->right != nullptr)
            node = node->right;
        return node;
    }
    while (node->parent != nullptr && node == node->parent->left)
        node = node->parent;
    return node->parent;
}

int IdTree::Check() const
{
    if (isRed(root)) return 0;
    if (checkSubtree(root, nullptr, false, 0, false, 0) < 0) return 0;
    std::uint32_t n = 0;
    for (IdNode* at = First(); at != nullptr; at = Next(at))
        ++n;
    return n == size ? 1 : 0;
}

// For an absent key the count covers the whole path down to where the search falls off the tree.
int IdTree::BlackDepth(std::uint32_t key) const
{
    int depth = 0;
    for (IdNode* at = root; at != nullptr; at = key < at->key ? at->left : at->right)
    {
        if (!isRed(at)) ++depth;
        if (at->key == key) break;
    }
    return depth;
}

int IdMap::Insert(std::uint32_t key, void* value)
{
    // The 101st entry finds 100 slots used of 100, adds a second block and takes its node 0.
    // Existing blocks do not move, so node pointers in the tree stay valid.
    if (static_cast<std::uint32_t>(used_) == capacity_)
    {
        blocks_.push_back(std::make_unique<IdNode[]>(BlockSize));
        capacity_ += BlockSize;
    }
    IdNode* node = slot(used_);
    node->key = key;
    node->value = value;
    // On a duplicate key the slot is not counted as used, and the next insert overwrites it.
    if (tree_.Insert(node)) ++used_;
    return used_;
}

void* IdMap::Find(std::uint32_t key) const
{
    const IdNode* node = tree_.FindNode(key);
    return node != nullptr ? node->value : nullptr;
}

int IdMap::Remove(std::uint32_t key)
{
    IdNode* node = tree_.FindNode(key);
    if (node == nullptr) return used_;
    if (cursor_ == node) cursor_ = nullptr;
    tree_.EraseNode(node);
    IdNode* last = slot(used_ - 1);
    if (node != last)
    {
        // Keep the slots in use packed: the last slot's entry moves into the
        // freed node.
        const bool cursorOnLast = cursor_ == last;
        // The last entry must leave the tree before its key is inserted again, or the insert would
        // meet a duplicate and link nothing. With keys 5, 9, 7 in slots 0 to 2, removing 5 puts 7
        // into slot 0.
        tree_.EraseNode(last);
        node->key = last->key;
        node->value = last->value;
        tree_.Insert(node);
        if (cursorOnLast) cursor_ = node;
    }
    *last = IdNode{};
    --used_;
    return used_;
}

void IdMap::Clear()
{
    tree_.root = nullptr;
    tree_.size = 0;
    blocks_.clear();
    capacity_ = 0;
    used_ = 0;
    cursor_ = nullptr;
}

void* IdMap::First()
{
    cursor_ = tree_.First();
    return cursor_ != nullptr ? cursor_->value : nullptr;
}

void* IdMap::Next()
{
    if (cursor_ != nullptr) cursor_ = IdTree::Next(cursor_);
    return cursor_ != nullptr ? cursor_->value : nullptr;
}

// Already 1 while the cursor is on the last entry, as well as when there is no cursor.
int IdMap::IsAtEnd() const
{
    return cursor_ == nullptr || IdTree::Next(cursor_) == nullptr ? 1 : 0;
}

void* IdMap::GetCurrent() const
{
    return cursor_ != nullptr ? Find(cursor_->key) : nullptr;
}

const IdNode* IdMap::GetSlot(int i) const
{
    if (i < 0 || i >= used_) return nullptr;
    return &blocks_[i / BlockSize][i % BlockSize];
}
