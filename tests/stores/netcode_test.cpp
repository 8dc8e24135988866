/*
 * Tests the two-character network code for numbers 0 to 1035. FormataCodigoRedeTexto and
 * FormataCodigoRede write it, ConverteCodigoRede reads it back, and EhAlfanumerico classifies
 * single characters; every number is checked to round-trip.
 */
#include "stores/netcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(NetCode, WritesBothForms) {
    // Up to 99 the code is two decimal digits. From 100 on, the cases fit a letter followed by a
    // base-36 digit: EL = 100 + 4 * 36 + 21 = 265 and ZZ = 100 + 25 * 36 + 35 = 1035, the largest
    // accepted.
    struct Case {
        int32_t number;
        int result;
        const char* text;
    } cases[] = {
        {0, 1, "00"},   {7, 1, "07"},    {99, 1, "99"},   {100, 1, "A0"},
        {265, 1, "EL"}, {1035, 1, "ZZ"}, {1036, 0, nullptr}, {-1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The buffers are pre-filled with 'x' to show how many bytes each form writes: three for
        // the text form, NUL included, and two for the field form.
        char text[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(FormataCodigoRedeTexto(c.number, text), c.result);
        char field[3] = {'x', 'x', 'x'};
        EXPECT_EQ(FormataCodigoRede(c.number, field), c.result);
        EXPECT_EQ(field[2], 'x');  // the field form writes no NUL
        EXPECT_EQ(text[3], 'x');
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(std::string(field, 2), c.text);
        } else {
            EXPECT_EQ(std::string(text, 4), "xxxx");  // nothing written on refusal
            EXPECT_EQ(std::string(field, 3), "xxx");
        }
    }
}

TEST(NetCode, ReadsBothFormsAndRejectsTheRest) {
    // Lower case is accepted and anything after two characters is ignored. A digit followed by a
    // letter, a non-alphanumeric byte, or fewer than two characters is refused and leaves number
    // at -5.
    struct Case {
        const char* text;
        int result;
        int32_t number;
    } cases[] = {
        {"A0", 1, 100}, {"el", 1, 265},  {"EL", 1, 265}, {"ZZ", 1, 1035}, {"07", 1, 7},
        {"99", 1, 99},  {"00xyz", 1, 0}, {"7A", 0, -5},  {":0", 0, -5},   {"A", 0, -5},
        {"", 0, -5},    {"\xC1" "0", 0, -5}, {"A-", 0, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t number = -5;
        EXPECT_EQ(ConverteCodigoRede(c.text, &number), c.result);
        EXPECT_EQ(number, c.number);
    }
}

TEST(NetCode, EveryNumberRoundTrips) {
    for (int32_t n = 0; n <= 1035; ++n) {
        // Three bytes suffice, since the text form writes two characters and a NUL.
        char text[3];
        ASSERT_EQ(FormataCodigoRedeTexto(n, text), 1);
        int32_t back = -1;
        ASSERT_EQ(ConverteCodigoRede(text, &back), 1) << text;
        ASSERT_EQ(back, n) << text;
    }
}

TEST(NetCode, AlphanumericTest) {
    // Each rejected value sits just outside a range: 64 and 91 around 'A'-'Z', 96 and 123 around
    // 'a'-'z', '/' and ':' around the digits.
    for (int c : {64, 91, 96, 123, int{'/'}, int{':'}, 0, 200}) EXPECT_EQ(EhAlfanumerico(c), 0) << c;
    for (char c : {'0', '9', 'A', 'Z', 'a', 'z'}) EXPECT_EQ(EhAlfanumerico(c), 1) << c;
}

}  // namespace
