// EMV table files: record texts built column by column, the order-free record digest, the
// writer that builds a table file in its staging file and commits it, the check of a stored
// digest and the company's EMV options.
#include "networks/emv_tabela.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/strutil.h"
#include "framework/tracesink.h"
#include "framework/utilities.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/md5.h"
#include "runtime/path.h"

namespace {

// Context tag passed to every trace line this file writes.
constexpr const char* kContexto = "EMVTAB";
constexpr const char* kFonte = "emv_tabela.cpp";

// Section and key names shared by the table files and the general file; the writer, the duplicate
// check and VerificaArquivoEmv must agree on them.
constexpr const char* kGeral = "Geral";
constexpr const char* kAid = "Aid";
constexpr const char* kAidExt = "AidExtCtls";
constexpr const char* kCaKey = "CaKey";
constexpr const char* kAidDescartado = "Aid-Descartado";
constexpr const char* kCaKeyDescartado = "CaKey-Descartado";
constexpr const char* kAidRejeitado = "Aid-Rejeitado";
constexpr const char* kCaKeyRejeitado = "CaKey-Rejeitado";
constexpr const char* kHash = "Hash";
constexpr const char* kVersao = "VersaoTabela";

// Room for a value read back from a table file: the longest record is 611 characters.
constexpr uint32_t kValor = 1024;

// Trace helper for messages that take one string and one return code, in that order in the format.
void registra(const char* funcao, int32_t linha, const char* formato, const char* a, int32_t rc) {
    GravaTraceFmt(kContexto, funcao, kFonte, linha, 0, formato, a, rc);
}

// ---- Columns ----------------------------------------------------------------------------------

size_t tamanho_texto(const char* texto, size_t maximo) {
    // A null text counts as empty. The length is capped at the column width, so alignment never
    // reads past that many characters.
    return texto != nullptr ? strnlen(texto, maximo) : 0;
}

// A text column: a longer value keeps its leftmost characters, NULL leaves it all fill.
void direita(char* registro, int32_t pos, int32_t largura, const char* texto, char fill = '0') {
    ZV_StrAlignRight(registro + pos, static_cast<size_t>(largura), texto,
                     tamanho_texto(texto, static_cast<size_t>(largura)), fill);
}

// Left-aligned counterpart of direita. The fill goes on the right, so a short value such as a name
// padded with ' ' keeps its leading characters in place.
void esquerda(char* registro, int32_t pos, int32_t largura, const char* texto, char fill = '0') {
    ZV_StrAlignLeft(registro + pos, static_cast<size_t>(largura), texto,
                    tamanho_texto(texto, static_cast<size_t>(largura)), fill);
}

// Numbers: "%02u", or "%X" for the hex limits, or "%u" for the length columns.
void numero(char* registro, int32_t pos, int32_t largura, uint32_t valor,
            const char* formato = "%02u") {
    // Sixteen characters hold any 32-bit value in decimal or hex. The result is then
    // right-aligned, so 7 with "%02u" becomes "07" zero-padded to the column width, and 255 with
    // "%X" becomes "FF".
    char texto[16];
    std::snprintf(texto, sizeof texto, formato, valor);
    direita(registro, pos, largura, texto);
}

// A hex value with an explicit length in characters (0: up to the column's width) and its
// length column, the number of its characters / 2.
void valor_com_tamanho(char* registro, int32_t pos, int32_t largura, const char* texto,
                       int32_t tamanho, int32_t pos_tamanho, int32_t largura_tamanho) {
    // A length of 0, a negative length or one wider than the column falls back to the column
    // width. For example, length 0 and a 14-character text in a wider column give n = 14, and the
    // length column gets 7. An odd count rounds down.
    size_t n = static_cast<size_t>(largura);
    if (tamanho > 0 && tamanho <= largura) n = static_cast<size_t>(tamanho);
    n = tamanho_texto(texto, n);
    ZV_StrAlignLeft(registro + pos, static_cast<size_t>(largura), texto, n, '0');
    numero(registro, pos_tamanho, largura_tamanho, static_cast<uint32_t>(n / 2), "%u");
}

bool modo_sem_contato(const char* modo) {
    // A null, empty or "0" mode means contact only. Any other text turns on the contactless
    // columns.
    return modo != nullptr && modo[0] != '\0' && std::strcmp(modo, "0") != 0;
}

// ---- Paths ------------------------------------------------------------------------------------

// false when the path does not fit its field.
bool copia(char* destino, size_t size, const std::string& origem) {
    // The destination always receives the text, cut short if needed. The return value only reports
    // whether it was cut.
    std::snprintf(destino, size, "%s", origem.c_str());
    return origem.size() < size;
}

// The built-in path of a file in the company's folder, resolved under the product root.
std::string caminho_empresa(const char* empresa, const char* nome) {
    char texto[300];
    // Only the first 8 characters of the company code are used. An empty name gives the folder
    // itself with no trailing slash, which AbreArquivoEmv uses to create it.
    std::snprintf(texto, sizeof texto, "/korvo/./config/empresas/%.8s%s%s", empresa,
                  nome[0] != '\0' ? "/" : "", nome);
    return BK_KorvoPath(texto);
}

std::string nome_tabela(int32_t rede, const char* extensao) {
    char base[32];
    // The base name comes from NomeArquivoEmv, and the extension picks the final table (".emv") or
    // its staging file (".tmp").
    NomeArquivoEmv(rede, base, sizeof base);
    return std::string(base) + extensao;
}

bool empresa_valida(const char* empresa) {
    // Every public entry checks the code with this before building any path from it.
    return empresa != nullptr && CodigoSeguroParaCaminho(empresa, 8) == 1;
}

// Drops the staging file: what its cache still holds, then the file (a missing file is fine).
int32_t descarta_temporario(const char* caminho) {
    // The cache is flushed before the unlink. Unlinking a file that does not exist counts as
    // success, so this can run on an already clean state.
    ZV_InifileFlush(caminho, 2);
    const int32_t rc = ZV_PathUnlink(caminho);
    return rc == ZV_ENOENT ? ZV_OK : rc;
}

std::string le_valor(const char* secao, const char* chave, const char* caminho) {
    char valor[kValor];
    // A missing key yields an empty string. Callers treat empty as "not stored".
    ZV_InifileGetString(secao, chave, "", valor, sizeof valor, caminho);
    return valor;
}

void escreve(BK_ArquivoEmv* a, const char* secao, const char* chave, const char* valor) {
    // A failed write does not stop the caller. It sets a flag that FinalizaArquivoEmv checks
    // before replacing the table file.
    if (!ZV_InifileWriteString(secao, chave, valor, a->caminho_temporario)) a->falha_escrita = 1;
}

// ---- Storing ----------------------------------------------------------------------------------

struct Tipo {
    // The pointers to members let guarda, descarta and ja_guardado serve both AIDs and CA keys.
    // Each entry selects the kind's own section names and counters.
    const char* secao;
    const char* descartados;
    const char* rejeitados;
    uint32_t BK_ArquivoEmv::*guardados;
    uint32_t BK_ArquivoEmv::*descartes;
    uint32_t BK_ArquivoEmv::*rejeicoes;
    // The longest text accepted for the kind. AIDs take the contactless length, so both AID
    // lengths pass copia_registro.
    size_t maximo;
    // The columns that identify a record for the duplicate check.
    int32_t pos1, len1, pos2, len2;
};

// AIDs are matched on the AID column alone (len2 = 0).
constexpr Tipo kTipoAid{kAid, kAidDescartado, kAidRejeitado, &BK_ArquivoEmv::aids,
                        &BK_ArquivoEmv::aids_descartados, &BK_ArquivoEmv::aids_rejeitados,
                        EMV_AID_TAMANHO_CTLS, EMV_AID_POS_AID, EMV_AID_LEN_AID, 0, 0};
// CA keys are matched on the RID column together with the index column.
constexpr Tipo kTipoCaKey{kCaKey, kCaKeyDescartado, kCaKeyRejeitado, &BK_ArquivoEmv::cakeys,
                          &BK_ArquivoEmv::cakeys_descartados,
                          &BK_ArquivoEmv::cakeys_rejeitados, EMV_CAKEY_TAMANHO,
                          EMV_CAKEY_POS_RID, EMV_CAKEY_LEN_RID, EMV_CAKEY_POS_INDICE,
                          EMV_CAKEY_LEN_INDICE};

std::string_view coluna(std::string_view registro, int32_t pos, int32_t len) {
    const auto p = static_cast<size_t>(pos);
    // A record too short to reach the column compares as empty. substr clamps a column that runs
    // past the end.
    if (p >= registro.size()) return {};
    return registro.substr(p, static_cast<size_t>(len));
}

bool mesmo_registro(const Tipo& t, std::string_view a, std::string_view b) {
    if (coluna(a, t.pos1, t.len1) != coluna(b, t.pos1, t.len1)) return false;
    // A second length of 0 means the first column alone decides.
    return t.len2 == 0 || coluna(a, t.pos2, t.len2) == coluna(b, t.pos2, t.len2);
}

bool ja_guardado(const BK_ArquivoEmv* a, const Tipo& t, std::string_view registro) {
    const struct {
        const char* secao;
        uint32_t quantidade;
    } listas[] = {{t.secao, a->*t.guardados}, {t.descartados, a->*t.descartes}};
    for (const auto& l : listas) {
        // Each candidate is read back from the staging file, whose cache holds the writes made so
        // far. The cost grows with the number of records already written.
        for (uint32_t i = 1; i <= l.quantidade; ++i) {
            char chave[12];
            std::snprintf(chave, sizeof chave, "%02u", i);
            if (mesmo_registro(t, le_valor(l.secao, chave, a->caminho_temporario), registro))
                return true;
        }
    }
    return false;
}

int32_t rejeita(BK_ArquivoEmv* a, const Tipo& t, const std::string& registro) {
    // The rejection counter is not capped. Keys have four digits, so the third rejection is stored
    // as "0003".
    const uint32_t n = ++(a->*t.rejeicoes);
    char chave[16];
    std::snprintf(chave, sizeof chave, "%04u", n);
    escreve(a, t.rejeitados, chave, registro.c_str());
    // The caller gets ZV_EINVAL even though the record was kept in the rejected section.
    return ZV_EINVAL;
}

// The record's text as stored: at most the kind's length of characters.
std::string copia_registro(const Tipo& t, const char* registro, int32_t tamanho) {
    // A null record or a non-positive length gives an empty text. That text then fails the length
    // check in guarda and is rejected.
    if (registro == nullptr || tamanho <= 0) return {};
    return std::string(registro, strnlen(registro, std::min(static_cast<size_t>(tamanho), t.maximo)));
}

int32_t guarda(BK_ArquivoEmv* a, const Tipo& t, const char* registro, int32_t tamanho) {
    if (a == nullptr) return ZV_EINVAL;
    const std::string texto = copia_registro(t, registro, tamanho);
    // The duplicate check runs before the length checks. A duplicate returns ZV_EEXIST and counts
    // as neither stored nor rejected.
    if (a->verifica_duplicado && ja_guardado(a, t, texto)) return ZV_EEXIST;
    const bool aid = &t == &kTipoAid;
    const bool tamanho_certo = aid ? (texto.size() == EMV_AID_TAMANHO ||
                                      texto.size() == EMV_AID_TAMANHO_CTLS)
                                   : texto.size() == EMV_CAKEY_TAMANHO;
    // The text must have one of the kind's lengths and also match the caller's length. A caller
    // length that disagrees with the actual text, for example because of an embedded NUL, sends
    // the record to the rejected section.
    if (a->*t.guardados >= EMV_MAX_REGISTROS || !tamanho_certo ||
        texto.size() != static_cast<size_t>(tamanho))
        return rejeita(a, t, texto);
    const uint32_t n = ++(a->*t.guardados);
    char chave[12];
    std::snprintf(chave, sizeof chave, "%02u", n);
    // The digest takes the whole record, including the contactless part, before it is split for
    // storage. VerificaArquivoEmv rejoins the two parts under the same key to reproduce it.
    AcumulaHashTabEmv(aid ? EMV_REGISTRO_AID : EMV_REGISTRO_CAKEY, texto.c_str(), a->soma);
    if (aid && texto.size() == EMV_AID_TAMANHO_CTLS) {
        // The contactless tail goes to its own section under the same two-digit key as the base
        // record.
        escreve(a, kAidExt, chave, texto.substr(EMV_AID_TAMANHO).c_str());
    }
    escreve(a, t.secao, chave, aid ? texto.substr(0, EMV_AID_TAMANHO).c_str() : texto.c_str());
    return ZV_OK;
}

int32_t descarta(BK_ArquivoEmv* a, const Tipo& t, const char* registro, int32_t tamanho) {
    if (a == nullptr) return ZV_EINVAL;
    const std::string texto = copia_registro(t, registro, tamanho);
    if (a->verifica_duplicado && ja_guardado(a, t, texto)) return ZV_EEXIST;
    // Discarded records get no length check and are never added to the digest.
    if (a->*t.descartes >= EMV_MAX_REGISTROS) return rejeita(a, t, texto);
    const uint32_t n = ++(a->*t.descartes);
    char chave[12];
    std::snprintf(chave, sizeof chave, "%02u", n);
    escreve(a, t.descartados, chave, texto.c_str());
    return ZV_OK;
}

// Today's version "DDMMYYYY" + the next sequence of the day after the general file's version.
std::string proxima_versao(const char* caminho_geral) {
    struct tm agora {};
    BK_LocalTime64(BK_Time64(), &agora);
    char hoje[16];
    std::strftime(hoje, sizeof hoje, "%d%m%Y", &agora);
    const std::string anterior = le_valor(kGeral, kVersao, caminho_geral);
    unsigned sequencia = 0;
    // The sequence continues only when the previous version has 10 characters and starts with
    // today's date. For example, today's date plus "07" gives "08". Today's date plus "99" wraps
    // to "00". A different day starts at "00".
    if (anterior.size() == 10 && anterior.compare(0, 8, hoje) == 0) {
        sequencia = static_cast<unsigned>(std::atoi(anterior.c_str() + 8)) + 1;
        if (sequencia >= 100) sequencia = 0;
    }
    char versao[16];
    std::snprintf(versao, sizeof versao, "%.8s%02u", hoje, sequencia);
    return versao;
}

// Ends a commit that cannot complete: the staging file goes, the table file stays.
int32_t falha_commit(BK_ArquivoEmv* a, int32_t rc, const char* etapa) {
    // The trace names the file whose step failed.
    registra("FinalizaArquivoEmv", __LINE__,
             "Falha ao gravar tabela EMV %s rc = %d, tabela anterior mantida", etapa, rc);
    // The staging file is removed and the existing table file is left untouched.
    descarta_temporario(a->caminho_temporario);
    return rc;
}

void xor_md5(uint8_t* soma, const void* dados, size_t tamanho) {
    uint8_t digest[16];
    ZV_Md5(digest, dados, static_cast<uint32_t>(tamanho));
    // XOR makes the sum independent of the order in which records are added. Starting from all
    // zeros (IniciaHashTabEmv), the stored records can be re-read in any order and still reach the
    // same value.
    for (int i = 0; i < 16; ++i) soma[i] ^= digest[i];
}

}  // namespace

