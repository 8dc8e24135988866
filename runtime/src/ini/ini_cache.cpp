// INI cache backend: parsed files kept in memory, reloaded when they change on disk, changes
// written back through the INI rewriter at once or on a flush, clean files kept in four
// retention lists.
#include "runtime/ini_cache.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ini/ini_internal.h"
#include "runtime/clock.h"
#include "runtime/condition.h"
#include "runtime/critbit.h"
#include "runtime/errors.h"
#include "runtime/ini_rewriter.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

// ---- Records ----------------------------------------------------------------------------------
// Every record ends with its texts, NUL-terminated one after the other; the first text is the
// folded name under which the record sits in its string map, so the map item is that text.

struct CacheKey {
    uint8_t reads;     // read count, 0 to 10
    uint8_t modified;  // the value differs from the file
    uint8_t removed;
    char text[];       // folded key, key as first met, value
};

// CacheSection::flags: bit 0 removed; the bits above it count the keys marked removed with the
// section, and any value of 2 or more means keys of the section have changes to write.
constexpr uint32_t kSectionRemoved = 0x1;
constexpr uint32_t kSectionPending = 0x2;

struct CacheSection {
    ZV_CRITBIT* keys;
    uint32_t flags;
    ZV_CRITBIT* repeated_keys;  // folded keys of the key lines under a repeated header of the
                                // section, as the file was last read; the key map leaves them
                                // out, a reader of the file alone finds them. NULL for none.
    char text[];  // folded name, name as first met
};

struct Link {
    Link* prev;
    Link* next;
};

// Load states, kept in the state word of the identity.
constexpr int32_t kNotLoaded = 0;
constexpr int32_t kLoading = 1;
constexpr int32_t kLoaded = 2;

struct CacheFile {
    Link link;             // the retention list it is in, or linked to itself
    ZV_CRITBIT* sections;  // NULL until the first load
    int32_t unsaved;       // the tree holds changes not yet written
    ZV_INIFILE_ID id;      // as last loaded or written; id.state is the load state
    ZV_CLOCK last_read;    // time of the last timed read
    int32_t stamp_valid;
    int32_t refs;          // holders at this moment
    int32_t max_reads;     // highest read count of any key since the load
    int32_t found_reads;   // reads that found a value since the load
    int32_t list;          // retention list, or -1
    char text[];           // folded path, path as the caller passed it
};
static_assert(std::is_standard_layout_v<CacheFile> && offsetof(CacheFile, link) == 0,
              "a retention list links files through their first member");

struct CachePolicy {
    int32_t check;   // 1: compare the file with the disk on every access
    int32_t defer;   // 1: writes wait for a flush
    int32_t prefix;  // 1: the key is a prefix of paths (stored without its NUL)
    char text[];     // folded path
};

constexpr int kLists = 4;
constexpr int32_t kMaxReads = 10;
constexpr uint64_t kStaleMs = 5000;
constexpr int32_t kListLimit[kLists] = {-1, 2, 4, 8};  // list 0 is never trimmed

struct State {
    ZV_MUTEX mutex;
    ZV_COND loaded;  // signalled when a load ends
    ZV_CRITBIT* files;
    ZV_CRITBIT* policies;
    Link lists[kLists];
    int32_t counts[kLists];
    ZV_CLOCK last_timed_read;
    int32_t status;  // result of creating the state
};

State g_state;
ZV_ONCE g_once = ZV_ONCE_INIT;
ZV_InifileCacheLoadHook g_load_hook = nullptr;

template <typename T>
T* record_of(void* text) {
    return reinterpret_cast<T*>(static_cast<char*>(text) - offsetof(T, text));
}

const char* next_text(const char* text) { return text + std::strlen(text) + 1; }

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Allocates a record of T followed by the texts, each NUL-terminated. NULL when out of memory.
template <typename T>
T* make_record(std::initializer_list<std::string_view> texts) {
    size_t size = sizeof(T);
    for (auto t : texts) size += t.size() + 1;
    if (size > ZV_MEM_MAX_SIZE) return nullptr;
    auto* r = static_cast<T*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (r == nullptr) return nullptr;
    char* at = r->text;
    for (auto t : texts) {
        std::memcpy(at, t.data(), t.size());
        at[t.size()] = '\0';
        at += t.size() + 1;
    }
    return r;
}

void policy_key(ZV_CRITBIT_KEY* out, const void* item, void*) {
    const auto* p = static_cast<const CachePolicy*>(item);
    out->key = p->text;
    out->length = static_cast<uint32_t>(std::strlen(p->text)) + (p->prefix ? 0 : 1);
}

