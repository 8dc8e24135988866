// Product base of the transaction module.
#include "stores/produto.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "framework/bklog.h"
#include "framework/korvo_path.h"
#include "framework/utilities.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/prods.h"

namespace {

// Log entries from this file go out at level 20 under this module name and source, through loga.
constexpr const char kModulo[] = "DUREDAVEZ";
constexpr const char kFonte[] = "basico\\duredavez";
constexpr int32_t kNivel = 20;

constexpr const char kRaiz[] = "/korvo/.";
constexpr const char kMultibandeiraEmpresa[] = "/korvo/./config/empresas/%.8s/multibandeira.ini";
constexpr const char kMultibandeiraGeral[] = "/korvo/./config/multibandeira.ini";
constexpr const char kSecao[] = "Bandeiras";
// Files of this size or larger are refused before reading, which also keeps the size plus slack
// well within the uint32_t that ZV_InifileGetSection takes.
constexpr uint64_t kMaxArquivo = 10485760;  // 10 MiB
// Extra bytes added to the file size when sizing the section buffer, so a section as long as the
// whole file still fits with its terminators.
constexpr uint32_t kFolgaSecao = 10;
constexpr size_t kMaxCampo = 127;
constexpr size_t kMaxIssuer = 50;
constexpr size_t kCodigoServico = 5;
constexpr size_t kCodigoProduto = 15;
constexpr int32_t kTipoPrivateLabel = 4;
constexpr int32_t kRedeDoBanco = 5;  // the network whose acceptance asks the database first
constexpr size_t kEmpresa = 8;

// A row of a compiled-in table: a card code (issuer code as the network gives it, or a
// service code), brand, type and subtype.
struct Linha {
    // Compared with the whole caller text through string_view equality, so the code must be
    // NUL-terminated within the 40 bytes.
    char codigo[40];
    int32_t bandeira;
    int32_t tipo;
    int32_t subtipo;
};

// Network 265, the module's own.
constexpr Linha kProdutos265[] = {
    {"001", 1, 1, 0},   {"002", 2, 1, 0},   {"003", 1, 2, 0},   {"004", 2, 2, 0},
    {"005", 15, 3, 2},  {"006", 15, 3, 1},  {"007", 15, 3, 3},  {"008", 10, 3, 2},
    {"009", 10, 3, 1},  {"010", 10, 3, 3},  {"011", 10, 3, 0},  {"012", 10, 3, 30},
    {"013", 10, 3, 3},  {"014", 58, 3, 2},  {"015", 58, 3, 1},  {"016", 58, 3, 0},
    {"017", 58, 3, 3},  {"018", 58, 3, 27}, {"019", 16, 1, 0},  {"020", 16, 2, 0},
    {"021", 65, 3, 2},  {"022", 65, 3, 1},  {"023", 6, 1, 0},   {"024", 3, 1, 0},
    {"025", 5, 1, 0},
};

// Network 274's table: the issuer codes here are names, not numbers, and all four share brand 189.
constexpr Linha kProdutos274[] = {
    {"korvo_d", 189, 2, 0},
    {"korvo_c", 189, 1, 0},
    {"korvo_g", 189, 5, 0},
    {"korvo_f", 189, 6, 0},
};

// Ties a network number to its compiled-in product table; InicializaProdutoKorvo picks the entry
// whose rede equals its argument.
struct TabelaRede {
    int32_t rede;
    std::span<const Linha> linhas;
};

constexpr TabelaRede kTabelas[] = {
    {265, kProdutos265},
    {274, kProdutos274},
};

// Service codes, first match wins: rows with a subtype match brand, type and subtype; rows
// with subtype 0 match brand and type; rows with brand 0 as well match the type alone. So for
// one brand and type the rows of a given subtype come before the row of subtype 0.
constexpr Linha kServicos[] = {
    {"10122", 184, 3, 1}, {"10021", 65, 3, 2},  {"10022", 65, 3, 1},  {"00001", 1, 1, 0},
    {"00002", 2, 1, 0},   {"20002", 1, 2, 0},   {"20001", 2, 2, 0},   {"10024", 15, 3, 2},
    {"10025", 15, 3, 1},  {"10027", 15, 3, 3},  {"10028", 10, 3, 2},  {"10029", 10, 3, 1},
    {"10032", 10, 3, 3},  {"10031", 10, 3, 30}, {"10003", 10, 3, 0},  {"10047", 58, 3, 2},
    {"10048", 58, 3, 1},  {"10050", 58, 3, 3},  {"10070", 58, 3, 27}, {"10083", 58, 3, 0},
    {"00031", 16, 1, 0},  {"20032", 16, 2, 0},  {"00003", 6, 1, 0},   {"00004", 3, 1, 0},
    {"00012", 5, 1, 0},   {"00003", 0, 5, 0},   {"00000", 0, 2, 0},   {"00001", 0, 3, 0},
    {"00007", 0, 4, 0},
};

// Brands of multibandeira.ini rules that the base knows under another number.
constexpr std::array<std::pair<int32_t, int32_t>, 8> kMapaBandeiras = {{
    {4, 1}, {7, 4}, {23, 21}, {51, 50}, {53, 52}, {60, 65}, {61, 5}, {74, 190},
}};

// State of the base.
ZV_ONCE g_once_lock = ZV_ONCE_INIT;
// Guards every global below; it is taken by all public calls except the stored-form codecs and
// BandeiraTrabalhaComGrupov2.
ZV_MUTEX g_lock;
// Product-base context, valid only while g_aberto is true; InicializaBaseProds finalizes it before
// opening a new one.
BK_ProdsContexto* g_contexto = nullptr;
bool g_aberto = false;
// Network whose compiled-in table is loaded; 0 means none, and then both table look-ups return
// nothing.
int32_t g_instituicao = 0;
// Set by AtribuiFlagsProduto; here only PRODUTO_ACEITA_REDE_ZERO is read, by
// VerificaCartaoAceitov2.
int32_t g_flags = 0;
std::span<const Linha> g_produtos;
std::span<const Linha> g_servicos = kServicos;
// Grows to file size plus kFolgaSecao and is never shrunk by a successful read, so a later smaller
// file reuses the space.
std::vector<char> g_secao;  // section text of multibandeira.ini, kept between calls

// Every entry goes out with no context handle, at kNivel, under kModulo and kFonte.
void loga(const char* funcao, int32_t linha, const char* texto) {
    BK_Log(nullptr, kNivel, kModulo, funcao, kFonte, linha, texto);
}

// On failure this only logs; ZV_Once will not run it again, so the lock stays uninitialised.
void CriaMutexProduto() {
    if (const int32_t rc = ZV_MutexInit(&g_lock, 0); rc != ZV_OK) {
        char texto[128];
        ZV_StrPrintf(texto, sizeof texto, "[%s] Falha ao criar semaforo", ZV_ErrorName(rc));
        loga("zv_startup_module", __LINE__, texto);
    }
}

// The product lock, created on first use.
ZV_MUTEX* lock_produto() {
    ZV_Once(CriaMutexProduto, &g_once_lock);
    return &g_lock;
}

// The card's row of the current product table (issuer code compared up to 50 characters).
const Linha* busca_linha_produto(const char* issuer) {
    // With no table loaded (g_instituicao 0) or no issuer, no row is returned.
    if (g_instituicao == 0 || issuer == nullptr) return nullptr;
    // The issuer is cut at 50 characters before comparing, so a longer code only matches a row
    // equal to its first 50. Example: "005" on network 265 gives brand 15, type 3, subtype 2.
    const std::string_view codigo(issuer, ZV_StrLenN(issuer, kMaxIssuer));
    for (const Linha& linha : g_produtos)
        if (codigo == linha.codigo) return &linha;
    return nullptr;
}

const Linha* busca_linha_servico(const Linha& produto) {
    if (g_instituicao == 0) return nullptr;
    for (const Linha& s : g_servicos) {
        // Three match rules by row shape. Example: product {15,3,2} skips "10122" and "10021" and
        // stops at "10024"; product {10,3,0} matches no subtype row and stops at "10003"; product
        // {189,5,0} matches no brand and falls to the type-only row "00003".
        const bool casa = s.subtipo != 0 ? s.bandeira == produto.bandeira &&
                                               s.tipo == produto.tipo &&
                                               s.subtipo == produto.subtipo
                          : s.bandeira != 0 ? s.bandeira == produto.bandeira && s.tipo == produto.tipo
                                            : s.tipo == produto.tipo;
        if (casa) return &s;
    }
    return nullptr;
}

// The card's product from the database into *info (caller holds the lock). False when the
// database is closed or does not know the card.
bool produto_do_banco(const char* issuer, const char* inferior, const char* superior,
                      BK_ProdsInfoProduto* produto) {
    // Short-circuits so the base is queried only while it is open; any result other than
    // BK_PRODS_OK counts as not found.
    return g_aberto &&
           BK_ProdsRetornaProdutov2(g_contexto, issuer, inferior, superior, produto) == BK_PRODS_OK;
}

InfoProdutoCartao info_do_banco(const BK_ProdsInfoProduto& p) {
    InfoProdutoCartao info{};
    info.bandeira = static_cast<uint32_t>(p.bandeira);
    info.produto = static_cast<uint16_t>(p.produto);
    // The product flag wins over the brand flag: a user-created product gives 0x03 whether or not
    // the brand is user-created, a user-created brand alone gives 0x01, otherwise 0.
    if (p.bandeira_criada_pelo_usuario != 0) info.flags = 0x01;
    if (p.criado_pelo_usuario != 0) info.flags = 0x03;
    info.tipo = static_cast<uint8_t>(p.tipo);
    info.subtipo = static_cast<uint16_t>(p.subtipo);
    return info;
}

// A decimal field of a rule; false when it is empty, too long or not a number.
bool campo_numero(std::string_view campo, int32_t* valor) {
    // Fields longer than 127 characters are refused before parsing, as are empty ones.
    if (campo.empty() || campo.size() > kMaxCampo) return false;
    return ZV_StrToLong(valor, campo.data(), campo.size(), 10) == ZV_OK;
}

int32_t mapeia_bandeira(int32_t bandeira) {
    // Example: a rule naming brand 4 is compared as brand 1; brands not listed compare as written.
    for (const auto& [de, para] : kMapaBandeiras)
        if (bandeira == de) return para;
    return bandeira;
}

bool tipo_aceito(int32_t tipo_linha, int32_t tipo_regra) {
    // A rule type of 0 matches any row type except 6. Row types 5 and 6 also accept rule types 1,
    // and 2 or 3. Example: row type 6 with rule type 2 matches, with rule type 0 it does not.
    switch (tipo_linha) {
        case 5: return tipo_regra == 5 || tipo_regra == 1 || tipo_regra == 0;
        case 6: return tipo_regra == 6 || tipo_regra == 2 || tipo_regra == 3;
        default: return tipo_regra == tipo_linha || tipo_regra == 0;
    }
}

// The multibandeira.ini that applies to the company: its own when the code can name a folder
// and the file exists, else the general one; NULL when neither exists.
const char* arquivo_multibandeira(const char* empresa, char (&caminho)[300]) {
    // The company's own file is tried only when CodigoSeguroParaCaminho returns true for the code;
    // the %.8s format then uses at most its first eight characters.
    if (empresa != nullptr && CodigoSeguroParaCaminho(empresa, kEmpresa)) {
        char nome[300];
        ZV_StrPrintf(nome, sizeof nome, kMultibandeiraEmpresa, empresa);
        ZV_StrCopy(caminho, sizeof caminho, BK_KorvoPath(nome));
        if (ZV_PathExists(caminho)) return caminho;
    }
    // Fallback for a missing company file or a refused code.
    ZV_StrCopy(caminho, sizeof caminho, BK_KorvoPath(kMultibandeiraGeral));
    return ZV_PathExists(caminho) ? caminho : nullptr;
}

void libera_secao() {
    g_secao.clear();
    g_secao.shrink_to_fit();
}

// Reads section [Bandeiras] of the file into the section buffer. False on any failure (the
// buffer is freed).
bool le_secao(const char* arquivo) {
    // Only regular files are read; a missing path, a directory or an oversized file frees the
    // buffer.
    ZV_STAT status;
    if (ZV_PathStat(&status, arquivo, ZV_STAT_TYPE | ZV_STAT_SIZE) != ZV_OK ||
        status.type != ZV_STAT_TYPE_FILE || status.size >= kMaxArquivo) {
        libera_secao();
        return false;
    }
    const size_t necessario = static_cast<size_t>(status.size) + kFolgaSecao;
    // Grows only, so the buffer may be larger than this file needs.
    if (g_secao.size() < necessario) g_secao.resize(necessario);
    // A return of 0 (no section, or an empty one) counts as failure, which frees the buffer.
    if (ZV_InifileGetSection(kSecao, g_secao.data(), static_cast<uint32_t>(g_secao.size()),
                             arquivo) == 0) {
        libera_secao();
        return false;
    }
    return true;
}

enum : int32_t { kSemRegra = 0, kRegraRedeZero = -1 };

// The network that the company's multibandeira.ini gives the product row: the rule's network,
// kRegraRedeZero when the matching rule names network 0, kSemRegra when no rule matches.
int32_t busca_rede_multibandeira(const Linha& produto, const char* empresa) {
    // Each call rereads the file, so rule edits take effect without restarting.
    char caminho[300];
    const char* arquivo = arquivo_multibandeira(empresa, caminho);
    if (arquivo == nullptr || !le_secao(arquivo)) return kSemRegra;
    // Walks NUL-separated entries until an empty one, so the section text must end with an empty
    // string.
    for (const char* item = g_secao.data(); *item != '\0'; item += std::strlen(item) + 1) {
        const char* igual = std::strchr(item, '=');
        if (igual == nullptr) continue;
        // A rule's value is split on ';' into brand, an unused field, type and network. Example:
        // "x=4;abc;1;265" gives brand 4 (read as 1), type 1, network 265.
        const std::string_view valor(igual + 1);
        std::array<std::string_view, 4> campos;
        size_t inicio = 0;
        size_t n = 0;
        for (; n < campos.size(); ++n) {
            const size_t fim = valor.find(';', inicio);
            if (fim == std::string_view::npos) {
                // Fewer than three separators stop the split early; the fourth field takes the
                // rest of the value, or only up to a fifth ';'.
                if (n < 3) break;
                campos[n] = valor.substr(inicio);
            } else {
                campos[n] = valor.substr(inicio, fim - inicio);
                inicio = fim + 1;
            }
        }
        // Such entries, and ones with a non-numeric brand, type or network field, are skipped, not
        // treated as errors.
        if (n < campos.size()) continue;  // fewer than three ';'
        int32_t bandeira = 0, tipo = 0, rede = 0;
        if (!campo_numero(campos[0], &bandeira) || !campo_numero(campos[2], &tipo) ||
            !campo_numero(campos[3], &rede))
            continue;
        // The first rule matching in brand and type decides; later rules are not read.
        if (mapeia_bandeira(bandeira) != produto.bandeira || !tipo_aceito(produto.tipo, tipo))
            continue;
        // Network 0 is turned into kRegraRedeZero so that it stays apart from kSemRegra, which is
        // also 0.
        return rede == 0 ? kRegraRedeZero : rede;
    }
    return kSemRegra;
}

// Value-initialises every field to zero, so an unknown card reads as brand 0, product 0, no flags.
void zera(InfoProdutoCartao* info) { *info = InfoProdutoCartao{}; }

}  // namespace