// ---- Records ------------------------------------------------------------------------------------

int32_t MontaRegistroAidEmv(BK_RegistroAidEmv* registro, const BK_ParamAidEmv* p) {
    // 0 signals failure. The Inclui/Descarta wrappers turn it into ZV_EINVAL.
    if (registro == nullptr || p == nullptr) return 0;
    char* r = registro->texto;
    // The whole contactless length is prefilled with '0'. Any column not written below, including
    // all contactless columns in contact-only mode, stays zeros. The buffer must hold
    // EMV_AID_TAMANHO_CTLS plus a terminator.
    std::memset(r, '0', EMV_AID_TAMANHO_CTLS);
    // Fixed four-character prefix of every AID record.
    std::memcpy(r, "2841", 4);
    numero(r, EMV_AID_POS_ADQUIRENTE, EMV_AID_LEN_ADQUIRENTE, p->adquirente);
    numero(r, EMV_AID_POS_SEQUENCIA, EMV_AID_LEN_SEQUENCIA, p->sequencia);
    valor_com_tamanho(r, EMV_AID_POS_AID, EMV_AID_LEN_AID, p->aid, p->aid_tamanho,
                      EMV_AID_POS_TAMANHO_AID, EMV_AID_LEN_TAMANHO_AID);
    direita(r, EMV_AID_POS_TIPO_APLICACAO, EMV_AID_LEN_TIPO_APLICACAO, p->tipo_aplicacao);
    esquerda(r, EMV_AID_POS_NOME_APLICACAO, EMV_AID_LEN_NOME_APLICACAO, p->nome_aplicacao, ' ');
    direita(r, EMV_AID_POS_NUMERO_VERSOES, EMV_AID_LEN_NUMERO_VERSOES, p->numero_versoes);
    const int32_t versoes[] = {EMV_AID_POS_VERSAO1, EMV_AID_POS_VERSAO2, EMV_AID_POS_VERSAO3};
    // The three version columns are left-aligned, with '0' fill on the right.
    for (int i = 0; i < 3; ++i) esquerda(r, versoes[i], EMV_AID_LEN_VERSAO, p->versao[i]);
    direita(r, EMV_AID_POS_PAIS, EMV_AID_LEN_PAIS, p->pais);
    direita(r, EMV_AID_POS_MOEDA, EMV_AID_LEN_MOEDA, p->moeda);
    direita(r, EMV_AID_POS_EXPOENTE_MOEDA, EMV_AID_LEN_EXPOENTE_MOEDA, p->expoente_moeda);
    direita(r, EMV_AID_POS_ESTABELECIMENTO, EMV_AID_LEN_ESTABELECIMENTO, p->estabelecimento);
    direita(r, EMV_AID_POS_MCC, EMV_AID_LEN_MCC, p->mcc);
    direita(r, EMV_AID_POS_TERMINAL, EMV_AID_LEN_TERMINAL, p->terminal);
    direita(r, EMV_AID_POS_CAPACIDADES, EMV_AID_LEN_CAPACIDADES, p->capacidades);
    direita(r, EMV_AID_POS_CAPACIDADES_AD, EMV_AID_LEN_CAPACIDADES_AD, p->capacidades_adicionais);
    direita(r, EMV_AID_POS_TIPO_TERMINAL, EMV_AID_LEN_TIPO_TERMINAL, p->tipo_terminal);
    direita(r, EMV_AID_POS_TAC_DEFAULT, EMV_AID_LEN_TAC, p->tac_default);
    direita(r, EMV_AID_POS_TAC_DENIAL, EMV_AID_LEN_TAC, p->tac_denial);
    direita(r, EMV_AID_POS_TAC_ONLINE, EMV_AID_LEN_TAC, p->tac_online);
    // Amount limits are written in hex, not decimal.
    numero(r, EMV_AID_POS_LIMITE_PISO, EMV_AID_LEN_LIMITE_PISO, p->limite_piso, "%X");
    direita(r, EMV_AID_POS_CATEGORIA, EMV_AID_LEN_CATEGORIA, p->categoria);
    const bool sem_contato = modo_sem_contato(p->ctls_modo);
    if (sem_contato) {
        direita(r, EMV_AID_POS_CTLS_VALOR_ZERO, EMV_AID_LEN_CTLS_VALOR_ZERO, p->ctls_valor_zero);
        direita(r, EMV_AID_POS_CTLS_MODO, EMV_AID_LEN_CTLS_MODO, p->ctls_modo);
        numero(r, EMV_AID_POS_CTLS_LIMITE_TRN, EMV_AID_LEN_CTLS_LIMITE, p->ctls_limite_trn, "%X");
        numero(r, EMV_AID_POS_CTLS_LIMITE_PISO, EMV_AID_LEN_CTLS_LIMITE, p->ctls_limite_piso,
               "%X");
        numero(r, EMV_AID_POS_CTLS_LIMITE_CVM, EMV_AID_LEN_CTLS_LIMITE, p->ctls_limite_cvm, "%X");
        direita(r, EMV_AID_POS_CTLS_VERSAO, EMV_AID_LEN_CTLS_VERSAO, p->ctls_versao);
        direita(r, EMV_AID_POS_CTLS_CARACTERE, EMV_AID_LEN_CTLS_CARACTERE, p->ctls_caractere);
    }
    direita(r, EMV_AID_POS_TDOL, EMV_AID_LEN_DOL, p->tdol);
    direita(r, EMV_AID_POS_DDOL, EMV_AID_LEN_DOL, p->ddol);
    const int32_t respostas[] = {EMV_AID_POS_RESPOSTA1, EMV_AID_POS_RESPOSTA2,
                                 EMV_AID_POS_RESPOSTA3, EMV_AID_POS_RESPOSTA4};
    for (int i = 0; i < 4; ++i) direita(r, respostas[i], EMV_AID_LEN_RESPOSTA, p->resposta[i]);
    // In contact-only mode the record ends at the short length, so the contactless TAC columns are
    // never written.
    if (!sem_contato) {
        r[EMV_AID_TAMANHO] = '\0';
        return EMV_AID_TAMANHO;
    }
    direita(r, EMV_AID_POS_CTLS_TAC_DEFAULT, EMV_AID_LEN_CTLS_TAC, p->ctls_tac_default);
    direita(r, EMV_AID_POS_CTLS_TAC_DENIAL, EMV_AID_LEN_CTLS_TAC, p->ctls_tac_denial);
    direita(r, EMV_AID_POS_CTLS_TAC_ONLINE, EMV_AID_LEN_CTLS_TAC, p->ctls_tac_online);
    r[EMV_AID_TAMANHO_CTLS] = '\0';
    return EMV_AID_TAMANHO_CTLS;
}

