/*
 * Keeps a title and an executable name, each cut to its first 255 characters, and records a start
 * event when built and a finish event from Finaliza, both through GravaEvento, whose body is
 * empty, so nothing is written anywhere. ObtemUsuarioRede looks up the login name of the process's
 * effective user with getpwuid_r.
 */
#include "report/evtlog.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kMaxTexto = 255;

}  // namespace

TEvtLog::TEvtLog(const std::string& titulo, const std::string& executavel)
    : titulo_(titulo.substr(0, kMaxTexto)), executavel_(executavel.substr(0, kMaxTexto)) {
    GravaEvento("Inicializado", "", 2, 2, "", "", "");
}

void TEvtLog::Finaliza(bool /*flag*/) { GravaEvento("Finalizado", "", 2, 2, "", "", ""); }

void TEvtLog::GravaEvento(const std::string& /*mensagem*/, const std::string& /*texto*/,
                          int32_t /*valor1*/, int32_t /*valor2*/, const std::string& /*texto1*/,
                          const std::string& /*texto2*/, const std::string& /*texto3*/) {}

void TEvtLog::ObtemUsuarioRede(std::string& usuario) const {
    usuario.clear();
    try {
        // getpwuid_r with a buffer of the size the system suggests, grown while it is too small.
        long sugerido = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf returns -1 when the system gives no suggestion, so 1024 bytes is used then; the
        // doubling loop below stops at 1 MiB, so a lookup that keeps reporting ERANGE ends with
        // erro still ERANGE.
        std::vector<char> buffer(sugerido > 0 ? static_cast<size_t>(sugerido) : 1024);
        passwd registro{};
        passwd* achado = nullptr;
        int erro;
        while ((erro = getpwuid_r(geteuid(), &registro, buffer.data(), buffer.size(), &achado)) ==
                   ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        // The name is copied only on success with a record found; a missing user or any error
        // leaves usuario empty.
        if (erro == 0 && achado != nullptr && achado->pw_name != nullptr) usuario = achado->pw_name;
    } catch (...) {
        // Any exception, for example bad_alloc from a resize, also ends with an empty name rather
        // than escaping.
        usuario.clear();
    }
}
