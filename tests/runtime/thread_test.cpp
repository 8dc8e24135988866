/*
 * Exercises the runtime's thread layer through its C interface: one-time initialisation, starting,
 * joining, detaching and exiting threads, cleanup handlers, ids, attributes and pool hooks,
 * per-thread runtime records with their trace state, and TLS keys. Most tests start threads with
 * ZV_ThreadInit or ZV_ThreadInitEx and synchronise through ZV_SEM semaphores or the RuntimeThread
 * helper. The tests treat a RuntimeThread's thread as finished once its object goes out of scope.
 * Several tests change process-wide state, such as the thread-layer status, default attributes,
 * trace handlers and the fallback record mark, and put it back before returning so later tests see
 * the original setup.
 */
#include "runtime/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/errors.h"
#include "runtime/semaphore.h"
#include "support/runtime_thread.h"
#include "support/trace_capture.h"

namespace {

using zvtest::elapsed_ms;
using zvtest::eventually;
using zvtest::RuntimeThread;

// Once.

int g_once_runs = 0;
// Global rather than local so that capture-less lambdas passed to ZV_Once can name it. The outer
// call and the nested call share this one state.
ZV_ONCE g_reentered = ZV_ONCE_INIT;
// Written by the nested call. It starts at -1, so a missing write shows up as a mismatch.
int32_t g_inner_result = -1;

TEST(Once, RunsOnceAndRefusesReentry) {
    static ZV_ONCE plain = ZV_ONCE_INIT;
    g_once_runs = 0;
    EXPECT_EQ(ZV_Once([] { ++g_once_runs; }, &plain), ZV_OK);
    // A second call on a finished state reports ZV_FINISHED and does not run the function.
    EXPECT_EQ(ZV_Once([] { ++g_once_runs; }, &plain), ZV_FINISHED);
    EXPECT_EQ(g_once_runs, 1);
    // A finished state reads as the value 1.
    EXPECT_EQ(plain, 1);

    // The function calls ZV_Once on the very state it is being run for. The nested call is
    // expected to return ZV_EDEADLK instead of blocking, while the outer call still ends with
    // ZV_OK.
    EXPECT_EQ(ZV_Once([] { g_inner_result = ZV_Once([] {}, &g_reentered); }, &g_reentered),
              ZV_OK);
    EXPECT_EQ(g_inner_result, ZV_EDEADLK);
    EXPECT_EQ(g_reentered, 1);
}

// Counts runs of the racing function across all four threads. It is global so the capture-less
// function can reach it.
std::atomic<int> g_racing_runs{0};

TEST(Once, RacingCallersRunTheFunctionOnce) {
    static ZV_ONCE state = ZV_ONCE_INIT;
    std::atomic<int> ran_here{0};
    std::atomic<int> finished{0};
    {
        // The threads live only inside this block. Leaving it destroys the RuntimeThread objects,
        // and only then are the counts read.
        std::array<std::unique_ptr<RuntimeThread>, 4> threads;
        for (auto& t : threads) {
            t = std::make_unique<RuntimeThread>([&] {
                int32_t result = ZV_Once(
                    [] {
                        ZV_Sleep(10);  // the others arrive while it runs
                        ++g_racing_runs;
                    },
                    &state);
                (result == ZV_OK ? ran_here : finished)++;
            });
        }
    }
    EXPECT_EQ(g_racing_runs, 1);
    EXPECT_EQ(ran_here, 1);
    // Each of the other three callers gets ZV_FINISHED rather than running the function again.
    EXPECT_EQ(finished, 3);
}

// Starting, joining, exiting.

int32_t return_argument(void* argument) {
    // Turns the pointer argument back into an integer, so a test can pass an exit code through
    // void*; for example, (void*)42 yields exit code 42.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
}

TEST(Thread, StartBeforeTheThreadLayerIsSetUpFails) {
    // Makes the thread layer report that it is not set up. The previous status is kept in saved so
    // it can be restored at the end.
    int32_t saved = ZV_ThreadLayerStatusSet(ZV_EINVAL);
    // A non-null sentinel shows that a failing ZV_ThreadInit still clears the handle.
    ZV_THREAD* handle = reinterpret_cast<ZV_THREAD*>(1);
    EXPECT_EQ(ZV_ThreadInit(&handle, return_argument, nullptr, nullptr), ZV_EINVAL);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZV_ThreadInit(nullptr, return_argument, nullptr, nullptr), ZV_EINVAL);
    EXPECT_EQ(ZV_ThreadStart(nullptr, return_argument, nullptr, 0, nullptr), ZV_EINVAL);
    // While the layer is down, ZV_ThreadSelf gives no record even when called with 1.
    EXPECT_EQ(ZV_ThreadSelf(1), nullptr);
    ZV_ThreadLayerStatusSet(saved);
    // Once the status is restored, the main thread's record can be reached again.
    EXPECT_NE(ZV_ThreadSelf(0), nullptr);
}