// Same scheme as the AID record: prefill with '0', then write each column, then terminate at the
// fixed length. The buffer must hold EMV_CAKEY_TAMANHO plus a terminator.
int32_t MontaRegistroCaKeyEmv(BK_RegistroCaKeyEmv* registro, const BK_ParamCaKeyEmv* p) {
    if (registro == nullptr || p == nullptr) return 0;
    char* r = registro->texto;
    std::memset(r, '0', EMV_CAKEY_TAMANHO);
    // Fixed four-character prefix of every CA key record.
    std::memcpy(r, "6112", 4);
    numero(r, EMV_CAKEY_POS_ADQUIRENTE, EMV_CAKEY_LEN_ADQUIRENTE, p->adquirente);
    numero(r, EMV_CAKEY_POS_SEQUENCIA, EMV_CAKEY_LEN_SEQUENCIA, p->sequencia);
    esquerda(r, EMV_CAKEY_POS_RID, EMV_CAKEY_LEN_RID, p->rid);
    direita(r, EMV_CAKEY_POS_INDICE, EMV_CAKEY_LEN_INDICE, p->indice);
    direita(r, EMV_CAKEY_POS_PARAM1, EMV_CAKEY_LEN_PARAM1, p->parametro1);
    // The exponent and the modulus each carry their own length column, written in bytes as half
    // the number of characters.
    valor_com_tamanho(r, EMV_CAKEY_POS_EXPOENTE, EMV_CAKEY_LEN_EXPOENTE, p->expoente,
                      p->expoente_tamanho, EMV_CAKEY_POS_TAMANHO_EXPOENTE,
                      EMV_CAKEY_LEN_TAMANHO_EXPOENTE);
    valor_com_tamanho(r, EMV_CAKEY_POS_MODULO, EMV_CAKEY_LEN_MODULO, p->modulo, p->modulo_tamanho,
                      EMV_CAKEY_POS_TAMANHO_MODULO, EMV_CAKEY_LEN_TAMANHO_MODULO);
    direita(r, EMV_CAKEY_POS_STATUS_VERIFICACAO, EMV_CAKEY_LEN_STATUS_VERIFICACAO,
            p->status_verificacao);
    esquerda(r, EMV_CAKEY_POS_VERIFICACAO, EMV_CAKEY_LEN_VERIFICACAO, p->verificacao);
    direita(r, EMV_CAKEY_POS_PARAM2, EMV_CAKEY_LEN_PARAM2, p->parametro2);
    esquerda(r, EMV_CAKEY_POS_PARAM3, EMV_CAKEY_LEN_PARAM3, p->parametro3);
    r[EMV_CAKEY_TAMANHO] = '\0';
    return EMV_CAKEY_TAMANHO;
}

