/*
 * Checks the system-service table: each index below ZV_SYSFUNC_COUNT is expected to start
 * available and to toggle, indices outside it read as unavailable, and ZV_CondNativeCheck reports
 * both the condition-variable switch and the thread layer's status.
 */
#include "runtime/sysfuncs.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "runtime/thread.h"

namespace {

TEST(SysFuncs, EveryServiceIsPresentAndCanBeSwitchedForTests) {
    for (int32_t service = 0; service < ZV_SYSFUNC_COUNT; ++service) {
        EXPECT_EQ(ZV_SysFuncAvailable(service), 1) << service;
        // ZV_SysFuncSetAvailable returns the previous state: 1 here, then 0 when the service is
        // switched back on.
        EXPECT_EQ(ZV_SysFuncSetAvailable(service, 0), 1) << service;
        EXPECT_EQ(ZV_SysFuncAvailable(service), 0) << service;
        EXPECT_EQ(ZV_SysFuncSetAvailable(service, 1), 0) << service;
    }
    EXPECT_EQ(ZV_SysFuncAvailable(ZV_SYSFUNC_COUNT), 0);
    EXPECT_EQ(ZV_SysFuncAvailable(-1), 0);
    // An index out of range returns -1 instead of a previous state.
    EXPECT_EQ(ZV_SysFuncSetAvailable(ZV_SYSFUNC_COUNT, 1), -1);
}

TEST(SysFuncs, CondNativeCheck) {
    EXPECT_EQ(ZV_CondNativeCheck(), ZV_OK);

    ZV_SysFuncSetAvailable(ZV_SYSFUNC_CONDVAR, 0);
    EXPECT_EQ(ZV_CondNativeCheck(), ZV_EOPNOTSUPP);
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_CONDVAR, 1);

    // The thread layer's status comes first.
    int32_t saved = ZV_ThreadLayerStatusSet(ZV_ENOMEM);
    EXPECT_EQ(ZV_CondNativeCheck(), ZV_ENOMEM);
    ZV_ThreadLayerStatusSet(saved);
}

}  // namespace