TEST(Thread, JoinGivesTheExitCodeAndClearsTheHandle) {
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInit(&handle, return_argument, reinterpret_cast<void*>(42), nullptr),
              ZV_OK);
    ASSERT_NE(handle, nullptr);
    // A thread started without a pool hook reports ZV_THREAD_DIRECT through its handle.
    EXPECT_EQ(ZV_ThreadState(&handle), ZV_THREAD_DIRECT);
    int32_t code = -1;
    EXPECT_EQ(ZV_ThreadJoin(&handle, &code), ZV_OK);
    EXPECT_EQ(code, 42);
    // The join clears the handle. After that, the state reads 0 and both a second join and a
    // detach fail with ZV_EINVAL.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ZV_ThreadState(&handle), 0);
    EXPECT_EQ(ZV_ThreadJoin(&handle, &code), ZV_EINVAL);
    EXPECT_EQ(ZV_ThreadDetach(&handle), ZV_EINVAL);
}

TEST(Thread, DetachedThreadsRunAndFreeTheirRecords) {
    ZV_SEM done;
    ASSERT_EQ(ZV_SemInit(&done, 0, 100), ZV_OK);
    // Capture-less so it converts to the routine type. Each of the three threads below posts once,
    // and three posts are awaited.
    auto post = [](void* sem) { return ZV_SemPostObj(static_cast<ZV_SEM*>(sem)); };
    // Started detached, and detached after the start.
    ASSERT_EQ(ZV_ThreadInit(nullptr, post, &done, nullptr), ZV_OK);
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInit(&handle, post, &done, nullptr), ZV_OK);
    EXPECT_EQ(ZV_ThreadDetach(&handle), ZV_OK);
    EXPECT_EQ(handle, nullptr);
    // A light thread runs without a runtime record.
    ZV_THREAD_ATTR light{0, nullptr, ZV_THREAD_LIGHT};
    // The start functions take a pointer to the attribute pointer, hence this extra variable.
    ZV_THREAD_ATTR* attributes = &light;
    std::atomic<int32_t> light_state{-1};
    // Both pointers travel to the light thread as one argument. args lives in this frame, which
    // stays alive because the test waits for the thread's post.
    struct LightArgs {
        ZV_SEM* done;
        std::atomic<int32_t>* state;
    } args{&done, &light_state};
    ASSERT_EQ(ZV_ThreadInit(
                  nullptr,
                  [](void* p) {
                      auto* a = static_cast<LightArgs*>(p);
                      *a->state = ZV_ThreadState(nullptr);
                      return ZV_SemPostObj(a->done);
                  },
                  &args, &attributes),
              ZV_OK);
    // Waits for the thread detached at start, the one detached after start, and the light one.
    // Each wait is bounded by 2000, so a lost post fails the test instead of hanging it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ZV_SemWaitObj(&done, 2000), ZV_OK);
    // The light thread has no runtime record, so it reports ZV_THREAD_FOREIGN.
    EXPECT_EQ(light_state, ZV_THREAD_FOREIGN);
    ZV_Sleep(20);  // let the threads finish returning, for the leak check at exit
    EXPECT_EQ(ZV_SemDestroyObj(&done), ZV_OK);
}