// ---- Stored form --------------------------------------------------------------------------------

void InfoProdutoCartaoCodifica(const InfoProdutoCartao* info, uint8_t* out) {
    // Fixed 10-byte little-endian layout: bytes 0-3 brand, 4-5 product, 6 flags, 7 type, 8-9
    // subtype; out must hold ten bytes.
    ZV_PutLe32(out, info->bandeira);
    ZV_PutLe16(out + 4, info->produto);
    out[6] = info->flags;
    out[7] = info->tipo;
    ZV_PutLe16(out + 8, info->subtipo);
}

// Reverses InfoProdutoCartaoCodifica's layout and reads the same ten bytes.
void InfoProdutoCartaoDecodifica(const uint8_t* bytes, InfoProdutoCartao* info) {
    ZV_GetLe32(&info->bandeira, bytes);
    ZV_GetLe16(&info->produto, bytes + 4);
    info->flags = bytes[6];
    info->tipo = bytes[7];
    ZV_GetLe16(&info->subtipo, bytes + 8);
}

// ---- Start --------------------------------------------------------------------------------------

void InicializaProdutoKorvo(int32_t rede) {
    ZV_MutexHold hold(lock_produto());
    // A non-positive network is refused, leaving the base, tables and g_instituicao as they were.
    if (rede <= 0) {
        loga("InicializaProdutoKorvo", __LINE__, "Codigo IF invalido");
        return;
    }
    // The base is reopened before the table is chosen, so it is opened even for a network that has
    // no compiled-in table.
    InicializaBaseProds(rede);
    g_servicos = kServicos;
    for (const TabelaRede& tabela : kTabelas) {
        if (tabela.rede != rede) continue;
        g_produtos = tabela.linhas;
        g_instituicao = rede;
        return;
    }
    // With no table for this network, g_instituicao keeps its previous value but the product table
    // is emptied.
    g_produtos = {};
    loga("InicializaProdutoKorvo", __LINE__, "Falha ao carregar as tabelas");
}

