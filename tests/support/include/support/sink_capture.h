// Test support for the trace sink: writers that record what the sink routes to them, and a
// capture of the standard error stream. Both restore what they change.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/tracesink.h"

namespace fwtest {

struct RoutedAudit {
    char type;
    std::string data;
    std::string location;  // FormataOrigemTrace of the chain after the record
    std::vector<ParMascaraAudit> masks;
};

inline std::vector<RoutedAudit>& Audits() {
    static std::vector<RoutedAudit> audits;
    return audits;
}

inline std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

// Held by the recording writers: the sink calls them from every thread that logs, unserialised.
// The lists are read once the threads that log are done.
inline std::mutex& RecordLock() {
    static std::mutex lock;
    return lock;
}

inline int32_t RecordAudit(ZV_TRACEREC* record) {
    const auto* audit = reinterpret_cast<const TRACE_GRAVAAUDIT*>(record);
    char location[256];
    FormataOrigemTrace(location, sizeof(location), audit->next);
    RoutedAudit routed{audit->type,
                       std::string(reinterpret_cast<const char*>(audit->data),
                                   static_cast<size_t>(audit->length)),
                       location,
                       {}};
    if (audit->masks != nullptr) routed.masks.assign(audit->masks, audit->masks + audit->mask_count);
    std::lock_guard<std::mutex> guard(RecordLock());
    Audits().push_back(routed);
    return 0;
}

inline int32_t RecordMessage(ZV_TRACEREC* record) {
    std::lock_guard<std::mutex> guard(RecordLock());
    Messages().push_back(reinterpret_cast<const TRACE_ESCREVEMENSAGEM*>(record)->text);
    return 0;
}

// Installs the sink with the recording writers and default settings; puts the defaults and no
// writers back at the end (the framework tests run without writers).
class SinkRecording {
public:
    SinkRecording() {
        Audits().clear();
        Messages().clear();
        // A recording starts with no repeated error held back from an earlier one.
        EsqueceRepeticoes();
        ZV_TraceSetHandler(&BK_TraceSink.handler);
        ConfiguraTraceSink(10, 10, 10, nullptr, nullptr);
        HabilitaFiltroRepeticao(0);
        DefineDestinosTraceSink(RecordAudit, RecordMessage);
    }
    ~SinkRecording() {
        DefineDestinosTraceSink(nullptr, nullptr);
        ConfiguraTraceSink(10, 10, 10, nullptr, nullptr);
        HabilitaFiltroRepeticao(0);
        ZV_TraceSetHandler(&BK_TraceSink.handler);
    }
};

inline std::vector<std::string>& SystemLog() {
    static std::vector<std::string> lines;
    return lines;
}

// Records what goes to the system log into SystemLog() while alive (emptied at the start), and
// gives the writer back at the end.
class SystemLogRecording {
public:
    SystemLogRecording() {
        SystemLog().clear();
        previous_ = DefineRegistroSistema([](const char* text) {
            std::lock_guard<std::mutex> guard(RecordLock());
            SystemLog().push_back(text);
        });
    }
    ~SystemLogRecording() { DefineRegistroSistema(previous_); }
    SystemLogRecording(const SystemLogRecording&) = delete;
    SystemLogRecording& operator=(const SystemLogRecording&) = delete;

private:
    RegistroSistemaFn previous_ = nullptr;
};

// Sends a standard stream (its descriptor and C stream) to a temporary file while alive; Text()
// reads what came.
class StreamCapture {
public:
    StreamCapture(int descriptor, std::FILE* stream) : descriptor_(descriptor), stream_(stream) {
        std::fflush(stream_);
        saved_ = dup(descriptor_);
        char name[] = "/tmp/korvo_stream_XXXXXX";
        file_ = mkstemp(name);
        unlink(name);
        dup2(file_, descriptor_);
    }
    ~StreamCapture() {
        std::fflush(stream_);
        dup2(saved_, descriptor_);
        close(saved_);
        close(file_);
    }
    std::string Text() {
        std::fflush(stream_);
        std::string text;
        char buffer[512];
        ssize_t count;
        lseek(file_, 0, SEEK_SET);
        while ((count = read(file_, buffer, sizeof(buffer))) > 0) text.append(buffer, count);
        return text;
    }

private:
    int descriptor_;
    std::FILE* stream_;
    int saved_ = -1;
    int file_ = -1;
};

class StderrCapture : public StreamCapture {
public:
    StderrCapture() : StreamCapture(2, stderr) {}
};

class StdoutCapture : public StreamCapture {
public:
    StdoutCapture() : StreamCapture(1, stdout) {}
};

}  // namespace fwtest
