// Crit-bit tree and string map.
//
// Every internal node tests one bit position (byte offset, bit inside the byte) of the keys;
// positions strictly increase along any path. A node whose mask is 0xFF is a length node: it
// separates the one key that ends at its offset (child 0) from the keys that go on (child 1).
// The tree record has the layout of a node and keeps the root in its child slot 1, so that
// every descent starts at a slot without a special case for the root.
#include "runtime/critbit.h"

#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

constexpr uint8_t kEmpty = '0';
constexpr uint8_t kLeaf = 'l';
constexpr uint8_t kNode = 'n';
constexpr uint8_t kLengthMask = 0xFF;

struct Node {
    void* child[2];
    uint32_t offset;
    uint8_t kind[2];
    uint8_t mask;
};

// A child slot: the node (or tree record) that holds it and its index.
struct Slot {
    Node* owner;
    int index;

    uint8_t kind() const { return owner->kind[index]; }
    void* target() const { return owner->child[index]; }
    Node* node() const { return static_cast<Node*>(owner->child[index]); }
    void set(void* target, uint8_t kind) const {
        owner->child[index] = target;
        owner->kind[index] = kind;
    }
};

}  // namespace

struct ZV_CRITBIT {
    Node root;  // only child 1 and its kind are used
    ZV_CritbitKeyFn extractor;
    void* user;
};