TEST(Thread, LightThreadsCannotBeJoinedOrCarryABlock) {
    ZV_THREAD_ATTR light{0, nullptr, ZV_THREAD_LIGHT};
    ZV_THREAD_ATTR* attributes = &light;
    ZV_THREAD* handle = nullptr;
    char block[4] = {};
    // Asking for a handle to a light thread is refused.
    EXPECT_EQ(ZV_ThreadInit(&handle, return_argument, nullptr, &attributes), ZV_EINVAL);
    // Passing a block to copy is refused too, even without a handle.
    EXPECT_EQ(ZV_ThreadInitEx(nullptr, return_argument, block, 4, &attributes), ZV_EINVAL);
    EXPECT_EQ(handle, nullptr);
}

TEST(Thread, CopiedBlockOutlivesTheCallersBuffer) {
    struct Args {
        ZV_SEM go;
        char seen[20];
    };
    // Static so the capture-less routine can reach the test's local Args.
    static Args* args;
    Args local;
    args = &local;
    ASSERT_EQ(ZV_SemInit(&local.go, 0, 1), ZV_OK);
    char buffer[20];
    // 20 bytes: the 19 letters plus the terminating zero.
    std::memcpy(buffer, "nineteen characters", 20);
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInitEx(
                  &handle,
                  [](void* copy) {
                      // Waits until the caller has overwritten its buffer. Whatever the routine
                      // then reads must come from the copy made at start.
                      ZV_SemWaitObj(&args->go, -1);
                      std::memcpy(args->seen, copy, 20);
                      return 0;
                  },
                  buffer, sizeof buffer, nullptr),
              ZV_OK);
    // Overwrites the caller's buffer while the thread is still held on go.
    std::memset(buffer, 'x', sizeof buffer);
    ZV_SemPostObj(&local.go);
    ASSERT_EQ(ZV_ThreadJoin(&handle, nullptr), ZV_OK);
    // Only the 19 letters are compared. The thread saw the original text despite the overwrite.
    EXPECT_EQ(std::string(local.seen, 19), "nineteen characters");
    EXPECT_EQ(ZV_SemDestroyObj(&local.go), ZV_OK);
}

TEST(Thread, ExitUnwindsRunsCleanupsAndEndsWithItsCode) {
    static std::string events;
    events.clear();
    struct Local {
        ~Local() { events += "destructor;"; }
    };
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInit(
                  &handle,
                  [](void*) -> int32_t {
                      // Appends the text it is given. Both cleanups use it, so events records the
                      // order in which they run.
                      auto note = [](void* text) { events += static_cast<const char*>(text); };
                      EXPECT_EQ(ZV_ThreadCleanupPush(note, const_cast<char*>("A;"), 0), ZV_OK);
                      EXPECT_EQ(ZV_ThreadCleanupPush(note, const_cast<char*>("B;"), 0), ZV_OK);
                      // A local with a destructor shows whether ZV_ThreadExit unwinds this frame.
                      Local local;
                      // Expected to end the thread with code 7. The destructor runs first, then
                      // the cleanups newest first, giving "destructor;B;A;". Control never reaches
                      // the end of this int32_t routine.
                      ZV_ThreadExit(7);
                  },
                  nullptr, nullptr),
              ZV_OK);
    int32_t code = 0;
    ASSERT_EQ(ZV_ThreadJoin(&handle, &code), ZV_OK);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(events, "destructor;B;A;");
}

