// The module's web services: settings file, client start, table of services and posting.
#include "module/config_websvc.h"

#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "module/configuracao.h"
#include "module/contingencia.h"
#include "module/korvessa.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/hexconv.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/scramblers.h"
#include "runtime/text.h"
#include "transport/wscerts.h"
#include "transport/wscontingency.h"
#include "transport/wsinit.h"

namespace {

// Section of the settings file holding the addresses and certificate flags; the proxy keys go to
// their own "proxy" section.
constexpr const char kSecao[] = "webservice";
// Per-module simulator settings, read from the section "rede-NNNN".
constexpr const char kArquivoSimulador[] = "/korvo/./config/simcomuhttp.ini";
// GravaUrlsWebSvc cuts each address to this many bytes before encoding it.
constexpr size_t kMaxUrl = 519;  // an address written to the file
// Connection lifetime given to the contingency set, only when pooling is on (tam_pool above 1).
constexpr int32_t kTempoDeVida = 300;

// Results of the blocking and no-switch lists of every service's contingency set.
constexpr int32_t kBloqueio[] = {2408, 2503, 2504, -107, -27624};
constexpr int32_t kSemTroca[] = {-116, 10};

// The state stays kNaoIniciado until InicializaWebSvc finds the settings file. kSimulador sends
// every service to the local simulator address instead of the file's addresses.
enum Estado : int32_t { kNaoIniciado = 0, kIniciado = 1, kSimulador = 2 };

// One registered service: its name, its '|'-separated primary and secondary addresses, and the
// library objects that ReiniciaWebSvcParaTeste frees.
struct ServicoWebSvc {
    char Nome[TAM_NOME_SERVICO_WEBSVC];
    char Urls[TAM_URLS_WEBSVC];
    WS_CONTINGENCY* Contingencia;
    mbedtls_x509_crt* Certificado;  // the CA chain that verifies the host; NULL: the system's
};

struct ClienteWebSvc {
    Estado estado = kNaoIniciado;
    std::string arquivo;             // the settings file
    std::string pasta_certificados;  // "certificado" beside it, without suffix
    std::string proxy;
    std::string simulador;  // the simulator's address
    WS_ATTEMPT_CALLBACK erro = nullptr;
    // Changed only when a nonzero pool size is given; above 1 it turns pooling on.
    int32_t tam_pool = 0;
    std::vector<ServicoWebSvc> servicos;
};

// Written at start, before any request, and only read afterwards.
ClienteWebSvc g_cliente;

// The message buffer is optional, and null skips it.
void mensagem_de(char* mensagem, const char* texto) {
    if (mensagem != nullptr) ZV_StrCopy(mensagem, TAM_MENSAGEM_WEBSVC, texto);
}

// Empty until MontaCaminhoConfWebSvc runs.
const char* arquivo() {
    return g_cliente.arquivo.c_str();
}

// The sufixo selects one service's folder, so the logon service's certificates live beside the
// main one's.
std::string pasta_certificados(const char* sufixo) {
    return g_cliente.pasta_certificados + sufixo;
}

// Example: chave("url", "", "secundario") gives "urlsecundario".
std::string chave(const char* base, const char* sufixo, const char* fim = "") {
    return std::string(base) + sufixo + fim;
}

void grava_url(const std::string& nome, const std::string& texto) {
    // Addresses are stored scrambled and hex-encoded with two digits per byte, hence twice the
    // length plus the NUL.
    std::vector<char> codificado(texto.size() * 2 + 1);
    CodificaUrl(texto.c_str(), codificado.data());
    BK_IniWriteString(kSecao, nome.c_str(), codificado.data(), arquivo());
}

// The decoded value of an address key; empty when it is absent or empty.
std::string le_url(const std::string& nome) {
    // Reads up to 4095 characters. Each decoded byte takes two hex digits, so the decoded buffer
    // holds half the encoded length plus the NUL.
    std::vector<char> texto(4096);
    BK_IniGetString(kSecao, nome.c_str(), "", texto.data(), static_cast<uint32_t>(texto.size()),
                    arquivo());
    std::vector<char> url(std::strlen(texto.data()) / 2 + 1);
    DecodificaUrl(texto.data(), url.data());
    return url.data();
}

// Calls fn with the path and name of every regular file of pasta.
template <class Fn>
void para_cada_arquivo(const std::string& pasta, Fn fn) {
    ZV_DIR* lista = nullptr;
    // A folder that fails to open calls fn for nothing.
    if (ZV_DirOpen(&lista, pasta.c_str()) != 0) return;
    ZV_STAT info;
    // The '.' and '..' entries, and anything other than a regular file, are skipped.
    while (ZV_DirReadNext(lista, &info, ZV_STAT_TYPE | ZV_STAT_NAME) == 0) {
        if (std::strcmp(info.name, ".") == 0 || std::strcmp(info.name, "..") == 0) continue;
        if (info.type != ZV_STAT_TYPE_FILE) continue;
        fn(pasta + "/" + info.name, info.name);
    }
    ZV_DirClose(&lista);
}

// A chain that trusts no server: a service whose certificate folder does not load gets it, so
// its TLS exchanges fail instead of going to the host unverified.
mbedtls_x509_crt* cadeia_vazia() {
    // Allocated with ZV_MemMalloc and initialised empty; null when the allocation fails.
    auto* cadeia = static_cast<mbedtls_x509_crt*>(ZV_MemMalloc(sizeof(mbedtls_x509_crt)));
    if (cadeia != nullptr) mbedtls_x509_crt_init(cadeia);
    return cadeia;
}

// Finds the service by exact name, a null name meaning "". An unknown name falls back to the first
// service registered with an empty name, the main one. Returns null only when neither exists.
ServicoWebSvc* servico_de(const char* nome) {
    const char* procurado = nome != nullptr ? nome : "";
    for (ServicoWebSvc& s : g_cliente.servicos)
        if (std::strcmp(s.Nome, procurado) == 0) return &s;
    for (ServicoWebSvc& s : g_cliente.servicos)
        if (s.Nome[0] == '\0') return &s;
    return nullptr;
}

// The settings of one exchange with the service: its contingency set and CA chain.
WS_HTTP_SETTINGS configuracao_de(const ServicoWebSvc& s, int32_t timeout, void* usuario) {
    WS_HTTP_SETTINGS c = {};
    c.proxy = g_cliente.proxy.empty() ? nullptr : g_cliente.proxy.c_str();
    c.receiveTimeout = timeout;
    c.contingency = s.Contingencia;
    c.caChain = s.Certificado;
    // The CA check is switched on only when the service holds a chain.
    c.caEnabled = s.Certificado != nullptr ? 1 : 0;
    c.attemptCallback = g_cliente.erro;
    c.callbackArgument = usuario;
    return c;
}

}  // namespace