namespace {

constexpr uint32_t kRecordFlags = ZV_MEM_NOWIPE;

struct Key {
    const uint8_t* bytes;
    uint32_t length;
};

Key key_of(const ZV_CRITBIT* tree, const void* item) {
    ZV_CRITBIT_KEY out{nullptr, 0};
    tree->extractor(&out, item, tree->user);
    return {static_cast<const uint8_t*>(out.key), out.length};
}

// Child to take at node for a key: 1 when the key has a byte at the node's offset and that
// byte has the node's critical bit set (a length node takes any present byte to child 1).
int direction(const Node* node, const uint8_t* key, uint32_t length) {
    if (node->offset >= length) return 0;
    return (node->mask | key[node->offset]) == 0xFF ? 1 : 0;
}

Slot root_slot(ZV_CRITBIT* tree) { return {&tree->root, 1}; }

// The only leaf that can hold key exactly: follow the key's directions while the node tests a
// byte the key has, then take child 0 down to a leaf. The tree must not be empty.
void* best_leaf(ZV_CRITBIT* tree, const uint8_t* key, uint32_t length) {
    Slot slot = root_slot(tree);
    while (slot.kind() == kNode && slot.node()->offset < length) {
        slot = {slot.node(), direction(slot.node(), key, length)};
    }
    while (slot.kind() == kNode) slot = {slot.node(), 0};
    return slot.target();
}

uint32_t common_prefix(Key a, Key b) {
    uint32_t limit = a.length < b.length ? a.length : b.length;
    uint32_t n = 0;
    while (n < limit && a.bytes[n] == b.bytes[n]) ++n;
    return n;
}

bool same_key(Key a, Key b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

// True when an existing node sits above a new node at (offset, mask) on the new key's path.
// A new length node counts as mask 0, so it goes above every bit node of its offset.
bool comes_before(const Node* node, uint32_t offset, uint8_t mask) {
    if (node->offset != offset) return node->offset < offset;
    if (node->mask == kLengthMask) return true;
    uint8_t new_mask = mask == kLengthMask ? 0 : mask;
    return node->mask <= new_mask;
}

Key as_key(const void* key, uint32_t length) {
    return {static_cast<const uint8_t*>(key), length};
}

}  // namespace

int32_t ZV_CritbitInit(ZV_CRITBIT** handle, ZV_CritbitKeyFn extractor, void* user) {
    auto* tree = static_cast<ZV_CRITBIT*>(ZV_MemMallocEx(sizeof(ZV_CRITBIT), kRecordFlags, 0));
    if (tree == nullptr) {
        *handle = nullptr;
        return ZV_ENOMEM;
    }
    tree->root.child[0] = nullptr;
    tree->root.child[1] = nullptr;
    tree->root.offset = 0;
    tree->root.kind[0] = kEmpty;
    tree->root.kind[1] = kEmpty;
    tree->root.mask = kLengthMask;
    tree->extractor = extractor;
    tree->user = user;
    *handle = tree;
    return ZV_OK;
}

bool ZV_CritbitIsEmpty(ZV_CRITBIT** handle) { return (*handle)->root.kind[1] == kEmpty; }

void* ZV_CritbitFind(ZV_CRITBIT** handle, const void* key, uint32_t length, void* fallback) {
    ZV_CRITBIT* tree = *handle;
    if (ZV_CritbitIsEmpty(handle)) return fallback;
    Key wanted = as_key(key, length);
    void* leaf = best_leaf(tree, wanted.bytes, length);
    return same_key(key_of(tree, leaf), wanted) ? leaf : fallback;
}

void* ZV_CritbitFindPrefix(ZV_CRITBIT** handle, const void* key, uint32_t length,
                           void* fallback) {
    ZV_CRITBIT* tree = *handle;
    if (ZV_CritbitIsEmpty(handle)) return fallback;
    Key wanted = as_key(key, length);
    void* leaf = best_leaf(tree, wanted.bytes, length);
    Key found = key_of(tree, leaf);
    uint32_t n = common_prefix(found, wanted);
    if (n == found.length) return leaf;

    // A shorter key that is a prefix of the wanted key ends at a length node on the wanted
    // key's path above offset n; the last one passed is the longest.
    const Node* last_length_node = nullptr;
    Slot slot = root_slot(tree);
    while (slot.kind() == kNode && slot.node()->offset < n) {
        const Node* node = slot.node();
        if (node->mask == kLengthMask) last_length_node = node;
        slot = {slot.node(), direction(node, wanted.bytes, length)};
    }
    if (slot.kind() == kNode && slot.node()->offset == n && slot.node()->mask == kLengthMask) {
        last_length_node = slot.node();
    }
    return last_length_node != nullptr ? last_length_node->child[0] : fallback;
}

int32_t ZV_CritbitInsert(ZV_CRITBIT** handle, void* item) {
    ZV_CRITBIT* tree = *handle;
    Key added = key_of(tree, item);
    Slot top = root_slot(tree);
    if (top.kind() == kEmpty) {
        top.set(item, kLeaf);
        return ZV_OK;
    }

    Key existing = key_of(tree, best_leaf(tree, added.bytes, added.length));
    uint32_t n = common_prefix(existing, added);
    uint8_t mask;
    int existing_side;
    if (n == existing.length && n == added.length) return ZV_EEXIST;
    if (n == existing.length) {
        mask = kLengthMask;
        existing_side = 0;
    } else if (n == added.length) {
        mask = kLengthMask;
        existing_side = 1;
    } else {
        uint8_t differ = existing.bytes[n] ^ added.bytes[n];
        uint8_t bit = 0x80;
        while ((differ & bit) == 0) bit >>= 1;
        mask = static_cast<uint8_t>(0xFF ^ bit);
        existing_side = (mask | existing.bytes[n]) == 0xFF ? 1 : 0;
    }

    auto* node = static_cast<Node*>(ZV_MemMallocEx(sizeof(Node), kRecordFlags, 0));
    if (node == nullptr) return ZV_ENOMEM;
    node->offset = n;
    node->mask = mask;
    node->child[1 - existing_side] = item;
    node->kind[1 - existing_side] = kLeaf;

    Slot slot = top;
    while (slot.kind() == kNode && comes_before(slot.node(), n, mask)) {
        slot = {slot.node(), direction(slot.node(), added.bytes, added.length)};
    }
    node->child[existing_side] = slot.target();
    node->kind[existing_side] = slot.kind();
    slot.set(node, kNode);
    return ZV_OK;
}

int32_t ZV_CritbitRemove(ZV_CRITBIT** handle, const void* key, uint32_t length, void** removed) {
    ZV_CRITBIT* tree = *handle;
    if (ZV_CritbitIsEmpty(handle)) return ZV_ENOENT;
    Key wanted = as_key(key, length);

    // parent: the slot that holds the leaf's parent node (null owner: the leaf is the root).
    Slot parent{nullptr, 0};
    Slot slot = root_slot(tree);
    while (slot.kind() == kNode) {
        parent = slot;
        slot = {slot.node(), direction(slot.node(), wanted.bytes, length)};
    }
    void* item = slot.target();
    if (!same_key(key_of(tree, item), wanted)) return ZV_ENOENT;

    if (parent.owner == nullptr) {
        slot.set(nullptr, kEmpty);
    } else {
        Node* node = parent.node();
        int other = 1 - slot.index;
        parent.set(node->child[other], node->kind[other]);
        ZV_MemFreeEx(node, kRecordFlags, 0);
    }
    if (removed != nullptr) *removed = item;
    return ZV_OK;
}

int32_t ZV_CritbitClear(ZV_CRITBIT** handle) {
    ZV_CRITBIT* tree = *handle;
    if (tree->root.kind[1] == kNode) {
        // Free without recursion or extra memory: rotate left-leaning nodes up until the
        // current node has no node in child 0, then free it and go on in child 1.
        Node* node = static_cast<Node*>(tree->root.child[1]);
        for (;;) {
            if (node->kind[0] == kNode) {
                Node* up = static_cast<Node*>(node->child[0]);
                node->child[0] = up->child[1];
                node->kind[0] = up->kind[1];
                up->child[1] = node;
                up->kind[1] = kNode;
                node = up;
            } else if (node->kind[1] == kNode) {
                Node* next = static_cast<Node*>(node->child[1]);
                ZV_MemFreeEx(node, kRecordFlags, 0);
                node = next;
            } else {
                ZV_MemFreeEx(node, kRecordFlags, 0);
                break;
            }
        }
    }
    tree->root.child[1] = nullptr;
    tree->root.kind[1] = kEmpty;
    return ZV_OK;
}

int32_t ZV_CritbitDestroy(ZV_CRITBIT** handle) {
    int32_t result = ZV_CritbitClear(handle);
    ZV_MemFreeEx(*handle, kRecordFlags, 0);
    *handle = nullptr;
    return result;
}

namespace {

// Explicit stack of pending subtrees for the walk: 16 entries in the caller's frame, then heap
// memory grown by half of its capacity at a time.
class WalkStack {
public:
    WalkStack() = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack() {
        if (entries_ != inline_) ZV_MemFreeEx(entries_, kRecordFlags, 0);
    }

