// The host tables of a company in memory and the look-ups over them.
#include "module/tabelas_host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "framework/korvo_path.h"
#include "framework/utilities.h"
#include "module/contexto_trn.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "module/tabela_emv.h"
#include "runtime/inifile.h"
#include "runtime/integrity.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/produto.h"

namespace {

// Default for each of the four table versions when the file lacks that key; VersaoTabela is read
// with an empty default instead.
constexpr const char kVersaoPadrao[] = "00000000";
constexpr int32_t kTamAssinatura = 101;  // 100 characters
// Each table line is read into a buffer of this size before its width is checked, and the count's
// text shares the same buffer.
constexpr int32_t kTamValorLido = 1024;  // a line read before its length is checked
// MontaListaBins stops adding entries to out once fewer than this many bytes remain before
// capacidade.
constexpr int32_t kFolgaLista = 35;      // room an entry of the BIN list needs

// The snapshot: the public view and the storage and count behind it.
struct Instantaneo : TabelasHost {
    // Starts at 1 for the reference that carga publishes in Carregadas. AdquireTabelasHost adds
    // one per extra holder, and LiberaTabelasHost deletes the snapshot when the count drops from
    // 1.
    std::atomic<int32_t> referencias{1};
    // These own the line buffers that the public Bandeiras, Aid, Chaves and Bins point into, so
    // those pointers die with the snapshot.
    std::unique_ptr<char[]> bins, bandeiras, aid, chaves;
};

// Holds for every pointer published in Carregadas, because carga only ever publishes an
// Instantaneo.
Instantaneo* instantaneo(TabelasHost* tabelas) {
    return static_cast<Instantaneo*>(tabelas);
}

// Look-ups read the published snapshot through this without taking a reference.
const TabelasHost* tabelas_de(const EmpresaModulo* empresa) {
    return empresa != nullptr ? empresa->Tabelas.Carregadas : nullptr;
}

// One table of the file: its count key, section, key format, line width and stride.
struct DescricaoTabela {
    const char* chave_quantidade;
    const char* secao;
    const char* formato_chave;
    int32_t largura;
    // Distance in bytes between line starts in the buffer. For brands and BINs it equals the
    // width; AID and keys have their own stride constants.
    int32_t passo;
};

constexpr DescricaoTabela kBandeiras{"NumeroBandeiras", "bandeiras", "band_%03d",
                                     TAM_LINHA_BANDEIRA, TAM_LINHA_BANDEIRA};
constexpr DescricaoTabela kAid{"NumeroAid", "aid", "aid_%03d", TAM_LINHA_AID, PASSO_LINHA_AID};
constexpr DescricaoTabela kChaves{"NumeroChavePublica", "chavespublicas", "cakey_%03d",
                                  TAM_LINHA_CHAVE, PASSO_LINHA_CHAVE};
// carga reads brands, AID, keys and BINs in that order, and that is the order in which their
// counts and lines enter the integrity sum.
constexpr DescricaoTabela kBins{"NumeroBins", "bins", "bins_%03d", TAM_LINHA_BIN, TAM_LINHA_BIN};

// Reads one table into linhas and its count into *quantidade, adding the count and every line
// read to the integrity sum. Reading stops at the first line of another length; the count
// stays the file's. A buffer that cannot be allocated leaves the table empty (count 0).
void le_tabela(const char* arquivo, const DescricaoTabela& d, uint8_t* soma,
               std::unique_ptr<char[]>* linhas, uint16_t* quantidade) {
    // A missing count key reads as 0. The raw value, even a negative or oversized one, goes into
    // the sum before it is clamped.
    int32_t n = ZV_InifileGetInt("geral", d.chave_quantidade, 0, arquivo);
    char texto[kTamValorLido];
    ZV_StrPrintf(texto, sizeof texto, "%d", n);
    AcumulaHashIntegridade(soma, "geral", d.chave_quantidade, texto);
    // Clamped to what uint16_t holds: 70000 becomes 65535, and -3 becomes 0, which returns just
    // below with no buffer.
    n = std::clamp(n, 0, 0xFFFF);
    *quantidade = static_cast<uint16_t>(n);
    if (n == 0) return;
    // One spare slot beyond n, and the trailing () zero-fills every slot. nothrow makes a failed
    // allocation give null: with n 3 and a stride of 40 that is 160 bytes.
    linhas->reset(new (std::nothrow) char[static_cast<size_t>(n + 1) * d.passo]());
    if (*linhas == nullptr) {
        *quantidade = 0;
        return;
    }
    // Keys are numbered from 1 (band_001), while line i goes to slot i-1.
    for (int32_t i = 1; i <= n; ++i) {
        char chave[32];
        ZV_StrPrintf(chave, sizeof chave, d.formato_chave, i);
        ZV_InifileGetString(d.secao, chave, "", texto, sizeof texto, arquivo);
        // A missing key reads as empty, which also ends the read; a line that stops the read is
        // not added to the sum.
        if (std::strlen(texto) != static_cast<size_t>(d.largura)) break;
        AcumulaHashIntegridade(soma, d.secao, chave, texto);
        std::memcpy(linhas->get() + static_cast<size_t>(i - 1) * d.passo, texto,
                    static_cast<size_t>(d.largura));
    }
}

// Passes the caller's size_t buffer size as the uint32_t the ini reader takes.
void le_versao(const char* secao, const char* chave, const char* padrao, char* out, size_t size,
               const char* arquivo) {
    ZV_InifileGetString(secao, chave, padrao, out, static_cast<uint32_t>(size), arquivo);
}

// Loads the tables of the held live entry. true when a valid file was loaded.
bool carrega(EmpresaModulo* e) {
    // While the company's opening state is ABERTURA_CARGA_TABELA, nothing is read and the
    // published tables stay as they are.
    if (e->EstadoAbertura == ABERTURA_CARGA_TABELA) {
        RegistraAudit("Ha carga de tabela em andamento. %.8s", e->Codigo);
        return false;
    }
    char caminho[128];
    // %.8s keeps at most 8 characters of the company code in the path.
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/vessa/%.8s/%s", e->Codigo,
                 "tabelas.ini");
    const char* arquivo = BK_KorvoPath(caminho);
    // With no file, the company's tables are cleared rather than an older load being left in
    // place.
    if (ZV_PathExists(arquivo) == 0) {
        RegistraAudit("Nao ha arquivo de tabelas: %s", arquivo);
        LimpaTabelasEmpresa(e);
        return false;
    }

