// fake-vessa-host: the fake Vessa host as a command, for trying korvessa by hand and for
// scripts/run.sh. Serves HTTP/1.1 over TLS on loopback with a test CA and host certificate it
// makes at start into the folder it is given (plain HTTP with --plain, for simulator mode),
// answers from a script file, and prints every request with its answer time.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/config_websvc.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

const char kUsage[] =
    "usage: fake-vessa-host --dir DIR [--port N] [--port-file FILE] [--plain] [--script FILE]\n"
    "                       [--comunic FILE] [--bodies]\n"
    "  --dir DIR        folder for the certificate material (made when missing): DIR/ca/ca.crt is\n"
    "                   the CA that verifies the host, DIR/host.crt and DIR/host.key its own\n"
    "  --port N         port on 127.0.0.1 (default 0: one the system picks)\n"
    "  --port-file FILE writes the port there once listening\n"
    "  --plain          plain HTTP (korvessa's simulator mode) instead of TLS\n"
    "  --script FILE    one reply a line, each request taking the first that fits it; approve\n"
    "                   when none is left:\n"
    "                     approve | decline REASON | reject REASON [TEXT] | no-tables\n"
    "                   each optionally followed by the request it answers and faults:\n"
    "                     for PATH | amount CENTS\n"
    "                     delay MS | hold | close | status CODE | malformed | chunked\n"
    "                   (hold waits for SIGUSR1; '#' starts a comment)\n"
    "  --comunic FILE   points korvessa's comunic.ini (config/vessa/comunic.ini) at this host:\n"
    "                   its scrambled address and, over TLS, the scrambled folder DIR/ca, from\n"
    "                   which korvessa takes the CA into its certificado folders at start\n"
    "  --bodies         print each request's body after its line\n"
    "Runs until SIGINT or SIGTERM; every answered request is printed as\n"
    "  <n> <path> <answer time> ms\n";

// Reads one script line into a reply; false with *error set when a word is unknown.
bool ParseLine(const std::string& line, vessatest::Reply* reply, std::string* error) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    auto number = [&](int* out) {
        std::string value;
        if (!(words >> value)) return false;
        char* end = nullptr;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || n < 0 || n > 600000) return false;
        *out = static_cast<int>(n);
        return true;
    };
    while (words >> word) {
        if (word == "approve") {
        } else if (word == "decline") {
            reply->rspn = "DECL";
            if (!(words >> reply->rspnRsn)) return *error = "decline needs a reason", false;
        } else if (word == "reject") {
            reply->kind = vessatest::Reply::Kind::Rejection;
            if (!(words >> reply->rjctRsn)) return *error = "reject needs a reason", false;
            std::getline(words >> std::ws, reply->addtlInf);
        } else if (word == "no-tables") {
            reply->dwnldTrf = "false";
        } else if (word == "for") {
            if (!(words >> reply->forPath)) return *error = "for needs a path", false;
        } else if (word == "amount") {
            if (!(words >> reply->forAmount)) return *error = "amount needs cents", false;
        } else if (word == "delay") {
            if (!number(&reply->delayMs)) return *error = "delay needs milliseconds", false;
        } else if (word == "hold") {
            reply->hold = true;
        } else if (word == "close") {
            reply->close = true;
        } else if (word == "status") {
            if (!number(&reply->status) || reply->status < 100 || reply->status > 599)
                return *error = "status needs an HTTP status", false;
        } else if (word == "malformed") {
            reply->malformed = true;
        } else if (word == "chunked") {
            reply->chunked = true;
        } else {
            return *error = "unknown word '" + word + "'", false;
        }
    }
    return true;
}

bool ReadScript(const std::string& path, std::vector<vessatest::Reply>* replies) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "fake-vessa-host: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        vessatest::Reply reply;
        std::string error;
        if (!ParseLine(line, &reply, &error)) {
            std::fprintf(stderr, "fake-vessa-host: %s line %d: %s\n", path.c_str(), n,
                         error.c_str());
            return false;
        }
        replies->push_back(std::move(reply));
    }
    return true;
}

