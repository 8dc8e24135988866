// The movement summary of the main window (report kind 9, and the reading that kind 8 shares):
// the walk over the journal files of the date, the company keys with their summary blocks, the
// routing of a record to its cells, the cancellation gate with its backward search, and the
// writing of the summary by authoriser or by product with its section and company totals.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/empresas.h"
#include "report/grade_combo.h"
#include "report/registro.h"
#include "report/resumo.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"

namespace {

// Company combo entry that stands for every company; reading with it walks each other entry of the
// combo in turn.
constexpr const char* kTodas = "TODAS";
// Entries of list_classifica.
constexpr size_t kClassificaPdv = 0;
// When this entry is ticked, rows are found by authoriser and product, and the summary is written
// by authoriser.
constexpr size_t kClassificaAutorizador = 2;

// Section names, by section number - 1.
const std::string kNomesSecoes[QTD_SECOES_RESUMO] = {
    "Credito", "Debito", "Garantia", "Pr\xE9-Aut", "Virtual",
};
// Numbered from 1 to match the section arguments; arrays of sections are indexed by section - 1.
enum Secao : int32_t { CREDITO = 1, DEBITO, GARANTIA, PRE_AUT, VIRTUAL };
// Zero-based like the coluna argument of IncluiNoResumo; the writing side sees it as column 15,
// one of its two cancellation columns.
constexpr int32_t kColunaCancelamento = 14;   // index of column 15 "Cancel."

// An index beyond the ticked flags reads as not ticked.
bool marcado(const Tf_relat& j, size_t item) {
    return item < j.list_classifica_marcado.size() && j.list_classifica_marcado[item];
}

// The key of the current record: company code, plus the PDV identifier (8 characters) when
// "PDV" is ticked.
std::string chave_registro(const Tf_relat& j) {
    // The key header later splits the key after its eighth character to print the PDV part apart.
    std::string chave = Relatorio().campos[COL_EMPRESA];
    if (marcado(j, kClassificaPdv)) chave += Relatorio().copias.terminal;
    return chave;
}

// Example: 4 and 132 both have 4 in their low seven bits and pass; 148 has 20 there and passes
// only through its own test.
bool concluida_ou_148(uint8_t estado) { return estado == 148 || (estado & 0x7F) == 4; }

// Two texts of digits name the same number (leading zeros aside); false when either is empty
// or holds anything but digits.
bool mesmo_numero(const std::string& a, const std::string& b) {
    // Example: "00123" and "123" match. An empty text never matches, so the empty
    // nsu_compra_procurada that a search starts with cannot end it.
    const std::string_view x = NumeroSemZeros(a);
    return !x.empty() && x == NumeroSemZeros(b);
}

// The host NSU of the purchase that the current cancellation cancels, as the record carries it.
std::string nsu_alvo() {
    // The field holding the target, and its width, depend on the record's network code; networks
    // not listed read a 10-character field.
    const uint8_t rede = RedeRegistro();
    if (rede == 41) return CampoTexto(REG_NUM_TIV, 12);
    if (rede == 207) return CampoTexto(REG_NSU_HOST_77, 12);
    if (rede == 206) return CampoTexto(REG_NSU_HOST_90, 12);
    if (rede == 0 && CodigoRedeRegistro() == 296) return CampoTexto(REG_DOCUMENTO_CANCELADO, 12);
    return CampoTexto(REG_DOCUMENTO_CANCELADO, 10);
}

// ---- Text of the summary lines --------------------------------------------------------------

std::string contagem(int64_t n) { return n == 0 ? std::string() : std::to_string(n); }

// A cents text written as an amount; zero gives an empty field, a negative amount a '-' before
// the formatted digits.
std::string valor_texto(const std::string& centavos) {
    // Example: "-1500" formats "1500" and puts the '-' back in front; when formatting gives
    // nothing, no lone '-' is returned.
    if (!centavos.empty() && centavos.front() == '-') {
        std::string saida;
        FormataValor(centavos.substr(1), saida);
        return saida.empty() ? saida : "-" + saida;
    }
    std::string saida;
    FormataValor(centavos, saida);
    return saida;
}

// Example: "", "0" and "-000" are zero; "0100" is not.
bool zero(const std::string& centavos) {
    return centavos.empty() || centavos.find_first_not_of("-0") == std::string::npos;
}

// Signed sum of cents texts: a negative b is subtracted by its magnitude, so mais("500", "-200")
// calls SubtraiValorCampo with "500" and "200".
std::string mais(const std::string& a, const std::string& b) {
    std::string r;
    if (!b.empty() && b.front() == '-') {
        SubtraiValorCampo(a, b.substr(1), r);
    } else {
        SomaValores(a, b, r);
    }
    return r;
}

// Mirror of mais: a negative b is added by its magnitude, since a - (-x) = a + x.
std::string menos(const std::string& a, const std::string& b) {
    std::string r;
    if (!b.empty() && b.front() == '-') {
        SomaValores(a, b.substr(1), r);
    } else {
        SubtraiValorCampo(a, b, r);
    }
    return r;
}

// The sums of one part (sales or cancellations) of a section.
struct Somas {
    // Completed and pending counts; the three values are cents texts that start at "0", so mais
    // and menos always get a number.
    int64_t completas = 0;
    int64_t pendentes = 0;
    std::string valor = "0";
    std::string valor_pendente = "0";
    std::string saque = "0";