int32_t NomeArquivoEmv(int32_t rede, char* nome, size_t size) {
    // Networks 5, 125 and 194 have fixed names. Any other network gets "tab_" and four digits, so
    // 42 becomes "tab_0042".
    const char* fixo = rede == 5 ? "redecard" : rede == 125 ? "visanet" : rede == 194 ? "amex"
                                                                                       : nullptr;
    // The result is snprintf's: the length the full name needs, which can exceed size when it was
    // cut.
    if (fixo != nullptr) return std::snprintf(nome, size, "%s", fixo);
    return std::snprintf(nome, size, "tab_%04d", rede);
}

// ---- Digest -------------------------------------------------------------------------------------

void IniciaHashTabEmv(uint8_t* soma) { std::memset(soma, 0, EMV_HASH_TAMANHO); }

void AcumulaHashTabEmv(int32_t tipo, const char* registro, uint8_t* soma) {
    if (registro == nullptr || soma == nullptr) return;
    // The record must be NUL-terminated. Its length decides which branches below apply.
    const size_t tamanho = std::strlen(registro);
    xor_md5(soma, registro, tamanho);
    // Record types 4 to 7 also go into the second half of the sum, unchanged.
    if (tipo >= 4 && tipo <= 7) xor_md5(soma + 16, registro, tamanho);
    // The second half additionally receives a masked copy of each AID record that is at least 62
    // characters long and whose version-count column holds "03".
    if (tipo != EMV_REGISTRO_AID || tamanho < 62) return;
    std::string copia(registro, std::min<size_t>(tamanho, EMV_AID_TAMANHO_CTLS));
    if (copia.compare(EMV_AID_POS_NUMERO_VERSOES, 2, "03") != 0) return;
    // Columns that differ from terminal to terminal of the same application.
    static constexpr struct {
        int32_t pos, len;
    } kBrancos[] = {{6, 2},   {62, 4},   {66, 4},   {70, 4},  {74, 3},  {77, 3},  {80, 1},
                    {81, 15}, {96, 4},   {100, 8},  {108, 6}, {114, 10}, {124, 2}, {156, 8}};
    for (const auto& b : kBrancos) {
        const auto p = static_cast<size_t>(b.pos);
        // Columns past the end of a shorter record are skipped. A column that runs past the end is
        // masked only up to the end.
        if (p < copia.size())
            std::fill_n(copia.begin() + b.pos, std::min(static_cast<size_t>(b.len), copia.size() - p), '0');
    }
    xor_md5(soma + 16, copia.data(), copia.size());
}

