// Captures what the web-service library logs, for the transport tests: every call of the log
// callback (level, tag, text) is kept in order, from any thread, while the object lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "transport/wslog.h"

namespace logcap {

struct Line {
    uint8_t level;
    std::string tag;
    std::string text;
};

class Capture {
public:
    Capture() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        WS_LogSetOutput(&Callback, &Level);
    }
    ~Capture() {
        WS_LogSetOutput(nullptr, nullptr);
        level() = 255;
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Forgets the lines kept so far.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

    // The lines of tag whose text starts with prefix.
    std::vector<Line> starting(std::string_view tag, std::string_view prefix) const {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<Line> found;
        for (const Line& line : lines()) {
            if (line.tag == tag && std::string_view(line.text).substr(0, prefix.size()) == prefix) {
                found.push_back(line);
            }
        }
        return found;
    }

    // The lines of tag whose text contains part.
    std::vector<Line> containing(std::string_view tag, std::string_view part) const {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<Line> found;
        for (const Line& line : lines()) {
            if (line.tag == tag && line.text.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Line>& lines() {
        static std::vector<Line> l;
        return l;
    }
    static void Callback(uint8_t level, const char* tag, uint16_t length, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back({level, tag, std::string(text, length)});
    }
    static uint8_t Level() { return level().load(); }

public:
    // The level the level hook answers (255 until set).
    static std::atomic<uint8_t>& level() {
        static std::atomic<uint8_t> l{255};
        return l;
    }
};

}  // namespace logcap
