// The module's web services: the settings file "config/<service>/comunic.ini" under the product
// root (seeded by the module while [webservice] versaoconfigurador is not above 0), the start of
// the web-service client, the table of services with their contingency sets and CA chains, and
// the posting of a document to a service. In simulator mode every service posts to the local
// simulator over plain HTTP.
//
// Addresses are kept in the file scrambled with EmbaralhaTexto and written as upper-case hex
// (CodificaUrl / DecodificaUrl). The client starts once and lives for the process; the table of
// services is filled at start, before any request, and only read afterwards, so requests may be
// posted from any number of threads.
//
// Calls that take a message out write a text of at most TAM_MENSAGEM_WEBSVC bytes with its NUL
// there (NULL: no text).
#pragma once

#include <cstdint>

#include "transport/wshttp_client.h"
#include "transport/wslog.h"
#include "transport/wssoap.h"

inline constexpr int32_t TAM_MENSAGEM_WEBSVC = 256;
inline constexpr int32_t TAM_NOME_SERVICO_WEBSVC = 260;
inline constexpr int32_t TAM_URLS_WEBSVC = 260;

// The result of the calls below for a client not started or in a state it should not be in.
inline constexpr int32_t ERRO_WEBSVC_ESTADO = 1001;

// Name of the terminal-management service and suffix of its keys.
inline constexpr const char* SERVICO_LOGON_WEBSVC = "logon";

// Settings-file paths of servico: "config/<servico>/comunic.ini" and its certificate folder
// "config/<servico>/certificado", set on the first call. 0; 2 with "Arquivo de configuracao
// ausente." when the file does not exist (the paths are set all the same).
int32_t MontaCaminhoConfWebSvc(const char* servico, char* mensagem);

// Scrambles texto and writes it to out as two upper-case hex digits a byte, with a NUL (out
// holds 2 * strlen(texto) + 1 bytes). Returns the length written.
int32_t CodificaUrl(const char* texto, char* out);
// Upper-cases texto, reads its hex pairs as bytes and unscrambles them into out, with a NUL (out
// holds strlen(texto) / 2 + 1 bytes). Returns the length of the text in out.
int32_t DecodificaUrl(const char* texto, char* out);

// Seeds the settings file of servico: the transaction addresses (url, urlsecundario), the
// terminal-management addresses when given (urllogon, urllogonsecundario), the proxy when given
// and the CA certificates of a source folder when given. A file with versaoconfigurador above 0
// is left as it is. 0; 22 "Nao foi fornecida uma URL de configuracao." without a service name or
// transaction address; 2 when the folder of the file cannot be created.
int32_t LeConfiguracaoWebSvc(const char* servico, const char* url, const char* url_secundaria,
                             const char* url_logon, const char* url_logon_secundaria,
                             const char* proxy, const char* porta_proxy,
                             const char* pasta_certificados, char* mensagem);

// Writes url<sufixo> (the part of texto before its first "|", at most 519 characters) and
// url<sufixo>secundario (the part of secundaria before its first "|", else the part of texto
// between its first and second "|"), both encoded. Without a secondary the key is removed.
void GravaUrlsWebSvc(const char* texto, const char* secundaria, const char* sufixo);

// Replaces the files of the certificate folder of sufixo ("certificado<sufixo>" beside the
// settings file) by the files of origem and sets [webservice] certificadohabilitado<sufixo> to
// 1; when no file was copied the folder and the key are removed. Returns the number of files
// copied.
int32_t CopiaCertificadosWebSvc(const char* servico, const char* origem, const char* sufixo);

// Starts the client: the web-service library with the log and level callbacks, the paths of the
// settings file, which must exist, and in simulator mode the simulator's address (the local
// host at [rede-<modulo>] porta of "config/simcomuhttp.ini", else modulo + 2000), otherwise the
// proxy of the settings file. The attempt callback is called after every try of an address; a
// pool size above 1 gives every address a pool of that many connections. 0 (also "Inicializacao
// ja realizada." for a client already started); 22 "Argumento invalido."; 2 when the settings
// file is missing; 12 when the proxy cannot be kept; the library's code when it cannot start.
int32_t InicializaWebSvc(const char* servico, int32_t modulo, int32_t simulador,
                         WS_LOG_CALLBACK log, WS_LEVEL_HOOK nivel, WS_ATTEMPT_CALLBACK erro,
                         int32_t tam_pool, char* mensagem);