void FormataHashTabEmv(char* texto, const uint8_t* soma) {
    // Each byte becomes two uppercase hex digits. Size 3 lets each call write two digits plus a
    // terminator that the next call overwrites. texto needs 2 * EMV_HASH_TAMANHO + 1 characters.
    for (uint32_t i = 0; i < EMV_HASH_TAMANHO; ++i) std::snprintf(texto + 2 * i, 3, "%02X", soma[i]);
    texto[2 * EMV_HASH_TAMANHO] = '\0';
}

// ---- Writer -------------------------------------------------------------------------------------

int32_t AbreArquivoEmv(BK_ArquivoEmv* a, const char* empresa, int32_t rede, uint32_t flags) {
    // The handle is reset only after these checks pass. After a later failure it stays reset, with
    // empty paths.
    if (a == nullptr || !empresa_valida(empresa)) return ZV_EINVAL;
    *a = BK_ArquivoEmv{};
    // The company folder is created before any path into it is used.
    const int32_t rc = ZV_DirCreateMode(caminho_empresa(empresa, "").c_str(), 1, KORVO_PASTA_PRIVADA);
    if (rc != ZV_OK) return rc;
    // Any path that does not fit its field fails the open, rather than letting a cut-down path be
    // used.
    if (!copia(a->caminho_tabela, sizeof a->caminho_tabela,
               caminho_empresa(empresa, nome_tabela(rede, ".emv").c_str())) ||
        !copia(a->caminho_temporario, sizeof a->caminho_temporario,
               caminho_empresa(empresa, nome_tabela(rede, ".tmp").c_str())) ||
        !copia(a->caminho_geral, sizeof a->caminho_geral, caminho_empresa(empresa, "geral.emv")))
        return ZV_ENAMETOOLONG;
    // The network number in four digits is the handle's key in both Hash sections.
    std::snprintf(a->chave, sizeof a->chave, "%04d", rede);
    IniciaHashTabEmv(a->soma);
    // The staging file's writes stay in the cache until the commit flushes them, and nothing
    // else writes it, so the cache need not look at the disk again.
    ZV_InifileConfigurePath(a->caminho_temporario, ZV_INIFILE_OPT_WRITE, 2);
    ZV_InifileConfigurePath(a->caminho_temporario, ZV_INIFILE_OPT_READ, 1);
    // A staging file left by an earlier run that never committed is removed, so this run starts
    // empty.
    descarta_temporario(a->caminho_temporario);
    a->verifica_duplicado = (flags & EMV_ABRE_VERIFICA_DUPLICADO) != 0;
    return ZV_OK;
}