void initialise() {
    State& s = g_state;
    s.status = ZV_MutexInit(&s.mutex, 0);
    if (s.status == ZV_OK) s.status = ZV_CondInit(&s.loaded, 0);
    if (s.status == ZV_OK) s.status = ZV_StrMapInit(&s.files);
    if (s.status == ZV_OK) s.status = ZV_CritbitInit(&s.policies, policy_key, nullptr);
    for (auto& l : s.lists) l.prev = l.next = &l;
}

// Creates the global state on the first call of any operation; its result.
int32_t ready() {
    ZV_Once(initialise, &g_once);
    return g_state.status;
}

// ---- Trees ------------------------------------------------------------------------------------

// Every item of a string map, in ascending key order.
std::vector<void*> items_of(ZV_CRITBIT** map) {
    std::vector<void*> items;
    if (*map == nullptr) return items;
    ZV_StrMapWalkPrefix(
        map, "", ZV_CRITBIT_ASCENDING,
        [](void* item, void* user) -> int32_t {
            static_cast<std::vector<void*>*>(user)->push_back(item);
            return 0;
        },
        &items);
    return items;
}

void free_section(CacheSection* section) {
    for (void* item : items_of(&section->keys)) ZV_MemFree(record_of<CacheKey>(item));
    if (section->keys != nullptr) ZV_CritbitDestroy(&section->keys);
    for (void* item : items_of(&section->repeated_keys)) ZV_MemFree(item);
    if (section->repeated_keys != nullptr) ZV_CritbitDestroy(&section->repeated_keys);
    ZV_MemFree(section);
}

void free_tree(ZV_CRITBIT** tree) {
    if (*tree == nullptr) return;
    for (void* item : items_of(tree)) free_section(record_of<CacheSection>(item));
    ZV_CritbitDestroy(tree);
}

CacheSection* find_section(ZV_CRITBIT** tree, std::string_view folded_name) {
    void* item = ZV_StrMapFind(tree, std::string(folded_name).c_str());
    return item != nullptr ? record_of<CacheSection>(item) : nullptr;
}

CacheKey* find_key(CacheSection* section, std::string_view folded_key) {
    void* item = ZV_StrMapFind(&section->keys, std::string(folded_key).c_str());
    return item != nullptr ? record_of<CacheKey>(item) : nullptr;
}

// Adds a section named name (as first met) to tree. NULL when out of memory.
CacheSection* add_section(ZV_CRITBIT** tree, std::string_view name) {
    CacheSection* section = make_record<CacheSection>({zv_ini_folded(name), name});
    if (section == nullptr) return nullptr;
    if (ZV_StrMapInit(&section->keys) != ZV_OK ||
        ZV_StrMapInsert(tree, section->text) != ZV_OK) {
        free_section(section);
        return nullptr;
    }
    return section;
}

// Finds the section, or adds it.
CacheSection* section_in(ZV_CRITBIT** tree, std::string_view name) {
    CacheSection* s = find_section(tree, zv_ini_folded(name));
    return s != nullptr ? s : add_section(tree, name);
}

// Adds a key (as first met) with value to section. NULL when out of memory.
CacheKey* add_key(CacheSection* section, std::string_view key, std::string_view value) {
    CacheKey* k = make_record<CacheKey>({zv_ini_folded(key), key, value});
    if (k == nullptr) return nullptr;
    if (ZV_StrMapInsert(&section->keys, k->text) != ZV_OK) {
        ZV_MemFree(k);
        return nullptr;
    }
    return k;
}

std::string_view first_met(const CacheKey* k) { return next_text(k->text); }
std::string_view value_of(const CacheKey* k) { return next_text(next_text(k->text)); }
std::string_view first_met(const CacheSection* s) { return next_text(s->text); }

// An empty tree holding the empty section. ZV_ENOMEM.
int32_t ensure_tree(ZV_CRITBIT** tree) {
    if (*tree == nullptr && ZV_StrMapInit(tree) != ZV_OK) return ZV_ENOMEM;
    return section_in(tree, "") != nullptr ? ZV_OK : ZV_ENOMEM;
}

// ---- Merge of the cached tree with the file ---------------------------------------------------

// A value as the lexer gives it with its quotes kept, without one pair of enclosing quotes.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

struct Merge {
    ZV_CRITBIT** old_tree;  // NULL in a read pass: the file alone makes the new tree
    ZV_CRITBIT* new_tree;
    CacheSection* old_section;  // section of the old tree being read, or NULL
    CacheSection* new_section;  // the same section in the new tree, or NULL
    bool dropping;              // inside a removed or repeated section
    CacheSection* repeated = nullptr;  // in a read pass, inside a repeated header: the section
                                       // of the new tree it repeats
};

