// Table store of network 94.
#include "networks/cabal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/bkini.h"
#include "framework/utilities.h"
#include "networks/emv_tabela.h"
#include "networks/lista_ini.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/integrity.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// Section that holds the counters, the numbered record keys and the control keys (version, date,
// time, HT) in every table file this store reads or writes.
constexpr const char kGeral[] = "geral";
// CabalLeTag refuses a record whose text after the two-digit number is longer than this many
// characters.
constexpr int32_t kMaxTag = 999;

// The four lists, in the order a load reads them.
enum Tabela : int32_t { kBins = 0, kAids, kCakeys, kTags, kTabelas };

// The files and keys of one table: its INI file, its staging file, the counter key and a printf
// pattern that turns a 1-based record index into a key, e.g. "TabBINS_%01d" with 3 gives
// "TabBINS_3" and "tag_emv_obrigatoria_%03d" with 3 gives "tag_emv_obrigatoria_003".
struct Arquivo {
    const char* ini;
    const char* tmp;  // NULL: no staging file
    const char* contador;
    const char* chave;
};

// Indexed by Tabela. Only the tags have no staging file, so the download loops run from kBins up
// to but not including kTags, and a load from staging files still reads the tags from tabelas.ini.
constexpr Arquivo kArquivos[kTabelas] = {
    {"tabbins.ini", "tabbins.tmp", "QtdTabelasBINS", "TabBINS_%01d"},
    {"tabaid.ini", "tabaid.tmp", "QtdTabelasAID", "TabAID_%01d"},
    {"tabcakey.ini", "tabcakey.tmp", "QtdTabelasRSACA", "TabRSACA_%01d"},
    {"tabelas.ini", nullptr, "numero_tag_emv_obrigatoria", "tag_emv_obrigatoria_%03d"},
};

// The control file GravaTabelas writes the version, date, time and HT keys into after a confirmed
// download.
constexpr const char kControle[] = "cabal.ini";

// Counter and record keys both sit in "geral"; indice is the first key number of a list read, or
// the number of the single record being written.
DescritorListaIni Descritor(int32_t tabela, int32_t indice) {
    const Arquivo& a = kArquivos[tabela];
    return {indice, kGeral, a.contador, kGeral, a.chave};
}

// A single key in "geral" with no counter, for the control values.
DescritorListaIni DescritorGeral(const char* chave) { return {0, nullptr, nullptr, kGeral, chave}; }

std::string Caminho(const char* pasta, const char* nome) { return std::string(pasta) + "/" + nome; }

// The characters [pos, pos + len) of texto, cut at its end.
std::string_view Trecho(std::string_view texto, size_t pos, size_t len) {
    // A pos at or past the end gives an empty view and substr cuts len to what remains: on a
    // 13-character text, Trecho(t, 12, 1) is the last character and Trecho(t, 13, 1) is empty.
    return pos >= texto.size() ? std::string_view{} : texto.substr(pos, len);
}

// Copies the characters into a buffer of cap bytes, NUL-terminated.
template <size_t N>
void Guarda(char (&destino)[N], std::string_view trecho) {
    // At most N − 1 characters are kept, so a longer text is cut and the result is always
    // NUL-terminated.
    const size_t n = std::min(trecho.size(), N - 1);
    std::memcpy(destino, trecho.data(), n);
    destino[n] = '\0';
}

// An empty text gives 0 without calling the conversion; the AID floor limit is the one caller that
// passes base 16.
uint32_t Numero(std::string_view trecho, int base = 10) {
    uint32_t valor = 0;
    if (!trecho.empty()) ZV_StrToULong(&valor, trecho.data(), trecho.size(), base);
    return valor;
}

// The copy comes from malloc and includes the NUL; NULL when no memory.
char* Duplica(const std::string& texto) {
    char* copia = static_cast<char*>(std::malloc(texto.size() + 1));
    if (copia != nullptr) std::memcpy(copia, texto.c_str(), texto.size() + 1);
    return copia;
}

