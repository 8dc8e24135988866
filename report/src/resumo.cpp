// Movement-summary columns and the summary table.
#include "report/resumo.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>

#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/utilitarios.h"

namespace {

std::string processamento() { return CampoTexto(REG_CODIGO_PROCESSAMENTO, 7); }

bool um_de(int32_t valor, std::initializer_list<int32_t> valores) {
    for (int32_t v : valores) {
        if (v == valor) return true;
    }
    return false;
}

bool aprovada_em_4_133_135() {
    const uint8_t e = EstadoRegistro();
    return (e == 4 || e == 133 || e == 135) && EhAprovada();
}

// The instalments field: valid (digits only) and its value; empty counts as valid with no
// value.
struct Parcelas {
    bool valido = false;
    bool vazio = true;
    int32_t valor = 0;
};

Parcelas parcelas() {
    Parcelas p;
    const std::string texto = CampoTexto(REG_PARCELAS, 3);
    p.valido = ValidaNumerico(texto);
    p.vazio = texto.empty();
    if (p.valido && !p.vazio) p.valor = std::stoi(texto);
    return p;
}

// Column of network 125 by the plan kind of its extension record (the interest flag).
int32_t coluna_rede125() {
    std::string nome;
    LeArqExtRede125(nome);
    const int32_t plano = Extensao().juros125.value_or(0);
    if (plano == 1) return 5;
    if (plano == 2) return 4;
    return 3;
}

}  // namespace

// Rules are tried in order and the first match decides; e.g. code 161 gives 26 on network 249 and
// 10 on any other network. Codes 39 and 170–173 return -1. A code no rule matches gets 23 when the
// network is 5 and the processing text is "090000", else 0.
int32_t ColunaResumoDebito() {
    const int32_t codigo = CodigoTransacaoRegistro();
    const int32_t rede = RedeRegistro();
    if (codigo == 25 || codigo == 28) return 17;
    // The processing text is read only for these five codes: "200000" gives 24 and anything else
    // gives 14.
    if (um_de(codigo, {26, 27, 35, 46, 175})) return processamento() == "200000" ? 24 : 14;
    if (codigo == 34 || codigo == 44) return 2;
    if (um_de(codigo, {36, 37, 38, 45})) return 1;
    if (codigo == 39) return -1;
    if (codigo == 40) return 8;
    if (codigo == 160) return 9;
    if (codigo == 161) return rede == 249 ? 26 : 10;
    if (codigo == 162 || codigo == 163) return 11;
    if (codigo == 168) return 12;
    if (codigo == 169) return 13;
    if (codigo >= 170 && codigo <= 173) return -1;
    return rede == 5 && processamento() == "090000" ? 23 : 0;
}