    void Soma(const Somas& o) {
        completas += o.completas;
        pendentes += o.pendentes;
        valor = mais(valor, o.valor);
        valor_pendente = mais(valor_pendente, o.valor_pendente);
        saque = mais(saque, o.saque);
    }
    bool Zero() const {
        return completas == 0 && pendentes == 0 && zero(valor) && zero(valor_pendente) &&
               zero(saque);
    }
};

// Sales minus cancellations field by field; counts come out negative when cancellations exceed
// sales.
Somas diferenca(const Somas& v, const Somas& k) {
    Somas d;
    d.completas = v.completas - k.completas;
    d.pendentes = v.pendentes - k.pendentes;
    d.valor = menos(v.valor, k.valor);
    d.valor_pendente = menos(v.valor_pendente, k.valor_pendente);
    d.saque = menos(v.saque, k.saque);
    return d;
}

// A key's sums by section (index section - 1), sales and cancellations apart.
struct SomasChave {
    Somas venda[QTD_SECOES_RESUMO];
    Somas canc[QTD_SECOES_RESUMO];
};

// The per-key values that the listing kept for a key (Troco Premiado, consultations).
struct ValoresChave {
    int64_t troco_qtde = 0;
    int64_t troco_valor = 0;
    int64_t troco_qtde_pend = 0;
    int64_t troco_valor_pend = 0;
    int64_t cheque_qtde = 0;
    int64_t cheque_valor = 0;
    int64_t avs_qtde = 0;
};

// The key's position in Empresas().chaves indexes the parallel per-company tables; an empty key or
// one not there gives all zeros.
ValoresChave valores_da_chave(const std::string& chave) {
    ValoresChave v;
    const TabelasEmpresas& t = Empresas();
    const auto it = std::find(t.chaves.begin(), t.chaves.end(), chave);
    if (chave.empty() || it == t.chaves.end()) return v;
    const size_t i = static_cast<size_t>(it - t.chaves.begin());
    v.troco_qtde = t.qtde_troco[i];
    v.troco_valor = t.valor_troco[i];
    v.troco_qtde_pend = t.qtde_pendente[i];
    v.troco_valor_pend = t.valor_pendente[i];
    v.cheque_qtde = t.qtde_cheque[i];
    v.cheque_valor = t.valor_cheque[i];
    v.avs_qtde = t.qtde_avs[i];
    return v;
}

// The first row of a hidden grid whose first cells (not empty) equal the given texts; -1 when
// none does.
int64_t linha_da_grade(const GradeTextos& grade, const std::string& empresa,
                    const std::string* produto, bool apara_produto) {
    // Returns the first match only. Rows with an empty company cell never match. With produto null
    // only the company is compared, and apara_produto applies AparaBrancos to the product cell
    // first.
    for (size_t l = 0; l < grade.Linhas(); ++l) {
        const std::string& e = grade.Celula(0, l);
        if (e.empty() || e != empresa) continue;
        if (produto != nullptr) {
            std::string p = grade.Celula(SAQ_PRODUTO, l);
            if (apara_produto) p = AparaBrancos(p);
            if (p.empty() || p != *produto) continue;
        }
        return static_cast<int64_t>(l);
    }
    return -1;
}

// Leading zeros are dropped; an empty or non-digit text counts as 0.
int64_t inteiro_celula(const std::string& texto) {
    const std::string_view n = NumeroSemZeros(texto);
    return n.empty() ? 0 : std::stoll(std::string(n));
}

}  // namespace

// ---- The reading ----------------------------------------------------------------------------

void Tf_relat::ExibeTransacoesPendResumo() {
    // Checks the date and settings, reads the journal files of the chosen folders, then for kind 9
    // writes the summary and frees its table. A failed check ends it before anything is cleared.
    if (!valida_data_trata_arquivo(false) || !consistencias(false)) return;
    if (TipoRelatorio == 8) monta_titulos_grade();
    if (visao_ != nullptr) visao_->CursorEspera(true);
    // Kind 9 clears the company tables, the key registry and the summary table first, so nothing
    // carries over from an earlier listing.
    if (TipoRelatorio == 9) {
        ZeraTabEmpresas();
        empresas_.Reinicia();
        LiberaTabResumo();
    }
    contador_registros = 0;
    // Kind 9 passes over a damaged file without a message; kind 8 reports it.
    const bool mostra_dano = TipoRelatorio != 9;

    if (pastas_.PorEmpresa()) {
        // Group mode needs a group code. With somente_grupo only the group's folder is read;
        // otherwise the company's folder is read first.
        const bool grupo = modo_grupo && !codigo_grupo.empty();
        if (cb_cod_empresa.texto != kTodas) {
            const std::string pasta_grupo = pastas_.PastaGrupo(codigo_grupo);
            // In group mode a damaged company file is reported even for kind 9.
            if (!(grupo && somente_grupo))
                le_arquivos_da_pasta(pastas_.PastaEmpresa(cb_cod_empresa.texto),
                                     grupo ? true : mostra_dano);
            // The group's own files; a group whose folder does not exist has none, and the
            // company's files read above are not read a second time.
            if (grupo && !pasta_grupo.empty() && eh_pasta(pasta_grupo))
                le_arquivos_da_pasta(pasta_grupo, mostra_dano);
        } else {
            // Walks a copy of the items, so the walk does not rest on the combo list staying
            // unchanged while the body runs; afterwards the combo shows the last company walked,
            // not TODAS.
            for (const std::string& item : std::vector<std::string>(cb_cod_empresa.itens)) {
                if (item == kTodas) continue;
                cb_cod_empresa.texto = item;
                contador_registros = 0;
                // A company failing either check is passed over and the walk goes on.
                if (valida_data_trata_arquivo(true) && consistencias(true))
                    le_arquivos_da_pasta(pastas_.PastaEmpresa(item));
            }
        }
    } else if (valida_data_trata_arquivo(true) && consistencias(true)) {
        le_arquivos_da_pasta(pastas_.pasta_log_unico);
    }

    if (TipoRelatorio == 9) {
        // With this item ticked no summary is written, but the table is still freed below.
        if (!Item("ResumodeTransaesParceladas1").marcado) {
            if (marcado(*this, kClassificaAutorizador)) {
                mostra_resumo_de_vendas_PorRede();
            } else {
                mostra_resumo_de_vendas_PorProduto();
            }
        }
        libera_tb_resuvendas();
    }
    // Printing and file output are enabled once grid row 2 holds any text; nothing here disables
    // them otherwise.
    if (!ver_se_grade_vazia()) {
        Item("Imprimir1").habilitado = true;
        Item("Impressora1").habilitado = true;
        Item("Arquivo1").habilitado = true;
    }
    if (visao_ != nullptr) visao_->CursorEspera(false);
}

