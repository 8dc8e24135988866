/*
 * Tests the signal pipe. BK_SignalInicializa is called with or without a name, BK_SignalEspera
 * waits for a code within a limit in milliseconds (-1 for none, 0 when nothing came),
 * BK_SignalEnvia and BK_SignalEscreve post a code, and BK_SignalInicializaParada turns SIGTERM and
 * SIGINT into code 3. Every setup with a name runs in a child through fwtest::RunInChild, so its
 * handlers and pipe end with the child.
 */
#include "framework/signalpipe.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/errors.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Without a name, a wait is a plain sleep that returns 0 after the full time, and sending succeeds
// with nothing written.
TEST(SignalPipe, WithoutANameNothingIsCreatedAndWaitsAreSleeps) {
    EXPECT_EQ(BK_SignalInicializa(nullptr), ZV_OK);
    const auto start = Clock::now();
    EXPECT_EQ(BK_SignalEspera(200), 0);
    // 190 rather than 200 leaves room for clock granularity.
    EXPECT_GE(MillisecondsSince(start), 190);
    EXPECT_EQ(BK_SignalEnvia(4), ZV_OK);  // nothing to send through
    EXPECT_EQ(BK_SignalEspera(0), 0);
}

TEST(SignalPipe, WaitWithoutSenderTimesOutWithZero) {
    EXPECT_EQ(fwtest::RunInChild([] {
                  if (BK_SignalInicializa("modulo") != ZV_OK) return 1;
                  const auto start = Clock::now();
                  if (BK_SignalEspera(100) != 0) return 2;
                  const int64_t spent = MillisecondsSince(start);
                  // At least the limit, less a little for granularity; under a second even on a
                  // loaded machine.
                  return spent >= 95 && spent < 1000 ? 0 : 3;
              }),
              0);
}

TEST(SignalPipe, CodeSentFromAnotherThreadReachesTheWaiter) {
    EXPECT_EQ(fwtest::RunInChild([] {
                  if (BK_SignalInicializa("modulo") != ZV_OK) return 1;
                  std::thread sender([] {
                      // The delay usually lets the waiter block first, so the wake-up path is what
                      // gets exercised.
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                      BK_SignalEnvia(4);
                  });
                  const int32_t code = BK_SignalEspera(-1);
                  sender.join();
                  return code == 4 ? 0 : 2;
              }),
              0);
}

TEST(SignalPipe, SecondPendingCodeIsDroppedAndTheFirstArrives) {
    EXPECT_EQ(fwtest::RunInChild([] {
                  if (BK_SignalInicializa("modulo") != ZV_OK) return 1;
                  if (BK_SignalEscreve(4) == 0) return 2;  // written
                  if (BK_SignalEscreve(7) != 1) return 3;  // the pending flag's value: dropped
                  if (BK_SignalEspera(100) != 4) return 4;
                  if (BK_SignalEspera(50) != 0) return 5;  // nothing else came
                  if (BK_SignalEscreve(9) == 0) return 6;  // free again once taken
                  return BK_SignalEspera(100) == 9 ? 0 : 7;
              }),
              0);
}

TEST(SignalPipe, TerminationRequestBecomesCodeThree) {
    EXPECT_EQ(fwtest::RunInChild([] {
                  if (BK_SignalInicializa("modulo") != ZV_OK) return 1;
                  raise(SIGTERM);  // handled: the process goes on
                  return BK_SignalEspera(1000) == 3 ? 0 : 2;
              }),
              0);
}

// The transaction module's stop: SIGTERM and SIGINT each ask for the orderly end once (code
// 3), any later one of them ends the process by its default action, and SIGABRT stays with
// whoever handled it before (the crash report).
TEST(SignalPipe, TheStopAsksForTheOrderlyEndOnceAndASecondSignalEndsTheProcess) {
    // Every pair of first and second signals is tried. The expected result is 200 plus the second
    // signal's number, the value the test expects from RunInChild for a child ended by that
    // signal; a return of 4 would mean the second signal was handled.
    for (const int primeiro : {SIGTERM, SIGINT}) {
        for (const int segundo : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::to_string(primeiro) + " then " + std::to_string(segundo));
            EXPECT_EQ(fwtest::RunInChild([=] {
                          // The SIGABRT handler is read before and after the setup, to check the
                          // setup leaves it unchanged.
                          struct sigaction antes{};
                          sigaction(SIGABRT, nullptr, &antes);
                          if (BK_SignalInicializaParada() != ZV_OK) return 1;
                          struct sigaction abort_depois{};
                          sigaction(SIGABRT, nullptr, &abort_depois);
                          if (abort_depois.sa_handler != antes.sa_handler) return 2;
                          raise(primeiro);  // handled: the process goes on
                          if (BK_SignalEspera(1000) != 3) return 3;
                          raise(segundo);   // ends the process here
                          return 4;
                      }),
                      200 + segundo);
        }
    }
}

}  // namespace
