// Connection pool of the HTTP client: up to MaxCnxs idle keep-alive connections of one address,
// reused for at most TempoDeVida seconds after their last return, and a reaper thread that
// closes the ones left idle longer (it looks every 100 ms).
//
// A pool is shared by every exchange that uses its address and by its reaper; every slot is read
// and written under the pool's mutex, and connections are closed outside it. The pool logs under
// "WEBSVC": failures at level 0, creation at level 7, reaper closes at level 8.
//
// A pooled TLS connection keeps the CA chain and client certificate it was opened with: they must
// outlive the pool (the program keeps them for its whole life).
#pragma once

#include <cstdint>

struct WS_POOL;
struct WS_TLS_CONTEXT;

// Interval of the reaper's passes, in milliseconds.
constexpr int32_t WS_POOL_REAPER_MS = 100;

// Creates a pool of max_connections slots whose connections live tempo_de_vida seconds idle,
// and starts its reaper. Returns 1 with *pool set, or 0 (logged, nothing kept, *pool NULL).
int32_t WS_PoolCreate(WS_POOL** pool, int32_t max_connections, int32_t tempo_de_vida);

// Stops and joins the reaper, closes the idle connections the pool still holds, frees the pool
// and sets *pool to NULL. A NULL pool is nothing to do. No exchange may be using the pool.
void WS_PoolDestroy(WS_POOL** pool);

// Takes the first idle connection returned at most TempoDeVida seconds ago: 1 with its socket
// and TLS context (NULL for plain TCP), marked in use; 0 when there is none.
int32_t WS_PoolGet(WS_POOL* pool, int32_t* socket, WS_TLS_CONTEXT** tls);

// Returns a connection to the pool, idle and stamped now: into the slot that holds this socket,
// else the first free slot. 1 when the pool took it; 0 when no slot is free (the caller closes
// the connection).
int32_t WS_PoolPut(WS_POOL* pool, int32_t socket, WS_TLS_CONTEXT* tls);

// Clears the slot that holds socket (if any); the caller closes the connection.
void WS_PoolRemove(WS_POOL* pool, int32_t socket);