// Writes the settings file: the address and, with TLS, the folder of the CA that verifies
// the host, both scrambled as korvessa reads them (at start it copies the folder's files into
// the certificado folders of its services and switches their verification on).
bool WriteComunic(const std::string& path, const std::string& url, const std::string& ca_folder) {
    auto scramble = [](const std::string& text) {
        std::vector<char> out(text.size() * 2 + 1);
        CodificaUrl(text.c_str(), out.data());
        return std::string(out.data());
    };
    std::string text = "[proxy]\nendereco=\nporta=\n\n[webservice]\nurl=" + scramble(url) + "\n";
    if (!ca_folder.empty()) text += "certificado=" + scramble(ca_folder) + "\n";
    std::ofstream out(path, std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "fake-vessa-host: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, port_file, script, comunic;
    long port = 0;
    bool plain = false, bodies = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool has_value = i + 1 < argc;
        if (option == "--dir" && has_value) {
            dir = argv[++i];
        } else if (option == "--port" && has_value) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) port = -1;
        } else if (option == "--port-file" && has_value) {
            port_file = argv[++i];
        } else if (option == "--comunic" && has_value) {
            comunic = argv[++i];
        } else if (option == "--script" && has_value) {
            script = argv[++i];
        } else if (option == "--plain") {
            plain = true;
        } else if (option == "--bodies") {
            bodies = true;
        } else {
            port = -1;
        }
        if (port < 0) break;
    }
    if (port < 0 || (dir.empty() && !plain)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::vector<vessatest::Reply> replies;
    if (!script.empty() && !ReadScript(script, &replies)) return 2;

    // The signals are taken by sigwait below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vessatest::Options options;
    std::string ca_folder;
    options.port = static_cast<uint16_t>(port);
    if (!plain) {
        mkdir(dir.c_str(), 0700);
        testca::Files files;
        const int rc = testca::Make(dir, &files);
        if (rc != 0) {
            std::fprintf(stderr, "fake-vessa-host: certificate material in %s: error %d\n",
                         dir.c_str(), rc);
            return 1;
        }
        options.tls = true;
        options.certFile = files.hostCert;
        options.keyFile = files.hostKey;
        std::printf("fake-vessa-host: CA %s\n", files.caCert.c_str());
        ca_folder = files.caFolder;
    }
    auto host = std::make_unique<vessatest::VessaHost>(options);
    if (host->port() == 0 || (port != 0 && host->port() != port)) {
        std::fprintf(stderr, "fake-vessa-host: cannot listen on port %ld\n", port);
        return 1;
    }
    for (vessatest::Reply& reply : replies) host->push(std::move(reply));
    if (!comunic.empty() && !WriteComunic(comunic, host->url(), plain ? "" : ca_folder)) return 1;
    if (!port_file.empty()) {
        std::ofstream out(port_file + ".tmp");
        out << host->port() << "\n";
        out.close();
        std::rename((port_file + ".tmp").c_str(), port_file.c_str());
    }
    std::printf("fake-vessa-host: listening on %s\n", host->url().c_str());
    std::fflush(stdout);

    size_t printed = 0;
    for (;;) {
        const timespec tick{0, 100 * 1000 * 1000};
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM) break;
        if (signal == SIGUSR1) host->release();
        const std::vector<vessatest::Request> requests = host->requests();
        // Printed in arrival order once answered.
        while (printed < requests.size() && requests[printed].answerMs >= 0) {
            const vessatest::Request& r = requests[printed++];
            std::printf("%zu %s %lld ms\n", printed, r.path.c_str(),
                        static_cast<long long>(r.answerMs));
            if (bodies) std::printf("%s\n", r.body.c_str());
        }
        std::fflush(stdout);
    }
    host.reset();
    return 0;
}
