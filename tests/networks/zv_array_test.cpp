/*
 * Checks the growable array. Init takes an initial capacity and an element size, and a full array
 * grows by one element per push. Get and pop copy out only elements inside the count, leaving the
 * output untouched otherwise. Free releases the storage but leaves the array usable for further
 * pushes. Contents reads every element through count and get, so each test can compare a whole
 * array.
 */
#include "networks/zv_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/errors.h"

namespace {

std::vector<int32_t> Contents(const ZV_Array& array) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < ZV_ArrayCount(&array); ++i) {
        // The value stays -1 only if get copies nothing.
        int32_t value = -1;
        ZV_ArrayGet(&array, i, &value);
        values.push_back(value);
    }
    return values;
}

TEST(ZvArray, PushGrowsTheCapacityByOneElementWhenFull) {
    ZV_Array array;
    ASSERT_EQ(ZV_ArrayInit(&array, 2, sizeof(int32_t)), ZV_OK);
    // The capacity stays at the initial 2 for the first two pushes, then grows to 3, 4 and 5.
    const int32_t capacity_after[] = {2, 2, 3, 4, 5};
    for (int32_t i = 0; i < 5; ++i) {
        const int32_t value = 10 * i;
        // A push returns the new count.
        EXPECT_EQ(ZV_ArrayPush(&array, &value), i + 1);
        EXPECT_EQ(array.capacity, capacity_after[i]) << "push " << i;
    }
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{0, 10, 20, 30, 40}));
    ZV_ArrayFree(&array);
}

TEST(ZvArray, StartsWithoutRoomAndAfterFreeTakesPushesAgain) {
    ZV_Array array;
    ASSERT_EQ(ZV_ArrayInit(&array, 0, sizeof(int32_t)), ZV_OK);
    const int32_t one = 1;
    EXPECT_EQ(ZV_ArrayPush(&array, &one), 1);
    EXPECT_EQ(array.capacity, 1);
    ZV_ArrayFree(&array);
    // Free clears the storage pointer and the count.
    EXPECT_EQ(array.items, nullptr);
    EXPECT_EQ(ZV_ArrayCount(&array), 0);
    EXPECT_EQ(ZV_ArrayPush(&array, &one), 1);  // the storage comes back at the capacity
    EXPECT_EQ(Contents(array), std::vector<int32_t>{1});
    ZV_ArrayFree(&array);
}

TEST(ZvArray, GetCopiesNothingOutsideTheCountOrWithoutStorage) {
    ZV_Array array;
    ASSERT_EQ(ZV_ArrayInit(&array, 4, sizeof(int32_t)), ZV_OK);
    for (int32_t value : {7, 8}) ZV_ArrayPush(&array, &value);
    // Indexes 2 and 3 lie inside the capacity of 4 but beyond the count of 2, so they are refused
    // as well.
    for (int32_t index : {-1, 2, 3, 1000}) {
        int32_t out = -99;
        ZV_ArrayGet(&array, index, &out);
        EXPECT_EQ(out, -99) << "index " << index;
    }
    ZV_ArrayFree(&array);
    int32_t out = -99;
    ZV_ArrayGet(&array, 0, &out);
    EXPECT_EQ(out, -99);
}

TEST(ZvArray, PopTakesTheLastElementAndLeavesAnEmptyArrayAlone) {
    ZV_Array array;
    ASSERT_EQ(ZV_ArrayInit(&array, 1, sizeof(int32_t)), ZV_OK);
    for (int32_t value : {5, 6}) ZV_ArrayPush(&array, &value);
    int32_t out = 0;
    ZV_ArrayPop(&array, &out);
    EXPECT_EQ(out, 6);
    ZV_ArrayPop(&array, &out);
    EXPECT_EQ(out, 5);
    out = -99;
    // A pop on an empty array leaves the output as it was.
    ZV_ArrayPop(&array, &out);
    EXPECT_EQ(out, -99);
    EXPECT_EQ(ZV_ArrayCount(&array), 0);
    ZV_ArrayFree(&array);
}

TEST(ZvArray, AppendPushesTheSourceInOrderAlsoOntoItself) {
    ZV_Array source;
    ZV_Array target;
    ASSERT_EQ(ZV_ArrayInit(&source, 1, sizeof(int32_t)), ZV_OK);
    ASSERT_EQ(ZV_ArrayInit(&target, 1, sizeof(int32_t)), ZV_OK);
    for (int32_t value : {1, 2, 3}) ZV_ArrayPush(&source, &value);
    const int32_t zero = 0;
    ZV_ArrayPush(&target, &zero);
    // The source comes first and the target second.
    ZV_ArrayAppend(&source, &target);
    EXPECT_EQ(Contents(target), (std::vector<int32_t>{0, 1, 2, 3}));
    // Each push grows the full array, so the element copied is read before its storage goes.
    ZV_ArrayAppend(&source, &source);
    EXPECT_EQ(Contents(source), (std::vector<int32_t>{1, 2, 3, 1, 2, 3}));
    ZV_ArrayFree(&source);
    ZV_ArrayFree(&target);
}

}  // namespace