// InicializaWebSvc, then LeTodasUrlsWebSvc; its result is the first failure.
int32_t InicializaClienteWebSvc(const char* servico, int32_t modulo, int32_t simulador,
                                WS_LOG_CALLBACK log, WS_LEVEL_HOOK nivel, WS_ATTEMPT_CALLBACK erro,
                                int32_t tam_pool, char* mensagem);

// Adds the service nome to the table with the addresses of url<sufixo> and
// url<sufixo>secundario (the simulator's in simulator mode), its contingency set and its CA
// chain. 0; 1001 before the start or in an unknown state; 61 "Arquivo de configuracao sem URL
// primaria configurada."; 12 "Falha ao alocar memoria para dados. [0]"; 1001 "Falha ao criar
// dados de contingencia.".
int32_t LeUrlsWebSvc(const char* sufixo, const char* nome, char* mensagem);
// The transaction service (empty name and suffix), then "logon" with its own addresses, or with
// the transaction addresses when it has none.
int32_t LeTodasUrlsWebSvc(char* mensagem);

// Posts corpo to the service named servico (the first entry of that name, else the first entry
// without a name) on caminho (NULL: empty), the whole exchange (connect, TLS handshake, request
// and answer, on every address tried) within timeout seconds; usuario is handed to the attempt
// callback. The document is sent at most once: a failure after it may have reached the host
// comes back as a failure. 1001 before the start; 12 without an entry; else the result of
// WS_HttpRequest.
int32_t EnviaRequisicaoWebSvc(const char* servico, const char* caminho, int32_t timeout,
                              const WS_HTTP_BODY* corpo, WS_HTTP_RESPONSE* resposta, void* usuario);
// EnviaRequisicaoWebSvc to the transaction service and to "logon".
int32_t EnviaTransacaoWebSvc(const char* caminho, int32_t timeout, const WS_HTTP_BODY* corpo,
                             WS_HTTP_RESPONSE* resposta, void* usuario);
int32_t EnviaLogonWebSvc(const char* caminho, int32_t timeout, const WS_HTTP_BODY* corpo,
                         WS_HTTP_RESPONSE* resposta, void* usuario);
// The same three with the whole exchange within timeout_ms milliseconds (WS_HttpRequestMs): the
// host exchange gives its post exactly what is left of the request's deadline. The forms in
// seconds are these with the seconds as milliseconds (0 or less: 15 s).
int32_t EnviaRequisicaoWebSvcMs(const char* servico, const char* caminho, int32_t timeout_ms,
                                const WS_HTTP_BODY* corpo, WS_HTTP_RESPONSE* resposta,
                                void* usuario);
int32_t EnviaTransacaoWebSvcMs(const char* caminho, int32_t timeout_ms, const WS_HTTP_BODY* corpo,
                               WS_HTTP_RESPONSE* resposta, void* usuario);
int32_t EnviaLogonWebSvcMs(const char* caminho, int32_t timeout_ms, const WS_HTTP_BODY* corpo,
                           WS_HTTP_RESPONSE* resposta, void* usuario);

// Runs a described service call (WS_Execute) on the service named servico: the request's
// settings become the entry's (contingency set, CA chain, time-out, attempt callback with
// valor), its address the path. extra is the request record; resposta and rejeicao the response
// and fault records. 1001 before the start; 12 without an entry; else WS_Execute's result.
int32_t ExecutaServicoWebSvc(const char* servico, const char* caminho, int32_t timeout,
                             WS_REQUEST* requisicao, void* resposta, void* rejeicao, void* extra,
                             void* valor);
// The same with the SOAP header record cabecalho.
int32_t ExecutaServicoWebSvcRegistro(const char* servico, const char* caminho, int32_t timeout,
                                     WS_REQUEST* requisicao, void* registro, void* resposta,
                                     void* rejeicao, void* cabecalho, void* valor);

// The contingency lists and web-service settings of LeConfiguracoesGerais (module/configuracao.h):
// true when usable.
bool ConfiguraWebSvcGerais();

// numero in decimal, right-aligned in largura characters filled with '0', into out (largura + 1
// bytes). A number wider than largura is written whole. Returns the length written.
int32_t FormataNumeroZeros(int64_t numero, char* out, int32_t largura);

// Test seam: frees the table, the chains and the contingency sets and puts the client back to
// not started. Not for production code.
void ReiniciaWebSvcParaTeste();