// ---- Work state -----------------------------------------------------------------------------

void Tf_relat::zera_resumo_movimento() {
    // Setting proxima back to 0 makes the next key registered take the key table's first entry
    // again.
    contador_registros = 0;
    empresas_.proxima = 0;
    LimpaGrade(Empresas().pagamentos);
    LimpaGrade(Empresas().saques);
    ZeraValorTrocoPremiadoPorEmpresa();
    ZeraQtdeTrocoPremiadoPorEmpresa();
    ZeraValorPendentePorEmpresa();
    ZeraQtdePendentePorEmpresa();
    Relatorio().posicao_registro = 0;
}

// Adds to zera_resumo_movimento the company index, the consultation tables, the full flag and the
// cancellation list.
void Tf_relat::zera_resumos() {
    zera_resumo_movimento();
    LimpaTabIndiceEmpresas();
    ZeraValorConsultasPorEmpresa();
    ZeraQtdeConsultasPorEmpresa();
    ZeraTabEmpresas();
    empresas_.cheia = false;
    canceladas_.Zera();
}

// The key being registered takes the key table's next free entry and owns the block after
// it; the table's last entry gets no block, so that no record of a key that
// found no place is counted into another key's cells.
void Tf_relat::nova_chave_resumo() {
    // Example: proxima 0 gives block 1. Block 0 stays unused, since a ProcuraBlocoResumo result of
    // 0 makes IncluiNoResumo count nothing.
    if (empresas_.NaUltimaEntrada()) return;
    const int32_t entrada = empresas_.proxima;
    AlocaBlocoResumo(entrada + 1, Empresas().empresas[static_cast<size_t>(entrada)]);
}

// ---- Keys and the record's way into the summary ---------------------------------------------

void Tf_relat::inclui_registro_no_resumo() {
    // Payments and Troco Premiado are added for every record; codes 112 and 22 count only as
    // consultations and reach no summary cell.
    AcumulaPagamentoPorEmpresa();
    AcumulaTrocoPremiadoPorEmpresa();
    const uint8_t codigo = CodigoTransacaoRegistro();
    if (codigo == 112 || codigo == 22) {
        AcumulaConsultasPorEmpresa();
        return;
    }
    CarregaTabEmpresas();
    CarregaTabAutorizador();
    insere_registro_na_grade_resumo();
}

void Tf_relat::insere_registro_na_grade_resumo() {
    // Sections follow the high four bits of the transaction code: 3 and 0xA go to credit, 1 to
    // pre-authorisation, 2 to debit. Code 131 goes instead by the high four bits of the entry mode
    // byte. Example: code 0x35 has 3 on top and goes to credit.
    const uint8_t codigo = CodigoTransacaoRegistro();
    const uint8_t rede = RedeRegistro();
    const uint8_t estado = EstadoRegistro();
    const std::string processamento = CampoTexto(REG_CODIGO_PROCESSAMENTO, 7);
    // For code 131, 3 routes to credit, 2 to debit, any other value nowhere.
    const uint8_t grupo_entrada = Relatorio().registro[REG_MODO_ENTRADA] >> 4;
    std::string resposta;
    CodigoResposta(resposta);

    // Network 161 with code 240 counts as credit only for these six processing codes.
    if (rede == 161 && codigo == 240 &&
        (processamento == "193000" || processamento == "193810" || processamento == "193820" ||
         processamento == "223000" || processamento == "223810" || processamento == "223820"))
        IncluiNoResumo(ColunaResumoCredito(), CREDITO);

    if (codigo == 131) {
        if (grupo_entrada == 3) IncluiNoResumo(ColunaResumoCredito(), CREDITO);
    } else if ((codigo >> 4) == 3 && codigo != 63) {
        const int32_t coluna = ColunaResumoCredito();
        // Network 50 splits between virtual and credit by processing code and adds no withdrawal;
        // other networks add the withdrawal to the company's column.
        if (rede == 50) {
            IncluiNoResumo(coluna, processamento == "002030" ? VIRTUAL : CREDITO);
        } else {
            IncluiNoResumo(coluna, CREDITO);
            // -1 means no credit column; IncluiNoResumo rejects it as well, so nothing is counted.
            if (coluna != -1) AcumulaSaquePorEmpresa(coluna);
        }
    }

    if ((codigo >> 4) == 1) IncluiNoResumo(ColunaResumoCredito(), PRE_AUT);

    if (codigo == 131) {
        if (grupo_entrada == 2) IncluiNoResumo(ColunaResumoDebito(), DEBITO);
    } else if ((codigo >> 4) == 2 && codigo != 39) {
        const int32_t coluna = ColunaResumoDebito();
        IncluiNoResumo(coluna, DEBITO);
        if (coluna != -1) AcumulaSaquePorEmpresa(coluna);
    }

    if ((codigo >> 4) == 0xA) IncluiNoResumo(ColunaResumoCredito(), CREDITO);

    // Guarantee uses fixed column 0 and needs one of these states, code 121 or 116, and response
    // "000", or "011" on network 4.
    const bool estado_garantia =
        estado == 4 || estado == 132 || estado == 133 || estado == 135 || estado == 148;
    if (estado_garantia && (codigo == 121 || codigo == 116) &&
        (resposta == "000" || (resposta == "011" && rede == 4)))
        IncluiNoResumo(0, GARANTIA);
}

