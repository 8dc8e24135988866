// The module's settings: the [geral] values of "config/vessa.ini" read by the start-up, the
// module-wide part of "config/korvocfg.ini" and the web-service addresses of
// "config/vessa/comunic.ini", and the per-company values read when a company is opened.
#pragma once

#include <cstdint>

struct BK_InfoEmpresa;

// ---- [geral] of vessa.ini, with their clamps --------------------------------------------------

// maxthreads (default 100; below 100 becomes 100).
int32_t LeMaxThreads();
// truncadisplay (default 0).
int32_t LeTruncaDisplay();
// timeoutMsgAntiga in seconds (default 35; below 15 becomes 15).
int32_t LeTimeoutMsgAntiga();
// The worker count of key ("maxTrataPdv" or "maxTrataHost"; default 5): below 1 becomes 1,
// above max_threads / 20 becomes max_threads / 20.
int32_t LeMaxTrata(const char* chave, int32_t max_threads);

// ---- Module-wide settings ---------------------------------------------------------------------

inline constexpr int32_t TAM_PROXY = 201;  // 200 characters
inline constexpr int32_t TAM_PORTA_PROXY = 16;
inline constexpr int32_t TAM_URL = 257;          // 256 characters
inline constexpr int32_t TAM_CERTIFICADO = 261;  // 260 characters

struct ConfiguracoesGerais {
    int32_t BloqueioCargaTabela;  // korvocfg [Vessa] bloqueiodacargatabela
    int32_t HabilitaRavelHub;     // korvocfg [Config] HabilitaRavelHUB
    char Proxy[TAM_PROXY];
    char PortaProxy[TAM_PORTA_PROXY];
    char Url[TAM_URL];
    char UrlTerminal[TAM_URL];
    char Certificado[TAM_CERTIFICADO];
};

// The values read by LeConfiguracoesGerais (zero until then).
const ConfiguracoesGerais* ObtemConfiguracoesGerais();

// Reads the module-wide settings; outside simulator mode also the proxy and the web-service
// addresses of comunic.ini, decoded. false (after "Falha na leitura do arquivo de
// configuracoes: ..." through RegistraAudit) when comunic.ini has no url. A proxy or a decoded
// address longer than its field is cut to it and logged.
bool LeConfiguracoesGerais(bool modo_simulador);

// Decodes an address stored as hex text of the scrambled bytes into out (size bytes with the
// NUL; a longer text is cut). Returns the length of the text in out.
int32_t DecodificaEndereco(const char* texto, char* out, int32_t size);

// ---- Per-company settings ---------------------------------------------------------------------

inline constexpr int32_t TAM_CODIGO_ESTABELECIMENTO = 32;

struct ConfiguracaoEmpresa {
    char Codigo[9];            // the company code (input)
    BK_InfoEmpresa* Registro;  // the configuration record, or NULL
    char CodigoEstabelecimento[TAM_CODIGO_ESTABELECIMENTO + 1];
    char CodigoVessa[33];
    int32_t CreditoVista;
    int32_t ParceladoJurosEmissor;
    int32_t ParceladoJurosEstabelecimento;
    int32_t Cancelamento;
    int32_t NumeroParcelas;
    int32_t DebitoVista;
    int32_t DebitoCancelamento;
    int8_t HabilitaTicketReduzido;
    int8_t BandeiraPadraoHabilitada;
    int32_t InfoCvmPDV;
    char AplicacaoEmv[3];
};

// Reads the company's configuration record anew and its settings into entry. 0; 1 when the
// record cannot be read ("Falha ao ler arquivo de configuracao."; no record is kept); 2 when
// CodigoEstabelecimento is missing or wider than 32 characters ("Codigo de estabelecimento
// inexistente."; the record is freed).
int32_t LeConfiguracoesEmpresa(ConfiguracaoEmpresa* entry);

// The PIN-pad application code of an AplicacaoEmv word: "06", "08", "04" or "".
const char* CodigoAplicacaoEmv(const char* palavra);