int32_t InicializaBaseProds(int32_t rede) {
    ZV_MutexHold hold(lock_produto());
    // Any open context is finalized first, so a failed reopen leaves the base closed, not pointing
    // at the old one.
    if (g_aberto) {
        BK_ProdsFinaliza(g_contexto);
        g_contexto = nullptr;
        g_aberto = false;
    }
    char mensagem[500] = {};
    if (BK_ProdsInicializaKor(&g_contexto, rede, BK_KorvoPath(kRaiz), mensagem,
                              sizeof mensagem) == BK_PRODS_OK)
        g_aberto = true;
    else
        loga("InicializaBaseProds", __LINE__, mensagem);
    // Always 0; whether the open worked is seen only through g_aberto and the log.
    return 0;
}

// ---- Look-ups -----------------------------------------------------------------------------------

void RetornaProdutoCartaov2(InfoProdutoCartao* info, const char* issuer, const char* inferior,
                            const char* superior) {
    ZV_MutexHold hold(lock_produto());
    // The output is cleared first, so a card found in neither source comes back all zero.
    zera(info);
    BK_ProdsInfoProduto produto;
    if (produto_do_banco(issuer, inferior, superior, &produto)) {
        *info = info_do_banco(produto);
        return;
    }
    // A table hit fills only brand, type and subtype; product and flags stay zero.
    if (const Linha* linha = busca_linha_produto(issuer)) {
        info->bandeira = static_cast<uint32_t>(linha->bandeira);
        info->tipo = static_cast<uint8_t>(linha->tipo);
        info->subtipo = static_cast<uint16_t>(linha->subtipo);
    }
}