int32_t write_key(ZV_INI_WRITER* w, std::string_view key, std::string_view value) {
    return w->ops->write_key(w, static_cast<uint32_t>(key.size()), key.data(),
                             static_cast<uint32_t>(value.size()), value.data());
}

// Writes the keys of the old section that are modified, not removed and not yet in the new
// section, adding each to the new section.
int32_t write_pending(Merge& m, ZV_INI_WRITER* w) {
    if (m.old_section == nullptr || m.new_section == nullptr) return ZV_OK;
    for (void* item : items_of(&m.old_section->keys)) {
        const CacheKey* k = record_of<CacheKey>(item);
        if (!k->modified || k->removed || find_key(m.new_section, k->text) != nullptr) continue;
        if (add_key(m.new_section, first_met(k), value_of(k)) == nullptr) return ZV_ENOMEM;
        if (int32_t rc = write_key(w, first_met(k), value_of(k)); rc != ZV_OK) return rc;
    }
    return ZV_OK;
}

// Notes a key met under a repeated header of section. ZV_ENOMEM.
int32_t note_repeated_key(CacheSection* section, const std::string& folded_key) {
    if (section->repeated_keys == nullptr && ZV_StrMapInit(&section->repeated_keys) != ZV_OK)
        return ZV_ENOMEM;
    if (ZV_StrMapFind(&section->repeated_keys, folded_key.c_str()) != nullptr) return ZV_OK;
    char* text = ZV_StrDup(folded_key.c_str());
    if (text == nullptr) return ZV_ENOMEM;
    if (ZV_StrMapInsert(&section->repeated_keys, text) != ZV_OK) {
        ZV_MemFree(text);
        return ZV_ENOMEM;
    }
    return ZV_OK;
}

int32_t on_section(Merge& m, ZV_INI_LINE* line, ZV_INI_WRITER* w) {
    if (int32_t rc = w->ops->learn_section(w, line); rc != ZV_OK) return rc;
    if (!m.dropping)
        if (int32_t rc = write_pending(m, w); rc != ZV_OK) return rc;
    const std::string name = zv_ini_folded(zv_ini_view(line->section));
    CacheSection* old = m.old_tree != nullptr ? find_section(m.old_tree, name) : nullptr;
    m.old_section = nullptr;
    m.new_section = nullptr;
    m.repeated = nullptr;
    m.dropping = true;
    if (old != nullptr && (old->flags & kSectionRemoved) != 0) return ZV_OK;
    if (CacheSection* first = find_section(&m.new_tree, name)) {  // a repeated header
        // A read pass notes the keys under it; a rewrite drops them with the header.
        if (m.old_tree == nullptr) m.repeated = first;
        return ZV_OK;
    }
    m.new_section = add_section(&m.new_tree, zv_ini_view(line->section));
    if (m.new_section == nullptr) return ZV_ENOMEM;
    m.old_section = old;
    m.dropping = false;
    // A header that stays keeps its own bytes, whatever the style learned.
    return w->ops->copy_line(w, line);
}

int32_t on_key(Merge& m, ZV_INI_LINE* line, ZV_INI_WRITER* w) {
    if (int32_t rc = w->ops->learn_key(w, line); rc != ZV_OK) return rc;
    const std::string name = zv_ini_folded(zv_ini_view(line->key));
    if (m.repeated != nullptr) return note_repeated_key(m.repeated, name);
    if (m.dropping) return ZV_OK;
    const bool repeated = find_key(m.new_section, name) != nullptr;
    if (const CacheKey* old = m.old_section != nullptr ? find_key(m.old_section, name) : nullptr) {
        if (old->removed) return ZV_OK;
        if (old->modified) {
            if (repeated) return ZV_OK;
            if (add_key(m.new_section, first_met(old), value_of(old)) == nullptr) return ZV_ENOMEM;
            return write_key(w, first_met(old), value_of(old));
        }
    }
    if (repeated) return ZV_OK;  // only the first of repeated keys remains
    const std::string_view value = unquoted(zv_ini_view(line->value));
    if (add_key(m.new_section, zv_ini_view(line->key), value) == nullptr) return ZV_ENOMEM;
    return w->ops->copy_line(w, line);
}

// Appends the pending keys of the last section, then every section of the old tree with
// pending changes that the file did not have, its header in lower case.
int32_t on_end(Merge& m, ZV_INI_WRITER* w) {
    if (!m.dropping)
        if (int32_t rc = write_pending(m, w); rc != ZV_OK) return rc;
    if (m.old_tree != nullptr) {
        for (void* item : items_of(m.old_tree)) {
            CacheSection* old = record_of<CacheSection>(item);
            if ((old->flags & kSectionRemoved) != 0 || old->flags < kSectionPending ||
                find_section(&m.new_tree, old->text) != nullptr)
                continue;
            m.old_section = old;
            m.new_section = add_section(&m.new_tree, old->text);
            if (m.new_section == nullptr) return ZV_ENOMEM;
            const uint32_t length = static_cast<uint32_t>(std::strlen(old->text));
            if (int32_t rc = w->ops->write_section(w, length, old->text); rc != ZV_OK) return rc;
            if (int32_t rc = write_pending(m, w); rc != ZV_OK) return rc;
        }
    }
    return w->ops->finish(w);
}