// texto cut or filled on the right with fill to width characters.
std::string Ajusta(const char* texto, size_t width, char fill) {
    // Examples: ("4111", 6, '0') gives "411100"; ("12345678", 6, '9') gives "123456".
    std::string s(std::string_view(texto).substr(0, width));
    s.resize(width, fill);
    return s;
}

// calloc zeroes the record, so its text fields start as empty strings and its counts and pointers
// as 0 and NULL.
template <typename T>
T* Novo() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// ---- Lists of records ---------------------------------------------------------------------

template <typename T>
void Esvazia(T**& itens, int32_t& quantidade) {
    // Empty slots are NULL and free ignores them; afterwards the list is NULL with count 0, so a
    // second call does nothing.
    for (int32_t i = 0; i < quantidade; ++i) std::free(itens[i]);
    std::free(itens);
    itens = nullptr;
    quantidade = 0;
}

// One more (empty) slot; a list that cannot grow is emptied and false returned.
template <typename T>
bool Cresce(T**& itens, int32_t& quantidade) {
    // The new slot is set to NULL so a record that fails to parse leaves an empty slot that
    // Compacta removes later. realloc keeps the old block on failure, which is why it can still be
    // emptied here.
    auto** maior =
        static_cast<T**>(std::realloc(itens, sizeof(T*) * static_cast<size_t>(quantidade + 1)));
    if (maior == nullptr) {
        Esvazia(itens, quantidade);
        return false;
    }
    itens = maior;
    itens[quantidade++] = nullptr;
    return true;
}

// Moves the records of LeListaIni's array into a typed list.
template <typename T>
void Adota(T**& itens, int32_t& quantidade, void** lidos, int32_t n) {
    // At least one pointer is allocated so a zero count never asks malloc for zero bytes. With no
    // memory the records read are freed and the list ends NULL with count 0; the reader's array is
    // freed in both cases, its records now owned by itens.
    itens = static_cast<T**>(std::malloc(sizeof(T*) * static_cast<size_t>(std::max(n, 1))));
    if (itens == nullptr) {
        for (int32_t i = 0; i < n; ++i) std::free(lidos[i]);
        n = 0;
    }
    for (int32_t i = 0; i < n; ++i) itens[i] = static_cast<T*>(lidos[i]);
    quantidade = n;
    std::free(lidos);
}

// Drops the empty slots a download left.
template <typename T>
void Compacta(T** itens, int32_t& quantidade) {
    // std::remove moves the non-NULL pointers forward in order: [a, NULL, b] becomes [a, b, ?]
    // with count 2. Slots past the new count are never freed by Esvazia, which stops at the count.
    quantidade = static_cast<int32_t>(std::remove(itens, itens + quantidade, nullptr) - itens);
}

// The table index travels in usuario as an integer; any value past kCakeys is parsed as a
// mandatory tag.
void* MontaDaLista(const char* texto, void* usuario) {
    switch (static_cast<int32_t>(reinterpret_cast<intptr_t>(usuario))) {
        case kBins: return CabalLeBin(texto);
        case kAids: return CabalLeAid(texto);
        case kCakeys: return ElavonLeChavePublica(texto);
        default: return CabalLeTag(texto);
    }
}

// The source GravaListaIni hands back to RemontaDaLista with each record index.
struct ListaParaEscrita {
    int32_t tabela;
    void* const* itens;
};

// Any table other than bins and AIDs is rebuilt as a CA key; GravaTabelas never passes the tags.
char* RemontaDaLista(const void* fonte, int32_t i) {
    const auto* l = static_cast<const ListaParaEscrita*>(fonte);
    const void* r = l->itens[i];
    switch (l->tabela) {
        case kBins: return CabalMontaBin(static_cast<const BK_BinCabal*>(r));
        case kAids: return CabalMontaAid(static_cast<const BK_AidCabal*>(r));
        default: return ElavonMontaChavePublica(static_cast<const BK_CaKeyCabal*>(r));
    }
}

BK_TabelaCabal* Tabela(void* tabela) { return static_cast<BK_TabelaCabal*>(tabela); }

