// Private to the thread layer and the thread pool.
#pragma once

// Thrown by ZV_ThreadExit, and by the pool's exit hook, to unwind a runtime thread to its entry
// or to its pool worker loop, so that C++ destructors of the frames in between run. Only those
// two places catch it.
struct ZvThreadUnwind {};