// Counts the current record into one cell of its key's block. Both row finders return 1-based rows
// with 0 for none, hence linha - 1. An out-of-range argument, or a missing block or row, counts
// nothing.
void Tf_relat::IncluiNoResumo(int32_t coluna, int32_t secao) {
    if (coluna < 0 || coluna >= QTD_COLUNAS_RESUMO || secao < 1 || secao > QTD_SECOES_RESUMO)
        return;
    const std::string chave = chave_registro(*this);
    const int32_t bloco = ProcuraBlocoResumo(chave);
    if (bloco == 0) return;
    BlocoResumo& b = TabResumo()[static_cast<size_t>(bloco)];
    // A non-empty title is what makes escreve_resumo write this block; it keeps the key's first 20
    // characters.
    b.titulo = chave.substr(0, 20);

    // Product and authoriser are cut to 20 and 11 characters after AparaBrancos; the writing side
    // compares authorisers by the same 11.
    const std::string produto = AparaBrancos(Relatorio().campos[COL_NOMEPROD]).substr(0, 20);
    const std::string autorizador = AparaBrancos(Relatorio().campos[COL_AUTORIZ]).substr(0, 11);
    int32_t linha = 0;
    if (marcado(*this, kClassificaAutorizador)) {
        linha = ProcuraItemAutorizadorProduto(autorizador, produto, bloco);
        if (linha == 0) return;
        b.linhas[static_cast<size_t>(linha - 1)].autorizador = autorizador;
    } else {
        linha = ProcuraItemProduto(produto, bloco);
        if (linha == 0) return;
    }
    b.linhas[static_cast<size_t>(linha - 1)].produto = produto;

    const uint8_t estado = EstadoRegistro();
    const int32_t numero = coluna + 1;
    // A sale column counts once as 'C' in the first pair when its section's test passes;
    // instalment data is added only for concluida_ou_148 states.
    if (coluna != kColunaCancelamento) {
        const auto parceladas = [&] {
            if (concluida_ou_148(estado)) IncluiDadosNaTabParceladas(coluna, secao);
        };
        switch (secao) {
            case CREDITO:
                if (EhCompraCredito()) {
                    parceladas();
                    SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
                }
                break;
            case DEBITO:
                if (EhCompraDebito()) {
                    parceladas();
                    SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
                } else if (EhTransacaoAutorizada()) {
                    SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
                }
                break;
            case GARANTIA:
            case PRE_AUT:
                SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
                break;
            default:
                if (EhCompraVirtual()) SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
                break;
        }
        // The pending pair counts states 2 and 33 apart from the switch above, so it can count
        // even where the switch counted nothing.
        if (estado == 2 || estado == 33) SomaCelulaResumo(bloco, linha, secao, 'P', 2, numero);
        return;
    }

    // Code 26 in the cancellation column counts at once and records its NSU and value, with no
    // search for the purchase.
    if (CodigoTransacaoRegistro() == 26) {
        SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
        IncluiTabNsuValor('C');
        return;
    }
    const uint8_t rede = RedeRegistro();
    // Outside network 125 a cancellation counts only when ProcuraNsuHostTab finds nothing and the
    // backward search finds a purchase that was neither denied nor pending.
    if (rede != 125) {
        if (ProcuraNsuHostTab()) return;
        if (cancelamento_trn_pendenteounegada()) return;
        if (!compra_encontrada) return;
    }
    std::string resposta;
    CodigoResposta(resposta);
    resposta = resposta.substr(0, 5);
    const bool aprovada = resposta == "000" || (resposta == "011" && rede == 4);
    // Completed means 4 in the low seven bits, or 148 with an approved response.
    const bool concluida = (estado & 0x7F) == 4 || (estado == 148 && aprovada);
    if (concluida && EhCancelamento()) {
        SomaCelulaResumo(bloco, linha, secao, 'C', 1, numero);
        IncluiTabNsuValor('C');
    }
}

// Returns true for "do not count": target not a number, log not opened, position or reread failed,
// or purchase denied or pending. A search that runs out returns false but leaves compra_encontrada
// false, so the caller still skips.
bool Tf_relat::cancelamento_trn_pendenteounegada() {
    EstadoRelatorio& estado = Relatorio();
    compra_encontrada = false;
    const std::string alvo = nsu_alvo();
    // A target that is no number cannot name a purchase: no search, and the cancellation is
    // not counted.
    if (NumeroSemZeros(alvo).empty()) return true;

    estado.nsu_compra_procurada.clear();
    // A second handle on the log, released on every path before returning.
    estado.arquivo_busca = ArquivoLog::Abre(caminho_arquivo_log, false, this);
    if (estado.arquivo_busca == nullptr) return true;
    estado.tamanho_registro = static_cast<int32_t>(TAM_REGISTRO_LOG);
    Calcula_Posicao_Registro();
    const int64_t posicao = estado.posicao_registro;
    // The search starts just past the end of the current record.
    if (posicao < 0 || !estado.arquivo_busca->Posiciona(posicao + int64_t(TAM_REGISTRO_LOG))) {
        estado.arquivo_busca.reset();
        return true;
    }
    compra_encontrada = true;
    // Each step reads the record before the one read last; a record whose host NSU is no
    // number never matches and is passed over.
    while (!mesmo_numero(alvo, estado.nsu_compra_procurada)) {
        if (!Procura_Compra_Cancelada()) {
            estado.arquivo_busca.reset();
            compra_encontrada = false;
            return false;
        }
    }
    // The purchase is the record read last, just before the search position.
    uint8_t compra[TAM_REGISTRO_LOG] = {};
    // A match leaves the position just after the purchase, so one step back rereads the whole
    // record.
    if (!estado.arquivo_busca->Desloca(-int64_t(TAM_REGISTRO_LOG)) ||
        !estado.arquivo_busca->LeRegistro(compra)) {
        estado.arquivo_busca.reset();
        compra_encontrada = false;
        return true;
    }
    estado.arquivo_busca.reset();

    // Only the purchase's state byte comes from the reread bytes; the response, network and state
    // 33 tests go through CodigoResposta, RedeRegistro and EstadoRegistro as elsewhere in this
    // file.
    const uint8_t estado_compra = compra[REG_ESTADO];
    std::string resposta;
    CodigoResposta(resposta);
    // Denied: 4 in the low seven bits, a response other than "000" and "011", and a network other
    // than 4.
    const bool negada = (estado_compra & 0x7F) == 4 && resposta != "000" && resposta != "011" &&
                        RedeRegistro() != 4;
    const bool pendente = estado_compra == 2 || EstadoRegistro() == 33;
    return negada || pendente;
}