// Drops what the INI cache holds of the file and deletes it.
void Apaga(const std::string& arquivo) {
    ZV_InifileFlush(arquivo.c_str(), 2);
    ZV_PathUnlink(arquivo.c_str());
}

// Reads the four lists in enum order, feeding one integrity hash, then the control values and the
// HT check from tabelas.ini. A missing file gives ZV_EEXIST and an empty list ZV_ENODATA; lists
// already adopted stay in t for the caller to free. A failed HT check is reported as ZV_ENOMEM,
// the same code as a failed hash creation.
int32_t LeTabelas(BK_TabelaCabal* t, const char* pasta, int32_t temporario) {
    HashIntegridadeIni ht{};
    if (CriaHashIntegridade(&ht) != ZV_OK) return ZV_ENOMEM;
    for (int32_t tabela = kBins; tabela < kTabelas; ++tabela) {
        const Arquivo& a = kArquivos[tabela];
        const std::string arquivo = Caminho(pasta, temporario && a.tmp != nullptr ? a.tmp : a.ini);
        if (!ZV_InifileExists(arquivo.c_str())) {
            LiberaHashIntegridade(&ht);
            return ZV_EEXIST;
        }
        // Every list is read from key 1 on.
        const DescritorListaIni d = Descritor(tabela, 1);
        int32_t n = 0;
        void** lidos = LeListaIni(&ht, &d, reinterpret_cast<void*>(static_cast<intptr_t>(tabela)),
                                  arquivo.c_str(), MontaDaLista, &n);
        // The reader's array is released here because Adota, which would free it, is not reached.
        if (n == 0) {
            std::free(lidos);
            LiberaHashIntegridade(&ht);
            return ZV_ENODATA;
        }
        switch (tabela) {
            case kBins: Adota(t->bins, t->quantidade_bins, lidos, n); break;
            case kAids: Adota(t->aids, t->quantidade_aids, lidos, n); break;
            case kCakeys: Adota(t->cakeys, t->quantidade_cakeys, lidos, n); break;
            default: Adota(t->tags, t->quantidade_tags, lidos, n); break;
        }
    }
    // Read only after all four lists have gone through the hash, since VerificaHtIni compares the
    // sum they built.
    const std::string tabelas = Caminho(pasta, kArquivos[kTags].ini);
    LeControleIni(&ht, tabelas.c_str(), kGeral, t->versao, t->data_carga, t->hora_carga);
    const DescritorListaIni d_ht = DescritorGeral("HT");
    return VerificaHtIni(&ht, tabelas.c_str(), &d_ht) == ZV_OK ? ZV_OK : ZV_ENOMEM;
}

