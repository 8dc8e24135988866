/*
 * Keeps the report's column table: one key/title pair per column, a padded text entry for each,
 * and each column's position in the column list. CarregaColunasIni rebuilds the table, reads the
 * printer mode and the [TELA] key lines of VEVEZUZU.ini (or the default lines when that path is
 * not a regular file), fills the list in file order, and then places every unlisted column after
 * the listed ones in reserve order. GravaColunasTela rewrites the file's [TELA] section through
 * EdicaoTela. MontaListaTitulosColunas turns a list of key lines into titles. All of them share
 * the table that Colunas builds on first use.
 */
#include "report/colunas.h"


#include <cstring>
#include <vector>

#include "report/arvore_log.h"
#include "report/host.h"
#include "runtime/errors.h"
#include "runtime/ini_rewriter.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

// A column's index in kColunas is its ColunaRelatorio value; ChaveColuna, TituloColuna and
// ColunaDaChave index or search the table by that number.
struct DefinicaoColuna {
    const char* chave;
    const char* titulo;
};

// Entries 1 to 40 of the column table, in their default order.
constexpr DefinicaoColuna kColunas[QTD_COLUNAS] = {
    {"COL_HORA", "Hora"},
    {"COL_NOMEPROD", "Nome produto"},
    {"COL_EMPRESA", "Codigo empresa"},
    {"COL_NSUKORVO", "NSU Korvo"},
    {"COL_NSUHOST", "NSU Host"},
    {"COL_TRANSACAO", "Codigo transacao"},
    {"COL_ESTADO", "Estado transacao"},
    {"COL_CODRESP", "Codigo resposta"},
    {"COL_CARTAO", "Numero_cartao ou Banco Ag\xEAncia Conta"},
    {"COL_VALOR", "Valor"},
    {"COL_TERMINAL", "Identific. PDV"},
    {"COL_CODAUTORIZ", "Codigo autoriz."},
    {"COL_TITCOMPLTRN", "Tit compl trans"},
    {"COL_CODPROCES", "Codigo proc."},
    {"COL_NUMPARCELAS", "Numero parcelas"},
    {"COL_DATALANCA", "Data lancamento"},
    {"COL_DOCCANCEL", "Documento canc."},
    {"COL_VALORSAQUE", "Valor Saque"},
    {"COL_TAXASERVICO", "Taxa Servi\xE7o"},
    {"COL_TAXAEMBARQUE", "Taxa Embarque"},
    {"COL_TERMLOGICO", "Terminal L\xF3gico"},
    {"COL_PRODUTO", "Produto Marvelta"},
    {"COL_BIT22", "Bit_22"},
    {"COL_ESTAB", "Estabelecimento"},
    {"COL_CPF_CNPJ", "Cpf/Cnpj"},
    {"COL_AUTORIZ", "Autorizador"},
    {"COL_VALOR_DACASA", "Valor Parcial"},
    {"COL_TAXA_COBRADA", "Taxa Cobrada"},
    {"COL_NUMERO_PEDIDO", "N\xFAmero Pedido"},
    {"COL_CODIGO_SERVICO", "C\xF3" "digo Servi\xE7o"},
    {"COL_NUM_TAG", "N\xFAmero TAG"},
    {"COL_NUM_TIV", "N\xFAmero TIV"},
    {"COL_COD_FRENTISTA", "C\xF3" "digo Frentista"},
    {"COL_NUM_AUTORIZACAO", "C\xF3" "digo da Autoriza\xE7\xE3o"},
    {"COL_COD_DEPENDENTE", "C\xF3" "digo Dependente"},
    {"COL_RECEITA", "Receita"},
    {"COL_VLR_DESCONTO", "Valor Com Desconto"},
    {"COL_PONTOS_MARV", "Pontos a Resgatar"},
    {"COL_MODO_ENTRADA", "Modo de Entrada"},
    {"COL_INDICE", "Indice para controle interno"},
};

// Width to which the key of an entry is blank-padded before "=_".
constexpr size_t kLarguraChave = 20;
// Longest table entry kept; a longer one is cut, title included.
constexpr size_t kMaxEntrada = 100;
// Characters of the printer-mode value kept in Relatorio().modo_impressora.
constexpr size_t kMaxModoImpressora = 20;

