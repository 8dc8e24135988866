// Two-character network code: formatting and parsing.
#include "stores/netcode.h"

#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

constexpr int32_t kMaxNumber = 1035;
constexpr int32_t kFirstBase36 = 100;
// Adding this offset moves the base-36 codes to start right after decimal "99": 100 + 260 = 360 is
// "A0", and kMaxNumber 1035 + 260 = 1295 is "ZZ".
constexpr uint32_t kBase36Offset = 260;

}  // namespace

int FormataCodigoRedeTexto(int32_t number, char* out) {
    // The out buffer needs room for three characters: two code characters and the NUL.
    if (number < 0 || number > kMaxNumber || out == nullptr) return 0;
    if (number < kFirstBase36) {
        ZV_StrPrintf(out, 3, "%02d", static_cast<int>(number));
        return 1;
    }
    // Every shifted value from 360 to 1295 has exactly two base-36 digits, plus the NUL.
    char digits[3];
    if (ZV_StrFromULong(digits, sizeof digits, static_cast<uint32_t>(number) + kBase36Offset,
                        36) != ZV_OK)
        return 0;
    ZV_StrUpper(digits);
    out[0] = digits[0];
    out[1] = digits[1];
    out[2] = '\0';
    return 1;
}

// Writes exactly two characters and no NUL, so out needs only two bytes.
int FormataCodigoRede(int32_t number, char* out) {
    char text[3];
    if (out == nullptr || FormataCodigoRedeTexto(number, text) == 0) return 0;
    out[0] = text[0];
    out[1] = text[1];
    return 1;
}

int ConverteCodigoRede(const char* text, int32_t* number) {
    if (text == nullptr || number == nullptr) return 0;
    // The comparison is on the signed character, so bytes of 128 and above take the decimal
    // path and fail there.
    const bool base36 = static_cast<signed char>(text[0]) > '9';
    uint32_t value = 0;
    if (ZV_StrToULong(&value, text, 2, base36 ? 36 : 10) != ZV_OK) return 0;
    *number = base36 ? static_cast<int32_t>(value - kBase36Offset) : static_cast<int32_t>(value);
    return 1;
}

// Checks only the ASCII ranges, whatever the locale.
int EhAlfanumerico(int character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
                   (character >= 'a' && character <= 'z')
               ? 1
               : 0;
}
