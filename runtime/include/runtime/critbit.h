// Crit-bit tree: an ordered map from byte-string keys to caller-owned items, with exact and
// longest-prefix look-up and an ordered walk under a key prefix.
//
// The tree stores no keys: a key extractor given at creation returns the key of an item. Keys
// are arbitrary bytes compared unsigned; a key sorts before its own extensions and the empty
// key sorts first. Items are never freed by the tree. The tree takes no lock: its owner
// serialises every call, and walk callbacks must not change the tree.
//
// A tree is named by the address of the caller's handle variable, which holds the pointer to
// the tree record; every operation takes that address.
//
// The string map is the same tree whose items are NUL-terminated texts (or records that begin
// with their key text), the item itself being the key.
#pragma once

#include <cstdint>

struct ZV_CRITBIT;

// Key of one item: its first byte and its length. Bytes past the length count as absent.
struct ZV_CRITBIT_KEY {
    const void* key;
    uint32_t length;
};

// Key extractor: fills out with the key of item; user is the data given at creation.
typedef void (*ZV_CritbitKeyFn)(ZV_CRITBIT_KEY* out, const void* item, void* user);

// Walk callback: (item, the walk's user data, the extractor's user data). A nonzero result
// stops the walk and becomes its result (callers use ZV_FINISHED).
typedef int32_t (*ZV_CritbitWalkFn)(void* item, void* walk_user, void* tree_user);

// Walk flags: bit 0 selects the order.
enum : uint32_t {
    ZV_CRITBIT_ASCENDING = 0,
    ZV_CRITBIT_DESCENDING = 1,
};

// Creates an empty tree in *handle. 0, or ZV_ENOMEM with *handle set to null.
int32_t ZV_CritbitInit(ZV_CRITBIT** handle, ZV_CritbitKeyFn extractor, void* user);

// True when the tree holds no item.
bool ZV_CritbitIsEmpty(ZV_CRITBIT** handle);

// The item whose key equals key (length bytes), else fallback.
void* ZV_CritbitFind(ZV_CRITBIT** handle, const void* key, uint32_t length, void* fallback);

// The item whose key is the longest prefix of key (the whole key counts), else fallback.
void* ZV_CritbitFindPrefix(ZV_CRITBIT** handle, const void* key, uint32_t length,
                           void* fallback);

// Adds item under the key its extractor gives. 0; ZV_EEXIST (tree unchanged) when an item with
// the same key is present; ZV_ENOMEM when the node cannot be allocated.
int32_t ZV_CritbitInsert(ZV_CRITBIT** handle, void* item);

// Takes the item of key out of the tree and hands it back through removed (may be null).
// 0, or ZV_ENOENT when no item has that key.
int32_t ZV_CritbitRemove(ZV_CRITBIT** handle, const void* key, uint32_t length, void** removed);

// Frees every node and empties the tree; the items are not touched. Returns 0.
int32_t ZV_CritbitClear(ZV_CRITBIT** handle);

// Clears the tree, frees its record and sets *handle to null. Returns the clear result.
int32_t ZV_CritbitDestroy(ZV_CRITBIT** handle);

// Calls callback for every item whose key begins with prefix (null counts as empty), in
// ascending key order, or descending with ZV_CRITBIT_DESCENDING. 0 when nothing matched or
// every call returned 0; else the first nonzero callback result; ZV_ENOMEM when the walk stack
// cannot grow.
int32_t ZV_CritbitWalkPrefix(ZV_CRITBIT** handle, const void* prefix, uint32_t length,
                             uint32_t flags, ZV_CritbitWalkFn callback, void* user);

// String map: the same operations with the item read as its own NUL-terminated key.
typedef int32_t (*ZV_StrMapWalkFn)(void* item, void* user);

int32_t ZV_StrMapInit(ZV_CRITBIT** handle);
void* ZV_StrMapFind(ZV_CRITBIT** handle, const char* text);
void* ZV_StrMapFindPrefix(ZV_CRITBIT** handle, const char* text);
int32_t ZV_StrMapInsert(ZV_CRITBIT** handle, void* item);
int32_t ZV_StrMapRemove(ZV_CRITBIT** handle, const char* text);
int32_t ZV_StrMapWalkPrefix(ZV_CRITBIT** handle, const char* prefix, uint32_t flags,
                            ZV_StrMapWalkFn callback, void* user);