// Columns missing from the file get their positions in this order, after the listed ones.
// MontaTabela also uses it for its initial positions, so COL_NOMEPROD is position 0 there although
// it is index 1 of kColunas.
constexpr std::array<ColunaRelatorio, QTD_COLUNAS> kOrdemReserva = {
    COL_NOMEPROD, COL_NSUHOST, COL_TRANSACAO, COL_ESTADO, COL_CODRESP, COL_CARTAO, COL_VALOR,
    COL_EMPRESA, COL_HORA, COL_NSUKORVO, COL_TERMINAL, COL_CODAUTORIZ, COL_TITCOMPLTRN,
    COL_CODPROCES, COL_NUMPARCELAS, COL_DATALANCA, COL_DOCCANCEL, COL_VALORSAQUE,
    COL_TAXASERVICO, COL_TAXAEMBARQUE, COL_TERMLOGICO, COL_PRODUTO, COL_BIT22, COL_ESTAB,
    COL_CPF_CNPJ, COL_AUTORIZ, COL_VALOR_DACASA, COL_TAXA_COBRADA, COL_NUMERO_PEDIDO,
    COL_CODIGO_SERVICO, COL_NUM_TAG, COL_NUM_TIV, COL_COD_FRENTISTA, COL_NUM_AUTORIZACAO,
    COL_COD_DEPENDENTE, COL_RECEITA, COL_VLR_DESCONTO, COL_PONTOS_MARV, COL_MODO_ENTRADA,
    COL_INDICE,
};

// Each entry is the key blank-padded to 20 characters, then "=_ " and the title; e.g. COL_HORA
// becomes "COL_HORA", 12 blanks and "=_ Hora".
void MontaTabela(TabelaColunas& tabela) {
    for (size_t i = 0; i < QTD_COLUNAS; ++i) {
        std::string entrada = kColunas[i].chave;
        // max keeps a key longer than the width whole instead of cutting it.
        entrada.resize(std::max(entrada.size(), kLarguraChave), ' ');
        entrada += "=_ ";
        entrada += kColunas[i].titulo;
        if (entrada.size() > kMaxEntrada) entrada.resize(kMaxEntrada);
        tabela.entradas[i] = entrada;
    }
    for (size_t k = 0; k < QTD_COLUNAS; ++k) tabela.posicoes[kOrdemReserva[k]] = int32_t(k);
}

// The edit of GravaColunasTela: the key lines of [TELA] give way to one line "key=_" per key
// chosen, written where the section's lines end (a new [TELA] at the end of a file without
// one); every other line stays as it is. A file that holds no section (a new one) also gets
// [IMPRESSORA] IMPRESSAO=GRAFICA after it, as the defaults read it.
struct EdicaoTela {
    // A reference to the caller's vector, which must outlive the rewrite.
    const std::vector<std::string>& chaves;
    // na_tela: the current line lies inside a [TELA] section; escrita: the chosen keys were
    // already written, so they are written once; secoes: some section header was seen, which
    // decides whether [IMPRESSORA] is added at the end.
    bool na_tela = false;
    bool escrita = false;
    bool secoes = false;

    static bool EhTela(const ZV_INI_SPAN& secao) {
        return secao.length == 4 && ZV_StrNCaseCompare(secao.text, "TELA", 4) == 0;
    }
    // Writes each key with the value "_" in the caller's order; the first failing write returns
    // its code and the remaining keys are skipped.
    int32_t GravaChaves(ZV_INI_WRITER* escritor) {
        escrita = true;
        for (const std::string& chave : chaves) {
            const int32_t rc = escritor->ops->write_key(
                escritor, static_cast<uint32_t>(chave.size()), chave.data(), 1, "_");
            if (rc != ZV_OK) return rc;
        }
        return ZV_OK;
    }
    // Called for each line of the old file and finally for an END line. Every line first goes
    // through learn_break, then is copied, dropped or preceded by new lines; any error code is
    // passed back at once.
    static int32_t Linha(ZV_INI_LINE* linha, ZV_INI_WRITER* escritor, void* contexto) {
        auto* e = static_cast<EdicaoTela*>(contexto);
        const ZV_INI_WRITER_OPS* ops = escritor->ops;
        int32_t rc = ops->learn_break(escritor, linha);
        if (rc != ZV_OK) return rc;
        switch (linha->kind) {
            case ZV_INILINE_SECTION:
                e->secoes = true;
                // Leaving [TELA] for the next section: the chosen keys go just before that header,
                // where the old [TELA] lines ended.
                if (e->na_tela && !e->escrita) rc = e->GravaChaves(escritor);
                if (rc == ZV_OK) rc = ops->learn_section(escritor, linha);
                if (rc != ZV_OK) return rc;
                // Set after the header is learned. A later duplicate [TELA] also has its keys
                // dropped, but escrita keeps the new keys from being written twice.
                e->na_tela = EhTela(linha->section);
                return ops->copy_line(escritor, linha);
            case ZV_INILINE_KEY:
                rc = ops->learn_key(escritor, linha);
                // Keys inside [TELA] are learned but not copied, which drops the old column list.
                if (rc != ZV_OK || e->na_tela) return rc;
                return ops->copy_line(escritor, linha);
            case ZV_INILINE_END:
                // No keys written yet at the end: either [TELA] was the last section, so its keys
                // go here, or there was none and a new header is written first.
                if (!e->escrita) {
                    if (!e->na_tela) rc = ops->write_section(escritor, 4, "TELA");
                    if (rc == ZV_OK) rc = e->GravaChaves(escritor);
                    // secoes still false means the old file had no section at all, e.g. a new or
                    // empty one.
                    if (rc == ZV_OK && !e->secoes) {
                        rc = ops->write_section(escritor, 10, "IMPRESSORA");
                        if (rc == ZV_OK) rc = ops->write_key(escritor, 9, "IMPRESSAO", 7, "GRAFICA");
                    }
                }
                return rc == ZV_OK ? ops->finish(escritor) : rc;
            default:
                return ops->copy_line(escritor, linha);
        }
    }
};

