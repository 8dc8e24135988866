// Time-keyed store: messages (byte blocks with an optional name) ordered by the local time at
// which each becomes due.
//
// A message is put now or for a moment in the future; a consumer takes the oldest message once
// it is due (a message due within 5 ms counts as due), waiting until then, with or without a
// time limit. Messages can also be tested for, taken, removed or read in place by name. Each
// message is keyed by the 23-character text "%04d%02d%02d%02d%02d%02d%09d" of its local due
// date-time (year ... second, nanoseconds), so the keys sort in due order.
//
// Callers that receive a message receive the address of its data and free it with
// ZV_TimedStoreItemFree. Delays and time limits are signed 64-bit milliseconds.
//
// Name matching modes of the by-name operations: 0 the names are equal; an odd value the given
// name is a pattern with '*' and '?' compared without regard to case; an even nonzero value the
// same pattern compared with case. A message without a name answers to its key.
//
// One recursive mutex guards the store; ZV_TimedStoreLock hands it to the caller until
// ZV_TimedStoreUnlock. A get that would have to wait while its thread holds the store that way
// returns ZV_EDEADLK instead of hanging. Every get keeps its own time limit, however many
// getters wait at once.
#pragma once

#include <cstdint>

struct ZV_TimedStore;  // opaque

// Name matching modes (any odd value is case-blind, any even nonzero one case-sensitive).
enum : int32_t {
    ZV_TIMEDSTORE_EXACT = 0,
    ZV_TIMEDSTORE_PATTERN_NOCASE = 1,
    ZV_TIMEDSTORE_PATTERN_CASE = 2,
};

// Creates an empty, open store. 0; ZV_EINVAL for a NULL handle; ZV_ENOMEM; the mutex,
// condition or tree creation's code. *handle is NULL after a failure.
int32_t ZV_TimedStoreCreate(ZV_TimedStore** handle);

// Stores a copy of length bytes of data (data may be NULL when length is 0) under name (NULL or
// empty: none), due delay_ms from now (a negative delay counts as 0). 0; ZV_EINTR when the
// store is closed; ZV_ENOMEM; ZV_EEXIST after 50 key clashes; ZV_EINVAL for a NULL handle.
int32_t ZV_TimedStorePut(ZV_TimedStore** handle, const char* name, const void* data,
                         uint32_t length, int64_t delay_ms);

// Takes the oldest message once it is due and stores its data address in *data (NULL for a
// message without data, which is freed), waiting at most limit_ms (negative: without limit).
// 0; ZV_ETIMEDOUT when nothing came due within the limit; ZV_EINTR when the store is closed and
// empty (a closed store hands out what it still holds, due or not); ZV_EDEADLK when a wait was
// needed while the caller holds the store through ZV_TimedStoreLock; ZV_EINVAL.
int32_t ZV_TimedStoreGet(ZV_TimedStore** handle, void** data, int64_t limit_ms);

// As ZV_TimedStoreGet, but copies the data into buffer (cut to size bytes, the rest zeroed) and
// frees the message; on a nonzero result the whole buffer is zeroed.
int32_t ZV_TimedStoreGetCopy(ZV_TimedStore** handle, void* buffer, uint32_t size,
                             int64_t limit_ms);

// Frees a message from its data address. 0; ZV_EINVAL for NULL.
int32_t ZV_TimedStoreItemFree(void* data);

// 1 when a message matches name by mode; 0 otherwise, also for a NULL name or handle.
int32_t ZV_TimedStoreHas(ZV_TimedStore** handle, const char* name, int32_t mode);

// Removes and frees every matching message (every message for a NULL name). 0; ZV_EINVAL for
// a NULL handle.
int32_t ZV_TimedStoreRemove(ZV_TimedStore** handle, const char* name, int32_t mode);

// Takes the oldest matching message (any message for a NULL name) whatever its due time and
// returns its data address; NULL when none matched (and for a message without data, which is
// freed).
void* ZV_TimedStoreTake(ZV_TimedStore** handle, const char* name, int32_t mode);

// As ZV_TimedStoreTake, copying as ZV_TimedStoreGetCopy. 0; ZV_ENOENT when none matched (the
// buffer zeroed); ZV_EINVAL for a NULL handle.
int32_t ZV_TimedStoreTakeCopy(ZV_TimedStore** handle, const char* name, void* buffer,
                              uint32_t size, int32_t mode);

// The data address of the oldest matching message that has data, left in the store, with the
// store's mutex kept for the caller until ZV_TimedStoreUnlock (release it promptly); NULL, and
// nothing kept, when none matched.
void* ZV_TimedStoreLock(ZV_TimedStore** handle, const char* name, int32_t mode);

// Gives back the mutex kept by ZV_TimedStoreLock, from the data address it returned. 0;
// ZV_EINVAL for NULL.
int32_t ZV_TimedStoreUnlock(void* data);

// Takes over the mutex that ZV_TimedStoreLock kept with data and gives it back at its end
// (nothing for NULL data, as from a lock that matched nothing).
class ZV_TimedStoreHold {
public:
    explicit ZV_TimedStoreHold(void* data) : data_(data) {}
    ~ZV_TimedStoreHold() {
        if (data_ != nullptr) ZV_TimedStoreUnlock(data_);
    }
    ZV_TimedStoreHold(const ZV_TimedStoreHold&) = delete;
    ZV_TimedStoreHold& operator=(const ZV_TimedStoreHold&) = delete;

private:
    void* data_;
};

// Closes the store for good: later puts give ZV_EINTR, gets hand out what is left and then give
// ZV_EINTR, waiting getters are woken. With drain set, first waits in 50 ms steps until the
// store is empty. The result of waking the getters; ZV_EDEADLK when a drain is asked while the
// caller holds the store through ZV_TimedStoreLock; ZV_EINVAL for a NULL handle.
int32_t ZV_TimedStoreClose(ZV_TimedStore** handle, int32_t drain);

// Frees every message and the store and sets *handle to NULL. No other thread may use it
// meanwhile. 0; ZV_EINVAL for a NULL handle.
int32_t ZV_TimedStoreDestroy(ZV_TimedStore** handle);

// Milliseconds from now until the local time text (parsed with format, ZV_TimeParse; fields the
// format does not set are today's). Negative when the time is past, unless next_day is set and
// the result is 0 or less: then one day (86400000) is added. 0 when the text does not parse or
// the time cannot be normalised.
int64_t ZV_MsUntilTime(const char* text, const char* format, int32_t next_day);
