// Card brands from "/korvo/./config/bandeiras.ini".
#include "networks/bandeiras.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "framework/korvo_path.h"
#include "framework/once_guard.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

constexpr const char kArquivo[] = "/korvo/./config/bandeiras.ini";
constexpr size_t kDigitos = 9;       // digits of a bound and of the card number read
constexpr size_t kFaixaTexto = 21;   // characters of a range text kept
constexpr size_t kCodigoTexto = 8;   // characters of a code text kept
constexpr size_t kCodigo = 5;        // characters of a valid code
constexpr int32_t kSemFaixa = ZV_ENOENT;

struct TabelaBandeiras {
    uint32_t quantidade;
    BK_FaixaBandeira* faixas;
};

TabelaBandeiras g_credito{0, nullptr};
TabelaBandeiras g_debito{0, nullptr};
volatile ZV_OnceState g_estado = ZV_ONCE_STOPPED;

void esvazia(TabelaBandeiras& tabela) {
    ZV_MemFree(tabela.faixas);
    tabela = {0, nullptr};
}

int32_t libera_tabelas(void*) {
    esvazia(g_credito);
    esvazia(g_debito);
    return ZV_OK;
}

// A bound text of at most 9 characters completed to 9 digits with fill, its wild digits read
// as fill, as a number. False when it is not decimal.
bool le_limite(std::string_view texto, char preenche, uint32_t& valor) {
    char digitos[kDigitos + 1];
    for (size_t i = 0; i < kDigitos; ++i) {
        const char c = i < texto.size() ? texto[i] : preenche;
        digitos[i] = c == '?' ? preenche : c;
    }
    digitos[kDigitos] = '\0';
    return ZV_StrToULong(&valor, digitos, kDigitos, 10) == ZV_OK;
}

// Parses one "range=code" line of a table into faixa; the name comes from [NomeBandeira] of
// the file at caminho. ZV_EINVAL when the line does not follow the rules.
int32_t LeLinhaBandeira(const char* linha, BK_FaixaBandeira* faixa, const char* caminho) {
    const char* igual = std::strchr(linha, '=');
    if (igual == nullptr) return ZV_EINVAL;
    const std::string_view faixa_texto(linha,
                                       std::min<size_t>(static_cast<size_t>(igual - linha),
                                                        kFaixaTexto));
    const char* codigo_texto = igual + 1;
    const size_t codigo_tamanho = std::min(std::strcspn(codigo_texto, "="), kCodigoTexto);
    if (codigo_tamanho != kCodigo) return ZV_EINVAL;
    uint32_t codigo = 0;
    if (ZV_StrToULong(&codigo, codigo_texto, kCodigo, 10) != ZV_OK) return ZV_EINVAL;

    const size_t traco = faixa_texto.find('-');
    std::string_view baixo = faixa_texto.substr(0, traco);
    std::string_view alto =
        traco == std::string_view::npos ? std::string_view{} : faixa_texto.substr(traco + 1);
    if (baixo.size() > kDigitos || alto.size() > kDigitos) return ZV_EINVAL;
    if (baixo.empty() && alto.empty()) return ZV_EINVAL;
    if (baixo.empty()) baixo = alto;
    if (alto.empty()) alto = baixo;

    uint32_t inicio = 0;
    uint32_t fim = 0;
    if (!le_limite(baixo, '0', inicio) || !le_limite(alto, '9', fim)) return ZV_EINVAL;
    if (fim < inicio) return ZV_EINVAL;

    char chave[kCodigo + 1];
    std::memcpy(chave, codigo_texto, kCodigo);
    chave[kCodigo] = '\0';
    faixa->codigo = codigo;
    faixa->inicio = inicio;
    faixa->fim = fim;
    ZV_InifileGetString("NomeBandeira", chave, "", faixa->nome, sizeof faixa->nome, caminho);
    return ZV_OK;
}

// Builds a table from a section's double-NUL list of lines: the valid lines, sorted by width
// and then by low bound (lines of equal range keep their file order). No valid line, or no
// memory for the records: the table stays empty.
void monta_tabela(TabelaBandeiras& tabela, const char* lista, const char* caminho) {
    esvazia(tabela);
    uint32_t linhas = 0;
    for (const char* l = lista; *l != '\0'; l += std::strlen(l) + 1) ++linhas;
    if (linhas == 0 || linhas > UINT32_MAX / sizeof(BK_FaixaBandeira)) return;

    auto* faixas =
        static_cast<BK_FaixaBandeira*>(ZV_MemMalloc(linhas * sizeof(BK_FaixaBandeira)));
    if (faixas == nullptr) return;
    uint32_t validas = 0;
    for (const char* l = lista; *l != '\0'; l += std::strlen(l) + 1) {
        faixas[validas] = BK_FaixaBandeira{};
        if (LeLinhaBandeira(l, &faixas[validas], caminho) == ZV_OK) ++validas;
    }
    if (validas == 0) {
        ZV_MemFree(faixas);
        return;
    }
    std::span<BK_FaixaBandeira> validos(faixas, validas);
    std::stable_sort(validos.begin(), validos.end(),
                     [](const BK_FaixaBandeira& a, const BK_FaixaBandeira& b) {
                         const uint32_t largura_a = a.fim - a.inicio;
                         const uint32_t largura_b = b.fim - b.inicio;
                         if (largura_a != largura_b) return largura_a < largura_b;
                         return a.inicio < b.inicio;
                     });
    if (validas < linhas) {
        // A failed shrink keeps the larger block, which is still valid.
        if (void* menor = ZV_MemRealloc(faixas, validas * sizeof *faixas))
            faixas = static_cast<BK_FaixaBandeira*>(menor);
    }
    tabela = {validas, faixas};
}