// The [TELA] lines of the column file in file order (the INI interface would give its keys
// sorted), each key "=" value.
std::vector<std::string> LinhasTela(const std::string& arquivo) {
    std::vector<std::string> linhas;
    // The callback keeps only key lines whose section is named TELA, in any letter case. The parse
    // result is not checked, so an unreadable file gives whatever lines were collected, possibly
    // none.
    ZV_InifileParse(
        [](ZV_INI_LINE* linha, void* usuario) -> int32_t {
            if (linha->kind != ZV_INILINE_KEY) return 0;
            const std::string secao(linha->section.text, linha->section.length);
            if (secao.size() != 4 || ZV_StrNCaseCompare(secao.c_str(), "TELA", 4) != 0) return 0;
            auto* saida = static_cast<std::vector<std::string>*>(usuario);
            saida->push_back(std::string(linha->key.text, linha->key.length) + "=" +
                             std::string(linha->value.text, linha->value.length));
            return 0;
        },
        &linhas, arquivo.c_str(), 0);
    return linhas;
}

// The [TELA] lines of a column file made with the defaults.
std::vector<std::string> LinhasPadrao() {
    std::vector<std::string> linhas;
    for (const DefinicaoColuna& coluna : kColunas) {
        linhas.push_back(std::string(coluna.chave) + "=_");
    }
    return linhas;
}

// The key of a list line: the text before its first '='.
std::string ChaveDaLinha(const std::string& linha) { return linha.substr(0, linha.find('=')); }

}  // namespace

// A function-local static, so it is built once on first call (thread-safe in C++11);
// CarregaColunasIni rebuilds it in place.
TabelaColunas& Colunas() {
    static TabelaColunas tabela = [] {
        TabelaColunas t;
        MontaTabela(t);
        return t;
    }();
    return tabela;
}

const char* ChaveColuna(ColunaRelatorio coluna) {
    // An out-of-range column, QTD_COLUNAS included, gives an empty text instead of reading past
    // the table.
    return coluna >= 0 && coluna < QTD_COLUNAS ? kColunas[coluna].chave : "";
}

const char* TituloColuna(ColunaRelatorio coluna) {
    return coluna >= 0 && coluna < QTD_COLUNAS ? kColunas[coluna].titulo : "";
}

// Exact, case-sensitive linear match; QTD_COLUNAS is returned as "not found".
ColunaRelatorio ColunaDaChave(const std::string& chave) {
    for (int32_t i = 0; i < QTD_COLUNAS; ++i) {
        if (chave == kColunas[i].chave) return static_cast<ColunaRelatorio>(i);
    }
    return QTD_COLUNAS;
}

const std::array<ColunaRelatorio, QTD_COLUNAS>& OrdemReservaColunas() { return kOrdemReserva; }