// ---- Writing the summary --------------------------------------------------------------------

void Tf_relat::EscreveLinhaResumo(const std::string& f1, const std::string& f2,
                                  const std::string& f3, const std::string& f4,
                                  const std::string& f5, const std::string& f6,
                                  const std::string& f7, const std::string& f8,
                                  const std::string& f9, bool celula) {
    // Nine fixed columns: four left-aligned of widths 9, 17, 10 and 10, then five right-aligned of
    // 9, 15, 12, 15 and 15, 112 characters in all.
    struct Campo {
        const std::string& texto;
        size_t largura;
        bool direita;
    };
    const Campo campos[] = {{f1, 9, false},  {f2, 17, false}, {f3, 10, false},
                            {f4, 10, false}, {f5, 9, true},   {f6, 15, true},
                            {f7, 12, true},  {f8, 15, true},  {f9, 15, true}};
    std::string linha;
    for (const Campo& c : campos) {
        // Example: "12" in a right-aligned width of 9 gets seven spaces before it; a text longer
        // than its width gets none and pushes later columns right.
        const std::string brancos(c.texto.size() < c.largura ? c.largura - c.texto.size() : 0, ' ');
        linha += c.direita ? brancos + c.texto : c.texto + brancos;
    }
    if (linha.size() > TAM_STRING_CURTA) linha.resize(TAM_STRING_CURTA);
    ListBox_RESUMO.Adiciona(linha);
    // Cell lines also add their product to the product combo.
    if (celula && !f2.empty()) IncluiProdutoCombo(f2);
}

void Tf_relat::EscreveTotalResumo(const std::string& rotulo, const std::string& operacao,
                                  int64_t qtde_completas, int64_t qtde_pendentes,
                                  const std::string& valor_completas,
                                  const std::string& valor_pendentes,
                                  const std::string& valor_saque) {
    // Zero counts print blank, and values go through valor_texto.
    EscreveLinhaResumo("", rotulo, "", operacao, contagem(qtde_completas),
                       valor_texto(valor_completas), contagem(qtde_pendentes),
                       valor_texto(valor_pendentes), valor_texto(valor_saque));
}

void Tf_relat::mostra_resumo_de_vendas_PorRede() { escreve_resumo(true); }

void Tf_relat::mostra_resumo_de_vendas_PorProduto() { escreve_resumo(false); }

void Tf_relat::libera_tb_resuvendas() { LiberaTabResumo(); }

namespace {

// Writes the summary of one key (company, or company and PDV) into ListBox_RESUMO: its header,
// the cells of its products by section with a total per section, then its footer of totals.
class EscritaChaveResumo {
  public:
    // chave_ is held by reference, so the caller's text must outlive the writer, as the block
    // titles do in escreve_resumo.
    EscritaChaveResumo(Tf_relat& j, const std::string& chave, bool por_autorizador)
        : j_(j), chave_(chave), por_autorizador_(por_autorizador) {}

    void Escreve(const BlocoResumo& bloco) {
        cabecalho();
        linhas(bloco);
        rodape();
    }

  private:
    void cabecalho();
    // The product rows of the block, by authoriser (as the sorted list box ListBox4 shows them)
    // or in the block's order; the first row without product ends the block.
    void linhas(const BlocoResumo& bloco);
    // The counted cells of one product row, section by section, and each section's total; the
    // sections' sums go to somas_.
    void secoes(const ItemResumo& linha);
    // The cell of column c of section s: its line, under the authoriser's line when the
    // authoriser changes; its counts go to canc (cancellation columns) or venda. primeira: the
    // first cell of the section, which names the product and the section.
    void celula(const ItemResumo& linha, int32_t s, int32_t c, const CelulaResumo& cel,
                bool primeira, Somas& venda, Somas& canc);
    // The withdrawal values of the key and product for column c: of the sale, and of the
    // cancellation (cancellation columns only).
    std::pair<std::string, std::string> saques(const ItemResumo& linha, int32_t c,
                                               const std::string& titulo) const;

    // The footer: Troco Premiado, the totals of the sections, payments, consultations, the
    // grand total.
    void rodape();
    void linha_troco(const std::string& rotulo);
    void tres_linhas(const std::string& rotulo, int32_t s);
    void total_garantia();
    void so_completas(const std::string& rotulo, int32_t s);
    void total_pagamentos();
    void total_consultas();
    void total_geral();