int32_t merge_line(ZV_INI_LINE* line, ZV_INI_WRITER* w, void* context) {
    Merge& m = *static_cast<Merge*>(context);
    if (int32_t rc = w->ops->learn_break(w, line); rc != ZV_OK) return rc;
    switch (line->kind) {
        case ZV_INILINE_SECTION: return on_section(m, line, w);
        case ZV_INILINE_KEY: return on_key(m, line, w);
        case ZV_INILINE_END: return on_end(m, w);
        default: return w->ops->copy_line(w, line);
    }
}

// ---- Files, policies and retention ------------------------------------------------------------

const char* path_of(const CacheFile* f) { return next_text(f->text); }

CachePolicy default_policy() { return CachePolicy{1, 0, 0}; }

// The entry whose key is the longest prefix of the folded path with its NUL.
const CachePolicy& policy_of(std::string_view folded_path) {
    static const CachePolicy fallback = default_policy();
    const std::string key(folded_path);
    void* item = ZV_CritbitFindPrefix(&g_state.policies, key.c_str(),
                                      static_cast<uint32_t>(key.size() + 1), nullptr);
    return item != nullptr ? *static_cast<const CachePolicy*>(item) : fallback;
}

void unlink_file(CacheFile* f) {
    if (f->list >= 0) --g_state.counts[f->list];
    f->link.prev->next = f->link.next;
    f->link.next->prev = f->link.prev;
    f->link.prev = f->link.next = &f->link;
    f->list = -1;
}

void push_front(int list, CacheFile* f) {
    Link& head = g_state.lists[list];
    f->link.next = head.next;
    f->link.prev = &head;
    head.next->prev = &f->link;
    head.next = &f->link;
    f->list = list;
    ++g_state.counts[list];
}

CacheFile* oldest(int list) {
    Link& head = g_state.lists[list];
    return head.prev == &head ? nullptr : reinterpret_cast<CacheFile*>(head.prev);
}

void drop_file(CacheFile* f) {
    unlink_file(f);
    ZV_StrMapRemove(&g_state.files, f->text);
    free_tree(&f->sections);
    ZV_MemFree(f);
}

// True when the file's last read lies more than 5 s before the most recent timed read (a file
// without a stamp counts as older).
bool stale(const CacheFile* f) {
    if (!f->stamp_valid) return true;
    const ZV_CLOCK& latest = g_state.last_timed_read;
    return latest.valid == ZV_CLOCK_VALID && latest.ns > f->last_read.ns &&
           ZV_ClockElapsed64(f->last_read.ns, latest.ns, ZV_CLOCK_MS) > kStaleMs;
}

// Puts a file nobody holds into its retention list, then trims the lists.
void retain(CacheFile* f) {
    int list = 3;
    if (f->unsaved)
        list = 0;
    else if (f->max_reads == 1)
        list = f->found_reads == 0 ? 1 : 2;
    else if (!f->stamp_valid)
        list = 1;
    push_front(list, f);

    for (int moved = 0; moved < 3; ++moved) {
        CacheFile* old = oldest(3);
        if (old == nullptr || !stale(old)) break;
        unlink_file(old);
        push_front(2, old);
    }
    for (int l = 3; l >= 2; --l)
        while (g_state.counts[l] > kListLimit[l]) {
            CacheFile* old = oldest(l);
            unlink_file(old);
            push_front(l - 1, old);
        }
    while (g_state.counts[1] > kListLimit[1]) drop_file(oldest(1));
}

// Lowers the reference count; at 0 the file is kept in a retention list, or freed. A file
// with unsaved changes is always kept, so a failed write-back loses nothing.
void release(CacheFile* f, bool keep) {
    if (--f->refs > 0) return;
    if (keep || f->unsaved)
        retain(f);
    else
        drop_file(f);
}