TEST(Thread, CleanupsNeedARuntimeThread) {
    auto noop = [](void*) {};
    // The main thread, a thread the runtime did not start, and bad arguments.
    EXPECT_EQ(ZV_ThreadCleanupPush(noop, nullptr, 0), ZV_EOPNOTSUPP);
    EXPECT_EQ(ZV_ThreadRunCleanups(), ZV_EOPNOTSUPP);
    // A null function, or a third argument of 1, is rejected with ZV_EINVAL.
    EXPECT_EQ(ZV_ThreadCleanupPush(nullptr, nullptr, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_ThreadCleanupPush(noop, nullptr, 1), ZV_EINVAL);
    // A runtime thread runs its own on request, newest first.
    std::string order;
    // The temporary RuntimeThread is destroyed at the end of this statement, so order is final by
    // the check below.
    RuntimeThread([&] {
        auto append = [](void* text) { *static_cast<std::string*>(text) += "x"; };
        EXPECT_EQ(ZV_ThreadCleanupPush(append, &order, 0), ZV_OK);
        EXPECT_EQ(ZV_ThreadCleanupPush(append, &order, 0), ZV_OK);
        EXPECT_EQ(ZV_ThreadRunCleanups(), ZV_OK);
        EXPECT_EQ(order, "xx");
        EXPECT_EQ(ZV_ThreadRunCleanups(), ZV_OK);  // nothing left
    });
    // Still "xx": the second run found the list empty, and the thread's end added nothing.
    EXPECT_EQ(order, "xx");
}

TEST(Thread, StatesAndIds) {
    EXPECT_EQ(ZV_ThreadState(nullptr), ZV_THREAD_MAIN);
    // The main thread counts as not joinable, while a started thread reports 1.
    EXPECT_EQ(ZV_ThreadIsJoinable(), 0);
    EXPECT_EQ(ZV_ProcessGetId(), static_cast<uint32_t>(getpid()));
    // Ids are the kernel's process and thread ids.
    EXPECT_EQ(ZV_ThreadGetId(nullptr), static_cast<uint32_t>(gettid()));

    struct Seen {
        int32_t state = -1;
        int32_t joinable = -1;
        uint32_t id = 0;
    };
    // Static so the capture-less routine can write into it.
    static Seen seen;
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInit(
                  &handle,
                  [](void*) {
                      seen.state = ZV_ThreadState(nullptr);
                      seen.joinable = ZV_ThreadIsJoinable();
                      seen.id = ZV_ThreadGetId(nullptr);
                      return 0;
                  },
                  nullptr, nullptr),
              ZV_OK);
    // Reads the id through the handle before the join clears it, then compares it with the id the
    // thread reported for itself.
    uint32_t id = ZV_ThreadGetId(&handle);
    ASSERT_EQ(ZV_ThreadJoin(&handle, nullptr), ZV_OK);
    EXPECT_EQ(seen.state, ZV_THREAD_DIRECT);
    EXPECT_EQ(seen.joinable, 1);
    EXPECT_EQ(seen.id, id);
    EXPECT_NE(id, ZV_ThreadGetId(nullptr));
}