void RetornaProdutoCartao(InfoProdutoCartao* info, const char* issuer) {
    RetornaProdutoCartaov2(info, issuer, nullptr, nullptr);
}

void RetornaInfoProdutoCartao(InfoProdutoCartao* info, const char* issuer) {
    RetornaProdutoCartaov2(info, issuer, nullptr, nullptr);
}

int32_t RetornaCodigoServicoCartaov2(char* codigo, const char* issuer, const char* inferior,
                                     const char* superior) {
    ZV_MutexHold hold(lock_produto());
    // Five '0' characters are written with no terminator, so codigo needs five bytes and reads
    // "00000" when nothing is found.
    if (codigo != nullptr) std::memset(codigo, '0', kCodigoServico);
    int32_t numero = 0;
    if (g_aberto && BK_ProdsRetornaCodigoServico1v2(g_contexto, issuer, inferior, superior,
                                                    &numero) == BK_PRODS_OK) {
        char texto[16];
        // The base's number is zero-padded to five digits: 42 becomes "00042".
        ZV_StrPrintf(texto, sizeof texto, "%05d", static_cast<int>(numero));
        if (codigo != nullptr) std::memcpy(codigo, texto, kCodigoServico);
        return 1;
    }
    // The fallback needs both the card's row and a service row for it; either missing gives 0.
    const Linha* produto = busca_linha_produto(issuer);
    const Linha* servico = produto != nullptr ? busca_linha_servico(*produto) : nullptr;
    if (servico == nullptr) return 0;
    if (codigo != nullptr) std::memcpy(codigo, servico->codigo, kCodigoServico);
    return 1;
}