// Loads the file, writing its unsaved changes back when it has any (lock held on entry and
// exit; released during the disk work).
int32_t load(CacheFile* f) {
    bool waited = false;
    while (f->id.state == kLoading) {
        ZV_CondWaitObj(&g_state.loaded, &g_state.mutex, -1);
        waited = true;
    }
    if (waited && f->id.state != kNotLoaded) return ZV_OK;  // another thread's load is taken

    f->id.state = kLoading;
    const bool write = f->unsaved != 0;
    Merge m{write ? &f->sections : nullptr, nullptr, nullptr, nullptr, false};
    ZV_INIFILE_ID id{};
    int32_t rc = ensure_tree(&f->sections);
    if (rc == ZV_OK) rc = ensure_tree(&m.new_tree);
    if (rc == ZV_OK) {
        ZV_MutexRelease unlocked(&g_state.mutex);
        if (g_load_hook != nullptr) g_load_hook(path_of(f));
        if (m.old_tree != nullptr) m.old_section = find_section(m.old_tree, "");
        m.new_section = find_section(&m.new_tree, "");
        rc = ZV_InifileRewrite(&id, path_of(f), write ? 1 : 0, merge_line, &m);
    }
    if (rc == ZV_OK) {
        free_tree(&f->sections);
        f->sections = m.new_tree;
        f->unsaved = 0;
        f->max_reads = 0;
        f->found_reads = 0;
        if (f->id.state == kLoading) {
            f->id = id;
            f->id.state = kLoaded;
        }
    } else {
        free_tree(&m.new_tree);
        f->id.state = kNotLoaded;
    }
    ZV_CondBroadcastObj(&g_state.loaded);
    return rc;
}

// Makes sure the held file matches the disk as its policy asks (lock held). A file loaded in
// the clock tick of its last write (an unsettled identity) is read again even when its identity
// is unchanged, since a same-size rewrite in that tick leaves the identity as it was; a file
// with unsaved changes is not, as that reload would write the changes before their flush.
int32_t keep_current(CacheFile* f) {
    const ZV_INIFILE_ID stored = f->id;
    const bool check = policy_of(f->text).check != 0;
    bool needed = stored.state != kLoaded;
    if (!needed && check) {
        needed = stored.unsettled != 0 && f->unsaved == 0;
        if (!needed) {
            ZV_MutexRelease unlocked(&g_state.mutex);
            ZV_INIFILE_ID now{};
            needed = ZV_InifileIdentityOfPath(&now, path_of(f), true) != ZV_OK ||
                     !ZV_InifileIdentitySame(&stored, &now);
        }
    }
    return needed ? load(f) : ZV_OK;
}

// The cached file of path, held (reference raised), or NULL when it is not cached.
CacheFile* hold_existing(const std::string& folded_path) {
    void* item = ZV_StrMapFind(&g_state.files, folded_path.c_str());
    if (item == nullptr) return nullptr;
    CacheFile* f = record_of<CacheFile>(item);
    if (f->refs++ == 0) unlink_file(f);
    return f;
}

// Finds or creates the cached file of path, holds it and makes it current (lock held). On
// failure the reference is released without keeping the file.
int32_t acquire(const char* path, CacheFile** out) {
    *out = nullptr;
    const std::string key = zv_ini_folded(path);
    CacheFile* f = hold_existing(key);
    if (f == nullptr) {
        f = make_record<CacheFile>({key, path});
        if (f == nullptr) return ZV_ENOMEM;
        f->link.prev = f->link.next = &f->link;
        f->list = -1;
        f->refs = 1;
        if (ZV_StrMapInsert(&g_state.files, f->text) != ZV_OK) {
            ZV_MemFree(f);
            return ZV_ENOMEM;
        }
    }
    const int32_t rc = keep_current(f);
    if (rc != ZV_OK) {
        release(f, false);
        return rc;
    }
    *out = f;
    return ZV_OK;
}

// Writes the file's unsaved changes (lock held, file held).
int32_t write_back(CacheFile* f) { return f->unsaved ? load(f) : ZV_OK; }

// ---- Lists ------------------------------------------------------------------------------------

// Runs fill over the held file of path to make a double-NUL list in buffer; fill returns 0 or
// ZV_ENOENT / ZV_ENAMETOOLONG.
template <typename Fill>
int32_t make_list(const char* path, char* buffer, uint32_t* used, uint32_t size, Fill fill) {
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    if (buffer == nullptr || size < 2) return ZV_ENAMETOOLONG;
    ZV_MutexHold lock(&g_state.mutex);
    CacheFile* f = nullptr;
    if (int32_t rc = acquire(or_empty(path), &f); rc != ZV_OK) return rc;
    IniListOut out(buffer, size);
    const int32_t rc = fill(f, out);
    const uint32_t n = out.finish();
    if (used != nullptr) *used = n;
    release(f, true);
    return rc;
}

enum class ListKind { keys, pairs };