    // The versions are built aside and reach e->Tabelas in one assignment, only after the
    // signature matches, so a refused file leaves no half-read versions in the company.
    AreaTabelasHost area{};
    le_versao("geral", "versaoBins", kVersaoPadrao, area.VersaoBins, sizeof area.VersaoBins,
              arquivo);
    le_versao("geral", "versaoBandeiras", kVersaoPadrao, area.VersaoBandeiras,
              sizeof area.VersaoBandeiras, arquivo);
    le_versao("geral", "versaoAid", kVersaoPadrao, area.VersaoAid, sizeof area.VersaoAid,
              arquivo);
    le_versao("geral", "versaoChaves", kVersaoPadrao, area.VersaoChaves,
              sizeof area.VersaoChaves, arquivo);
    // Section and key are capitalised unlike the four reads above, and the default is empty.
    le_versao("Geral", "VersaoTabela", "", area.VersaoTabela, sizeof area.VersaoTabela, arquivo);

    // Starts with the single reference that Carregadas will hold once it is published.
    auto* novo = new Instantaneo;
    // Collects the four counts and every line read, in the order of the calls below, for the check
    // against the file's signature.
    uint8_t soma[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(soma);
    le_tabela(arquivo, kBandeiras, soma, &novo->bandeiras, &novo->QtdBandeiras);
    le_tabela(arquivo, kAid, soma, &novo->aid, &novo->QtdAid);
    le_tabela(arquivo, kChaves, soma, &novo->chaves, &novo->QtdChaves);
    le_tabela(arquivo, kBins, soma, &novo->bins, &novo->QtdBins);
    // Null for a table whose count is 0 or whose buffer failed, which TabelasCarregadas then
    // reports as not loaded.
    novo->Bandeiras = novo->bandeiras.get();
    novo->Aid = novo->aid.get();
    novo->Chaves = novo->chaves.get();
    novo->Bins = novo->bins.get();

    char assinatura[kTamAssinatura];
    // At most 100 characters of the signature are read.
    ZV_InifileGetString("geral", "assinatura", "", assinatura, sizeof assinatura, arquivo);
    // On a mismatch the new snapshot loses its only reference and is freed, and the company's old
    // tables are cleared too, so it ends with none rather than stale ones.
    if (VerificaHashIntegridade(assinatura, soma) != 0) {
        RegistraAudit("Arquivo de tabelas corrompido: %s", arquivo);
        LiberaTabelasHost(novo);
        LimpaTabelasEmpresa(e);
        return false;
    }
    // Publish: copies and look-ups that took the old snapshot keep it until they let it go.
    area.Carregadas = novo;
    // Taken before the assignment overwrites it and released only afterwards, so Carregadas never
    // points at a freed snapshot.
    TabelasHost* antigo = e->Tabelas.Carregadas;
    e->Tabelas = area;
    LiberaTabelasHost(antigo);
    return true;
}

// The brand id of a 3-character field without its trailing blanks, '0'-padded on the left to
// 3 characters, into out (4 bytes).
void id_bandeira(const char* campo, char* out) {
    // Trailing blanks or NULs are dropped, then the rest is right-aligned over zeros: "7  " gives
    // "007", "123" stays "123", and all blanks give "000".
    size_t n = TAM_ID_BANDEIRA;
    while (n > 0 && (campo[n - 1] == ' ' || campo[n - 1] == '\0')) --n;
    std::memset(out, '0', TAM_ID_BANDEIRA);
    std::memcpy(out + (TAM_ID_BANDEIRA - n), campo, n);
    out[TAM_ID_BANDEIRA] = '\0';
}

// true when the card number lies in the BIN line's range (over min(length, 10) characters).
bool no_range(const char* linha, const char* cartao) {
    // Only the card's first k characters are compared, as bytes, against both range ends. For
    // example, card "45" with range 4000000000-4999999999 compares "45" with "40" and "49", so it
    // is in range.
    const size_t k = strnlen(cartao, TAM_RANGE_BIN);
    return std::memcmp(cartao, linha + BIN_MIN_RANGE, k) >= 0 &&
           std::memcmp(cartao, linha + BIN_MAX_RANGE, k) <= 0;
}

// The BIN line and its brand line of the card under the brand type; NULL when none.
const char* busca_bin(const EmpresaModulo* empresa, char tipo, const char* cartao,
                      const char** bandeira) {
    const TabelasHost* t = tabelas_de(empresa);
    if (t == nullptr || t->Bins == nullptr || cartao == nullptr) return nullptr;
    // The first line in table order wins if its range holds the card and its brand has type tipo;
    // lines in range whose brand is missing or of another type are passed over.
    for (int32_t i = 0; i < t->QtdBins; ++i) {
        const char* linha = t->Bins + static_cast<size_t>(i) * TAM_LINHA_BIN;
        if (!no_range(linha, cartao)) continue;
        // Zero-filled, so the 3 copied bytes form a terminated id.
        char id[TAM_ID_BANDEIRA + 1] = {};
        std::memcpy(id, linha + BIN_ID_BANDEIRA, TAM_ID_BANDEIRA);
        // The id is matched as written in the BIN line, blanks included, not in the zero-padded
        // form that id_bandeira makes.
        const char* marca = BuscaBandeiraTabela(empresa, id);
        if (marca != nullptr && marca[BANDEIRA_TIPO] == tipo) {
            *bandeira = marca;
            return linha;
        }
    }
    return nullptr;
}

}  // namespace

