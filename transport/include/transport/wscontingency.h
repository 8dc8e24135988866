// Contingency addresses of the HTTP client: a set of addresses that WS_HttpRequest tries in
// turn, for a number of passes, blocking an address for a while after results the caller lists
// and ending a pass at once on results it lists as no-switch.
//
// A set is shared by every exchange that posts through it: its current index and the blocked
// state of its addresses are read and written under its mutex, which is not held during an
// exchange. The set logs under "WEBSVC" at level 0 unless said otherwise.
#pragma once

#include <cstdint>

#include "transport/wshttp_client.h"

struct WS_CONTINGENCY;

// Default blocking time of an address, in seconds.
constexpr int64_t WS_BLOCK_SECONDS_DEFAULT = 1800;

// Configuration of a set (32-bit fields). The lists are copied.
struct WS_CONTINGENCY_CONFIG {
    const int32_t* blockingList;  // results that block an address
    int32_t blockingCount;
    const int32_t* noSwitchList;  // results that end a pass at the address
    int32_t noSwitchCount;
    int32_t rotation;     // 1: each request starts one address further
    int32_t poolEnabled;  // 1: a connection pool per address
    int32_t maxCnxs;      // slots of each pool
    int32_t tempoDeVida;  // idle lifetime of pooled connections, seconds
};

// Creates a set from addresses separated by "|" (a trailing "|" adds none). passes <= 0 means 1;
// block_seconds <= 0 means WS_BLOCK_SECONDS_DEFAULT. Without a configuration: blocking list
// 2408, 2503, 2504, -107, -116, -27624, no no-switch list, rotation 1, no pools; with one, a
// list of count 0 takes the default blocking list and an empty no-switch list. An existing set
// in *set is destroyed first. Returns 1 with *set, or 0 (logged, *set NULL): no address text
// ("Nao foram fornecedias URLs de contingencia"), memory, mutex. A pool that cannot be made
// leaves its address without pool (a warning is logged).
int32_t WS_ContingencyCreate(WS_CONTINGENCY** set, int32_t passes, int32_t block_seconds,
                             const char* addresses, const WS_CONTINGENCY_CONFIG* config);

// Frees the set, its pools and lists (NULL: nothing). No exchange may be using it.
void WS_ContingencyDestroy(WS_CONTINGENCY* set);

// Number of addresses of the set.
uint32_t WS_ContingencyCount(const WS_CONTINGENCY* set);

// Runs a request over the set in settings->contingency (WS_HttpRequest's work once the
// arguments are checked): the addresses from the current index, skipping blocked ones, as many
// passes as the set allows, all within one deadline (the settings' receive time-out from the
// start; WS_HttpRequestMs's own time-out in milliseconds through it); returns 0 at the first success, else the last attempt's result. The attempts end
// early, with that attempt's result, when the deadline has passed and when a request that is
// not idempotent (POST, a head the caller wrote) failed after a byte of it may have left: the
// host may have taken it, so it goes neither to another address nor again to the same one.
int32_t WS_HttpDispatch(int32_t method, const char* path, const WS_HTTP_BODY* body,
                        WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings);