// Rewrites the three table files from memory with a new sum and writes the control file.
int32_t GravaTabelas(BK_TabelaCabal* t, const char* pasta, const char* versao) {
    // Writes bins, AIDs and CA keys in that order with one hash, then the control file with the
    // sum in its HT key. The first failing file stops the run; files after it keep their previous
    // contents.
    HashIntegridadeIni ht{};
    if (CriaHashIntegridade(&ht) != ZV_OK) return ZV_ENOMEM;
    // The typed lists are passed as untyped pointer arrays; RemontaDaLista casts each record back
    // by its table.
    const struct {
        int32_t tabela;
        void* const* itens;
        int32_t quantidade;
    } listas[] = {{kBins, reinterpret_cast<void* const*>(t->bins), t->quantidade_bins},
                  {kAids, reinterpret_cast<void* const*>(t->aids), t->quantidade_aids},
                  {kCakeys, reinterpret_cast<void* const*>(t->cakeys), t->quantidade_cakeys}};
    for (const auto& l : listas) {
        const DescritorListaIni d = Descritor(l.tabela, 1);
        const ListaParaEscrita fonte{l.tabela, l.itens};
        const std::string arquivo = Caminho(pasta, kArquivos[l.tabela].ini);
        if (const int32_t rc =
                GravaListaIni(&ht, &d, l.quantidade, &fonte, arquivo.c_str(), RemontaDaLista);
            rc != ZV_OK) {
            LiberaHashIntegridade(&ht);
            return rc;
        }
    }
    const DescritorListaIni dv = DescritorGeral("VersaoTabela");
    const DescritorListaIni dd = DescritorGeral("DataUltimaInicializacao");
    const DescritorListaIni dh = DescritorGeral("HorarioUltimaInicializacao");
    const DescritorListaIni dht = DescritorGeral("HT");
    return GravaControleIni(&ht, Caminho(pasta, kControle).c_str(), &dv, versao, &dd, &dh, &dht);
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

BK_BinCabal* CabalLeBin(const char* texto) {
    // Columns checked: two 6-digit bounds at 0 and 6, then one digit each at 12 and 13. The record
    // is built by monta through ValidaEMontaRegistro. Example: "12345612399901" gives bounds
    // "123456" and "123999", digit 0 and character '1'.
    BK_ValidacaoCampos* campos = nullptr;
    if (CriaValidacaoCampos(&campos) != ZV_OK) return nullptr;
    IncluiCampoValidacao(campos, 0, 6, BK_CAMPO_NUMERICO);
    IncluiCampoValidacao(campos, 6, 6, BK_CAMPO_NUMERICO);
    IncluiCampoValidacao(campos, 12, 1, BK_CAMPO_NUMERICO);
    IncluiCampoValidacao(campos, 13, 1, BK_CAMPO_NUMERICO);
    auto monta = [](const char* texto, void*) -> void* {
        const std::string_view t = texto;
        auto* r = Novo<BK_BinCabal>();
        if (r == nullptr) return nullptr;
        Guarda(r->bin_inicial, Trecho(t, 0, 6));
        Guarda(r->bin_final, Trecho(t, 6, 6));
        r->digito = static_cast<uint16_t>(Numero(Trecho(t, 12, 1)));
        r->caractere = t[13];
        return r;
    };
    return static_cast<BK_BinCabal*>(ValidaEMontaRegistro(texto, campos, nullptr, monta, nullptr));
}

// Inverse of CabalLeBin: the low bound is filled with '0' and the high bound with '9' to 6 digits,
// so a zeroed record becomes "000000999999" followed by "0".
char* CabalMontaBin(const BK_BinCabal* r) {
    std::string s = Ajusta(r->bin_inicial, 6, '0') + Ajusta(r->bin_final, 6, '9');
    s += std::to_string(r->digito % 10);
    if (r->caractere != '\0') s += r->caractere;
    return Duplica(s);
}

// Each field is cut from its fixed EMV column; a column past the end of the text comes out empty
// or 0, so only a failed allocation makes this return NULL.
BK_AidCabal* CabalLeAid(const char* texto) {
    const std::string_view t = texto;
    auto* r = Novo<BK_AidCabal>();
    if (r == nullptr) return nullptr;
    r->tamanho_aid = static_cast<uint16_t>(Numero(Trecho(t, EMV_AID_POS_TAMANHO_AID, EMV_AID_LEN_TAMANHO_AID)));
    Guarda(r->aid, Trecho(t, EMV_AID_POS_AID, EMV_AID_LEN_AID));
    Guarda(r->label, Trecho(t, EMV_AID_POS_NOME_APLICACAO, EMV_AID_LEN_NOME_APLICACAO));
    r->tipo_aplicacao =
        static_cast<uint16_t>(Numero(Trecho(t, EMV_AID_POS_TIPO_APLICACAO, EMV_AID_LEN_TIPO_APLICACAO)));
    r->limite_piso = Numero(Trecho(t, EMV_AID_POS_LIMITE_PISO, EMV_AID_LEN_LIMITE_PISO), 16);
    const int32_t versoes[] = {EMV_AID_POS_VERSAO1, EMV_AID_POS_VERSAO2, EMV_AID_POS_VERSAO3};
    for (int32_t i = 0; i < 3; ++i) Guarda(r->versoes[i], Trecho(t, versoes[i], EMV_AID_LEN_VERSAO));
    Guarda(r->tdol, Trecho(t, EMV_AID_POS_TDOL, EMV_AID_LEN_DOL));
    Guarda(r->ddol, Trecho(t, EMV_AID_POS_DDOL, EMV_AID_LEN_DOL));
    for (int32_t i = 0; i < 4; ++i)
        Guarda(r->respostas[i], Trecho(t, EMV_AID_POS_RESPOSTA1 + i * EMV_AID_LEN_RESPOSTA, EMV_AID_LEN_RESPOSTA));
    r->tipo_terminal =
        static_cast<uint16_t>(Numero(Trecho(t, EMV_AID_POS_TIPO_TERMINAL, EMV_AID_LEN_TIPO_TERMINAL)));
    Guarda(r->capacidades, Trecho(t, EMV_AID_POS_CAPACIDADES, EMV_AID_LEN_CAPACIDADES));
    Guarda(r->capacidades_adicionais, Trecho(t, EMV_AID_POS_CAPACIDADES_AD, EMV_AID_LEN_CAPACIDADES_AD));
    const int32_t acoes[] = {EMV_AID_POS_TAC_DEFAULT, EMV_AID_POS_TAC_DENIAL, EMV_AID_POS_TAC_ONLINE};
    for (int32_t i = 0; i < 3; ++i) Guarda(r->acoes[i], Trecho(t, acoes[i], EMV_AID_LEN_TAC));
    r->zero = '0';
    return r;
}

// The AID record of the EMV table files, with the columns the store does not keep all fill.
char* CabalMontaAid(const BK_AidCabal* r) {
    // Two-digit fields: 5 prints as "05".
    char tipo_aplicacao[12];
    char tipo_terminal[12];
    ZV_StrPrintf(tipo_aplicacao, sizeof tipo_aplicacao, "%02u", static_cast<unsigned>(r->tipo_aplicacao));
    ZV_StrPrintf(tipo_terminal, sizeof tipo_terminal, "%02u", static_cast<unsigned>(r->tipo_terminal));
    BK_ParamAidEmv p{};
    p.aid = r->aid;
    // The length column counts the AID's bytes; the stored AID text is filled to its column.
    if (r->tamanho_aid > 0 && r->tamanho_aid * 2 <= EMV_AID_LEN_AID) p.aid_tamanho = r->tamanho_aid * 2;
    p.tipo_aplicacao = tipo_aplicacao;
    p.nome_aplicacao = r->label;
    for (int32_t i = 0; i < 3; ++i) p.versao[i] = r->versoes[i];
    p.capacidades = r->capacidades;
    p.capacidades_adicionais = r->capacidades_adicionais;
    p.tipo_terminal = tipo_terminal;
    p.tac_default = r->acoes[0];
    p.tac_denial = r->acoes[1];
    p.tac_online = r->acoes[2];
    p.limite_piso = r->limite_piso;
    p.tdol = r->tdol;
    p.ddol = r->ddol;
    for (int32_t i = 0; i < 4; ++i) p.resposta[i] = r->respostas[i];
    // p points into r, so r must stay alive until MontaRegistroAidEmv has built the text; only the
    // text is duplicated.
    BK_RegistroAidEmv registro{};
    MontaRegistroAidEmv(&registro, &p);
    return Duplica(registro.texto);
}

// The first two characters are the number and the rest is the text: "05abc" gives number 5 and
// text "abc".
BK_TagObrigatoriaCabal* CabalLeTag(const char* texto) {
    const std::string_view t = texto;
    const std::string_view resto = Trecho(t, 2, std::string_view::npos);
    if (resto.size() > kMaxTag) return nullptr;
    auto* r = Novo<BK_TagObrigatoriaCabal>();
    if (r == nullptr) return nullptr;
    r->numero = static_cast<uint16_t>(Numero(Trecho(t, 0, 2)));
    Guarda(r->texto, resto);
    return r;
}

// Inverse of CabalLeTag; numbers above 99 print with more than two digits.
char* CabalMontaTag(const BK_TagObrigatoriaCabal* r) {
    char numero[12];
    ZV_StrPrintf(numero, sizeof numero, "%02u", static_cast<unsigned>(r->numero));
    return Duplica(std::string(numero) + r->texto);
}

// ---- Table ----------------------------------------------------------------------------------

int32_t CriaCabalTabela(void** tabela) {
    *tabela = Novo<BK_TabelaCabal>();
    return *tabela == nullptr ? ZV_ENOMEM : ZV_OK;
}

// Accepts NULL and sets *tabela to NULL, so freeing twice is harmless.
void LiberaCabalTabela(void** tabela) {
    if (tabela == nullptr || *tabela == nullptr) return;
    BK_TabelaCabal* t = Tabela(*tabela);
    Esvazia(t->bins, t->quantidade_bins);
    Esvazia(t->tags, t->quantidade_tags);
    Esvazia(t->aids, t->quantidade_aids);
    Esvazia(t->cakeys, t->quantidade_cakeys);
    std::free(t);
    *tabela = nullptr;
}

// *tabela is set only on success; a partial load is freed before the error code is returned.
int32_t CarregaCabalTabela(const char* pasta, void** tabela, int32_t temporario) {
    *tabela = nullptr;
    void* t = nullptr;
    if (CriaCabalTabela(&t) != ZV_OK) return ZV_ENOMEM;
    const int32_t rc = LeTabelas(Tabela(t), pasta, temporario);
    if (rc != ZV_OK) {
        LiberaCabalTabela(&t);
        return rc;
    }
    *tabela = t;
    return ZV_OK;
}

int32_t AbreCabalCarga(BK_CargaRede* carga, const char* pasta) {
    // The three staging files are deleted so a download starts from empty ones; a new empty table
    // then collects the records.
    for (int32_t tabela = kBins; tabela < kTags; ++tabela) Apaga(Caminho(pasta, kArquivos[tabela].tmp));
    return CriaCabalTabela(&carga->tabela);
}

// Each received text takes a slot, so n is both the record's position in memory and its 1-based
// key in the staging file. Missing table, NULL text, unknown type and a list that could not grow
// all still return ZV_OK; a list that could not grow has been emptied and the text is not written.
int32_t GravaCabalRegistro(BK_CargaRede* carga, const char* pasta, int32_t tipo, const char* texto) {
    BK_TabelaCabal* t = Tabela(carga->tabela);
    if (t == nullptr || texto == nullptr) return ZV_OK;
    int32_t tabela = 0;
    int32_t n = 0;
    switch (tipo) {
        case CABAL_REG_BIN:
            if (!Cresce(t->bins, t->quantidade_bins)) return ZV_OK;
            n = t->quantidade_bins;
            t->bins[n - 1] = CabalLeBin(texto);
            tabela = kBins;
            break;
        case CABAL_REG_AID:
            if (!Cresce(t->aids, t->quantidade_aids)) return ZV_OK;
            n = t->quantidade_aids;
            t->aids[n - 1] = CabalLeAid(texto);
            tabela = kAids;
            break;
        case CABAL_REG_CAKEY:
            if (!Cresce(t->cakeys, t->quantidade_cakeys)) return ZV_OK;
            n = t->quantidade_cakeys;
            t->cakeys[n - 1] = ElavonLeChavePublica(texto);
            tabela = kCakeys;
            break;
        default: return ZV_OK;
    }
    // The text goes to the staging file as received, also when its record was refused.
    const DescritorListaIni d = Descritor(tabela, n);
    // A NULL hash: no integrity sum is kept for staging files.
    GravaValorIni(nullptr, &d, texto, Caminho(pasta, kArquivos[tabela].tmp).c_str());
    return ZV_OK;
}

// Without confirma the table in memory is discarded and the staging files stay. With it, each
// staging file replaces its table file, the refused records are dropped, the files are rewritten
// from memory with a fresh sum, and keys left beyond the kept records are removed. The table stays
// in carga->tabela.
int32_t FinalizaCabalCarga(BK_CargaRede* carga, const char* pasta, const char* versao,
                           int32_t confirma) {
    if (!confirma) {
        LiberaCabalTabela(&carga->tabela);
        return ZV_OK;
    }
    BK_TabelaCabal* t = Tabela(carga->tabela);
    if (t == nullptr) return ZV_EINVAL;
    for (int32_t tabela = kBins; tabela < kTags; ++tabela) {
        const std::string ini = Caminho(pasta, kArquivos[tabela].ini);
        const std::string tmp = Caminho(pasta, kArquivos[tabela].tmp);
        // The staging file is flushed from the INI cache before the rename; Apaga also drops the
        // old table file's cache entries before deleting it.
        ZV_InifileFlush(tmp.c_str(), 0);
        Apaga(ini);
        ZV_PathRenameReplace(tmp.c_str(), ini.c_str());
    }
    // A record whose text failed its checks is not rebuilt: an empty slot would become a BIN
    // range 000000-999999 that takes every card. The keys past the records kept, which the
    // staging file brought along, go too.
    const int32_t recebidos[] = {t->quantidade_bins, t->quantidade_aids, t->quantidade_cakeys};
    Compacta(t->bins, t->quantidade_bins);
    Compacta(t->aids, t->quantidade_aids);
    Compacta(t->cakeys, t->quantidade_cakeys);
    const int32_t mantidos[] = {t->quantidade_bins, t->quantidade_aids, t->quantidade_cakeys};
    // A NULL version is written as an empty one.
    const char* v = versao != nullptr ? versao : "";
    const int32_t rc = GravaTabelas(t, pasta, v);
    for (int32_t tabela = kBins; tabela < kTags; ++tabela) {
        const std::string ini = Caminho(pasta, kArquivos[tabela].ini);
        // Example: 5 BIN texts received, one refused, so 4 are kept; the rewrite covers keys 1 to
        // 4 and TabBINS_5, brought along by the renamed staging file, is removed here. This runs
        // even when GravaTabelas failed.
        for (int32_t k = mantidos[tabela] + 1; k <= recebidos[tabela]; ++k) {
            char chave[64];
            ZV_StrPrintf(chave, sizeof chave, kArquivos[tabela].chave, k);
            BK_IniRemoveKey(kGeral, chave, ini.c_str());
        }
    }
    // At most 8 characters of the version are kept in memory.
    Guarda(t->versao, Trecho(v, 0, 8));
    return rc;
}

// Opens a list over one table file in pasta/cabal/<empresa>; tipo picks the file, the section of
// its record keys, the key pattern and the counter key read from section geral.
int32_t AbreListaCabal(BK_LISTA** lista, const char* pasta, const char* empresa, int32_t tipo) {
    struct Lista {
        const char* arquivo;
        const char* secao;
        const char* chave;
        const char* contador;
    };
    // Indexed by tipo: bins, tags, AIDs, CA keys — not the order of the Tabela enum.
    static constexpr Lista kListas[] = {
        {"tabbins.ini", "geral", "TabBINS_%01d", "QtdTabelasBINS"},
        {"tabelas.ini", "geral", "tag_emv_obrigatoria_%03d", "numero_tag_emv_obrigatoria"},
        {"tabaid.ini", "aid", "%02d", "NumAID"},
        {"tabcakey.ini", "cakey", "%02d", "NumCaKey"},
    };
    // An out-of-range tipo returns ZV_OK without touching *lista, and is checked before lista
    // itself.
    if (tipo < 0 || tipo > CABAL_LISTA_CAKEYS) return ZV_OK;
    if (lista == nullptr) return ZV_EINVAL;
    // empresa becomes a directory in the path, so it must be accepted by CodigoSeguroParaCaminho,
    // called with the largest size_t as its length limit; on refusal *lista is set to NULL.
    if (empresa == nullptr || CodigoSeguroParaCaminho(empresa, static_cast<size_t>(-1)) == 0) {
        *lista = nullptr;
        return ZV_EINVAL;
    }
    const Lista& l = kListas[tipo];
    const std::string arquivo = std::string(pasta) + "/cabal/" + empresa + "/" + l.arquivo;
    return BK_ListaIniAbre(lista, arquivo.c_str(), l.secao, l.chave, arquivo.c_str(), kGeral,
                           l.contador, 1);
}