int32_t GravaAidEmv(BK_ArquivoEmv* a, const char* registro, int32_t tamanho) {
    return guarda(a, kTipoAid, registro, tamanho);
}

int32_t GravaCaKeyEmv(BK_ArquivoEmv* a, const char* registro, int32_t tamanho) {
    return guarda(a, kTipoCaKey, registro, tamanho);
}

int32_t GravaAidDescartadoEmv(BK_ArquivoEmv* a, const char* registro, int32_t tamanho) {
    return descarta(a, kTipoAid, registro, tamanho);
}

int32_t GravaCaKeyDescartadaEmv(BK_ArquivoEmv* a, const char* registro, int32_t tamanho) {
    return descarta(a, kTipoCaKey, registro, tamanho);
}

// The record is built on the stack and then goes through the same checks as a caller-supplied
// text.
int32_t IncluiAidEmv(BK_ArquivoEmv* a, const BK_ParamAidEmv* p) {
    BK_RegistroAidEmv r;
    const int32_t n = MontaRegistroAidEmv(&r, p);
    return n == 0 ? ZV_EINVAL : GravaAidEmv(a, r.texto, n);
}

int32_t DescartaAidEmv(BK_ArquivoEmv* a, const BK_ParamAidEmv* p) {
    BK_RegistroAidEmv r;
    const int32_t n = MontaRegistroAidEmv(&r, p);
    return n == 0 ? ZV_EINVAL : GravaAidDescartadoEmv(a, r.texto, n);
}