int32_t list_keys(const char* path, const char* section, char* buffer, uint32_t* used,
                  uint32_t size, ListKind kind) {
    return make_list(path, buffer, used, size, [&](CacheFile* f, IniListOut& out) {
        CacheSection* s = find_section(&f->sections, zv_ini_folded(or_empty(section)));
        if (s == nullptr) return int32_t{ZV_ENOENT};
        int32_t rc = ZV_OK;
        int32_t highest = 0, listed = 0;
        for (void* item : items_of(&s->keys)) {
            CacheKey* k = record_of<CacheKey>(item);
            if (k->removed) continue;
            const bool fits = kind == ListKind::keys ? out.add(first_met(k))
                                                     : out.add(first_met(k), "=", value_of(k));
            if (!fits) {
                rc = ZV_ENAMETOOLONG;
                break;
            }
            if (kind == ListKind::pairs) {
                if (k->reads < kMaxReads) ++k->reads;
                if (k->reads > highest) highest = k->reads;
                ++listed;
            }
        }
        if (kind == ListKind::pairs) {
            f->max_reads = highest;
            f->found_reads = listed;
        }
        return rc;
    });
}

// Whether the section has a key that is not removed.
bool has_live_key(CacheSection* s) {
    for (void* item : items_of(&s->keys))
        if (!record_of<CacheKey>(item)->removed) return true;
    return false;
}

// Marks every key of the section removed, and the section with them.
void remove_section(CacheFile* f, CacheSection* s) {
    uint32_t marked = 0;
    for (void* item : items_of(&s->keys)) {
        CacheKey* k = record_of<CacheKey>(item);
        if (!k->removed) ++marked;
        k->removed = 1;
    }
    s->flags = (marked << 1) | kSectionRemoved;
    f->unsaved = 1;
}

// Sets key of section s to value in the tree. 0 or ZV_ENOMEM.
int32_t set_key(CacheFile* f, CacheSection* s, const char* key, const char* value) {
    CacheKey* k = find_key(s, zv_ini_folded(key));
    const std::string_view v(value);
    bool changed = k == nullptr || value_of(k) != v;
    if (k == nullptr) {
        k = add_key(s, key, v);
        if (k == nullptr) return ZV_ENOMEM;
    } else if (changed && value_of(k).size() == v.size()) {
        std::memcpy(const_cast<char*>(value_of(k).data()), v.data(), v.size());
    } else if (changed) {
        CacheKey* replacement = make_record<CacheKey>({k->text, first_met(k), v});
        if (replacement == nullptr) return ZV_ENOMEM;
        replacement->reads = k->reads;
        ZV_StrMapRemove(&s->keys, k->text);
        ZV_MemFree(k);
        k = replacement;
        if (ZV_StrMapInsert(&s->keys, k->text) != ZV_OK) {
            ZV_MemFree(k);
            return ZV_ENOMEM;
        }
    } else if (k->removed && !k->modified) {
        // A key removed with its section and set back to its value must reach the file again.
        changed = true;
    }
    k->removed = 0;
    if (changed) {
        k->modified = 1;
        s->flags |= kSectionPending;
        f->unsaved = 1;
    }
    s->flags &= ~kSectionRemoved;  // setting any value brings the section back
    return ZV_OK;
}

// Applies one write to the held file's tree (lock held). A removal from a section the tree
// does not have changes nothing.
int32_t apply(CacheFile* f, const char* section, const char* key, const char* value) {
    if (ensure_tree(&f->sections) != ZV_OK) return ZV_ENOMEM;
    CacheSection* s = find_section(&f->sections, zv_ini_folded(section));
    if (s == nullptr && (key == nullptr || value == nullptr)) return ZV_OK;
    if (s == nullptr && (s = add_section(&f->sections, section)) == nullptr) return ZV_ENOMEM;
    // A removal that removes nothing from the file, or nothing more, leaves the file as it was:
    // no write-back comes of it (one would drop the lines of any repeated header).
    if (key == nullptr) {
        // The empty section has no header: with no key left there is nothing to remove.
        if ((s->flags & kSectionRemoved) == 0 && (s->text[0] != '\0' || has_live_key(s)))
            remove_section(f, s);
        return ZV_OK;
    }
    if (value != nullptr) return set_key(f, s, key, value);
    const std::string folded_key = zv_ini_folded(key);
    CacheKey* k = find_key(s, folded_key);
    if (k != nullptr && k->removed) return ZV_OK;
    if (k == nullptr) {
        // Removing a key the tree does not have leaves a removed mark and changes nothing else,
        // unless the key stands under a repeated header of the section: a reader of the file
        // alone still finds it there, so the file is rewritten as the tree has it (the repeated
        // header and its lines go, as at any rewrite).
        k = add_key(s, key, "");
        if (k == nullptr) return ZV_ENOMEM;
        k->removed = 1;
        if (s->repeated_keys == nullptr ||
            ZV_StrMapFind(&s->repeated_keys, folded_key.c_str()) == nullptr)
            return ZV_OK;
    }
    k->removed = 1;
    k->modified = 1;
    f->unsaved = 1;
    return ZV_OK;
}

}  // namespace