// Fixes the settings path on the first call as "<config>/<servico>/comunic.ini" and keeps it, so
// later calls with another service reuse that first path. Returns ZV_ENOENT with a message when
// the file is missing; the path stays set so callers can create the file.
int32_t MontaCaminhoConfWebSvc(const char* servico, char* mensagem) {
    if (g_cliente.arquivo.empty()) {
        const std::string pasta = std::string(BK_KorvoPath("/korvo/./config")) + "/" + servico;
        g_cliente.arquivo = pasta + "/comunic.ini";
        g_cliente.pasta_certificados = pasta + "/certificado";
    }
    if (!ZV_PathExists(arquivo())) {
        mensagem_de(mensagem, "Arquivo de configuracao ausente.");
        return ZV_ENOENT;
    }
    return 0;
}

// Scrambles a copy of the text with EmbaralhaTexto and writes it as uppercase hex. out needs 2 *
// strlen(texto) + 1 bytes. Returns the number of hex digits.
int32_t CodificaUrl(const char* texto, char* out) {
    const size_t tamanho = std::strlen(texto);
    std::vector<uint8_t> bytes(texto, texto + tamanho);
    EmbaralhaTexto(bytes.data(), static_cast<uint32_t>(tamanho));
    ZV_BinToHexUpper(out, bytes.data(), tamanho * 2);
    out[tamanho * 2] = '\0';
    return static_cast<int32_t>(tamanho * 2);
}