int32_t IncluiCaKeyEmv(BK_ArquivoEmv* a, const BK_ParamCaKeyEmv* p) {
    BK_RegistroCaKeyEmv r;
    const int32_t n = MontaRegistroCaKeyEmv(&r, p);
    return n == 0 ? ZV_EINVAL : GravaCaKeyEmv(a, r.texto, n);
}

int32_t DescartaCaKeyEmv(BK_ArquivoEmv* a, const BK_ParamCaKeyEmv* p) {
    BK_RegistroCaKeyEmv r;
    const int32_t n = MontaRegistroCaKeyEmv(&r, p);
    return n == 0 ? ZV_EINVAL : GravaCaKeyDescartadaEmv(a, r.texto, n);
}

int32_t FinalizaArquivoEmv(BK_ArquivoEmv* a) {
    if (a == nullptr) return ZV_EINVAL;
    // The stored and discarded counts are how VerificaArquivoEmv and readers find how many
    // two-digit keys to read.
    const struct {
        const char* chave;
        uint32_t valor;
        bool sempre;
    } contagens[] = {{"NumeroAid", a->aids, true},
                     {"NumeroCaKey", a->cakeys, true},
                     {"NumeroAidDescartados", a->aids_descartados, false},
                     {"NumeroCaKeyDescartados", a->cakeys_descartados, false},
                     {"NumeroAidRejeitados", a->aids_rejeitados, false},
                     {"NumeroCaKeyRejeitados", a->cakeys_rejeitados, false}};
    for (const auto& c : contagens) {
        // The AID and CA key counts are always written, even when 0. The other counts are written
        // only when nonzero.
        if (c.sempre || c.valor != 0) escreve(a, kGeral, c.chave, std::to_string(c.valor).c_str());
    }
    char hash[EMV_HASH_TEXTO];
    FormataHashTabEmv(hash, a->soma);
    // If the table file already holds this digest, the staging file is dropped. Nothing is
    // replaced and the version does not advance.
    if (le_valor(kHash, a->chave, a->caminho_tabela) == hash) {
        return descarta_temporario(a->caminho_temporario);
    }
    // The version is derived from the general file, not from the table file.
    const std::string versao = proxima_versao(a->caminho_geral);
    escreve(a, kGeral, kVersao, versao.c_str());
    escreve(a, kHash, a->chave, hash);
    // Only a staging file that reached the disk whole may replace the table file the PDV's
    // chip reader loads.
    if (a->falha_escrita) return falha_commit(a, ZV_EIO, a->caminho_temporario);
    // Flushing writes the cached staging file to disk. Only after that may the general file and
    // the rename follow.
    if (int32_t rc = ZV_InifileFlush(a->caminho_temporario, 1); rc != ZV_OK)
        return falha_commit(a, rc, a->caminho_temporario);
    // The general file records the same version and hash before the rename.
    if (!ZV_InifileWriteString(kGeral, kVersao, versao.c_str(), a->caminho_geral) ||
        !ZV_InifileWriteString(kHash, a->chave, hash, a->caminho_geral))
        return falha_commit(a, ZV_EIO, a->caminho_geral);
    // The rename replaces the table file in one step. Its return code is the result of the commit.
    const int32_t rc = ZV_PathRenameReplace(a->caminho_temporario, a->caminho_tabela);
    if (rc != ZV_OK) registra("FinalizaArquivoEmv", __LINE__, "Erro Renomear %s rc = %d",
                              a->caminho_temporario, rc);
    // After a successful rename this finds no file and returns OK. After a failed rename it
    // removes the staging file.
    descarta_temporario(a->caminho_temporario);
    return rc;
}

int32_t CancelaArquivoEmv(BK_ArquivoEmv* a) {
    if (a == nullptr) return ZV_EINVAL;
    // Nothing is written. The table file and the general file are left as they were.
    return descarta_temporario(a->caminho_temporario);
}