    bool push(void* target, uint8_t kind) {
        if (count_ == capacity_ && !grow()) return false;
        entries_[count_++] = {target, kind};
        return true;
    }
    bool empty() const { return count_ == 0; }
    void pop(void** target, uint8_t* kind) {
        --count_;
        *target = entries_[count_].target;
        *kind = entries_[count_].kind;
    }

private:
    struct Entry {
        void* target;
        uint8_t kind;
    };
    static constexpr uint32_t kInline = 16;

    bool grow() {
        uint32_t capacity = capacity_ + capacity_ / 2;
        auto* bigger = static_cast<Entry*>(
            ZV_MemMallocEx(static_cast<uint32_t>(capacity * sizeof(Entry)), kRecordFlags, 0));
        if (bigger == nullptr) return false;
        std::memcpy(bigger, entries_, count_ * sizeof(Entry));
        if (entries_ != inline_) ZV_MemFreeEx(entries_, kRecordFlags, 0);
        entries_ = bigger;
        capacity_ = capacity;
        return true;
    }

    Entry inline_[kInline];
    Entry* entries_ = inline_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kInline;
};

}  // namespace

int32_t ZV_CritbitWalkPrefix(ZV_CRITBIT** handle, const void* prefix, uint32_t length,
                             uint32_t flags, ZV_CritbitWalkFn callback, void* user) {
    ZV_CRITBIT* tree = *handle;
    if (ZV_CritbitIsEmpty(handle)) return ZV_OK;
    if (prefix == nullptr) length = 0;
    Key wanted = as_key(prefix, length);

    // The top of the walk is the deepest slot reached through nodes that test bytes inside
    // the prefix: every key below it shares those tested positions with the prefix.
    Slot top = root_slot(tree);
    Slot slot = top;
    while (slot.kind() == kNode) {
        const Node* node = slot.node();
        if (node->offset < length) {
            slot = {slot.node(), direction(node, wanted.bytes, length)};
            top = slot;
        } else {
            slot = {slot.node(), 0};
        }
    }
    Key found = key_of(tree, slot.target());
    if (found.length < length || (length > 0 && std::memcmp(found.bytes, wanted.bytes, length) != 0)) {
        return ZV_OK;
    }

    int first = static_cast<int>(flags & 1u);
    WalkStack stack;
    if (!stack.push(top.target(), top.kind())) return ZV_ENOMEM;
    while (!stack.empty()) {
        void* target;
        uint8_t kind;
        stack.pop(&target, &kind);
        if (kind == kNode) {
            const Node* node = static_cast<const Node*>(target);
            if (!stack.push(node->child[1 - first], node->kind[1 - first]) ||
                !stack.push(node->child[first], node->kind[first])) {
                return ZV_ENOMEM;
            }
        } else if (kind == kLeaf) {
            int32_t result = callback(target, user, tree->user);
            if (result != 0) return result;
        }
    }
    return ZV_OK;
}

namespace {

void text_key(ZV_CRITBIT_KEY* out, const void* item, void*) {
    out->key = item;
    out->length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(item)));
}

uint32_t text_length(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

struct StrMapWalk {
    ZV_StrMapWalkFn callback;
    void* user;
};

int32_t strmap_walk_step(void* item, void* walk_user, void*) {
    auto* walk = static_cast<StrMapWalk*>(walk_user);
    return walk->callback(item, walk->user);
}

}  // namespace

int32_t ZV_StrMapInit(ZV_CRITBIT** handle) { return ZV_CritbitInit(handle, text_key, nullptr); }

void* ZV_StrMapFind(ZV_CRITBIT** handle, const char* text) {
    return ZV_CritbitFind(handle, text, text_length(text), nullptr);
}

void* ZV_StrMapFindPrefix(ZV_CRITBIT** handle, const char* text) {
    return ZV_CritbitFindPrefix(handle, text, text_length(text), nullptr);
}

int32_t ZV_StrMapInsert(ZV_CRITBIT** handle, void* item) { return ZV_CritbitInsert(handle, item); }

int32_t ZV_StrMapRemove(ZV_CRITBIT** handle, const char* text) {
    return ZV_CritbitRemove(handle, text, text_length(text), nullptr);
}

int32_t ZV_StrMapWalkPrefix(ZV_CRITBIT** handle, const char* prefix, uint32_t flags,
                            ZV_StrMapWalkFn callback, void* user) {
    StrMapWalk walk{callback, user};
    return ZV_CritbitWalkPrefix(handle, prefix, text_length(prefix), flags, strmap_walk_step,
                                &walk);
}