int32_t ColunaResumoCredito() {
    const int32_t codigo = CodigoTransacaoRegistro();
    const int32_t rede = RedeRegistro();
    const std::string proc = processamento();
    // provisoria is 3 for codes 16–18 and 17 for codes 25/28, set only once approval is confirmed.
    // It is returned only if no network, instalment or code 59/60 rule returns first; unapproved
    // records of those codes return -1 at once.
    int32_t provisoria = -1;

    if (um_de(codigo, {26, 27, 54, 55, 58, 175})) return 14;
    if (um_de(codigo, {16, 17, 18})) {
        if (!aprovada_em_4_133_135()) return -1;
        provisoria = 3;
    }
    // This check comes before the 52/53 rule, so a network-118 credit purchase gets 25 whatever
    // its code, unless an earlier line has already returned.
    if (EhCompraCreditoRede118()) return 25;
    if (codigo == 52 || codigo == 53) {
        if (rede == 4 || rede == 125) return 22;
        // A network-23 record with another processing code falls through to the later rules.
        if (rede == 23) {
            // Code 52 needs processing "003900" and code 53 needs "003901"; e.g. code 52 with
            // "003901" returns nothing here.
            if (proc == (codigo == 52 ? "003900" : "003901")) return 18;
        } else {
            return 6;
        }
    }
    if (codigo == 25 || codigo == 28) {
        if (!aprovada_em_4_133_135()) return -1;
        provisoria = 17;
    }
    if (codigo == 63) return -1;
    // The instalments field is read once and shared by the network-58, network-93 and general
    // instalment rules below.
    const Parcelas p = parcelas();
    // Only a non-empty digits field counts here. One instalment or fewer gives 3; more gives 4
    // with processing "003000" and 5 otherwise, e.g. "3" with "003000" gives 4.
    if (rede == 58 && p.valido && !p.vazio) {
        if (p.valor <= 1) return 3;
        return proc != "003000" ? 5 : 4;
    }
    if (rede == 161 && codigo == 240) {
        if (proc == "223000" || proc == "223810" || proc == "223820") return 14;
        if (proc == "193000") return 3;
        if (proc == "193820") return 5;
        if (proc == "193810") return 4;
    }
    if (rede == 93 && (codigo == 48 || codigo == 50) && p.valido) {
        // An empty but valid field counts as a single instalment, giving 19.
        return p.vazio || p.valor <= 1 ? 19 : 21;
    }
    if (codigo == 59 || codigo == 60) return 20;
    // This comes before the provisional column, so an approved code-25 record whose instalments
    // field is empty gets 3, not 17.
    if (p.valido && (p.vazio || p.valor <= 1)) return 3;
    if (provisoria != -1) return provisoria;
    if (proc == "003010") return 4;
    if (proc == "003000") return rede == 1 ? 5 : 4;
    if (proc == "003800" && (rede == 1 || CodigoRedeRegistro() == 266)) return 4;
    if (rede == 125) return coluna_rede125();
    // The mask selects codes 160 through 175 (0xA0–0xAF).
    if (codigo == 48 || (codigo & 0xF0) == 0xA0 || (rede == 196 && proc == "003800")) return 4;
    return 5;
}

std::vector<BlocoResumo>& TabResumo() {
    static std::vector<BlocoResumo> blocos;
    return blocos;
}

namespace {

// Sections and columns are 1-based and flattened row by row: section 1 column 1 is 0, and section
// 2 column 1 is QTD_COLUNAS_RESUMO. The index is narrowed to uint8_t, the key type of the cell
// list.
uint8_t indice_celula(int32_t secao, int32_t coluna) {
    assert(secao >= 1 && secao <= QTD_SECOES_RESUMO && coluna >= 1 &&
           coluna <= QTD_COLUNAS_RESUMO);
    return static_cast<uint8_t>((secao - 1) * QTD_COLUNAS_RESUMO + coluna - 1);
}

// Slot 0 is never a block, and slots created by resizing but never allocated have an empty key, so
// both read as absent.
bool bloco_existe(int32_t bloco) {
    return bloco >= 1 && bloco < static_cast<int32_t>(TabResumo().size()) &&
           !TabResumo()[static_cast<size_t>(bloco)].chave.empty();
}

// Returns the 1-based row whose item matches. When none does, it appends a default row and returns
// its number; it returns 0 if the block is absent or already holds QTD_LINHAS_RESUMO rows. An
// appended row's produto and autorizador stay empty until the caller fills them.
template <typename Igual>
int32_t procura_item(int32_t bloco, Igual igual) {
    if (!bloco_existe(bloco)) return 0;
    std::vector<ItemResumo>& linhas = TabResumo()[static_cast<size_t>(bloco)].linhas;
    for (size_t r = 0; r < linhas.size(); ++r) {
        if (igual(linhas[r])) return static_cast<int32_t>(r + 1);
    }
    if (linhas.size() >= static_cast<size_t>(QTD_LINHAS_RESUMO)) return 0;
    linhas.emplace_back();
    return static_cast<int32_t>(linhas.size());
}

}  // namespace

// celulas_ is kept sorted by cell index, so a binary search finds a cell; a cell never counted
// gives nullptr.
const CelulaResumo* ItemResumo::Celula(int32_t secao, int32_t coluna) const {
    const uint8_t i = indice_celula(secao, coluna);
    const auto it = std::lower_bound(celulas_.begin(), celulas_.end(), i,
                                     [](const auto& c, uint8_t v) { return c.first < v; });
    return it != celulas_.end() && it->first == i ? &it->second : nullptr;
}