int32_t DecodificaUrl(const char* texto, char* out) {
    // The output is sized as half the hex length plus the NUL, matching le_url's buffer.
    return DecodificaEndereco(texto, out, static_cast<int32_t>(std::strlen(texto) / 2 + 1));
}

// Writes the primary and secondary addresses of the service named by sufixo. Both can come in
// texto separated by '|', and an explicit secundaria takes precedence over the one in texto.
// Example: "a|b|c" with no secundaria writes "a" and "b", and "c" is dropped.
void GravaUrlsWebSvc(const char* texto, const char* secundaria, const char* sufixo) {
    const std::string todo(texto);
    const size_t barra = todo.find('|');
    // Without a '|', barra is npos and min keeps just the kMaxUrl cut.
    grava_url(chave("url", sufixo), todo.substr(0, std::min(barra, kMaxUrl)));
    std::string segunda;
    bool tem_segunda = false;
    if (secundaria != nullptr) {
        const std::string s(secundaria);
        segunda = s.substr(0, s.find('|'));
        tem_segunda = true;
    } else if (barra != std::string::npos) {
        const size_t fim = todo.find('|', barra + 1);
        segunda = todo.substr(barra + 1, fim == std::string::npos ? fim : fim - barra - 1);
        tem_segunda = true;
    }
    const std::string nome = chave("url", sufixo, "secundario");
    // An empty or absent secondary removes the key, so a stale secondary is not kept.
    if (tem_segunda && !segunda.empty())
        grava_url(nome, segunda.substr(0, kMaxUrl));
    else
        BK_IniRemoveKey(kSecao, nome.c_str(), arquivo());
}

// Replaces the service's certificate folder with the regular files of origem and returns how many
// were copied. Old files are deleted first. The folder is created and the enabled flag set only
// when the first file is reached. When nothing is copied, the folder is removed and the flag
// cleared.
int32_t CopiaCertificadosWebSvc(const char* servico, const char* origem, const char* sufixo) {
    MontaCaminhoConfWebSvc(servico, nullptr);
    const std::string destino = pasta_certificados(sufixo);
    const std::string habilitado = chave("certificadohabilitado", sufixo);
    if (ZV_PathExists(destino.c_str()))
        para_cada_arquivo(destino, [](const std::string& caminho, const char*) {
            ZV_PathUnlink(caminho.c_str());
        });
    int32_t copiados = 0;
    bool falhou = false;
    para_cada_arquivo(origem, [&](const std::string& caminho, const char* nome) {
        // Once the folder cannot be created, the remaining files are skipped.
        if (falhou) return;
        if (copiados == 0) {
            const int32_t rc = ZV_DirCreateMode(destino.c_str(), 1, KORVO_PASTA_PRIVADA);
            // An already existing folder counts as success, so a failed create call alone does not
            // stop the copy.
            if (rc != 0 && !ZV_PathExists(destino.c_str())) {
                LOG_KORVESSA("Falha (%d) ao criar a pasta %s", rc, destino.c_str());
                falhou = true;
                return;
            }
            BK_IniWriteString(kSecao, habilitado.c_str(), "1", arquivo());
        }
        const std::string alvo = destino + "/" + nome;
        const int32_t rc = ZV_FileCopy(caminho.c_str(), alvo.c_str(), 0);
        if (rc != 0)
            LOG_KORVESSA("Falha (%d) ao copiar %s para %s", rc, caminho.c_str(), alvo.c_str());
        else
            ++copiados;
    });
    if (copiados == 0) {
        ZV_DirRemove(destino.c_str(), 0);
        BK_IniRemoveKey(kSecao, habilitado.c_str(), arquivo());
    }
    return copiados;
}