int32_t ZV_InifileCacheGetSections(const char* path, char* buffer, uint32_t* used,
                                   uint32_t size) {
    IniTraceScope trace("ZV_InifileCacheGetSections");
    return make_list(path, buffer, used, size, [](CacheFile* f, IniListOut& out) {
        for (void* item : items_of(&f->sections)) {
            const CacheSection* s = record_of<CacheSection>(item);
            if ((s->flags & kSectionRemoved) != 0 || s->text[0] == '\0') continue;
            if (!out.add(first_met(s))) return int32_t{ZV_ENAMETOOLONG};
        }
        return int32_t{ZV_OK};
    });
}

int32_t ZV_InifileCacheGetKeys(const char* path, const char* section, char* buffer,
                               uint32_t* used, uint32_t size) {
    IniTraceScope trace("ZV_InifileCacheGetKeys");
    return list_keys(path, section, buffer, used, size, ListKind::keys);
}

int32_t ZV_InifileCacheGetKeyValues(const char* path, const char* section, char* buffer,
                                    uint32_t* used, uint32_t size) {
    IniTraceScope trace("ZV_InifileCacheGetKeyValues");
    return list_keys(path, section, buffer, used, size, ListKind::pairs);
}

int32_t ZV_InifileCacheGetValue(const char* path, const char* section, int32_t, const char* key,
                                char* buffer, uint32_t* used, uint32_t size) {
    IniTraceScope trace("ZV_InifileCacheGetValue");
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    ZV_MutexHold lock(&g_state.mutex);
    CacheFile* f = nullptr;
    if (int32_t rc = acquire(or_empty(path), &f); rc != ZV_OK) return rc;
    CacheSection* s = find_section(&f->sections, zv_ini_folded(or_empty(section)));
    CacheKey* k = s != nullptr && (s->flags & kSectionRemoved) == 0
                      ? find_key(s, zv_ini_folded(or_empty(key)))
                      : nullptr;
    if (k == nullptr || k->removed) {
        release(f, true);
        return ZV_ENOENT;
    }
    if (k->reads < kMaxReads) ++k->reads;
    const std::string_view value = value_of(k);
    int32_t rc = ZV_OK;
    size_t copied = value.size();
    if (buffer == nullptr || size == 0) {
        copied = 0;
        rc = ZV_ERANGE;
    } else {
        if (copied > size - 1) {
            copied = size - 1;
            rc = ZV_ERANGE;
        }
        std::memcpy(buffer, value.data(), copied);
        buffer[copied] = '\0';
    }
    if (used != nullptr) *used = static_cast<uint32_t>(copied + 1);
    if (k->reads > f->max_reads) f->max_reads = k->reads;
    if (f->found_reads < INT32_MAX) ++f->found_reads;
    if (f->max_reads != 1 && ZV_ClockNow(&f->last_read) == ZV_OK) {
        g_state.last_timed_read = f->last_read;
        f->stamp_valid = 1;
    }
    release(f, true);
    return rc;
}

int32_t ZV_InifileCacheWrite(const char* path, const char* section, const char*,
                             const char* key, const char* value) {
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    if (section == nullptr) return ZV_EINVAL;
    path = or_empty(path);
    bool defer = false;
    int32_t rc = ZV_OK;
    {
        ZV_MutexHold lock(&g_state.mutex);
        defer = policy_of(zv_ini_folded(path)).defer != 0;
        CacheFile* f = nullptr;
        rc = acquire(path, &f);
        if (rc != ZV_OK) return rc;
        while (f->id.state == kLoading) ZV_CondWaitObj(&g_state.loaded, &g_state.mutex, -1);
        rc = apply(f, section, key, value);
        release(f, true);
    }
    if (defer) return rc;
    const int32_t flushed = ZV_InifileFlush(path, 1);
    return rc != ZV_OK ? rc : flushed;
}

int32_t ZV_InifileCacheClear_internal() {
    IniTraceScope trace("ZV_InifileCacheClear_internal");
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    ZV_MutexHold lock(&g_state.mutex);
    std::vector<CacheFile*> dirty;
    for (void* item : items_of(&g_state.files)) {
        CacheFile* f = record_of<CacheFile>(item);
        if (!f->unsaved) continue;
        if (f->refs++ == 0) unlink_file(f);
        dirty.push_back(f);
    }
    int32_t result = ZV_OK;
    for (CacheFile* f : dirty) {
        const int32_t rc = write_back(f);
        if (result == ZV_OK) result = rc;
        release(f, true);
    }
    for (int l = 0; l < kLists; ++l)
        while (CacheFile* f = oldest(l)) drop_file(f);
    return result;
}

