/*
 * Turns a sorted list into a combo of unique DD/MM/YYYY dates ordered latest first, and sorts grid
 * rows by a text key built from chosen columns. OrdenaGrade clamps the row range, and OrdenaFaixa
 * runs a recursive quicksort that rebuilds each row's key from its cells on every comparison. The
 * PDV table and its count are function-local statics shared by every caller until ZeraTabPdv
 * resets them.
 */
#include "report/grade_combo.h"

#include <algorithm>
#include <stdexcept>

#include "report/host.h"
#include "report/mksqlite.h"
#include "report/registro.h"
#include "report/utilitarios.h"

namespace {

constexpr size_t kMaxChave = 255;

// Characters inicio (1-based) .. inicio + quantidade - 1 of texto, fewer past its end.
std::string Trecho(const std::string& texto, size_t inicio, size_t quantidade) {
    // inicio counts from 1; inicio 0 wraps inicio - 1 to the largest size_t and gives an empty
    // text. Example: Trecho("12345678", 7, 2) gives "78".
    return inicio - 1 < texto.size() ? texto.substr(inicio - 1, quantidade) : std::string();
}

// The date value of a combo item "DD/MM/YYYY".
double ValorData(const std::string& item) {
    DataHoraSql data;
    // An item that SqlTextToDateTime rejects throws here. One built from a list item shorter than
    // eight characters is such an item, so OrdenaComboDatas fails before moving any item.
    if (!SqlTextToDateTime(item, data))
        throw std::invalid_argument("'" + item + "' is not a valid date");
    return data.dias;
}

void OrdenaFaixa(GradeTextos& grade, const std::vector<int32_t>& colunas, int32_t primeira,
                 int32_t ultima) {
    // The pivot key is copied before any swap, so later swaps can't change it. The scans below
    // stop at rows whose key equals it, which keeps i and j inside the range.
    const std::string pivo = ChaveLinhaGrade(grade, colunas, (primeira + ultima) / 2);
    int32_t i = primeira;
    int32_t j = ultima;
    do {
        while (ChaveLinhaGrade(grade, colunas, i) < pivo) ++i;
        while (pivo < ChaveLinhaGrade(grade, colunas, j)) --j;
        if (i <= j) {
            grade.TrocaLinhas(static_cast<size_t>(i), static_cast<size_t>(j));
            ++i;
            --j;
        }
    } while (i <= j);
    if (primeira < j) OrdenaFaixa(grade, colunas, primeira, j);
    if (i < ultima) OrdenaFaixa(grade, colunas, i, ultima);
}

}  // namespace

void MontaComboDatasUnicas(ItensCombo& combo, ListaTextos& lista) {
    lista.Ordena();
    combo.ordenada = true;
    std::sort(combo.itens.begin(), combo.itens.end());
    for (const std::string& item : lista.itens) {
        const std::string data =
            Trecho(item, 7, 2) + "/" + Trecho(item, 5, 2) + "/" + Trecho(item, 1, 4);
        // ExisteItemCombo compares trimmed texts, so a date already in the combo, or repeated in
        // the list, is added once.
        if (!ExisteItemCombo(combo, data)) combo.Adiciona(data);
    }
    OrdenaComboDatas(combo);
}

void OrdenaComboDatas(ItensCombo& combo) {
    auto& itens = combo.itens;
    std::vector<double> datas;
    datas.reserve(itens.size());
    for (const std::string& item : itens) datas.push_back(ValorData(item));
    // Bubble sort by the parsed values, latest first, with datas swapped alongside so each value
    // stays with its item; equal dates keep their order. Example: values 10, 30, 20 become 30, 20,
    // 10 in the first pass.
    for (size_t passo = 0; passo < itens.size(); ++passo) {
        for (size_t i = 0; i + 1 < itens.size(); ++i) {
            if (datas[i + 1] > datas[i]) {
                std::swap(itens[i], itens[i + 1]);
                std::swap(datas[i], datas[i + 1]);
            }
        }
    }
}

bool ExisteItemCombo(const ItensCombo& combo, const std::string& texto) {
    const std::string procurado = AparaBrancos(texto);
    if (procurado.empty()) return false;
    return std::any_of(combo.itens.begin(), combo.itens.end(),
                       [&](const std::string& item) { return AparaBrancos(item) == procurado; });
}

int32_t PrimeiraLinhaLivre(const GradeTextos& grade) {
    // Only column 0 decides: the result is the first row where it is empty, or the row count when
    // every row is filled.
    for (size_t linha = 0; linha < grade.Linhas(); ++linha)
        if (grade.Celula(0, linha).empty()) return static_cast<int32_t>(linha);
    return static_cast<int32_t>(grade.Linhas());
}

void LimpaGrade(GradeTextos& grade) {
    const size_t colunas = grade.Colunas();
    // Going through zero rows drops the old rows before two are made again with the same columns;
    // LimpaGradeAlinhada keeps one row instead.
    grade.Redimensiona(0, colunas);
    grade.Redimensiona(2, colunas);
}

void LimpaGradeAlinhada(GradeAlinhada& grade) {
    const size_t colunas = grade.Colunas();
    grade.Redimensiona(0, colunas);
    grade.Redimensiona(1, colunas);
}

std::string ChaveLinhaGrade(const GradeTextos& grade, const std::vector<int32_t>& colunas,
                            int32_t linha) {
    std::string chave;
    if (linha < 0) return chave;
    for (const int32_t coluna : colunas) {
        if (coluna < 0 || static_cast<size_t>(coluna) >= grade.Colunas()) continue;
        // Cells are trimmed and joined with no separator, so "ab","c" and "a","bc" give the same
        // key. Columns out of range are skipped.
        chave += AparaBrancos(grade.Celula(static_cast<size_t>(coluna), static_cast<size_t>(linha)));
    }
    if (chave.size() > kMaxChave) chave.resize(kMaxChave);
    return chave;
}

void OrdenaGrade(GradeTextos& grade, const std::vector<int32_t>& colunas, int32_t ultima,
                 int32_t primeira) {
    // The last row comes before the first in the parameters. Example: OrdenaGrade(g, cols, 100,
    // -3) on 5 rows sorts rows 0..4; an empty grid gives ultima -1 and no sort.
    primeira = std::max<int32_t>(primeira, 0);
    ultima = std::min<int32_t>(ultima, static_cast<int32_t>(grade.Linhas()) - 1);
    if (primeira < ultima) OrdenaFaixa(grade, colunas, primeira, ultima);
}

bool ExisteEmpresaNoCombo(const ItensCombo& empresas, const std::string& texto) {
    // Exact comparison, without the trimming ExisteItemCombo applies.
    return std::find(empresas.itens.begin(), empresas.itens.end(), texto) != empresas.itens.end();
}

std::array<EntradaPdv, QTD_PDV>& TabPdv() {
    static std::array<EntradaPdv, QTD_PDV> tabela{};
    return tabela;
}

ContagemPdv& ContagemTabPdv() {
    static ContagemPdv contagem;
    return contagem;
}

void ZeraTabPdv() {
    for (EntradaPdv& entrada : TabPdv()) entrada.fill('\0');
    ContagemTabPdv() = ContagemPdv{};
}