// The once-start of both tables. The file is looked at before the enable flag, so a missing or
// empty file answers 2 and a disabled one 1 without its sections being read.
int32_t carrega(void*) {
    const char* caminho = BK_KorvoPath(kArquivo);
    ZV_FILE* arquivo = nullptr;
    if (ZV_FileOpen(&arquivo, caminho, ZV_OPEN_READ | ZV_OPEN_EXISTING, nullptr) != ZV_OK)
        return kSemFaixa;
    int64_t tamanho = 0;
    const int32_t rc = ZV_FileSeek(&arquivo, &tamanho, 0, SEEK_END);
    ZV_FileClose(&arquivo);
    if (rc != ZV_OK || tamanho <= 0) return kSemFaixa;
    if (HabilitaBandeira() == 0) return BANDEIRA_DESABILITADA;
    if (tamanho > INT32_MAX) return ZV_ENOMEM;

    const auto tamanho_lista = static_cast<uint32_t>(tamanho);
    auto* lista = static_cast<char*>(ZV_MemMalloc(tamanho_lista));
    if (lista == nullptr) return ZV_ENOMEM;
    ZV_InifileGetSection("Credito", lista, tamanho_lista, caminho);
    monta_tabela(g_credito, lista, caminho);
    ZV_InifileGetSection("Debito", lista, tamanho_lista, caminho);
    monta_tabela(g_debito, lista, caminho);
    ZV_MemFree(lista);
    return ZV_OK;
}

int32_t CarregaBandeiras(void* usuario) {
    const int32_t rc = carrega(usuario);
    if (rc != ZV_OK) libera_tabelas(nullptr);
    return rc;
}

const BK_FaixaBandeira* procura(const TabelaBandeiras& tabela, uint32_t numero) {
    for (const BK_FaixaBandeira& faixa : std::span(tabela.faixas, tabela.quantidade))
        if (faixa.inicio <= numero && numero <= faixa.fim) return &faixa;
    return nullptr;
}

}  // namespace

int32_t HabilitaBandeira() {
    char valor[11];
    ZV_InifileGetString("Geral", "HabilitaBandeira", "0", valor, sizeof valor,
                        BK_KorvoPath(kArquivo));
    return std::strcmp(valor, "1") == 0 ? 1 : 0;
}

int32_t InicializaBandeiras(int32_t) {
    return ZV_OnceStart(&g_estado, CarregaBandeiras, nullptr);
}

int32_t FinalizaBandeiras() {
    return ZV_OnceStop(&g_estado, libera_tabelas, nullptr);
}

int32_t BuscaBandeira(uint32_t flags, const char* cartao, const BK_FaixaBandeira** faixa) {
    if (faixa == nullptr) return ZV_EINVAL;
    *faixa = nullptr;
    if (cartao == nullptr) return ZV_EINVAL;
    if (int32_t rc = ZV_OnceStart(&g_estado, CarregaBandeiras, nullptr); rc != ZV_OK) return rc;

    char digitos[kDigitos + 1];
    const size_t lidos = ZV_StrLenN(cartao, kDigitos);
    std::memcpy(digitos, cartao, lidos);
    std::memset(digitos + lidos, '0', kDigitos - lidos);
    digitos[kDigitos] = '\0';
    uint32_t numero = 0;
    if (int32_t rc = ZV_StrToULong(&numero, digitos, kDigitos, 10); rc != ZV_OK) return rc;

    if ((flags & BANDEIRA_CREDITO) != 0) *faixa = procura(g_credito, numero);
    if (*faixa == nullptr && (flags & BANDEIRA_DEBITO) != 0) *faixa = procura(g_debito, numero);
    return *faixa != nullptr ? ZV_OK : kSemFaixa;
}

int32_t PegaCodigoBandeira(int32_t flags, const char* cartao) {
    const BK_FaixaBandeira* faixa = nullptr;
    const int32_t rc = BuscaBandeira(static_cast<uint32_t>(flags), cartao, &faixa);
    return rc == ZV_OK ? static_cast<int32_t>(faixa->codigo) : -rc;
}

int32_t PegaNomeBandeira(int32_t flags, const char* cartao, char* nome, uint32_t tamanho) {
    const BK_FaixaBandeira* faixa = nullptr;
    const int32_t rc = BuscaBandeira(static_cast<uint32_t>(flags), cartao, &faixa);
    if (rc == ZV_OK)
        ZV_StrCopy(nome, tamanho, faixa->nome);
    else if (nome != nullptr)
        std::memset(nome, 0, tamanho);
    return rc;
}

int32_t ConsultaHabilitaBandeira() {
    return HabilitaBandeira();
}

int32_t EncerraBandeiras() {
    return ZV_OK;
}

int32_t IniciaBandeiras(int32_t argumento) {
    return InicializaBandeiras(argumento);
}
