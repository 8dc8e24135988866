// The FTP upload over libcurl's easy interface.
#include "relkorvo/envio_ftp.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "runtime/errors.h"
#include "runtime/file.h"

namespace {

constexpr std::string_view kTipoByte = "TYPE L 8";

bool tem_controle(std::string_view texto) {
    for (const char c : texto)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

bool host_valido(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The remote name as a URL path: "/%2F" keeps it absolute (from the root, not the login folder);
// every byte outside the unreserved set and '/' is percent-encoded.
std::string caminho_url(std::string_view nome) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "/%2F";
    for (size_t i = nome.starts_with('/') ? 1 : 0; i < nome.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(nome[i]);
        const bool livre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (livre) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0f];
        }
    }
    return url;
}

// What the debug callback learns from the exchange.
struct Sessao {
    const PedidoFtp* pedido = nullptr;
    bool logado = false;           // the server accepted the login (reply 230)
    bool enviando_tipo = false;    // the last command sent was the transfer type
    bool tipo_recusado = false;    // its reply was a 4xx or 5xx
};

void rastreia(Sessao& s, std::string_view prefixo, std::string_view linha) {
    if (!s.pedido->rastro) return;
    while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.remove_suffix(1);
    // The password never leaves this function.
    if (linha.size() >= 5 && (linha.substr(0, 5) == "PASS " || linha.substr(0, 5) == "pass "))
        linha = "PASS ****";
    s.pedido->rastro(std::string(prefixo) + std::string(linha));
}

int depura(CURL*, curl_infotype tipo, char* dados, size_t tamanho, void* usuario) {
    Sessao& s = *static_cast<Sessao*>(usuario);
    const std::string_view texto(dados, tamanho);
    switch (tipo) {
        case CURLINFO_HEADER_OUT:
            s.enviando_tipo = texto.starts_with(kTipoByte);
            rastreia(s, "> ", texto);
            break;
        case CURLINFO_HEADER_IN:
            // A reply line "ddd " or "ddd-"; only a final line counts.
            if (texto.size() >= 4 && texto[3] == ' ') {
                if (texto.starts_with("230")) s.logado = true;
                if (s.enviando_tipo && (texto[0] == '4' || texto[0] == '5')) s.tipo_recusado = true;
                if (s.enviando_tipo && texto[0] != '1') s.enviando_tipo = false;
            }
            rastreia(s, "< ", texto);
            break;
        case CURLINFO_TEXT:
            rastreia(s, "* ", texto);
            break;
        default:
            break;  // data bytes are not traced
    }
    return 0;
}

struct FechaCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FechaLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

ResultadoFtp EnviaArquivoFtp(const PedidoFtp& pedido) {
    if (!host_valido(pedido.host) || pedido.porta == 0 || tem_controle(pedido.usuario) ||
        tem_controle(pedido.senha))
        return ResultadoFtp::NaoConectou;
    if (!pedido.nome_remoto.starts_with('/') || tem_controle(pedido.nome_remoto))
        return ResultadoFtp::NaoEnviado;
    if (pedido.arquivo == nullptr) return ResultadoFtp::NaoEnviado;
    struct stat estado {};
    if (fstat(fileno(pedido.arquivo), &estado) != 0) return ResultadoFtp::NaoEnviado;
    const off_t tamanho = estado.st_size;

    // The library's global start is not thread-safe; it runs once, on the first upload.
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, FechaCurl> curl(curl_easy_init());
    if (curl == nullptr) return ResultadoFtp::NaoConectou;
    CURL* c = curl.get();
    Sessao sessao;
    sessao.pedido = &pedido;
    // A refused "TYPE L 8" must not end the transfer: the leading '*' lets it fail.
    std::unique_ptr<curl_slist, FechaLista> comandos(
        curl_slist_append(nullptr, ("*" + std::string(kTipoByte)).c_str()));

    const std::string url =
        "ftp://" + pedido.host + ":" + std::to_string(pedido.porta) + caminho_url(pedido.nome_remoto);
    const long limite = pedido.tempo_limite_s;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, pedido.usuario.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pedido.senha.c_str());
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // active data connections
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_QUOTE, comandos.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READDATA, pedido.arquivo);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamanho));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limite);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limite);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, limite * 1000);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    // The exchange is read through the debug callback (the transfer type's reply, the login);
    // with a callback set, the library writes nothing of it to stderr.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, depura);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &sessao);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);

    const CURLcode resultado = curl_easy_perform(c);
    // Cleaning up the handle closes the control connection (QUIT) in every outcome.
    curl.reset();
    if (resultado != CURLE_OK) {
        if (pedido.rastro) pedido.rastro(std::string("* ") + (erro[0] != '\0' ? erro : curl_easy_strerror(resultado)));
        return sessao.logado ? ResultadoFtp::NaoEnviado : ResultadoFtp::NaoConectou;
    }
    return sessao.tipo_recusado ? ResultadoFtp::EnviadoSemTipo : ResultadoFtp::Enviado;
}