// The id is remembered per thread; a forked child's thread must report its own, not the one
// it inherited from the parent.
TEST(Thread, ForkedChildReportsItsOwnId) {
    const uint32_t parent_id = ZV_ThreadGetId(nullptr);
    ASSERT_EQ(parent_id, static_cast<uint32_t>(gettid()));
    // The id is cached per thread, so the child's thread starts with the parent's cached value and
    // must still report its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uint32_t id = ZV_ThreadGetId(nullptr);
        // The child exits 0 only if its id equals its own gettid and differs from the parent's.
        // _exit skips the test framework's teardown and the atexit handlers inherited in the
        // child.
        _exit(id == static_cast<uint32_t>(gettid()) && id != parent_id ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's remembered id is unchanged by the fork.
    EXPECT_EQ(ZV_ThreadGetId(nullptr), parent_id);
}

TEST(Thread, SleepResumesAfterASignal) {
    struct sigaction quiet{}, saved{};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;  // no automatic restart: the sleep sees EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &quiet, &saved), 0);

    // Written by the sleeper before started is set, so the main thread can signal it once it sees
    // started.
    std::atomic<pthread_t> sleeper{};
    std::atomic<bool> started{false};
    long long took = 0;
    int32_t result = -1;
    {
        RuntimeThread t([&] {
            sleeper = pthread_self();
            started = true;
            auto start = std::chrono::steady_clock::now();
            // The result and the elapsed time are checked after the thread ends.
            result = ZV_Sleep(60);
            took = elapsed_ms(start);
        });
        ASSERT_TRUE(eventually([&] { return started.load(); }));
        // Gives the sleeper time to enter ZV_Sleep, so the signal lands during the wait.
        ZV_Sleep(10);
        pthread_kill(sleeper, SIGUSR1);
    }
    // Restores the previous handler once the thread has ended at the block's close.
    sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(result, ZV_OK);
    // The interrupted sleep still returns ZV_OK and lasts at least the full 60, so the signal did
    // not cut it short.
    EXPECT_GE(took, 60);
}

// Attributes.

TEST(ThreadAttr, DefaultsCopiesAndClones) {
    ZV_THREAD_ATTR saved;
    // saved is restored as the default at the end, because this test changes process-wide
    // defaults.
    ASSERT_EQ(ZV_ThreadGetDefaultAttr(&saved), ZV_OK);

    ZV_THREAD_ATTR* attr = nullptr;
    ASSERT_EQ(ZV_ThreadAttrCreate(&attr), ZV_OK);
    EXPECT_EQ(attr->stack_size, saved.stack_size);
    // An empty hook. Only its address is compared, and no thread is started with it.
    ZV_THREAD_POOL_HOOK hook{};
    EXPECT_EQ(ZV_ThreadAttrSetStackSize(&attr, 1 << 20), ZV_OK);
    EXPECT_EQ(ZV_ThreadAttrSetPool(&attr, &hook), ZV_OK);
    ZV_THREAD_ATTR* clone = nullptr;
    // The clone carries the stack size and pool of attr.
    ASSERT_EQ(ZV_ThreadAttrClone(&clone, &attr), ZV_OK);
    EXPECT_EQ(clone->stack_size, 1u << 20);
    EXPECT_EQ(clone->pool, &hook);

    // Setting the defaults copies all three fields; NULL resets only the stack size.
    EXPECT_EQ(ZV_ThreadSetDefaultAttr(&attr), ZV_OK);
    ZV_THREAD_ATTR now;
    ZV_ThreadGetDefaultAttr(&now);
    EXPECT_EQ(now.stack_size, 1u << 20);
    EXPECT_EQ(now.pool, &hook);
    EXPECT_EQ(ZV_ThreadSetDefaultAttr(nullptr), ZV_OK);
    ZV_ThreadGetDefaultAttr(&now);
    EXPECT_EQ(now.stack_size, 0u);
    EXPECT_EQ(now.pool, &hook);
    ZV_THREAD_ATTR* from_defaults = nullptr;
    // Cloning from nullptr copies the current defaults, which still hold the hook.
    ASSERT_EQ(ZV_ThreadAttrClone(&from_defaults, nullptr), ZV_OK);
    EXPECT_EQ(from_defaults->pool, &hook);

    ZV_THREAD_ATTR* restore = &saved;
    // Puts the defaults read at the start back in place.
    ZV_ThreadSetDefaultAttr(&restore);
    // Destroy sets each pointer to null. attr is therefore null afterwards, so the setter below
    // fails with ZV_EINVAL.
    for (ZV_THREAD_ATTR** a : {&attr, &clone, &from_defaults}) {
        EXPECT_EQ(ZV_ThreadAttrDestroy(a), ZV_OK);
        EXPECT_EQ(*a, nullptr);
    }
    EXPECT_EQ(ZV_ThreadAttrSetStackSize(&attr, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_ThreadAttrSetPool(nullptr, &hook), ZV_EINVAL);
}

TEST(ThreadAttr, StackSizeIsHonoured) {
    ZV_THREAD_ATTR* attr = nullptr;
    ASSERT_EQ(ZV_ThreadAttrCreate(&attr), ZV_OK);
    ASSERT_EQ(ZV_ThreadAttrSetStackSize(&attr, 4u << 20), ZV_OK);
    // Static so the capture-less routine can store the size it measured.
    static size_t stack = 0;
    ZV_THREAD* handle = nullptr;
    ASSERT_EQ(ZV_ThreadInit(
                  &handle,
                  [](void*) {
                      pthread_attr_t self;
                      // Reads the running thread's actual attributes. The check uses >=, since the
                      // reported size can exceed the 4 MiB requested.
                      pthread_getattr_np(pthread_self(), &self);
                      pthread_attr_getstacksize(&self, &stack);
                      pthread_attr_destroy(&self);
                      return 0;
                  },
                  nullptr, &attr),
              ZV_OK);
    ASSERT_EQ(ZV_ThreadJoin(&handle, nullptr), ZV_OK);
    EXPECT_GE(stack, 4u << 20);
    ZV_ThreadAttrDestroy(&attr);
}

// A pool hook that refuses every start and one that hands starts back to the thread layer.
TEST(ThreadAttr, APoolHookTakesOverStarts) {
    // base comes first, so the ZV_THREAD_POOL_HOOK* handed to each callback can be cast back to
    // the enclosing Hook.
    struct Hook {
        ZV_THREAD_POOL_HOOK base;
        int submits = 0;
        int runs = 0;
        int32_t answer = 0;
    };
    // Static so the capture-less callbacks can reach it through self.
    static Hook hook;
    hook.base.submit = [](ZV_THREAD_POOL_HOOK* self, ZV_THREAD**, ZV_ThreadRoutine, void*,
                          uint32_t, ZV_THREAD_ATTR*) {
        auto* h = reinterpret_cast<Hook*>(self);
        ++h->submits;
        // Returning answer lets the test choose the outcome. An error code goes straight back to
        // the starter, while ZV_CONTINUE hands the start back to the thread layer.
        return h->answer;
    };
    hook.base.run = [](ZV_THREAD_POOL_HOOK* self, void**, ZV_ThreadRoutine routine,
                       void* argument) {
        ++reinterpret_cast<Hook*>(self)->runs;
        // Adds 1 to the routine's result, so an argument of 4 yields a join code of 5.
        return routine(argument) + 1;
    };
    hook.base.exit = [](ZV_THREAD_POOL_HOOK*, void**, int32_t) {};
    ZV_THREAD_ATTR attributes{0, &hook.base, 0};
    ZV_THREAD_ATTR* attr = &attributes;
    ZV_THREAD* handle = nullptr;

    hook.answer = ZV_EAGAIN;
    // The refusal reaches the caller unchanged, and run is never called.
    EXPECT_EQ(ZV_ThreadInit(&handle, return_argument, nullptr, &attr), ZV_EAGAIN);
    EXPECT_EQ(hook.submits, 1);
    EXPECT_EQ(hook.runs, 0);

    hook.answer = ZV_CONTINUE;
    ASSERT_EQ(ZV_ThreadInit(&handle, return_argument, reinterpret_cast<void*>(4), &attr), ZV_OK);
    // The thread reports ZV_THREAD_POOLED even though the hook handed its start back.
    EXPECT_EQ(ZV_ThreadState(&handle), ZV_THREAD_POOLED);
    int32_t code = 0;
    ASSERT_EQ(ZV_ThreadJoin(&handle, &code), ZV_OK);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(hook.submits, 2);
    EXPECT_EQ(hook.runs, 1);
}

// Runtime records and the trace state in them.

TEST(ThreadSelf, EachRuntimeThreadHasItsOwnTraceState) {
    ZV_THREAD_SELF* main_self = ZV_ThreadSelf(0);
    ASSERT_NE(main_self, nullptr);
    EXPECT_EQ(main_self->state, ZV_THREAD_MAIN);
    EXPECT_EQ(main_self->thread, nullptr);
    // A trace context pushed on the main thread. A new runtime thread must not see it.
    ZV_TRACEMSG_SRC outer{ZV_TraceTagSrc(), nullptr, "outer", nullptr, "", 0};
    ASSERT_EQ(ZV_TraceContextPush(&outer), ZV_OK);
    EXPECT_EQ(main_self->trace.context_top, &outer);

    // The number of static fallback records in use. If it is unchanged after the thread, the
    // runtime thread had a record of its own.
    int mark = ZV_ThreadFallbackMark();
    ZV_TRACEMSG_SRC* seen = &outer;
    ZV_THREAD_SELF* self = nullptr;
    RuntimeThread([&] {
        seen = ZV_TraceContextTop();
        self = ZV_ThreadSelf(0);
        EXPECT_EQ(self->state, ZV_THREAD_DIRECT);
        EXPECT_NE(self->thread, nullptr);
    });
    // The new thread started with an empty context stack.
    EXPECT_EQ(seen, nullptr);
    EXPECT_NE(self, main_self);
    EXPECT_EQ(ZV_ThreadFallbackMark(), mark);  // no static record was used
    // Pops outer, leaving the main thread's context stack as it was.
    EXPECT_EQ(ZV_TraceContextPop(), ZV_OK);
}

// A handler that traces again from inside its own call, counting what reached it.
struct Echo {
    // base is the first member, so the handler pointer passed back by the trace layer can be cast
    // to Echo.
    ZV_TRACEHANDLER base{&Echo::handle};
    std::atomic<int> calls{0};
    std::atomic<int32_t> inner{-1};
    // Counts the call, dispatches a second message from inside the handler, and keeps that
    // dispatch's result in inner.
    static int32_t handle(ZV_TRACEMSG*, ZV_TRACEHANDLER* self) {
        auto* me = reinterpret_cast<Echo*>(self);
        ++me->calls;
        ZV_TRACEMSG again{ZV_TraceTagMsg(), nullptr, "inner", "", "", 0, 30};
        me->inner = ZV_TraceDispatch(&again);
        return ZV_OK;
    }
};

TEST(ThreadSelf, OtherThreadsShareEightStaticRecords) {
    const int mark = ZV_ThreadFallbackMark();
    ASSERT_GE(mark, 1);  // the main thread holds one
    int given = 0;
    // Each new std::thread takes one static record, so the loop runs 8 - mark times; for example,
    // a mark of 1 gives 7 threads.
    for (int i = mark; i < 8; ++i) {
        ZV_THREAD_SELF* self = nullptr;
        // Each thread ends before the next starts, yet its record stays taken: the ninth thread
        // below finds none left.
        std::thread([&] { self = ZV_ThreadSelf(1); }).join();
        ASSERT_NE(self, nullptr) << i;
        EXPECT_EQ(self->state, ZV_THREAD_FOREIGN);
        ++given;
    }
    EXPECT_EQ(given + mark, 8);

    // The ninth gets none; tracing on it still works and a handler cannot re-enter.
    Echo echo;
    ASSERT_EQ(ZV_TraceHandlerControl(&echo.base, "echo", ZV_TRACE_ADD), ZV_OK);
    // A non-null sentinel, so the checks can tell that ZV_ThreadSelf wrote nullptr.
    ZV_THREAD_SELF* ninth = reinterpret_cast<ZV_THREAD_SELF*>(1);
    int32_t push = -1;
    int32_t traced = -1;
    std::thread([&] {
        ninth = ZV_ThreadSelf(1);
        ZV_TRACEMSG_SRC context{ZV_TraceTagSrc(), nullptr, "c", nullptr, "", 0};
        // With no record there is no context stack, so the push fails with ZV_EOPNOTSUPP.
        push = ZV_TraceContextPush(&context);
        // Tracing still reaches echo. Its inner dispatch returns ZV_FINISHED and reaches no
        // handler, so calls stays at 1.
        traced = ZV_TraceLibc(30, "outer", "f", 1, "", 0);
    }).join();
    EXPECT_EQ(ninth, nullptr);
    EXPECT_EQ(push, ZV_EOPNOTSUPP);
    EXPECT_EQ(traced, 1);
    EXPECT_EQ(echo.calls, 1);  // the record raised inside the handler reached nobody
    EXPECT_EQ(echo.inner, ZV_FINISHED);

    ZV_TraceHandlerControl(nullptr, "echo", ZV_TRACE_REMOVE);
    // Frees the records taken above, so later tests start from the same mark.
    ZV_ThreadFallbackRewind(mark);
}

TEST(ThreadSelf, BeforeTheThreadLayerOneSharedTraceStateServes) {
    Echo echo;
    ASSERT_EQ(ZV_TraceHandlerControl(&echo.base, "echo", ZV_TRACE_ADD), ZV_OK);
    // Marks the layer as not set up, so the tracing below runs on the shared state rather than
    // this thread's record.
    int32_t saved = ZV_ThreadLayerStatusSet(ZV_EINVAL);
    EXPECT_EQ(ZV_TraceLibc(30, "outer", "f", 1, "", 0), 1);
    int32_t enabled = -1;
    // ZV_TraceIsEnabled is refused while the layer is down, even though dispatch still works.
    EXPECT_EQ(ZV_TraceIsEnabled(&enabled), ZV_EINVAL);
    ZV_ThreadLayerStatusSet(saved);
    EXPECT_EQ(echo.calls, 1);
    EXPECT_EQ(echo.inner, ZV_FINISHED);
    ZV_TraceHandlerControl(nullptr, "echo", ZV_TRACE_REMOVE);
}

// TLS keys.

TEST(TlsKey, ValuesArePerThreadAndLeftAloneAtThreadEnd) {
    // Static so the capture-less destructor can count its calls.
    static std::atomic<int> destructor_calls{0};
    ZV_TLSKEY* key = nullptr;
    ASSERT_EQ(ZV_TlsKeyCreate(&key, [](void*) { ++destructor_calls; }), ZV_OK);
    ASSERT_NE(key, nullptr);
    // Set to a non-null value so the get visibly writes null.
    void* value = reinterpret_cast<void*>(1);
    EXPECT_EQ(ZV_TlsGet(key, &value), ZV_OK);
    EXPECT_EQ(value, nullptr);  // never set in this thread
    int here = 0;
    EXPECT_EQ(ZV_TlsSet(key, &here), ZV_OK);
    void* there = reinterpret_cast<void*>(1);
    int other = 0;
    // The other thread sees null for the key, sets its own value and ends.
    RuntimeThread([&] {
        ZV_TlsGet(key, &there);
        EXPECT_EQ(ZV_TlsSet(key, &other), ZV_OK);
    });
    EXPECT_EQ(there, nullptr);
    EXPECT_EQ(destructor_calls, 0);  // the second argument of the create is ignored
    EXPECT_EQ(ZV_TlsGet(key, &value), ZV_OK);
    // The other thread's set left the main thread's value untouched.
    EXPECT_EQ(value, &here);
    EXPECT_EQ(ZV_TlsKeyDelete(&key), ZV_OK);
    // Deleting the key also sets the caller's pointer to null.
    EXPECT_EQ(key, nullptr);
}

}  // namespace