    Tf_relat& j_;
    const std::string& chave_;
    const bool por_autorizador_;
    // Sums over every product row of the key, by section, read by the footer.
    SomasChave somas_;
    ValoresChave pk_;
    // The authoriser whose heading was written last; algum_autorizador_ lets the first heading
    // through even when the name equals this empty start value.
    std::string autorizador_escrito_;
    bool algum_autorizador_ = false;
};

void EscritaChaveResumo::cabecalho() {
    j_.EscreveLinhaResumo("Empresa", "Instituicao", "Cartao", "Operacao", "Transacoes", "Completas",
                          "Transacoes", "Pendentes", "Valor");
    j_.EscreveLinhaResumo("", "", "", "", "Quantidade", "Valor", "Quantidade", "Valor", "Saque");
    if (por_autorizador_) {
        j_.EscreveLinhaResumo("", "", "", "", "", "", "", "", "");
        j_.EscreveLinhaResumo("Autorizador", "", "", "", "", "", "", "", "");
    }
    j_.ListBox_RESUMO.Adiciona("");
    // With PDV ticked and a key longer than 8 characters, the first 8 are printed, then "  PDV ",
    // then the rest.
    const std::string linha_chave = marcado(j_, kClassificaPdv) && chave_.size() > 8
                                        ? chave_.substr(0, 8) + "  PDV " + chave_.substr(8)
                                        : chave_;
    j_.EscreveLinhaResumo(linha_chave, "", "", "", "", "", "", "", "");
    j_.ListBox_RESUMO.Adiciona("");
}

// By authoriser, a row is written once for each ListBox4 entry whose first 11 characters after
// AparaBrancos equal its own, so rows of authorisers absent from ListBox4 are not written. In both
// layouts the first row without a product ends the block.
void EscritaChaveResumo::linhas(const BlocoResumo& bloco) {
    if (por_autorizador_) {
        std::vector<std::string> autorizadores = j_.ListBox4.itens;
        std::sort(autorizadores.begin(), autorizadores.end());
        for (const std::string& nome : autorizadores) {
            const std::string a = AparaBrancos(nome).substr(0, 11);
            for (const ItemResumo& linha : bloco.linhas) {
                if (linha.produto.empty()) break;
                if (AparaBrancos(linha.autorizador).substr(0, 11) == a) secoes(linha);
            }
        }
    } else {
        for (const ItemResumo& linha : bloco.linhas) {
            if (linha.produto.empty()) break;
            secoes(linha);
        }
    }
}

// Within each section, cells of type ' ' or '\0' are passed over, and the section total is written
// only when some cell was.
void EscritaChaveResumo::secoes(const ItemResumo& linha) {
    for (int32_t s = 1; s <= QTD_SECOES_RESUMO; ++s) {
        Somas venda;
        Somas canc;
        bool primeira = true;
        for (int32_t c = 1; c <= QTD_COLUNAS_RESUMO; ++c) {
            const CelulaResumo* cel = linha.Celula(s, c);
            if (cel == nullptr || cel->tipo == ' ' || cel->tipo == '\0') continue;
            celula(linha, s, c, *cel, primeira, venda, canc);
            primeira = false;
        }
        if (!primeira) {
            const Somas total = diferenca(venda, canc);
            if (!total.Zero())
                j_.EscreveTotalResumo("", "Total", total.completas, total.pendentes, total.valor,
                                      total.valor_pendente, total.saque);
            j_.ListBox_RESUMO.Adiciona("");
        }
        Somas& v = somas_.venda[s - 1];
        Somas& k = somas_.canc[s - 1];
        // Before joining the key's sums, guarantee drops withdrawals, while pre-authorisation and
        // virtual keep only completed counts and values, as their footer lines show.
        if (s == GARANTIA) {
            venda.saque = canc.saque = "0";
        } else if (s == PRE_AUT || s == VIRTUAL) {
            venda.pendentes = canc.pendentes = 0;
            venda.valor_pendente = canc.valor_pendente = "0";
            venda.saque = canc.saque = "0";
        }
        v.Soma(venda);
        k.Soma(canc);
    }
}

std::pair<std::string, std::string> EscritaChaveResumo::saques(const ItemResumo& linha, int32_t c,
                                                               const std::string& titulo) const {
    std::string saque;
    std::string saque_canc;
    const GradeTextos& grade = Empresas().saques;
    const int64_t l = linha_da_grade(grade, chave_, &linha.produto, !por_autorizador_);
    if (l >= 0) {
        const size_t li = static_cast<size_t>(l);
        // The sale withdrawal applies only when SAQ_LINHA names this column; example: column 7
        // needs the text "7".
        if (grade.Celula(SAQ_LINHA, li) == std::to_string(c))
            saque = grade.Celula(SAQ_TOTAL_SAQUE, li);
        // The cancellation withdrawal needs a cancellation title, a total present and a non-zero
        // cancellation count.
        if ((titulo == "Cancel." || titulo == "Canc.Saq") &&
            !grade.Celula(SAQ_TOTAL_SAQUE, li).empty() &&
            inteiro_celula(grade.Celula(SAQ_QTDE_CANCEL, li)) != 0)
            saque_canc = grade.Celula(SAQ_TOTAL_CANCEL, li);
    }
    return {saque, saque_canc};
}

void EscritaChaveResumo::celula(const ItemResumo& linha, int32_t s, int32_t c,
                                const CelulaResumo& cel, bool primeira, Somas& venda, Somas& canc) {
    const std::string titulo = AparaBrancos(j_.TitulosResumo[static_cast<size_t>(c - 1)]);
    // One-based columns 15 and 25 count as cancellations; the rest count as sales.
    const bool coluna_canc = c == 15 || c == 25;
    const auto [saque, saque_canc] = saques(linha, c, titulo);
    Somas& alvo = coluna_canc ? canc : venda;
    alvo.completas += cel.quantidade;
    alvo.pendentes += cel.quantidade2;
    alvo.valor = mais(alvo.valor, cel.valor);
    alvo.valor_pendente = mais(alvo.valor_pendente, cel.valor2);
    const std::string& saque_linha = coluna_canc ? saque_canc : saque;
    if (!saque_linha.empty()) alvo.saque = mais(alvo.saque, saque_linha);

    // Only a section's first cell names the product (16 characters) and the section.
    const std::string f2 = primeira ? linha.produto.substr(0, 16) : "";
    const std::string f3 = primeira ? kNomesSecoes[s - 1] : "";
    // An authoriser heading goes before a section's first cell when the authoriser differs from
    // the last one written.
    if (primeira && por_autorizador_ &&
        (!algum_autorizador_ || linha.autorizador != autorizador_escrito_)) {
        j_.EscreveLinhaResumo(linha.autorizador, "", "", "", "", "", "", "", "");
        autorizador_escrito_ = linha.autorizador;
        algum_autorizador_ = true;
    }
    // Guarantee lines leave the operation column blank.
    const std::string f4 = f3.find("Garantia") != std::string::npos
                               ? std::string()
                               : j_.TitulosResumo[static_cast<size_t>(c - 1)];
    j_.EscreveLinhaResumo("", f2, f3, f4, contagem(cel.quantidade), valor_texto(cel.valor),
                          contagem(cel.quantidade2), valor_texto(cel.valor2),
                          valor_texto(saque_linha), true);
}

// pk_ is read once here for every footer line after it. The Troco Premiado line can appear twice:
// before the section totals when its quantity is non-zero, and after them when its quantity or
// value is.
void EscritaChaveResumo::rodape() {
    pk_ = valores_da_chave(chave_);
    if (pk_.troco_qtde != 0) linha_troco("GetNet");
    tres_linhas("Total credito", CREDITO);
    tres_linhas("Total debito", DEBITO);
    total_garantia();
    so_completas("Total Pr\xE9-Aut", PRE_AUT);
    so_completas("Total Virtual", VIRTUAL);
    if (pk_.troco_qtde != 0 || pk_.troco_valor != 0) linha_troco("Total Troco Premiado");
    total_pagamentos();
    total_consultas();
    total_geral();
}

// Counts print through to_string, so 0 shows as "0" here, unlike contagem; the integer values
// become cents texts for valor_texto.
void EscritaChaveResumo::linha_troco(const std::string& rotulo) {
    j_.EscreveLinhaResumo("", rotulo, "", "TrocoPrem", std::to_string(pk_.troco_qtde),
                          valor_texto(std::to_string(pk_.troco_valor)),
                          std::to_string(pk_.troco_qtde_pend),
                          valor_texto(std::to_string(pk_.troco_valor_pend)), "");
    j_.ListBox_RESUMO.Adiciona("");
}

// Venda, Canc. and Total lines, each written only when its figures are not all zero.
void EscritaChaveResumo::tres_linhas(const std::string& rotulo, int32_t s) {
    const Somas& v = somas_.venda[s - 1];
    const Somas& k = somas_.canc[s - 1];
    if (!v.Zero())
        j_.EscreveTotalResumo(rotulo, "Venda", v.completas, v.pendentes, v.valor, v.valor_pendente,
                              v.saque);
    if (!k.Zero())
        j_.EscreveTotalResumo("", "Canc.", k.completas, k.pendentes, k.valor, k.valor_pendente,
                              k.saque);
    const Somas d = diferenca(v, k);
    if (!(d.completas == 0 && d.pendentes == 0 && zero(d.valor) && zero(d.valor_pendente) &&
          zero(d.saque))) {
        j_.EscreveTotalResumo("", "Total", d.completas, d.pendentes, d.valor, d.valor_pendente,
                              d.saque);
        j_.ListBox_RESUMO.Adiciona("");
    }
}

// Guarantee totals print "0" as their withdrawal.
void EscritaChaveResumo::total_garantia() {
    const Somas& v = somas_.venda[GARANTIA - 1];
    const Somas& k = somas_.canc[GARANTIA - 1];
    if (v.completas != 0 || v.pendentes != 0 || !zero(v.valor) || !zero(v.valor_pendente))
        j_.EscreveTotalResumo("Total garantia", "Venda", v.completas, v.pendentes, v.valor,
                              v.valor_pendente, "0");
    if (k.completas != 0 && k.pendentes != 0 && !zero(k.valor) && !zero(k.valor_pendente))
        j_.EscreveTotalResumo("", "Canc.", k.completas, k.pendentes, k.valor, k.valor_pendente,
                              "0");
    const Somas d = diferenca(v, k);
    if (!(d.completas == 0 && d.pendentes == 0 && zero(d.valor) && zero(d.valor_pendente))) {
        j_.EscreveTotalResumo("", "Total", d.completas, d.pendentes, d.valor, d.valor_pendente,
                              "0");
        j_.ListBox_RESUMO.Adiciona("");
    }
}

// Pre-authorisation and virtual totals print only completed counts and values.
void EscritaChaveResumo::so_completas(const std::string& rotulo, int32_t s) {
    const Somas& v = somas_.venda[s - 1];
    const Somas& k = somas_.canc[s - 1];
    if (v.completas != 0 || !zero(v.valor))
        j_.EscreveTotalResumo(rotulo, "Venda", v.completas, 0, v.valor, "0", "0");
    if (k.completas != 0 && !zero(k.valor))
        j_.EscreveTotalResumo("", "Canc.", k.completas, 0, k.valor, "0", "0");
    const std::string d = menos(v.valor, k.valor);
    if (v.completas != k.completas || !zero(d)) {
        j_.EscreveTotalResumo("", "Total", v.completas - k.completas, 0, d, "0", "0");
        j_.ListBox_RESUMO.Adiciona("");
    }
}

// Nothing is written when the key has no row in the payments grid; counts print as the cells hold
// them.
void EscritaChaveResumo::total_pagamentos() {
    const GradeTextos& pagamentos = Empresas().pagamentos;
    const int64_t lp = linha_da_grade(pagamentos, chave_, nullptr, false);
    if (lp < 0) return;
    const size_t l = static_cast<size_t>(lp);
    j_.EscreveLinhaResumo("", "Total Pagamento", "", "Pagam.", pagamentos.Celula(PAG_QTDE, l),
                          valor_texto(pagamentos.Celula(PAG_TOTAL, l)), "", "", "");
    const std::string& canc = pagamentos.Celula(PAG_QTDE_CANCEL, l);
    if (!canc.empty() && inteiro_celula(canc) != 0)
        j_.EscreveLinhaResumo("", "", "", "Canc.", canc,
                              valor_texto(pagamentos.Celula(PAG_TOTAL_CANCEL, l)), "", "", "");
    j_.ListBox_RESUMO.Adiciona("");
}

void EscritaChaveResumo::total_consultas() {
    // A cheque line needs a non-zero count. The AVS line carries the "Total Consulta" label only
    // when the cheque amount is zero.
    if (pk_.cheque_valor == 0 && pk_.cheque_qtde != 0) {
        // Consultations without amount: the amount shows as 0,00.
        j_.EscreveLinhaResumo("", "Total Consulta", "", "Cheque", contagem(pk_.cheque_qtde), "0,00",
                              "", "", "");
    } else if (pk_.cheque_valor != 0 && pk_.cheque_qtde != 0) {
        j_.EscreveLinhaResumo("", "Total Consulta", "", "Cheque", contagem(pk_.cheque_qtde),
                              valor_texto(std::to_string(pk_.cheque_valor)), "", "", "");
    }
    if (pk_.avs_qtde != 0) {
        j_.EscreveLinhaResumo("", pk_.cheque_valor == 0 ? "Total Consulta" : "", "", "AVS",
                              contagem(pk_.avs_qtde), "", "", "", "");
        j_.ListBox_RESUMO.Adiciona("");
    }
}

// Sale counts add credit, debit, Troco Premiado, pre-authorisation and guarantee; pending figures
// leave out pre-authorisation; withdrawals take only credit and debit; virtual is never included.
void EscritaChaveResumo::total_geral() {
    const Somas& vc = somas_.venda[CREDITO - 1];
    const Somas& vd = somas_.venda[DEBITO - 1];
    const Somas& vg = somas_.venda[GARANTIA - 1];
    const Somas& vp = somas_.venda[PRE_AUT - 1];
    const Somas& kc = somas_.canc[CREDITO - 1];
    const Somas& kd = somas_.canc[DEBITO - 1];
    const Somas& kg = somas_.canc[GARANTIA - 1];
    const Somas& kp = somas_.canc[PRE_AUT - 1];
    const int64_t t1 = vc.completas + vd.completas + pk_.troco_qtde + vp.completas + vg.completas;
    const int64_t t2 = vc.pendentes + vd.pendentes + vg.pendentes + pk_.troco_qtde_pend;
    const std::string t3 = mais(mais(mais(mais(vc.valor, vd.valor), vg.valor), vp.valor),
                                std::to_string(pk_.troco_valor));
    const std::string t4 = mais(mais(mais(vc.valor_pendente, vd.valor_pendente), vg.valor_pendente),
                                std::to_string(pk_.troco_valor_pend));
    const std::string t5 = mais(vc.saque, vd.saque);
    if (!(vc.completas + vd.completas == 0 && vc.pendentes + vd.pendentes == 0 && zero(t3) &&
          zero(t4) && zero(t5)))
        j_.EscreveTotalResumo("Total geral", "Venda", t1, t2, t3, t4, t5);
    const int64_t k1 = kc.completas + kd.completas;
    const int64_t k2 = kc.pendentes + kd.pendentes;
    const std::string k3 = mais(kc.valor, kd.valor);
    const std::string k4 = mais(kc.valor_pendente, kd.valor_pendente);
    const std::string k5 = mais(kc.saque, kd.saque);
    if (k1 != 0 || k2 != 0 || !zero(k3) || !zero(k4) || !zero(k5))
        j_.EscreveTotalResumo("", "Canc.", k1, k2, k3, k4, k5);
    const std::string d3 = menos(t3, k3);
    const std::string d4 = menos(t4, k4);
    const std::string d5 = menos(t5, k5);
    if (!(vc.completas + vd.completas + vg.completas == k1 + kg.completas &&
          vc.pendentes + vd.pendentes + vg.pendentes == k2 + kg.pendentes && zero(d3) && zero(d4) &&
          zero(d5))) {
        // Example: credit 5, debit 3, Troco Premiado 0, pre-authorisation 2 and guarantee 1 give
        // t1 = 11; one credit and one pre-authorisation cancellation give 11 - 1 - 0 - 1 = 9.
        j_.EscreveTotalResumo("", "Total", t1 - k1 - kg.completas - kp.completas,
                              t2 - k2 - kg.pendentes, d3, d4, d5);
        j_.ListBox_RESUMO.Adiciona("");
    }
}

}  // namespace