// Writes the initial settings file from the given addresses, proxy and certificate folder,
// creating the file's folder when missing. A service name and a primary address are required. A
// file whose versaoconfigurador is positive is left untouched, and 0 is returned.
int32_t LeConfiguracaoWebSvc(const char* servico, const char* url, const char* url_secundaria,
                             const char* url_logon, const char* url_logon_secundaria,
                             const char* proxy, const char* porta_proxy,
                             const char* pasta_certificados_origem, char* mensagem) {
    if (servico == nullptr || servico[0] == '\0' || url == nullptr || url[0] == '\0') {
        mensagem_de(mensagem, "Nao foi fornecida uma URL de configuracao.");
        return ZV_EINVAL;
    }
    if (MontaCaminhoConfWebSvc(servico, mensagem) != 0) {
        // The folder is the path up to its last '/'.
        const std::string pasta = g_cliente.arquivo.substr(0, g_cliente.arquivo.rfind('/'));
        if (ZV_DirCreateMode(pasta.c_str(), 1, KORVO_PASTA_PRIVADA) != 0 &&
            !ZV_PathExists(pasta.c_str())) {
            mensagem_de(mensagem, "Falha ao criar a pasta do arquivo de configuracao.");
            return ZV_ENOENT;
        }
        // The missing-file message is cleared because the file is about to be written.
        mensagem_de(mensagem, "");
    }
    if (BK_IniGetInt(kSecao, "versaoconfigurador", 0, arquivo()) > 0) return 0;

    GravaUrlsWebSvc(url, url_secundaria, "");
    if (url_logon != nullptr && url_logon[0] != '\0')
        GravaUrlsWebSvc(url_logon, url_logon_secundaria, SERVICO_LOGON_WEBSVC);
    if (proxy != nullptr && proxy[0] != '\0') {
        BK_IniWriteString("proxy", "endereco", proxy, arquivo());
        BK_IniWriteString("proxy", "porta", porta_proxy != nullptr ? porta_proxy : "", arquivo());
    }
    if (pasta_certificados_origem != nullptr && pasta_certificados_origem[0] != '\0') {
        // The same source folder is copied for both the main and the logon service.
        CopiaCertificadosWebSvc(servico, pasta_certificados_origem, "");
        CopiaCertificadosWebSvc(servico, pasta_certificados_origem, SERVICO_LOGON_WEBSVC);
    }
    return 0;
}

// Initialises the library and the client state once; a second call returns 0 with a message and
// changes nothing. The state becomes kIniciado as soon as the settings file exists, before the
// simulator or proxy settings are read.
int32_t InicializaWebSvc(const char* servico, int32_t modulo, int32_t simulador,
                         WS_LOG_CALLBACK log, WS_LEVEL_HOOK nivel, WS_ATTEMPT_CALLBACK erro,
                         int32_t tam_pool, char* mensagem) {
    ClienteWebSvc& c = g_cliente;
    if (c.estado != kNaoIniciado) {
        mensagem_de(mensagem, "Inicializacao ja realizada.");
        return 0;
    }
    if (servico == nullptr || servico[0] == '\0' || log == nullptr || nivel == nullptr ||
        erro == nullptr) {
        mensagem_de(mensagem, "Argumento invalido.");
        return ZV_EINVAL;
    }
    const int32_t rc = WS_Initialize(log, nivel);
    if (rc != 0) {
        mensagem_de(mensagem, "Falha ao inicializar a biblioteca WebService.");
        return rc;
    }
    if (MontaCaminhoConfWebSvc(servico, mensagem) != 0) return ZV_ENOENT;
    c.estado = kIniciado;

    if (simulador != 0) {
        char secao[32];
        // Example: modulo 7 reads section "rede-0007"; without a positive port there, the port is
        // 2007.
        std::snprintf(secao, sizeof secao, "rede-%04d", modulo);
        int32_t porta = BK_IniGetInt(secao, "porta", 0, BK_KorvoPath(kArquivoSimulador));
        if (porta <= 0) porta = modulo + 2000;
        c.simulador = "http://127.0.0.1:" + std::to_string(porta);
        c.estado = kSimulador;
    } else {
        char endereco[TAM_PROXY] = {};
        char porta[TAM_PORTA_PROXY] = {};
        BK_IniGetString("proxy", "endereco", "", endereco, sizeof endereco, arquivo());
        BK_IniGetString("proxy", "porta", "", porta, sizeof porta, arquivo());
        c.proxy = endereco;
        // The port is appended only when both address and port are set; a lone port is ignored.
        if (endereco[0] != '\0' && porta[0] != '\0') c.proxy += std::string(":") + porta;
    }
    c.erro = erro;
    // A zero pool size keeps the previous value.
    if (tam_pool != 0) c.tam_pool = tam_pool;
    return 0;
}

