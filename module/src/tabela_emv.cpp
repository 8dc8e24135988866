// The company's EMV table file "tab_0265.emv": AID and CA-key records built from the loaded
// host-table lines, the RAVEL hub tag sections, the compare-before-replace, the day's version
// and the digest, written through a staging file that replaces the table file only whole.
#include "module/tabela_emv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <string_view>

#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/strutil.h"
#include "framework/utilities.h"
#include "module/configuracao.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "module/tabelas_host.h"
#include "networks/emv_tabela.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/inifile.h"
#include "runtime/path.h"

namespace {

// Final table file; it is replaced only by installing the staging file once every write has
// succeeded.
constexpr const char* kTabela = "tab_0265.emv";
constexpr const char* kTemporario = "vessa.tmp";
// Holds the table's current version and digest, outside the table file.
constexpr const char* kGeral = "geral.emv";
constexpr const char* kChaveHash = "0265";
// Written as entry 01 of both tags_1rst and tags_2nd when the hub is enabled.
constexpr const char* kTagsTransacao = "82955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250";
// Every section compared by SecoesTagsIguais; the two "_opc" sections are never written, so
// entries left in them by an older table make the tables differ and force a rewrite.
constexpr const char* kSecoesTags[] = {"aid_tags", "tags_1rst", "tags_1rst_opc", "tags_2nd",
                                       "tags_2nd_opc"};

// ---- Record columns -----------------------------------------------------------------------

// How a record column is filled from a column of the source line.
enum class Alinha { direita, esquerda };

// pos and largura place the value in the record; origem and largura_origem cut it from the source
// line.
struct Coluna {
    int32_t pos;
    int32_t largura;
    int32_t origem;          // position in the line
    int32_t largura_origem;
    bool apara;              // leading and trailing blanks of the source removed first
    Alinha alinha;
    char fill;
};

// AID line columns of the table download: AidLen 0, AID 2, ApplicationType 40, AppName 42,
// Version 58, TerminalCountry 64, ... tDol 225 (the line's dDol sits before its tDol).
constexpr Coluna kColunasAid[] = {
    {EMV_AID_POS_TAMANHO_AID, 2, 0, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_AID, 32, 2, 32, true, Alinha::esquerda, '0'},
    {EMV_AID_POS_TIPO_APLICACAO, 2, 40, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_NOME_APLICACAO, 16, 42, 16, false, Alinha::direita, ' '},
    {EMV_AID_POS_VERSAO1, 4, 58, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_VERSAO2, 4, 60, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_VERSAO3, 4, 62, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_PAIS, 3, 64, 3, true, Alinha::direita, '0'},
    {EMV_AID_POS_MOEDA, 3, 67, 3, true, Alinha::direita, '0'},
    {EMV_AID_POS_EXPOENTE_MOEDA, 1, 70, 1, false, Alinha::direita, '0'},
    {EMV_AID_POS_ESTABELECIMENTO, 15, 71, 15, true, Alinha::esquerda, '0'},
    {EMV_AID_POS_MCC, 4, 86, 4, true, Alinha::esquerda, '0'},
    {EMV_AID_POS_CAPACIDADES, 6, 98, 6, true, Alinha::direita, '0'},
    {EMV_AID_POS_CAPACIDADES_AD, 10, 104, 10, true, Alinha::direita, '0'},
    {EMV_AID_POS_TIPO_TERMINAL, 2, 114, 2, true, Alinha::direita, '0'},
    {EMV_AID_POS_TAC_DEFAULT, 10, 116, 10, true, Alinha::direita, '0'},
    {EMV_AID_POS_TAC_DENIAL, 10, 126, 10, true, Alinha::direita, '0'},
    {EMV_AID_POS_TAC_ONLINE, 10, 136, 10, true, Alinha::direita, '0'},
    {EMV_AID_POS_LIMITE_PISO, 8, 146, 8, true, Alinha::direita, '0'},
    {EMV_AID_POS_CATEGORIA, 1, 154, 1, false, Alinha::direita, ' '},
    {EMV_AID_POS_CTLS_VALOR_ZERO, 1, 155, 1, true, Alinha::esquerda, '0'},
    {EMV_AID_POS_CTLS_MODO, 1, 156, 1, true, Alinha::esquerda, '0'},
    {EMV_AID_POS_CTLS_LIMITE_TRN, 8, 157, 8, true, Alinha::direita, '0'},
    {EMV_AID_POS_CTLS_LIMITE_PISO, 8, 165, 8, true, Alinha::direita, '0'},
    {EMV_AID_POS_CTLS_LIMITE_CVM, 8, 173, 8, true, Alinha::direita, '0'},
    {EMV_AID_POS_CTLS_VERSAO, 4, 181, 4, true, Alinha::direita, '0'},
    {EMV_AID_POS_TDOL, 40, 225, 40, true, Alinha::direita, '0'},
    {EMV_AID_POS_DDOL, 40, 185, 40, true, Alinha::direita, '0'},
};
// Source column of the two-character acquirer number in AID lines, used only when the company has
// no EMV application code.
constexpr int32_t kLinhaAidAdquirente = 34;

// CA-key line columns: AcquirerNumber 0, CapkIdx 2, CheckSumStatus 6, CheckSum 7,
// ExponentLen 55, Exponent 56, ModulusLen 62, Modulus 65, RID 561.
constexpr Coluna kColunasChave[] = {
    {EMV_CAKEY_POS_RID, 10, 561, 10, false, Alinha::direita, ' '},
    {EMV_CAKEY_POS_INDICE, 2, 2, 2, false, Alinha::direita, ' '},
    {EMV_CAKEY_POS_TAMANHO_EXPOENTE, 1, 55, 1, false, Alinha::direita, ' '},
    {EMV_CAKEY_POS_EXPOENTE, 6, 56, 6, false, Alinha::direita, ' '},
    {EMV_CAKEY_POS_TAMANHO_MODULO, 3, 62, 3, false, Alinha::direita, ' '},
    {EMV_CAKEY_POS_MODULO, 496, 65, 496, false, Alinha::esquerda, ' '},
    {EMV_CAKEY_POS_STATUS_VERIFICACAO, 1, 6, 1, false, Alinha::esquerda, '0'},
    {EMV_CAKEY_POS_VERIFICACAO, 48, 7, 48, true, Alinha::esquerda, '0'},
};
// Key lines carry their acquirer number at the very start of the line.
constexpr int32_t kLinhaChaveAdquirente = 0;

// Only spaces are trimmed; a text of nothing but spaces becomes empty.
std::string_view apara(std::string_view texto) {
    const size_t inicio = texto.find_first_not_of(' ');
    if (inicio == std::string_view::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}

// A start past the end of the line yields an empty value; a width running past the end is cut at
// the line's end, e.g. "AB" from position 0 with width 32 gives "AB".
std::string_view coluna_linha(std::string_view linha, int32_t pos, int32_t largura) {
    const auto p = static_cast<size_t>(pos);
    return p < linha.size() ? linha.substr(p, static_cast<size_t>(largura)) : std::string_view{};
}

// A value longer than its column keeps its last characters.
void coloca(char* registro, int32_t pos, int32_t largura, std::string_view valor, Alinha alinha,
            char fill) {
    (alinha == Alinha::direita ? ZV_StrAlignRightTail : ZV_StrAlignLeftTail)(
        registro + pos, static_cast<size_t>(largura), valor.data(), valor.size(), fill);
}

// Each column is cut, optionally trimmed and placed in table order, so a line too short for a
// column gives that column an empty value.
template <size_t N>
void preenche(char* registro, std::string_view linha, const Coluna (&colunas)[N]) {
    for (const Coluna& c : colunas) {
        std::string_view v = coluna_linha(linha, c.origem, c.largura_origem);
        if (c.apara) v = apara(v);
        coloca(registro, c.pos, c.largura, v, c.alinha, c.fill);
    }
}

// The acquirer column: the company's EMV application code when set, else the line's
// AcquirerNumber; then the record number.
void adquirente_e_numero(char* registro, const EmpresaModulo& empresa, std::string_view linha,
                         int32_t origem, int32_t numero) {
    // A nonempty AplicacaoEmv overrides the line for every record; both sources are trimmed and
    // put in 2 characters at offset 4.
    const std::string_view codigo = empresa.AplicacaoEmv[0] != '\0'
                                        ? std::string_view(empresa.AplicacaoEmv)
                                        : coluna_linha(linha, origem, 2);
    coloca(registro, 4, 2, apara(codigo), Alinha::direita, '0');
    const std::string texto = std::to_string(numero);
    // A record number above 99 keeps its last two digits, e.g. 105 becomes "05".
    coloca(registro, 6, 2, texto, Alinha::direita, '0');
}

std::string registro_aid(const EmpresaModulo& empresa, std::string_view linha, int32_t numero) {
    // Positions no column or fixed value covers stay '0'.
    std::string r(EMV_AID_TAMANHO, '0');
    std::memcpy(r.data(), "2841", 4);
    adquirente_e_numero(r.data(), empresa, linha, kLinhaAidAdquirente, numero);
    preenche(r.data(), linha, kColunasAid);
    // The fixed values are written after the columns, so they win wherever positions overlap.
    std::memcpy(r.data() + EMV_AID_POS_NUMERO_VERSOES, "03", 2);
    // The code is bounded by its array size, so it need not end in a NUL.
    coloca(r.data(), EMV_AID_POS_TERMINAL, EMV_AID_LEN_TERMINAL,
           std::string_view(empresa.Codigo, strnlen(empresa.Codigo, sizeof empresa.Codigo)),
           Alinha::direita, ' ');
    r[EMV_AID_POS_CTLS_CARACTERE] = '0';
    std::memcpy(r.data() + EMV_AID_POS_RESPOSTA1, "Y1Z1Y3Z3", 8);
    return r;
}

std::string registro_chave(const EmpresaModulo& empresa, std::string_view linha, int32_t numero) {
    std::string r(EMV_CAKEY_TAMANHO, '0');
    std::memcpy(r.data(), "6112", 4);
    adquirente_e_numero(r.data(), empresa, linha, kLinhaChaveAdquirente, numero);
    preenche(r.data(), linha, kColunasChave);
    std::memcpy(r.data() + EMV_CAKEY_POS_PARAM1, "00", 2);
    std::memcpy(r.data() + EMV_CAKEY_POS_PARAM2, "16", 2);
    return r;
}

// The [aid_tags] entry: the AID's 2n hex characters (n = the line's AidLen) left-aligned in 32
// characters filled with '0', then ";01;01;;;".
std::string entrada_aid_tags(std::string_view linha) {
    // AidLen gives the character count: "07" gives 14 AID characters followed by 18 '0'. A
    // non-numeric value gives 0 and an all-'0' AID; the result is clamped to 0..32.
    const std::string tamanho(apara(coluna_linha(linha, 0, 2)));
    int32_t n = 2 * std::atoi(tamanho.c_str());
    n = n < 0 ? 0 : n > 32 ? 32 : n;
    const std::string_view aid = coluna_linha(linha, 2, 32).substr(0, static_cast<size_t>(n));
    std::string entrada(32, '0');
    entrada.replace(0, aid.size(), aid);
    return entrada + ";01;01;;;";
}

// ---- Files ----------------------------------------------------------------------------------

std::string caminho_empresa(const char* codigo, const char* nome) {
    // At most eight characters of the code are used; an empty name gives the company folder
    // without a trailing slash.
    char texto[300];
    std::snprintf(texto, sizeof texto, "/korvo/config/empresas/%.8s%s%s", codigo,
                  nome[0] != '\0' ? "/" : "", nome);
    return BK_KorvoPath(texto);
}

// A missing key reads as an empty string.
std::string le(const char* secao, const char* chave, const char* caminho) {
    char valor[1024];
    ZV_InifileGetString(secao, chave, "", valor, sizeof valor, caminho);
    return valor;
}

// Keys are zero-padded to two digits, e.g. 7 gives "07"; 100 and beyond simply grow to three
// digits.
std::string chave_numero(int32_t i) {
    char chave[16];
    std::snprintf(chave, sizeof chave, "%02d", i);
    return chave;
}

// Drops the staging file and what its cache holds (a missing file is fine).
void descarta(const std::string& caminho) {
    ZV_InifileFlush(caminho.c_str(), 2);
    ZV_PathUnlink(caminho.c_str());
}

// Writes of one staging file; the first failure is kept.
struct Escrita {
    // Held by reference, so the path string must outlive the writer.
    const std::string& caminho;
    bool falhou = false;
    // Later writes still run after a failure; the caller checks falhou once, before the flush.
    void operator()(const char* secao, const std::string& chave, const std::string& valor) {
        if (!ZV_InifileWriteString(secao, chave.c_str(), valor.c_str(), caminho.c_str()))
            falhou = true;
    }
};

// The version is the day as DDMMYYYY plus a two-digit sequence. A stored version from the same day
// with sequence 07 gives 08, and 99 wraps to 00; any other day or a stored value not ten
// characters long restarts at 01.
std::string proxima_versao(const std::string& geral) {
    struct tm agora {};
    BK_LocalTime64(BK_Time64(), &agora);
    char hoje[48];
    std::snprintf(hoje, sizeof hoje, "%02d%02d%04d", agora.tm_mday, agora.tm_mon + 1,
                  agora.tm_year + 1900);
    const std::string anterior = le("Geral", "VersaoTabela", geral.c_str());
    unsigned sequencia = 1;
    if (anterior.size() == 10 && anterior.compare(0, 8, hoje) == 0)
        sequencia = (static_cast<unsigned>(std::atoi(anterior.c_str() + 8)) + 1) % 100;
    char versao[16];
    std::snprintf(versao, sizeof versao, "%.8s%02u", hoje, sequencia);
    return versao;
}

// Drops the staging file, so the installed table and the version it carries stay as they were.
int32_t falha_gravacao(const std::string& temporario, const char* arquivo) {
    RegistraAudit("Falha ao gravar %s, tabela EMV anterior mantida - GeraParametrosEmv", arquivo);
    descarta(temporario);
    return EMV_FALHA_GRAVACAO;
}

}  // namespace

int32_t GeraParametrosEmv(EmpresaModulo* empresa) {
    // The code becomes part of a path, so it must pass CodigoSeguroParaCaminho before any file is
    // touched.
    if (empresa == nullptr || CodigoSeguroParaCaminho(empresa->Codigo, 8) != 1)
        return EMV_SEM_EMPRESA;
    const TabelasHost* t = empresa->Tabelas.Carregadas;
    // A table needs at least one AID line and one CA-key line; each missing part has its own
    // return code.
    if (t == nullptr || t->Aid == nullptr || t->QtdAid == 0) return EMV_SEM_AIDS;
    if (t->Chaves == nullptr || t->QtdChaves == 0) return EMV_SEM_CHAVES;

    ZV_DirCreateMode(caminho_empresa(empresa->Codigo, "").c_str(), 1, KORVO_PASTA_PRIVADA);
    const std::string tabela = caminho_empresa(empresa->Codigo, kTabela);
    const std::string temporario = caminho_empresa(empresa->Codigo, kTemporario);
    const std::string geral = caminho_empresa(empresa->Codigo, kGeral);
    // The staging file is written in the cache and reaches the disk in one flush.
    ZV_InifileConfigurePath(temporario.c_str(), ZV_INIFILE_OPT_WRITE, 2);
    ZV_InifileConfigurePath(temporario.c_str(), ZV_INIFILE_OPT_READ, 1);
    // Clears any staging file left by an earlier run, so no stale keys mix into the new one.
    descarta(temporario);
    uint8_t soma[EMV_HASH_TAMANHO];
    IniciaHashTabEmv(soma);

    // The hub setting is read once and gates both the per-AID [aid_tags] entries and the two
    // transaction tag sections.
    const bool ravel = ObtemConfiguracoesGerais()->HabilitaRavelHub != 0;
    Escrita escreve{temporario};
    escreve("Geral", "NumeroAid", std::to_string(t->QtdAid));
    for (int32_t i = 0; i < t->QtdAid; ++i) {
        // Lines sit PASSO_LINHA_AID apart, and each is read up to its first NUL or TAM_LINHA_AID
        // characters.
        const char* inicio = t->Aid + static_cast<size_t>(i) * PASSO_LINHA_AID;
        const std::string_view linha(inicio, strnlen(inicio, TAM_LINHA_AID));
        const std::string registro = registro_aid(*empresa, linha, i + 1);
        escreve("Aid", chave_numero(i + 1), registro);
        // Only AID and CA-key records feed the digest; the tag sections and the version do not.
        AcumulaHashTabEmv(EMV_REGISTRO_AID, registro.c_str(), soma);
        if (ravel) escreve("aid_tags", chave_numero(i + 1), entrada_aid_tags(linha));
    }
    if (ravel) {
        escreve("tags_1rst", "01", kTagsTransacao);
        escreve("tags_2nd", "01", kTagsTransacao);
    }
    escreve("Geral", "NumeroCaKey", std::to_string(t->QtdChaves));
    for (int32_t i = 0; i < t->QtdChaves; ++i) {
        const char* inicio = t->Chaves + static_cast<size_t>(i) * PASSO_LINHA_CHAVE;
        const std::string_view linha(inicio, strnlen(inicio, TAM_LINHA_CHAVE));
        const std::string registro = registro_chave(*empresa, linha, i + 1);
        escreve("CaKey", chave_numero(i + 1), registro);
        AcumulaHashTabEmv(EMV_REGISTRO_CAKEY, registro.c_str(), soma);
    }

    // A missing table file reads with zero counts and never compares equal. When nothing changed,
    // the staging file is dropped and the version and digest stay as they were.
    if (TabelasEmvIguais(tabela.c_str(), temporario.c_str()) &&
        SecoesTagsIguais(tabela.c_str(), temporario.c_str())) {
        descarta(temporario);
        return 0;
    }

    const std::string versao = proxima_versao(geral);
    char hash[EMV_HASH_TEXTO];
    FormataHashTabEmv(hash, soma);
    escreve("Geral", "VersaoTabela", versao);
    escreve("Hash", kChaveHash, hash);
    // Only a staging file written whole may replace the table file the PDV's chip reader loads.
    if (escreve.falhou || ZV_InifileFlush(temporario.c_str(), 1) != ZV_OK)
        return falha_gravacao(temporario, kTemporario);
    // geral.emv receives the new version and digest before the install.
    if (!ZV_InifileWriteString("Geral", "VersaoTabela", versao.c_str(), geral.c_str()) ||
        !ZV_InifileWriteString("Hash", kChaveHash, hash, geral.c_str()))
        return falha_gravacao(temporario, kGeral);

    const int32_t rc = ZV_FileInstall(temporario.c_str(), tabela.c_str());
    // The cache forgets the staging file's text either way; a file left behind reads anew.
    ZV_InifileFlush(temporario.c_str(), 2);
    if (rc != ZV_OK) {
        RegistraAudit("Erro Renomear Tabela rc = %d - GeraParametrosEmv", rc);
        return EMV_FALHA_GRAVACAO;
    }
    return 0;
}

bool ExisteTabelaEmv(const char* codigo) {
    if (codigo == nullptr || CodigoSeguroParaCaminho(codigo, 8) != 1) return false;
    return ZV_PathExists(caminho_empresa(codigo, kTabela).c_str()) != 0;
}

// Counts must be equal and nonzero, and each record of b must appear somewhere among a's records,
// so the same records in another order count as equal.
bool TabelasEmvIguais(const char* a, const char* b) {
    const struct {
        const char* contagem;
        const char* secao;
    } tipos[] = {{"NumeroAid", "Aid"}, {"NumeroCaKey", "CaKey"}};
    for (const auto& tipo : tipos) {
        const int32_t n = ZV_InifileGetInt("Geral", tipo.contagem, 0, a);
        if (n == 0 || n != ZV_InifileGetInt("Geral", tipo.contagem, 0, b)) return false;
        std::set<std::string> de_a;
        for (int32_t i = 1; i <= n; ++i) de_a.insert(le(tipo.secao, chave_numero(i).c_str(), a));
        for (int32_t i = 1; i <= n; ++i)
            if (de_a.count(le(tipo.secao, chave_numero(i).c_str(), b)) == 0) return false;
    }
    return true;
}

bool SecoesTagsIguais(const char* a, const char* b) {
    for (const char* secao : kSecoesTags) {
        // Keys are walked from 01 until both files lack the same key; the first entry that differs
        // returns false, and entries after a gap are never read.
        for (int32_t i = 1;; ++i) {
            const std::string chave = chave_numero(i);
            const std::string va = le(secao, chave.c_str(), a);
            const std::string vb = le(secao, chave.c_str(), b);
            if (va != vb) return false;
            if (va.empty()) break;
        }
    }
    return true;
}