int32_t ZV_InifileCacheFlush_internal(const char* path, int32_t mode) {
    IniTraceScope trace("ZV_InifileCacheFlush_internal");
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    if (mode == 0) mode = 1;
    if (mode != 1 && mode != 2) return ZV_EINVAL;
    const std::string key = zv_ini_folded(or_empty(path));
    ZV_MutexHold lock(&g_state.mutex);
    if (mode == 2 && policy_of(key).defer == 0) return ZV_EINVAL;
    CacheFile* f = hold_existing(key);
    if (f == nullptr) return ZV_OK;
    int32_t rc = ZV_OK;
    if (mode == 1) {
        rc = write_back(f);
    } else {
        while (f->id.state == kLoading) ZV_CondWaitObj(&g_state.loaded, &g_state.mutex, -1);
        free_tree(&f->sections);
        f->unsaved = 0;
        f->id.state = kNotLoaded;
    }
    release(f, true);
    return rc;
}

int32_t ZV_InifileCacheConfigure(const char* path, int32_t option, int32_t value) {
    IniTraceScope trace("ZV_InifileCacheConfigure");
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    const std::string key = zv_ini_folded(or_empty(path));
    const bool prefix = key.empty() || (option & ZV_INIFILE_OPT_PREFIX) != 0;
    option &= ~ZV_INIFILE_OPT_PREFIX;
    if ((option != ZV_INIFILE_OPT_WRITE && option != ZV_INIFILE_OPT_READ) ||
        (value != 1 && value != 2 && value != ZV_INIFILE_VALUE_DEFAULT))
        return ZV_EINVAL;
    ZV_MutexHold lock(&g_state.mutex);
    const uint32_t length = static_cast<uint32_t>(key.size()) + (prefix ? 0 : 1);
    auto* p = static_cast<CachePolicy*>(
        ZV_CritbitFind(&g_state.policies, key.c_str(), length, nullptr));
    if (p == nullptr) {
        p = make_record<CachePolicy>({key});
        if (p == nullptr) return ZV_ENOMEM;
        *p = default_policy();
        p->prefix = prefix ? 1 : 0;
        if (ZV_CritbitInsert(&g_state.policies, p) != ZV_OK) {
            ZV_MemFree(p);
            return ZV_ENOMEM;
        }
    }
    if (option == ZV_INIFILE_OPT_WRITE)
        p->defer = value == 2 ? 1 : 0;
    else
        p->check = value == 1 ? 0 : 1;
    if (value == ZV_INIFILE_VALUE_DEFAULT && p->check == 1 && p->defer == 0) {
        ZV_CritbitRemove(&g_state.policies, key.c_str(), length, nullptr);
        ZV_MemFree(p);
    }
    return ZV_OK;
}

int32_t ZV_InifileCacheGetConfiguration(int32_t* value, const char* path, int32_t option) {
    if (int32_t rc = ready(); rc != ZV_OK) return rc;
    int32_t answer = -1;
    int32_t rc = ZV_OK;
    {
        ZV_MutexHold lock(&g_state.mutex);
        const CachePolicy& p = policy_of(zv_ini_folded(or_empty(path)));
        if (option == ZV_INIFILE_OPT_WRITE)
            answer = p.defer ? 2 : 1;
        else if (option == ZV_INIFILE_OPT_READ)
            answer = p.check ? 2 : 1;
        else
            rc = ZV_EINVAL;
    }
    if (value != nullptr) *value = answer;
    return rc;
}

void ZV_InifileCacheSetLoadHook(ZV_InifileCacheLoadHook hook) { g_load_hook = hook; }

int32_t ZV_InifileCacheListOf(const char* path) {
    if (ready() != ZV_OK) return -2;
    ZV_MutexHold lock(&g_state.mutex);
    void* item = ZV_StrMapFind(&g_state.files, zv_ini_folded(or_empty(path)).c_str());
    return item != nullptr ? record_of<CacheFile>(item)->list : -2;
}

const ZV_INIFILE_OPS zv_inifile_cache_backend = {
    ZV_InifileCacheGetSections,      ZV_InifileCacheGetKeys,
    ZV_InifileCacheGetKeyValues,     ZV_InifileCacheGetValue,
    ZV_InifileCacheWrite,            ZV_InifileCacheClear_internal,
    ZV_InifileCacheFlush_internal,   ZV_InifileCacheConfigure,
    ZV_InifileCacheGetConfiguration, ZV_INIFILE_BACKEND_CACHE,
};