// Null passes through unchanged. Each call must be paired with one LiberaTabelasHost.
TabelasHost* AdquireTabelasHost(TabelasHost* tabelas) {
    if (tabelas != nullptr) instantaneo(tabelas)->referencias.fetch_add(1, std::memory_order_relaxed);
    return tabelas;
}

void LiberaTabelasHost(TabelasHost* tabelas) {
    if (tabelas == nullptr) return;
    // acq_rel orders every holder's earlier reads before the delete by whichever call drops the
    // last reference; a return of 1 means this call dropped it.
    if (instantaneo(tabelas)->referencias.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete instantaneo(tabelas);
}

// Clears the versions and the pointer together; the old snapshot lives on for anyone who acquired
// it.
void LimpaTabelasEmpresa(EmpresaModulo* empresa) {
    if (empresa == nullptr) return;
    TabelasHost* antigo = empresa->Tabelas.Carregadas;
    empresa->Tabelas = AreaTabelasHost{};
    LiberaTabelasHost(antigo);
}

bool CarregaTabelasEmpresa(EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    // Works on whatever entry PegaPonteiroEmpresa leaves in e; a negative reference means no hold
    // was obtained and nothing is loaded.
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return false;
    const bool carregou = carrega(e);
    // The EMV table file is written under the hold, so two loads never write it at once.
    if (carregou) GeraParametrosEmv(e);
    // Copied while the hold is still kept, so CarregaMultibandeira works on a consistent image
    // after the hold is released.
    EmpresaModulo copia{};
    CopiaEmpresa(&copia, e);
    LiberaPonteiroEmpresa(&e, empresa, referencia);
    // The BIN list goes to the PDV without the hold.
    if (carregou) {
        CarregaMultibandeira(&copia);
        // The BIN list result goes back to the caller's entry only when its EntradaViva is 0.
        if (empresa->EntradaViva == 0) empresa->Multibandeira = copia.Multibandeira;
    }
    LiberaCopiaEmpresa(&copia);
    return carregou;
}

bool TabelasCarregadas(const EmpresaModulo* empresa) {
    const TabelasHost* t = tabelas_de(empresa);
    // A table whose file count is 0 gets no buffer, so a file lacking any one of the four tables
    // counts as not loaded.
    return t != nullptr && t->Bins != nullptr && t->Bandeiras != nullptr && t->Aid != nullptr &&
           t->Chaves != nullptr;
}

const char* BuscaBandeiraTabela(const EmpresaModulo* empresa, const char* id) {
    const TabelasHost* t = tabelas_de(empresa);
    if (t == nullptr || t->Bandeiras == nullptr || id == nullptr) return nullptr;
    for (int32_t i = 0; i < t->QtdBandeiras; ++i) {
        const char* linha = t->Bandeiras + static_cast<size_t>(i) * TAM_LINHA_BANDEIRA;
        // The first line with the id wins, so a later duplicate id is never returned.
        if (std::strncmp(linha + BANDEIRA_ID, id, TAM_ID_BANDEIRA) == 0) return linha;
    }
    return nullptr;
}

const char* BuscaBandeiraPorBin(const EmpresaModulo* empresa, char tipo, const char* cartao) {
    const char* bandeira = nullptr;
    // Returns the brand line rather than the BIN line, or null when no BIN of that type covers the
    // card.
    return busca_bin(empresa, tipo, cartao, &bandeira) != nullptr ? bandeira : nullptr;
}

const char* BuscaBinPorCartao(const EmpresaModulo* empresa, char tipo, const char* cartao) {
    const char* bandeira = nullptr;
    return busca_bin(empresa, tipo, cartao, &bandeira);
}

const char* BuscaAidTabela(const ContextoTrn* contexto, const char* aid, int32_t numero) {
    if (contexto == nullptr || aid == nullptr) return nullptr;
    const TabelasHost* t = tabelas_de(&contexto->Empresa);
    if (t == nullptr || t->Aid == nullptr) return nullptr;
    constexpr int32_t kLarguraAid = 32;
    // Counted up to 33 characters, so an aid longer than 32 still counts as longer than any line
    // needs.
    const size_t tamanho_aid = strnlen(aid, kLarguraAid + 1);
    for (int32_t i = 0; i < t->QtdAid; ++i) {
        const char* linha = t->Aid + static_cast<size_t>(i) * PASSO_LINHA_AID;
        // Lines without two leading digits, such as the zero-filled slots left by a short read,
        // are skipped.
        if (linha[0] < '0' || linha[0] > '9' || linha[1] < '0' || linha[1] > '9') continue;
        const int32_t n = (linha[0] - '0') * 10 + (linha[1] - '0');
        const size_t digitos = static_cast<size_t>(2 * n);
        // The two digits give half the characters compared: "05" needs 10 characters, so it is
        // skipped for a 6-character aid. A longer aid matches on its first 2*n characters.
        if (digitos > kLarguraAid || digitos > tamanho_aid) continue;
        if (std::memcmp(linha + 2, aid, digitos) != 0) continue;
        // numero is only used in this trace.
        PrintDebug("Achei ---> AID:[%02d %.32s]", numero, linha + 2);
        return linha;
    }
    return nullptr;
}

bool BandeiraHabilitadaEmpresa(const EmpresaModulo* empresa, const char* linha_bandeira) {
    // With Multibandeira 0 every brand is treated as disabled, without asking the product base.
    if (empresa == nullptr || linha_bandeira == nullptr || empresa->Multibandeira == 0)
        return false;
    char id[TAM_ID_BANDEIRA + 1];
    // The product base is asked with the zero-padded id, so "7  " is asked as "007".
    id_bandeira(linha_bandeira + BANDEIRA_ID, id);
    return VerificaCartaoAceito(empresa->Codigo, id) == 1;
}

int32_t MontaListaBins(const EmpresaModulo* empresa, uint8_t* out, int32_t capacidade) {
    const TabelasHost* t = tabelas_de(empresa);
    if (t == nullptr || t->Bins == nullptr) {
        RegistraAudit("Tabela de bins indefinida na empresa %.8s",
                      empresa != nullptr ? empresa->Codigo : "");
        return 0;
    }
    // The product base keeps one rewrite at a time: two companies' lists never interleave.
    static std::mutex reescrita;
    const std::lock_guard<std::mutex> trava(reescrita);
    // Rows are added to the product base only when it accepts a rewrite for this company (result
    // 1); the list for out is built either way.
    const bool reescreve = ComecaAtualizacaoBins(empresa->Codigo) == 1;
    int32_t pos = 0;
    int32_t listadas = 0;
    bool avisou = false;
    for (int32_t i = 0; i < t->QtdBins; ++i) {
        const char* linha = t->Bins + static_cast<size_t>(i) * TAM_LINHA_BIN;
        char id_linha[TAM_ID_BANDEIRA + 1] = {};
        std::memcpy(id_linha, linha + BIN_ID_BANDEIRA, TAM_ID_BANDEIRA);
        const char* bandeira = BuscaBandeiraTabela(empresa, id_linha);
        if (bandeira == nullptr) {
            RegistraAudit("Produto %.3s nao encontrado na empresa %.8s", id_linha,
                          empresa->Codigo);
            continue;
        }
        const char tipo = bandeira[BANDEIRA_TIPO];
        // Type '1' maps to 2, '2' to 1, '3' to 4, and any other type to 0; the value is stored
        // with the BIN in the product base.
        const int32_t flags = tipo == '1' ? 2 : tipo == '2' ? 1 : tipo == '3' ? 4 : 0;
        char minimo[TAM_RANGE_BIN + 1] = {};
        char maximo[TAM_RANGE_BIN + 1] = {};
        std::memcpy(minimo, linha + BIN_MIN_RANGE, TAM_RANGE_BIN);
        std::memcpy(maximo, linha + BIN_MAX_RANGE, TAM_RANGE_BIN);
        char id[TAM_ID_BANDEIRA + 1];
        id_bandeira(linha + BIN_ID_BANDEIRA, id);
        char descricao[TAM_DESCRICAO_BANDEIRA + 1] = {};
        std::memcpy(descricao, bandeira + BANDEIRA_DESCRICAO, TAM_DESCRICAO_BANDEIRA);
        // Every BIN with a known brand reaches the product base before the room check and the
        // enabled check, so the base is complete even when out is full or a brand is disabled.
        if (reescreve) AdicionaBin(minimo, maximo, id, flags, descricao);

        // Once out is short of room, later BINs still reach the product base but not the list, and
        // the warning is written only once per call.
        if (capacidade - pos < kFolgaLista) {
            if (!avisou)
                RegistraAudit("AVISO: Buffer de BINs lotado, nao foi possivel enviar o BIN "
                              "%.10s-%.10s da empresa %s!",
                              minimo, maximo, empresa->Codigo);
            avisou = true;
            continue;
        }
        if (!BandeiraHabilitadaEmpresa(empresa, bandeira)) continue;
        char letra = 0;
        // Type '2' is listed as 'c', and '1' and '3' as 'd'; any other type is left out of the
        // list after it has already been added to the base.
        if (tipo == '2') {
            letra = 'c';
        } else if (tipo == '1' || tipo == '3') {
            letra = 'd';
        } else {
            RegistraAudit("Tipo de produto %c fora do range definido na empresa %.8s", tipo,
                          empresa->Codigo);
            continue;
        }
        // Each entry is a length byte counting the letter, both ranges and the '-', followed by
        // those bytes: 2*TAM_RANGE_BIN + 3 bytes in all.
        out[pos++] = 1 + 2 * TAM_RANGE_BIN + 1;
        out[pos++] = static_cast<uint8_t>(letra);
        std::memcpy(out + pos, minimo, TAM_RANGE_BIN);
        pos += TAM_RANGE_BIN;
        out[pos++] = '-';
        std::memcpy(out + pos, maximo, TAM_RANGE_BIN);
        pos += TAM_RANGE_BIN;
        ++listadas;
    }
    // A closing zero byte is written only when room is left, and it counts in the returned length.
    if (capacidade - pos >= 1) out[pos++] = 0;
    // Closes the rewrite opened above, still under the same lock.
    if (reescreve) TerminaAtualizacaoBins(1);
    if (listadas == 0) RegistraAudit("Empresa %s sem bandeira direcionada", empresa->Codigo);
    return pos;
}

int32_t ListaBinsVazia(uint8_t* out) {
    // Writes the length byte 14 and then the 14 characters, with no closing zero, and returns 15.
    static constexpr char kVazia[] = "c000000-000000";
    out[0] = sizeof kVazia - 1;
    std::memcpy(out + 1, kVazia, sizeof kVazia - 1);
    return sizeof kVazia;
}