void CarregaColunasIni(ListaTextos& lista, const std::string& pasta_config) {
    TabelaColunas& tabela = Colunas();
    // Rebuilt on each load so the entries are fresh; the positions are reset just below.
    MontaTabela(tabela);

    std::string pasta = pasta_config;
    // An empty argument falls back to the configured folder of the running report.
    if (pasta.empty()) pasta = Relatorio().escolhas.pasta_config;
    const std::string arquivo = pasta + "VEVEZUZU.ini";
    // The file is looked at beneath its folder: a regular file is read; a missing one, a link,
    // a mount point or anything else there is none of ours and is not read: the defaults are
    // listed, kept in memory (nothing is made here: the file is written only when the user
    // saves a column setup).
    ZV_STAT estado{};
    const bool existe = EstadoArvoreLog(arquivo, &estado, ZV_STAT_TYPE) == ZV_OK &&
                        estado.type == ZV_STAT_TYPE_FILE;

    // -1 marks a column not yet placed; the two loops below give every column a position.
    tabela.posicoes.fill(-1);
    char modo[256];
    // Read whatever the stat check found, with GRAFICA passed as the default value.
    ZV_InifileGetString("IMPRESSORA", "IMPRESSAO", "GRAFICA", modo, sizeof modo,
                        arquivo.c_str());
    Relatorio().modo_impressora = std::string(modo).substr(0, kMaxModoImpressora);

    const std::vector<std::string> linhas = existe ? LinhasTela(arquivo) : LinhasPadrao();
    lista.Limpa();
    for (const std::string& linha : linhas) {
        // k is the line's index in the list. A key listed twice keeps its later index, and a line
        // with an unknown key takes a list slot without placing any column.
        const int32_t k = static_cast<int32_t>(lista.itens.size());
        lista.itens.push_back(linha);
        const ColunaRelatorio coluna = ColunaDaChave(ChaveDaLinha(linha));
        if (coluna != QTD_COLUNAS) tabela.posicoes[coluna] = k;
    }

    // E.g. a file listing three known keys gives them 0 to 2; the remaining columns then get 3, 4
    // and so on in kOrdemReserva order, so no two columns share a position.
    int32_t proxima = static_cast<int32_t>(lista.itens.size());
    for (ColunaRelatorio coluna : kOrdemReserva) {
        if (tabela.posicoes[coluna] == -1) tabela.posicoes[coluna] = proxima++;
    }
}

bool GravaColunasTela(const std::string& pasta_config, const std::vector<std::string>& chaves,
                      int32_t* erro) {
    int32_t rc = ZV_OK;
    // Every key is checked before anything is written, so a single bad key leaves the file
    // untouched and yields ZV_EINVAL.
    for (const std::string& chave : chaves)
        if (ZV_InifileCheckEntry("TELA", chave.c_str(), "_") != ZV_OK) rc = ZV_EINVAL;
    if (rc == ZV_OK) {
        const std::string arquivo = pasta_config + "VEVEZUZU.ini";
        // edicao holds a reference to chaves and its flags, and it lives on this frame for the
        // whole rewrite.
        EdicaoTela edicao{chaves};
        // One rewrite, beneath the folder reached from the product root as the root's owner.
        rc = NaPastaArvoreLog(arquivo, [&](int pasta, const std::string& nome) {
            return ZV_InifileRewriteAt(nullptr, pasta, nome.c_str(), EdicaoTela::Linha, &edicao);
        });
    }
    // erro is optional; when given, it receives the check's or the rewrite's code.
    if (erro != nullptr) *erro = rc;
    return rc == ZV_OK;
}

// Replaces each key line with the title of the first table entry that contains its key and drops
// COL_INDICE lines; a line with no matching entry stays as it was.
void MontaListaTitulosColunas(ListaTextos& lista) {
    const TabelaColunas& tabela = Colunas();
    std::vector<std::string> resultado;
    for (const std::string& linha : lista.itens) {
        const std::string chave = ChaveDaLinha(linha);
        if (chave.find("COL_INDICE") != std::string::npos) continue;
        std::string texto = linha;
        for (const std::string& entrada : tabela.entradas) {
            // A substring test: the first entry in table order wins, e.g. "COL_VALOR" finds its
            // own entry before COL_VALORSAQUE's because that entry comes earlier.
            if (entrada.find(chave) == std::string::npos) continue;
            const size_t marca = entrada.find("=_");
            // marca + 2 keeps the blank after "=_", so each title starts with a space.
            if (marca != std::string::npos) texto = entrada.substr(marca + 2);
            break;
        }
        resultado.push_back(texto);
    }
    lista.itens = std::move(resultado);
}
