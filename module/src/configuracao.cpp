// The module's settings.
#include "module/configuracao.h"

#include <strings.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "framework/raiz_segura.h"
#include "framework/utilities.h"
#include "module/config_websvc.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/scramblers.h"
#include "runtime/text.h"
#include "stores/company_record.h"

namespace {

constexpr const char kVessaIni[] = "/korvo/./config/vessa.ini";
constexpr const char kKorvoCfg[] = "/korvo/./config/korvocfg.ini";
constexpr const char kComunic[] = "/korvo/./config/vessa/comunic.ini";
constexpr const char kPinpadIni[] = "/korvo/./config/vessa/vessa.ini";
constexpr const char kPastaCnf[] = "/korvo/./config";
// A value read from an ini file lands here first and then goes through copia_campo or
// DecodificaEndereco. The size passed as sizeof texto bounds the read.
constexpr int32_t kTextoLido = 1024;  // a value read before it is checked against its field

// Zero-initialised until LeConfiguracoesGerais fills it. ObtemConfiguracoesGerais hands out its
// address, so every reader sees the last read.
ConfiguracoesGerais g_gerais = {};

// Reads the [geral] section of vessa.ini, with padrao passed as the default.
int32_t le_geral(const char* chave, int32_t padrao) {
    return ZV_InifileGetInt("geral", chave, padrao, BK_KorvoPath(kVessaIni));
}

// Copies texto into a field of size bytes; a longer text is cut and logged.
void copia_campo(char* campo, int32_t size, const char* texto, const char* nome) {
    // A field of size bytes holds size - 1 characters plus the NUL. For size 6 and a 7-character
    // text, the log says "cortado em 5".
    const size_t tamanho = std::strlen(texto);
    if (tamanho >= static_cast<size_t>(size))
        LOG_KORVESSA("%s com %zu caracteres cortado em %d", nome, tamanho, size - 1);
    ZV_StrCopy(campo, static_cast<size_t>(size), texto);
}

// Reads a scrambled address key of comunic.ini into out; false when it is absent or empty.
bool le_endereco(const char* chave, char* out, int32_t size) {
    char texto[kTextoLido];
    ZV_InifileGetString("webservice", chave, "", texto, sizeof texto, BK_KorvoPath(kComunic));
    // An absent key and an empty value both read as "" here, so both return false.
    if (texto[0] == '\0') return false;
    const int32_t tamanho = DecodificaEndereco(texto, out, size);
    // The scrambled text carries two characters per byte. A result shorter than half its length
    // was either cut at size - 1 or ended early by a zero byte. For a 200-character text and size
    // 64, 63 < 100, so it is logged.
    if (static_cast<size_t>(tamanho) < (std::strlen(texto) / 2))
        LOG_KORVESSA("%s cortado em %d caracteres", chave, size - 1);
    return true;
}

}  // namespace

int32_t LeMaxThreads() {
    // The default is 100 and any smaller value is raised to 100. The cap in LeMaxTrata is
    // therefore at least 5.
    return std::max(le_geral("maxthreads", 100), 100);
}

int32_t LeTruncaDisplay() {
    return le_geral("truncadisplay", 0);
}

int32_t LeTimeoutMsgAntiga() {
    // Default 35 seconds' worth of the stored unit, never below 15.
    return std::max(le_geral("timeoutMsgAntiga", 35), 15);
}

int32_t LeMaxTrata(const char* chave, int32_t max_threads) {
    int32_t valor = le_geral(chave, 5);
    // The upper bound is applied last, so it wins. With max_threads 100 the cap is 5: 12 becomes 5
    // and 0 becomes 1. Below 40 threads the cap, and the result, would be 0.
    if (valor < 1) valor = 1;
    if (valor > max_threads / 20) valor = max_threads / 20;
    return valor;
}

const ConfiguracoesGerais* ObtemConfiguracoesGerais() {
    return &g_gerais;
}