int32_t RetornaCodigoServicoCartao(char* codigo, const char* issuer) {
    return RetornaCodigoServicoCartaov2(codigo, issuer, nullptr, nullptr);
}

void RetornaCodigoProdutoCartaov2(char* codigo, const char* issuer, const char* inferior,
                                  const char* superior) {
    ZV_MutexHold hold(lock_produto());
    // Sixteen bytes are cleared, so codigo must hold sixteen; it stays empty unless the base knows
    // the card.
    std::memset(codigo, 0, kCodigoProduto + 1);
    BK_ProdsInfoProduto produto;
    if (!produto_do_banco(issuer, inferior, superior, &produto)) return;
    const InfoProdutoCartao info = info_do_banco(produto);
    char texto[64];
    // Example: brand 10, product 7, flags 3, type 3, subtype 1 give "000100007030301", fifteen
    // characters.
    const int n = std::snprintf(texto, sizeof texto, "%05u%04d%02X%02d%02d",
                                static_cast<unsigned>(info.bandeira), static_cast<int>(info.produto),
                                static_cast<unsigned>(info.flags), static_cast<int>(info.tipo),
                                static_cast<int>(info.subtipo));
    // When a value overflows its width the text is longer than fifteen and codigo stays empty.
    if (n == static_cast<int>(kCodigoProduto)) std::memcpy(codigo, texto, kCodigoProduto + 1);
}

