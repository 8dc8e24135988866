// TEvtLogLinkset and its sinks (linkset/evtlog_linkset.h).
#include "linkset/evtlog_linkset.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/rootfile.h"

namespace {

EventSink* g_sink = nullptr;

bool escreve_tudo(int descritor, const std::string& bytes) {
    size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = write(descritor, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        feito += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool SyslogEventSink::Escreve(const RegistroEvento& registro) {
    // openlog keeps the ident pointer: it must outlive the call, and the host may use syslog
    // itself, so the connection is closed again after the entry.
    static const std::string ident = "Korvo";
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    syslog(LOG_INFO, "%s", registro.Texto.c_str());
    closelog();
    return true;
}

std::string ArquivoEventSink::Formata(const RegistroEvento& registro, time_t quando) {
    struct tm local {};
    localtime_r(&quando, &local);
    char cabecalho[160];
    char data[32];
    std::strftime(data, sizeof data, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(cabecalho, sizeof cabecalho, "%s %s id=0x%08X tipo=%d severidade=%d categoria=%d\n",
                  data, registro.Fonte.c_str(), registro.Id, registro.Tipo, registro.Severidade,
                  registro.Categoria);
    std::string bytes = cabecalho;
    size_t inicio = 0;
    for (;;) {
        const size_t fim = registro.Texto.find('\n', inicio);
        // A CR LF is one line break, as a line feed alone is.
        size_t fim_linha = fim == std::string::npos ? registro.Texto.size() : fim;
        if (fim_linha > inicio && registro.Texto[fim_linha - 1] == '\r') --fim_linha;
        bytes += "  " + registro.Texto.substr(inicio, fim_linha - inicio);
        bytes += '\n';
        if (fim == std::string::npos) break;
        inicio = fim + 1;
    }
    bytes += '\n';
    return bytes;
}

bool ArquivoEventSink::Escreve(const RegistroEvento& registro) {
    // Made and written as the product root's owner when root saves: the log stays the
    // service's, so the service's later saves are logged too.
    // Opened beneath its folder, reached from the product root: no link on the way followed,
    // no mount point entered.
    const TComoDonoDaRaiz como_dono;
    int descritor = -1;
    const int32_t aberto =
        ZV_RootRunInFolder(DiretorioRaiz(), caminho_, [&](int pasta, const std::string& nome) {
            return ZV_OpenBeneathAny(pasta, nome, O_WRONLY | O_APPEND | O_CREAT, 0640,
                                     &descritor);
        });
    if (aberto != ZV_OK || descritor < 0) {
        errno = aberto > 0 && aberto <= 122 ? aberto : EIO;
        return false;
    }
    struct stat estado {};
    bool ok = fstat(descritor, &estado) == 0 && S_ISREG(estado.st_mode) &&
              estado.st_uid == ZV_FsIdentityUid();
    if (!ok) errno = EACCES;  // a file of another user (or no regular file) under the name
    ok = ok && escreve_tudo(descritor, Formata(registro, time(nullptr)));
    const int causa = errno;
    close(descritor);
    errno = causa;
    return ok;
}

EventSink& EventSinkLinkset() {
    if (g_sink != nullptr) return *g_sink;
    static SyslogEventSink syslog_sink;
    struct stat estado {};
    if (stat("/dev/log", &estado) == 0 && S_ISSOCK(estado.st_mode)) return syslog_sink;
    static ArquivoEventSink arquivo_sink(DiretorioRaiz() + "/log/eventos.log");
    return arquivo_sink;
}

void DefineEventSink(EventSink* sink) { g_sink = sink; }

TEvtLogLinkset::TEvtLogLinkset(std::string titulo_programa, std::string executavel)
    : titulo_programa_(std::move(titulo_programa)), executavel_(std::move(executavel)) {}

uint32_t TEvtLogLinkset::IdEvento(int severidade) {
    switch (severidade) {
        case 1: return 0x80000002u;
        case 2: return 0xC0000003u;
        default: return 0x40000000u;
    }
}

std::string TEvtLogLinkset::ObtemUsuarioRede() {
    long tamanho = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (tamanho <= 0) tamanho = 16384;
    std::vector<char> buffer(static_cast<size_t>(tamanho));
    struct passwd entrada {};
    struct passwd* achado = nullptr;
    if (getpwuid_r(geteuid(), &entrada, buffer.data(), buffer.size(), &achado) != 0 ||
        achado == nullptr || achado->pw_name == nullptr)
        return {};
    return achado->pw_name;
}

std::string TEvtLogLinkset::ExecutavelAtual() {
    std::error_code erro;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", erro);
    return erro ? std::string() : programa.string();
}

bool TEvtLogLinkset::RegistraAlteracao(const std::string& texto) {
    if (texto.empty()) return false;
    errno = 0;
    if (Registra(texto, 4, 1)) {
        falha_dita_ = false;
        return true;
    }
    // The change is in its files; a change log that could not take it is said, never skipped
    // in silence.
    const int causa = errno != 0 ? errno : EIO;
    if (falha_dita_) return false;
    falha_dita_ = true;
    DialogosLinkset().Mensagem(
        "Korvo",
        "A altera\347\343o foi gravada, mas n\343o p\364de ser registrada no log de "
        "altera\347\365es (" + std::string(std::strerror(causa)) + ").",
        IconeDialogo::Aviso, BOTAO_OK);
    return false;
}

bool TEvtLogLinkset::Inclusao(const std::string& operacao) {
    return Maiusculas(operacao) == "INCLUSAO";
}

std::string TEvtLogLinkset::TextoAlteracao(const std::string& titulo,
                                           const std::string& rotulo_antes,
                                           const std::string& antes,
                                           const std::string& rotulo_depois,
                                           const std::string& depois) {
    return titulo + "\r\n" + rotulo_antes + antes + "\r\n" + rotulo_depois + depois;
}

bool TEvtLogLinkset::Registra(const std::string& texto, int tipo, int severidade) {
    RegistroEvento registro;
    registro.Fonte = "Korvo";
    registro.Id = IdEvento(severidade);
    registro.Tipo = tipo;
    registro.Severidade = severidade;
    registro.Categoria = 0;
    registro.Texto = Msg(306) + ObtemUsuarioRede() + "\n" + Msg(307) + titulo_programa_ + "\n" +
                     Msg(308) + executavel_ + "\n\n" + texto;
    return EventSinkLinkset().Escreve(registro);
}
