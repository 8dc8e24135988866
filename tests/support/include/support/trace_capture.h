// Test support: a trace handler that copies every record it sees, registered for the lifetime
// of one object and removed again by its destructor.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/trace.h"

namespace zvtest {

// A copy of one context record of a chain; address tells which record it was.
struct CapturedSrc {
    const void* address = nullptr;
    std::string context;
    std::string function;
    std::string file;
    int32_t line = 0;
};

// A copy of one dispatched record: the head and the chain behind it.
struct CapturedRecord {
    std::string context;
    std::string message;
    std::string file;
    int32_t line = 0;
    int32_t level = 0;
    std::vector<std::string> tags;  // tags of the records after the head, in chain order
    std::string function;           // payload of a LIBC, WIN32 or WINSOCK sub-record
    int64_t error = 0;
    uint32_t alloc_size = 0;        // payload of an ALLOC sub-record
    const void* alloc_old = nullptr;
    uint32_t alloc_flags = 0;
    std::vector<CapturedSrc> contexts;  // the SRC records of the chain, in order
};

// A borrowed text of a record as a string; "(null)" for NULL.
inline std::string text_of(const char* text) { return text != nullptr ? text : "(null)"; }

class TraceCapture {
public:
    // Registers under name at the given position; the handler answers result.
    explicit TraceCapture(const char* name = "test-capture", uint32_t position = ZV_TRACE_FIRST,
                          int32_t result = ZV_OK)
        : name_(name), result_(result) {
        EXPECT_EQ(ZV_TraceHandlerControl(&record_.base, name_, ZV_TRACE_ADD | position), ZV_OK);
    }
    ~TraceCapture() { ZV_TraceHandlerControl(nullptr, name_, ZV_TRACE_REMOVE); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Records whose first sub-record carries tag.
    size_t count(const char* tag) const {
        size_t n = 0;
        for (const auto& r : records)
            if (!r.tags.empty() && r.tags.front() == tag) ++n;
        return n;
    }

    std::vector<CapturedRecord> records;

private:
    struct Record {
        ZV_TRACEHANDLER base;
        TraceCapture* owner;
    };

    static int32_t handle(ZV_TRACEMSG* head, ZV_TRACEHANDLER* self) {
        TraceCapture* owner = reinterpret_cast<Record*>(self)->owner;
        CapturedRecord r;
        r.context = text_of(head->context);
        r.message = text_of(head->message);
        r.file = text_of(head->file);
        r.line = head->line;
        r.level = head->level;
        for (ZV_TRACEREC* rec = head->next; rec != nullptr; rec = rec->next) {
            r.tags.push_back(text_of(rec->tag));
            if (rec->tag == nullptr) continue;
            if (std::strcmp(rec->tag, ZV_TraceTagSrc()) == 0) {
                auto* src = reinterpret_cast<ZV_TRACEMSG_SRC*>(rec);
                r.contexts.push_back(CapturedSrc{src, text_of(src->context),
                                                 text_of(src->function), text_of(src->file),
                                                 src->line});
            }
            if (rec != head->next) continue;
            if (std::strcmp(rec->tag, ZV_TraceTagLibc()) == 0) {
                auto* sub = reinterpret_cast<ZV_TRACEMSG_LIBC*>(rec);
                r.function = text_of(sub->function);
                r.error = sub->error;
            } else if (std::strcmp(rec->tag, ZV_TraceTagWin32()) == 0) {
                auto* sub = reinterpret_cast<ZV_TRACEMSG_WIN32*>(rec);
                r.function = text_of(sub->function);
                r.error = sub->error;
            } else if (std::strcmp(rec->tag, ZV_TraceTagWinsock()) == 0) {
                auto* sub = reinterpret_cast<ZV_TRACEMSG_WINSOCK*>(rec);
                r.function = text_of(sub->function);
                r.error = sub->error;
            } else if (std::strcmp(rec->tag, ZV_TraceTagAlloc()) == 0) {
                auto* sub = reinterpret_cast<ZV_TRACEMSG_ALLOC*>(rec);
                r.alloc_size = sub->size;
                r.alloc_old = sub->old;
                r.alloc_flags = sub->flags;
            }
        }
        owner->records.push_back(std::move(r));
        return owner->result_;
    }

    const char* name_;
    int32_t result_;
    Record record_{{&TraceCapture::handle}, this};
};

}  // namespace zvtest