// Starts the client as InicializaWebSvc does, then loads every service's addresses; an already
// started client returns 0 without reloading.
int32_t InicializaClienteWebSvc(const char* servico, int32_t modulo, int32_t simulador,
                                WS_LOG_CALLBACK log, WS_LEVEL_HOOK nivel, WS_ATTEMPT_CALLBACK erro,
                                int32_t tam_pool, char* mensagem) {
    if (g_cliente.estado != kNaoIniciado) {
        mensagem_de(mensagem, "Inicializacao ja realizada.");
        return 0;
    }
    const int32_t rc =
        InicializaWebSvc(servico, modulo, simulador, log, nivel, erro, tam_pool, mensagem);
    if (rc != 0) return rc;
    return LeTodasUrlsWebSvc(mensagem);
}

// Registers the service nome with the addresses of sufixo, read from the file or taken from the
// simulator address in simulator mode. It builds a contingency set from the fixed blocking and
// no-switch lists. When the file enables it, it also loads the CA chain of the service's
// certificate folder.
int32_t LeUrlsWebSvc(const char* sufixo, const char* nome, char* mensagem) {
    ClienteWebSvc& c = g_cliente;
    std::string urls;
    if (c.estado == kNaoIniciado) {
        mensagem_de(mensagem, "Necessario realizar inicializacao antes.");
        return ERRO_WEBSVC_ESTADO;
    } else if (c.estado == kIniciado) {
        urls = le_url(chave("url", sufixo));
        if (urls.empty()) {
            mensagem_de(mensagem, "Arquivo de configuracao sem URL primaria configurada.");
            return ZV_ENODATA;
        }
        const std::string secundaria = le_url(chave("url", sufixo, "secundario"));
        // Example: primary "a" and secondary "b" become "a|b".
        if (!secundaria.empty()) urls += "|" + secundaria;
    } else if (c.estado == kSimulador) {
        urls = c.simulador;
    } else {
        mensagem_de(mensagem,
                    "Erro interno: estado de inicializacao da configuracao WebService invalido.");
        return ERRO_WEBSVC_ESTADO;
    }

    ServicoWebSvc s = {};
    ZV_StrCopy(s.Nome, sizeof s.Nome, nome);
    ZV_StrCopy(s.Urls, sizeof s.Urls, urls.c_str());
    WS_CONTINGENCY_CONFIG config = {};
    config.blockingList = kBloqueio;
    config.blockingCount = static_cast<int32_t>(std::size(kBloqueio));
    config.noSwitchList = kSemTroca;
    config.noSwitchCount = static_cast<int32_t>(std::size(kSemTroca));
    config.rotation = 0;
    // Pooling is on only for a size above 1; otherwise those fields stay zero from the
    // initialiser.
    if (c.tam_pool > 1) {
        config.poolEnabled = 1;
        config.maxCnxs = c.tam_pool;
        config.tempoDeVida = kTempoDeVida;
    }
    // The set is built from s.Urls, and any result other than 1 is a failure.
    if (WS_ContingencyCreate(&s.Contingencia, 1, 0, s.Urls, &config) != 1) {
        mensagem_de(mensagem, "Falha ao criar dados de contingencia.");
        return ERRO_WEBSVC_ESTADO;
    }

    const std::string pasta = pasta_certificados(sufixo);
    const bool habilitado =
        BK_IniGetInt(kSecao, chave("certificadohabilitado", sufixo).c_str(), 0, arquivo()) != 0;
    const bool existe = ZV_PathExists(pasta.c_str()) != 0;
    // Without its folder the service has no chain and the host is verified against the system's
    // CA bundle; the operator learns that the installation's CA is not the one in use.
    if (habilitado && !existe)
        LOG_KORVESSA("Pasta de certificados %s ausente: o host sera verificado pelas CAs do "
                     "sistema.",
                     pasta.c_str());
    // A chain is loaded only when the flag is set and the folder exists; with the flag off,
    // Certificado stays null.
    if (habilitado && existe && WS_LoadCaCert(pasta.c_str(), &s.Certificado) != 0) {
        // The library names each file it left out; the service must not fall back to an
        // unverified host, so no host is accepted, and the start says so.
        LOG_KORVESSA("Pasta de certificados %s sem certificado utilizavel: nenhum host sera "
                     "aceito.",
                     pasta.c_str());
        s.Certificado = cadeia_vazia();
        if (s.Certificado == nullptr) {
            WS_ContingencyDestroy(s.Contingencia);
            mensagem_de(mensagem, "Falha ao alocar memoria para dados. [0]");
            return ZV_ENOMEM;
        }
    }
    // The vector's copy takes over the library objects; when the push fails no service holds them,
    // so they are released here.
    try {
        c.servicos.push_back(s);
    } catch (const std::bad_alloc&) {
        WS_ContingencyDestroy(s.Contingencia);
        WS_FreeCaCert(s.Certificado);
        mensagem_de(mensagem, "Falha ao alocar memoria para dados. [0]");
        return ZV_ENOMEM;
    }
    return 0;
}