// Returns 1 or 0, never an error code. An invalid company counts as 0.
int32_t VerificaArquivoEmv(const char* empresa, int32_t rede, int32_t verifica) {
    if (!empresa_valida(empresa)) return 0;
    const std::string caminho = caminho_empresa(empresa, nome_tabela(rede, ".emv").c_str());
    // verifica 0 only checks that the table file exists.
    if (verifica == 0) return ZV_PathExists(caminho.c_str()) != 0 ? 1 : 0;
    char chave[12];
    std::snprintf(chave, sizeof chave, "%04d", rede);
    const std::string guardado = le_valor(kHash, chave, caminho.c_str());
    // A table file with no stored digest never verifies.
    if (guardado.empty()) return 0;
    uint8_t soma[EMV_HASH_TAMANHO];
    IniciaHashTabEmv(soma);
    // The counts come from the table file itself. Keys are read as two digits from 01 up to each
    // count.
    const int32_t cakeys = ZV_InifileGetInt(kGeral, "NumeroCaKey", 0, caminho.c_str());
    for (int32_t i = 1; i <= cakeys; ++i) {
        std::snprintf(chave, sizeof chave, "%02d", i);
        AcumulaHashTabEmv(EMV_REGISTRO_CAKEY, le_valor(kCaKey, chave, caminho.c_str()).c_str(), soma);
    }
    const int32_t aids = ZV_InifileGetInt(kGeral, "NumeroAid", 0, caminho.c_str());
    for (int32_t i = 1; i <= aids; ++i) {
        std::snprintf(chave, sizeof chave, "%02d", i);
        // The base AID text and its contactless tail are rejoined to rebuild the text hashed in
        // guarda. A missing tail adds nothing.
        const std::string registro =
            le_valor(kAid, chave, caminho.c_str()) + le_valor(kAidExt, chave, caminho.c_str());
        AcumulaHashTabEmv(EMV_REGISTRO_AID, registro.c_str(), soma);
    }
    char hash[EMV_HASH_TEXTO];
    FormataHashTabEmv(hash, soma);
    return guardado == hash ? 1 : 0;
}

// ---- Options ------------------------------------------------------------------------------------

int32_t LeConfEmv(const char* empresa, BK_OpcoesEmv* opcoes) {
    if (opcoes == nullptr) return ZV_EINVAL;
    const std::string geral = BK_KorvoPath("/korvo/./config/confemv.ini");
    int32_t descarte = -1;
    int32_t fallback = -1;
    // An empty or null company skips straight to the global defaults.
    if (empresa != nullptr && empresa[0] != '\0') {
        // An invalid code skips the company's own file but still reaches the per-company section
        // in the global file below.
        if (empresa_valida(empresa)) {
            const std::string proprio = caminho_empresa(empresa, "confemv.ini");
            descarte = ZV_InifileGetInt(kGeral, "DesabilitaDescarteAids", -1, proprio.c_str());
            fallback = ZV_InifileGetInt(kGeral, "DesabilitaFallback", -1, proprio.c_str());
        }
        // The discard option has three sources, in order: the company's own file, then a section
        // named after the company's code in the global file, then the global default. The fallback
        // option has no per-company section in the global file.
        if (descarte == -1) {
            char secao[9];
            std::snprintf(secao, sizeof secao, "%.8s", empresa);
            descarte = ZV_InifileGetInt(secao, "DesabilitaDescarteAids", -1, geral.c_str());
        }
    }
    // The global Geral section is the last source, with 0 as the default.
    if (descarte == -1) descarte = ZV_InifileGetInt(kGeral, "DesabilitaDescarteAids", 0, geral.c_str());
    if (fallback == -1) fallback = ZV_InifileGetInt(kGeral, "DesabilitaFallback", 0, geral.c_str());
    // Any positive value turns an option on. 0 and negative values leave it off.
    opcoes->desabilita_descarte_aids = descarte > 0 ? 1 : 0;
    opcoes->desabilita_fallback = fallback > 0 ? 1 : 0;
    return ZV_OK;
}

int32_t AnexaOpcoesEmv(const BK_OpcoesEmv* opcoes, char* texto, size_t size) {
    if (opcoes == nullptr || texto == nullptr || size == 0) return 0;
    // The text is first terminated at size - 1 at most, so an unterminated buffer becomes a valid
    // string.
    size_t n = strnlen(texto, size - 1);
    texto[n] = '\0';
    while (n > 0 && texto[n - 1] == ';') texto[--n] = '\0';
    if (n > 0 && n + 1 < size) {
        texto[n++] = ';';
        texto[n] = '\0';
    }
    constexpr std::string_view kFallback = "FALL:0;";
    // The option is appended only if it fits with its terminator. For example, "ABC;" becomes
    // "ABC;FALL:0;" and the call returns 11. An empty text gets no leading ';' and becomes
    // "FALL:0;".
    if (opcoes->desabilita_fallback && n + kFallback.size() < size) {
        std::memcpy(texto + n, kFallback.data(), kFallback.size());
        n += kFallback.size();
        texto[n] = '\0';
    }
    // Returns the new length of the text.
    return static_cast<int32_t>(n);
}