// Rebuilds ListBox_RESUMO from scratch: a note on invalid records if there are any, then each
// counted block in title order.
void Tf_relat::escreve_resumo(bool por_autorizador) {
    ListBox_RESUMO.Limpa();
    const uint32_t invalidos = RegistrosInvalidos();
    if (invalidos != 0) {
        ListBox_RESUMO.Adiciona("");
        ListBox_RESUMO.Adiciona("Existe(m) " + std::to_string(invalidos) +
                                " registro(s) invalido(s).");
        ListBox_RESUMO.Adiciona("");
    }

    // Blocks with nothing counted are passed over; the others are written by key.
    std::vector<const BlocoResumo*> blocos;
    // Block 0 is never a key's block; only blocks given a title by IncluiNoResumo are written.
    for (size_t b = 1; b < TabResumo().size(); ++b) {
        if (!TabResumo()[b].titulo.empty()) blocos.push_back(&TabResumo()[b]);
    }
    // Sorting by title orders the keys by their text, byte by byte.
    std::sort(blocos.begin(), blocos.end(),
              [](const BlocoResumo* a, const BlocoResumo* b) { return a->titulo < b->titulo; });
    for (const BlocoResumo* bloco : blocos)
        EscritaChaveResumo(*this, bloco->titulo, por_autorizador).Escreve(*bloco);
}