// Inserting at the lower_bound position keeps celulas_ sorted; an existing cell is returned as it
// is, so repeated counts build up in one entry.
CelulaResumo& ItemResumo::CelulaParaContar(int32_t secao, int32_t coluna) {
    const uint8_t i = indice_celula(secao, coluna);
    auto it = std::lower_bound(celulas_.begin(), celulas_.end(), i,
                               [](const auto& c, uint8_t v) { return c.first < v; });
    if (it == celulas_.end() || it->first != i) it = celulas_.insert(it, {i, CelulaResumo{}});
    return it->second;
}

// Only the last block's title and rows are cleared; its key stays, so ProcuraBlocoResumo still
// finds it.
void LimpaTabResumo() {
    if (TabResumo().empty()) return;
    BlocoResumo& bloco = TabResumo().back();
    bloco.titulo.clear();
    bloco.linhas.clear();
    bloco.linhas.shrink_to_fit();
}

// Blocks are numbered from 1. E.g. on an empty table, index 3 grows it to four slots, where 0–2
// keep empty keys and read as absent. An index already in use is reset and loses its rows.
void AlocaBlocoResumo(int32_t indice, const std::string& chave) {
    assert(indice >= 1);
    std::vector<BlocoResumo>& blocos = TabResumo();
    if (blocos.size() <= static_cast<size_t>(indice)) blocos.resize(static_cast<size_t>(indice) + 1);
    BlocoResumo& bloco = blocos[static_cast<size_t>(indice)];
    bloco = BlocoResumo{};
    bloco.chave = chave;
}

// After this every block number reads as absent until AlocaBlocoResumo runs again.
void LiberaTabResumo() {
    TabResumo().clear();
    TabResumo().shrink_to_fit();
}

// An estimate built from capacities: the block vector, each row vector, and each row's cell
// storage as ItemResumo reports it.
size_t BytesTabResumo() {
    const std::vector<BlocoResumo>& blocos = TabResumo();
    size_t total = blocos.capacity() * sizeof(BlocoResumo);
    for (const BlocoResumo& bloco : blocos) {
        total += bloco.linhas.capacity() * sizeof(ItemResumo);
        for (const ItemResumo& linha : bloco.linhas) total += linha.BytesCelulas();
    }
    return total;
}

int32_t ProcuraBlocoResumo(const std::string& chave) {
    const std::vector<BlocoResumo>& blocos = TabResumo();
    // An empty key would match unallocated slots, so it is never searched.
    if (chave.empty()) return 0;
    for (size_t b = 1; b < blocos.size(); ++b) {
        if (blocos[b].chave == chave) return static_cast<int32_t>(b);
    }
    return 0;
}

int32_t ProcuraItemProduto(const std::string& produto, int32_t bloco) {
    return procura_item(bloco, [&](const ItemResumo& l) { return l.produto == produto; });
}

int32_t ProcuraItemAutorizadorProduto(const std::string& autorizador, const std::string& produto,
                                      int32_t bloco) {
    return procura_item(bloco, [&](const ItemResumo& l) {
        return l.produto == produto && l.autorizador == autorizador;
    });
}

void SomaCelulaResumo(int32_t bloco, int32_t linha, int32_t secao, char marca, int32_t parte,
                      int32_t coluna, const EstadoRelatorio& r) {
    if (!bloco_existe(bloco)) return;
    std::vector<ItemResumo>& linhas = TabResumo()[static_cast<size_t>(bloco)].linhas;
    if (linha < 1 || linha > static_cast<int32_t>(linhas.size())) return;
    CelulaResumo& celula = linhas[static_cast<size_t>(linha - 1)].CelulaParaContar(secao, coluna);
    celula.tipo = marca;
    // Any parte other than 1 counts into the second quantity/value pair. marca overwrites the
    // cell's tipo on every call.
    int32_t& quantidade = parte == 1 ? celula.quantidade : celula.quantidade2;
    std::string& valor = parte == 1 ? celula.valor : celula.valor2;
    // The count rises even when the amount is empty or does not parse. The amount is stripped of
    // '.', ',' and spaces, e.g. "1.234,56" becomes "123456", and added as cents.
    ++quantidade;
    std::string texto = r.campos[COL_VALOR];
    RetiraPontuacao(texto);
    RetiraBrancos(texto);
    if (!texto.empty()) SomaValores(valor, texto, valor);
}