void RetornaCodigoProdutoCartao(char* codigo, const char* issuer) {
    RetornaCodigoProdutoCartaov2(codigo, issuer, nullptr, nullptr);
}

int32_t VerificaCartaoRedev2(const char* empresa, const char* issuer, const char* inferior,
                             const char* superior, const int32_t* redes, int32_t quantidade) {
    ZV_MutexHold hold(lock_produto());
    Linha do_banco{};
    const Linha* linha = nullptr;
    BK_ProdsInfoProduto produto;
    // Only for network kRedeDoBanco is the base asked first; its answer is copied into a local row
    // so the rule search treats both sources alike.
    if (g_instituicao == kRedeDoBanco && produto_do_banco(issuer, inferior, superior, &produto)) {
        ZV_StrCopy(do_banco.codigo, sizeof do_banco.codigo, issuer);
        do_banco.bandeira = produto.bandeira;
        do_banco.tipo = produto.tipo;
        do_banco.subtipo = produto.subtipo;
        linha = &do_banco;
    } else {
        linha = busca_linha_produto(issuer);
    }
    if (linha == nullptr) return 0;
    // Private-label cards are accepted without reading multibandeira.ini.
    if (linha->tipo == kTipoPrivateLabel) return 1;
    const int32_t rede = busca_rede_multibandeira(*linha, empresa);
    // kSemRegra (0) is not handled here, so a card with no rule is accepted only when 0 is among
    // the networks.
    if (rede == kRegraRedeZero) return 0;
    for (int32_t i = 0; i < quantidade; ++i)
        if (redes[i] == rede) return 1;
    return 0;
}

int32_t VerificaCartaoRede(const char* empresa, const char* issuer, const int32_t* redes,
                           int32_t quantidade) {
    return VerificaCartaoRedev2(empresa, issuer, nullptr, nullptr, redes, quantidade);
}