// Loads the main service, then the logon service from its own keys. When those are missing or
// fail, its message is cleared and the logon name is registered with the main addresses instead.
int32_t LeTodasUrlsWebSvc(char* mensagem) {
    const int32_t rc = LeUrlsWebSvc("", "", mensagem);
    if (rc != 0) return rc;
    if (LeUrlsWebSvc(SERVICO_LOGON_WEBSVC, SERVICO_LOGON_WEBSVC, mensagem) == 0) return 0;
    mensagem_de(mensagem, "");
    return LeUrlsWebSvc("", SERVICO_LOGON_WEBSVC, mensagem);
}

int32_t EnviaRequisicaoWebSvcMs(const char* servico, const char* caminho, int32_t timeout_ms,
                                const WS_HTTP_BODY* corpo, WS_HTTP_RESPONSE* resposta,
                                void* usuario) {
    if (g_cliente.estado == kNaoIniciado) return ERRO_WEBSVC_ESTADO;
    const ServicoWebSvc* s = servico_de(servico);
    // Unregistered names fall back to the main service, so ZV_ENOMEM here means no service matched
    // at all.
    if (s == nullptr) return ZV_ENOMEM;
    // Each wait for the host's bytes may take the whole exchange (its seconds rounded up); the
    // exchange itself ends timeout_ms from now.
    WS_HTTP_SETTINGS config = configuracao_de(
        *s, static_cast<int32_t>((int64_t{timeout_ms} + 999) / 1000), usuario);
    return WS_HttpRequestMs(WS_METHOD_POST, caminho != nullptr ? caminho : "", corpo, resposta,
                            &config, timeout_ms);
}

int32_t EnviaRequisicaoWebSvc(const char* servico, const char* caminho, int32_t timeout,
                              const WS_HTTP_BODY* corpo, WS_HTTP_RESPONSE* resposta,
                              void* usuario) {
    // A non-positive timeout uses the library default. Seconds become milliseconds, capped at
    // INT32_MAX: 30 gives 30000.
    const int32_t segundos = timeout > 0 ? timeout : WS_RECEIVE_TIMEOUT_DEFAULT;
    const int32_t ms = segundos < INT32_MAX / 1000 ? segundos * 1000 : INT32_MAX;
    return EnviaRequisicaoWebSvcMs(servico, caminho, ms, corpo, resposta, usuario);
}

int32_t EnviaTransacaoWebSvc(const char* caminho, int32_t timeout, const WS_HTTP_BODY* corpo,
                             WS_HTTP_RESPONSE* resposta, void* usuario) {
    return EnviaRequisicaoWebSvc("", caminho, timeout, corpo, resposta, usuario);
}

int32_t EnviaLogonWebSvc(const char* caminho, int32_t timeout, const WS_HTTP_BODY* corpo,
                         WS_HTTP_RESPONSE* resposta, void* usuario) {
    return EnviaRequisicaoWebSvc(SERVICO_LOGON_WEBSVC, caminho, timeout, corpo, resposta, usuario);
}