int32_t DecodificaEndereco(const char* texto, char* out, int32_t size) {
    // Upper-cases the text. An odd trailing character is dropped: a length of 7 keeps 6 digits.
    std::string maiusculo(texto);
    for (char& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const int32_t digitos = static_cast<int32_t>(maiusculo.size()) & ~1;
    // One spare byte beyond the digits/2 packed bytes. An empty text gives no bytes and an empty
    // out.
    std::vector<uint8_t> bytes(static_cast<size_t>(digitos / 2) + 1, 0);
    const int32_t quantidade =
        digitos > 0 ? CompactaBcd(maiusculo.c_str(), digitos, bytes.data()) : 0;
    DesembaralhaTexto(bytes.data(), static_cast<uint32_t>(quantidade));
    // size must be at least 1. If CompactaBcd yields 5 bytes and size is 4, 3 are copied. The
    // strlen result is shorter still when an unscrambled byte is zero.
    const int32_t copia = std::min(quantidade, size - 1);
    std::memcpy(out, bytes.data(), static_cast<size_t>(copia));
    out[copia] = '\0';
    return static_cast<int32_t>(std::strlen(out));
}

bool LeConfiguracoesGerais(bool modo_simulador) {
    ConfiguracoesGerais& g = g_gerais;
    const char* korvocfg = BK_KorvoPath(kKorvoCfg);
    // The korvocfg.ini flags are read in both modes. In simulator mode nothing else is, and
    // ConfiguraWebSvcGerais is not called.
    g.BloqueioCargaTabela = ZV_InifileGetInt("Vessa", "bloqueiodacargatabela", 0, korvocfg);
    g.HabilitaRavelHub = ZV_InifileGetInt("Config", "HabilitaRavelHUB", 0, korvocfg);
    if (g.HabilitaRavelHub != 0)
        LogKorvessa("LeConfiguracoesGerais", __LINE__, "Modo RAVEL HUB ativado.");
    if (modo_simulador) return true;

    const char* comunic = BK_KorvoPath(kComunic);
    char texto[kTextoLido];
    ZV_InifileGetString("proxy", "endereco", "", texto, sizeof texto, comunic);
    // An empty proxy key leaves the field as it was, zero on the first read.
    if (texto[0] != '\0') copia_campo(g.Proxy, TAM_PROXY, texto, "Proxy");
    ZV_InifileGetString("proxy", "porta", "", texto, sizeof texto, comunic);
    if (texto[0] != '\0') copia_campo(g.PortaProxy, TAM_PORTA_PROXY, texto, "Porta do proxy");
    // The url is the only mandatory address. Without it the audit names the file and the call
    // fails before the web-service setup.
    if (!le_endereco("url", g.Url, TAM_URL)) {
        RegistraAudit("Falha na leitura do arquivo de configuracoes: \"%s\"", comunic);
        return false;
    }
    if (!le_endereco("urlTerminal", g.UrlTerminal, TAM_URL))
        ZV_StrCopy(g.UrlTerminal, sizeof g.UrlTerminal, g.Url);
    // The certificate is optional. Its result is ignored, and the field keeps its earlier value
    // when the key is absent.
    le_endereco("certificado", g.Certificado, TAM_CERTIFICADO);
    return ConfiguraWebSvcGerais();
}

const char* CodigoAplicacaoEmv(const char* palavra) {
    // Comparison ignores case. Both spellings of the shared application give "04", and any other
    // word, empty included, gives "".
    if (strcasecmp(palavra, "Elavon") == 0) return "06";
    if (strcasecmp(palavra, "Vessa") == 0) return "08";
    if (strcasecmp(palavra, "Compartilhada") == 0 || strcasecmp(palavra, "Compartilhado") == 0)
        return "04";
    return "";
}

namespace {

// A [TrnHabilitada] value: the company file's, else the general file's.
int32_t le_trn(const char* arquivo_empresa, const char* chave, int32_t padrao) {
    const int32_t valor = ZV_InifileGetInt("TrnHabilitada", chave, -1, arquivo_empresa);
    // -1 is the "not set" mark, so a company cannot store -1 itself. It falls back to the general
    // file.
    if (valor != -1) return valor;
    return ZV_InifileGetInt("TrnHabilitada", chave, padrao, BK_KorvoPath(kVessaIni));
}

// A korvocfg.ini value: the company's section, else the general section.
int32_t le_korvocfg(const char* empresa, const char* geral, const char* chave, int32_t padrao) {
    const char* arquivo = BK_KorvoPath(kKorvoCfg);
    const int32_t valor = ZV_InifileGetInt(empresa, chave, -1, arquivo);
    if (valor != -1) return valor;
    return ZV_InifileGetInt(geral, chave, padrao, arquivo);
}

// The same for a one-byte value: the test is made on the stored signed byte, so a company
// value whose low byte is 255 falls back as well.
int8_t le_korvocfg_byte(const char* empresa, const char* geral, const char* chave, int32_t padrao) {
    const char* arquivo = BK_KorvoPath(kKorvoCfg);
    const auto valor = static_cast<int8_t>(ZV_InifileGetInt(empresa, chave, -1, arquivo));
    if (valor != -1) return valor;
    // The general value is cut to its low byte too: 300 becomes 44.
    return static_cast<int8_t>(ZV_InifileGetInt(geral, chave, padrao, arquivo));
}

}  // namespace

int32_t LeConfiguracoesEmpresa(ConfiguracaoEmpresa* e) {
    // A previous record is freed first, so repeated reads of the same company hold only one.
    if (e->Registro != nullptr) BK_InfoEmpresaLibera(e->Registro);
    e->Registro = BK_InfoEmpresaAloca();
    if (e->Registro == nullptr ||
        BK_EmpresaCnfLer(BK_KorvoPath(kPastaCnf), e->Codigo, e->Registro) != 0) {
        LOG_KORVESSA("Falha ao ler arquivo de configuracao.");
        if (e->Registro != nullptr) BK_InfoEmpresaLibera(e->Registro);
        e->Registro = nullptr;
        // Return 1: the record could not be allocated or read. Registro is left null.
        return 1;
    }
    char caminho[128];
    // Only the first 8 characters of the company code name the folder.
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/empresas/%.8s/%s", e->Codigo,
                 "vessa.ini");
    // BK_KorvoPath keeps one copy per distinct path: the pointer stays valid.
    const char* arquivo = BK_KorvoPath(caminho);

    // The merchant code goes to the host: a file that another user wrote, or could have, is
    // not read (a missing one reads as empty, below).
    char texto[kTextoLido] = "";
    if (const int32_t dono = BK_CaminhoDoServico(arquivo, S_IFREG);
        dono != ZV_OK && dono != ZV_ENOENT) {
        LOG_KORVESSA("%s recusado: nao e so do servico (%s).", arquivo, ZV_ErrorName(dono));
    } else {
        ZV_InifileGetString("Geral", "CodigoEstabelecimento", "", texto, sizeof texto, arquivo);
    }
    // A refused file leaves texto empty and ends here. The merchant code must pad to exactly
    // TAM_CODIGO_ESTABELECIMENTO characters, otherwise the call returns 2 with Registro freed.
    if (texto[0] == '\0' ||
        PreencheZerosEsquerda(texto, TAM_CODIGO_ESTABELECIMENTO, e->CodigoEstabelecimento) !=
            TAM_CODIGO_ESTABELECIMENTO) {
        LOG_KORVESSA("Codigo de estabelecimento inexistente.");
        BK_InfoEmpresaLibera(e->Registro);
        e->Registro = nullptr;
        e->CodigoEstabelecimento[0] = '\0';
        return 2;
    }
    ZV_InifileGetString("Geral", "CodigoVessa", "", texto, sizeof texto, arquivo);
    if (texto[0] == '\0')
        LOG_KORVESSA("Codigo Vessa inexistente. (Configuracao opcional nova da versao 2.0)");
    // Copied even when empty, so a missing key clears the field.
    copia_campo(e->CodigoVessa, sizeof e->CodigoVessa, texto, "CodigoVessa");

    // When neither file sets a key, transactions default to enabled (1) and installments to 99.
    e->CreditoVista = le_trn(arquivo, "CreditoVista", 1);
    e->ParceladoJurosEmissor = le_trn(arquivo, "ParceladoJurosEmissor", 1);
    e->ParceladoJurosEstabelecimento = le_trn(arquivo, "ParceladoJurosEstabelecimento", 1);
    e->Cancelamento = le_trn(arquivo, "Cancelamento", 1);
    e->NumeroParcelas = le_trn(arquivo, "NumeroParcelas", 99);
    e->DebitoVista = le_trn(arquivo, "DebitoVista", 1);
    e->DebitoCancelamento = le_trn(arquivo, "DebitoCancelamento", 1);

    char secao[9];
    // Section name: up to 8 characters of the company code plus the NUL.
    ZV_StrPrintf(secao, sizeof secao, "%.8s", e->Codigo);
    e->HabilitaTicketReduzido = le_korvocfg_byte(secao, "Config", "HabilitaTicketReduzido", 0);
    e->BandeiraPadraoHabilitada = le_korvocfg_byte(secao, "Geral", "BandeiraPadraoHabilitada", 0);
    e->InfoCvmPDV = le_korvocfg(secao, "Geral", "InfoCvmPDV", 0);

    // The company file first, then the PIN pad's vessa.ini. An unrecognised word stores an empty
    // code.
    ZV_InifileGetString("Pinpad", "AplicacaoEmv", "", texto, sizeof texto, arquivo);
    if (texto[0] == '\0')
        ZV_InifileGetString("Pinpad", "AplicacaoEmv", "", texto, sizeof texto,
                            BK_KorvoPath(kPinpadIni));
    ZV_StrCopy(e->AplicacaoEmv, sizeof e->AplicacaoEmv, CodigoAplicacaoEmv(texto));
    return 0;
}
