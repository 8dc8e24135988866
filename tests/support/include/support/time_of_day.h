// Test support: local times of day as the monitor and the time-keyed store read them.
#pragma once

#include <ctime>
#include <string>

namespace fwtest {

// "%H%M%S" of the local time seconds from now.
inline std::string time_of_day(int seconds) {
    const time_t when = time(nullptr) + seconds;
    struct tm broken;
    localtime_r(&when, &broken);
    char text[8];
    strftime(text, sizeof(text), "%H%M%S", &broken);
    return text;
}

}  // namespace fwtest