int32_t EnviaTransacaoWebSvcMs(const char* caminho, int32_t timeout_ms, const WS_HTTP_BODY* corpo,
                               WS_HTTP_RESPONSE* resposta, void* usuario) {
    return EnviaRequisicaoWebSvcMs("", caminho, timeout_ms, corpo, resposta, usuario);
}

int32_t EnviaLogonWebSvcMs(const char* caminho, int32_t timeout_ms, const WS_HTTP_BODY* corpo,
                           WS_HTTP_RESPONSE* resposta, void* usuario) {
    return EnviaRequisicaoWebSvcMs(SERVICO_LOGON_WEBSVC, caminho, timeout_ms, corpo, resposta,
                                   usuario);
}

// Fills the request's URL and settings from the service and runs it; valor becomes the callback
// argument of each attempt.
int32_t ExecutaServicoWebSvcRegistro(const char* servico, const char* caminho, int32_t timeout,
                                     WS_REQUEST* requisicao, void* registro, void* resposta,
                                     void* rejeicao, void* cabecalho, void* valor) {
    if (g_cliente.estado == kNaoIniciado) return ERRO_WEBSVC_ESTADO;
    const ServicoWebSvc* s = servico_de(servico);
    if (s == nullptr) return ZV_ENOMEM;
    if (requisicao == nullptr) return ZV_EINVAL;
    requisicao->Url = caminho != nullptr ? caminho : "";
    requisicao->Configuracao = configuracao_de(*s, timeout, valor);
    return WS_Execute(requisicao, registro, resposta, rejeicao, cabecalho);
}

int32_t ExecutaServicoWebSvc(const char* servico, const char* caminho, int32_t timeout,
                             WS_REQUEST* requisicao, void* resposta, void* rejeicao, void* extra,
                             void* valor) {
    // The extra pointer is passed as the registro argument, and no header pointer is given.
    return ExecutaServicoWebSvcRegistro(servico, caminho, timeout, requisicao, extra, resposta,
                                        rejeicao, nullptr, valor);
}

// Writes numero zero-padded to largura digits, a negative width counting as 0. Example: 42 with
// width 6 gives "000042". Returns sprintf's count, and out must hold the result.
int32_t FormataNumeroZeros(int64_t numero, char* out, int32_t largura) {
    return std::sprintf(out, "%0*lld", std::max(largura, 0), static_cast<long long>(numero));
}

// Writes the module's settings file, preferring the contingency addresses read for transactions
// and terminal over the general settings' own addresses. Both contingency objects are freed before
// the result is checked.
bool ConfiguraWebSvcGerais() {
    const ConfiguracoesGerais* g = ObtemConfiguracoesGerais();
    Contingencia* transacoes = nullptr;
    Contingencia* terminal = nullptr;
    LeContingencia("vessa.ini", nullptr, SERVICO_CONTINGENCIA_TRANSACOES, g->Url, &transacoes);
    LeContingencia("vessa.ini", nullptr, SERVICO_CONTINGENCIA_TERMINAL, g->UrlTerminal, &terminal);
    char mensagem[TAM_MENSAGEM_WEBSVC] = {};
    const int32_t rc =
        LeConfiguracaoWebSvc("vessa", transacoes != nullptr ? transacoes->Urls : g->Url, nullptr,
                             terminal != nullptr ? terminal->Urls : g->UrlTerminal, nullptr,
                             g->Proxy[0] != '\0' ? g->Proxy : nullptr, g->PortaProxy,
                             g->Certificado[0] != '\0' ? g->Certificado : nullptr, mensagem);
    LiberaContingencia(&transacoes);
    LiberaContingencia(&terminal);
    if (rc != 0) {
        LogKorvessa("LeConfiguracoesGerais", __LINE__, "%s", mensagem);
        return false;
    }
    return true;
}

// Frees each service's library objects and resets the client to its initial state, so
// InicializaWebSvc can run again.
void ReiniciaWebSvcParaTeste() {
    for (ServicoWebSvc& s : g_cliente.servicos) {
        WS_ContingencyDestroy(s.Contingencia);
        WS_FreeCaCert(s.Certificado);
    }
    g_cliente = ClienteWebSvc{};
}