int32_t VerificaCartaoAceitov2(const char* empresa, const char* issuer, const char* inferior,
                               const char* superior) {
    ZV_MutexHold hold(lock_produto());
    // The second entry, 0, counts only under PRODUTO_ACEITA_REDE_ZERO, which lets cards with no
    // matching rule through.
    const int32_t redes[] = {g_instituicao, 0};
    const int32_t quantidade = (g_flags & PRODUTO_ACEITA_REDE_ZERO) != 0 ? 2 : 1;
    return VerificaCartaoRedev2(empresa, issuer, inferior, superior, redes, quantidade);
}

int32_t VerificaCartaoAceito(const char* empresa, const char* issuer) {
    return VerificaCartaoAceitov2(empresa, issuer, nullptr, nullptr);
}

int32_t RetornaRedeMultibandeira(const char* empresa, const char* issuer) {
    ZV_MutexHold hold(lock_produto());
    const Linha* linha = busca_linha_produto(issuer);
    // Only the compiled-in table is used here, never the base.
    if (linha == nullptr) return -1;
    const int32_t rede = busca_rede_multibandeira(*linha, empresa);
    // A rule naming network 0 also gives -1, since kRegraRedeZero is -1, so callers cannot tell it
    // from no rule.
    return rede == kSemRegra ? -1 : rede;
}

int32_t BandeiraTrabalhaComGrupov2(const char* issuer, const char* inferior,
                                   const char* superior) {
    // With the base closed, or per-brand grouping disabled, every brand is treated as working with
    // groups.
    if (!g_aberto) return 1;
    int32_t por_bandeira = 0;
    if (BK_ProdsHabilitaPorBandeira(g_contexto, &por_bandeira) != BK_PRODS_OK || por_bandeira == 0)
        return 1;
    int32_t flag = 0;
    // A failed query gives 0, unlike the closed-base case.
    if (BK_ProdsBandeiraTrabalhaComGrupov2(g_contexto, issuer, inferior, superior, &flag) !=
        BK_PRODS_OK)
        return 0;
    return flag;
}

int32_t BandeiraTrabalhaComGrupo(const char* issuer) {
    return BandeiraTrabalhaComGrupov2(issuer, nullptr, nullptr);
}

// ---- BIN table load -----------------------------------------------------------------------------

int32_t ComecaAtualizacaoBins(const char* empresa) {
    ZV_MutexHold hold(lock_produto());
    if (!g_aberto) return 0;
    char codigo[kEmpresa + 1];
    // At most eight characters of the company code are passed, always NUL-terminated.
    ZV_StrCopyN(codigo, sizeof codigo, empresa, kEmpresa);
    return BK_ProdsComecaAtualizacaoBins(g_contexto, codigo) == BK_PRODS_OK ? 1 : 0;
}

void AdicionaBin(const char* inferior, const char* superior, const char* issuer, int32_t flags,
                 const char* texto) {
    ZV_MutexHold hold(lock_produto());
    if (!g_aberto) return;
    // The highest set bit among 0x01-0x20 picks the type. Example: flags 0x12 gives 5, 0x41 gives
    // 1, 0 gives 0.
    const int32_t tipo = (flags & 0x20) != 0   ? 6
                         : (flags & 0x10) != 0 ? 5
                         : (flags & 0x08) != 0 ? 4
                         : (flags & 0x04) != 0 ? 3
                         : (flags & 0x02) != 0 ? 2
                                               : flags & 0x01;
    BK_ProdsAdicionaBin(g_contexto, inferior, superior, issuer, tipo, texto);
}

void TerminaAtualizacaoBins(int32_t confirma) {
    ZV_MutexHold hold(lock_produto());
    // The confirm value is passed on only while the base is open; otherwise the call does nothing.
    if (g_aberto) BK_ProdsTerminaAtualizacaoBins(g_contexto, confirma);
}

void AtribuiFlagsProduto(int32_t flags) {
    ZV_MutexHold hold(lock_produto());
    // Replaces all flags at once; no bits are merged with earlier values.
    g_flags = flags;
}
