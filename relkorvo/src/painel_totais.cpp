// Totals of a listing: the cancelled-purchase post-passes (after each journal file and after each
// break of a classified listing), the totals panel of each report kind and its picture.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relat_comum.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/utilitarios.h"

namespace {

// Closes a count's bracket and opens the value's, as in "  Vendas        [" + count + this + value
// + "]".
constexpr const char* kSeparador = "]      [";
// The wider form, used by the panels with the widest labels (pre-authorisation reversal, local,
// and ADM).
constexpr const char* kSeparadorLargo = "   ]      [";
// The post-pass lets the window process its messages once every 100 records read.
constexpr int32_t kMensagensACada = 100;
// Characters of an entry's host NSU that tell whether it is in use.
constexpr size_t kCaracteresEntrada = 9;

// The current record completed with approval: state 148, 133 or 135, or state 4 (top bit
// cleared) with response "000" or "011" or on network 4.
bool compra_aprovada() {
    // Reads the record held in Relatorio().registro, which is why the post-pass copies each
    // candidate there. Example: state 132 masked with 0x7F gives 4 and goes on to the response
    // test, while 148 masked gives 20, hence its own test.
    const uint8_t estado = EstadoRegistro();
    if (estado == 148 || estado == 133 || estado == 135) return true;
    if ((estado & 0x7F) != 4) return false;
    std::string resposta;
    CodigoResposta(resposta);
    return resposta == "000" || resposta == "011" || RedeRegistro() == 4;
}

// A number text without its leading zeros; empty when it holds anything but digits.
// A hash of texts that also looks views up, so a record's number needs no text of its own.
struct HashTexto {
    using is_transparent = void;
    // std::hash gives equal results for a string_view and a std::string with the same characters,
    // so with equal_to<> the map can be searched by string_view without building a string.
    size_t operator()(std::string_view texto) const noexcept {
        return std::hash<std::string_view>{}(texto);
    }
};

// An entry counts as used while any of its first 9 document characters is non-zero; the post-pass
// zeroes those 9 when it drops an entry, so a dropped entry tests false.
bool entrada_em_uso(const CompraCancelada& entrada) {
    for (size_t i = 0; i < kCaracteresEntrada; ++i)
        if (entrada.documento[i] != '\0') return true;
    return false;
}

// Right-aligned in at least 10 characters: 42 becomes eight blanks and "42". Longer numbers widen
// the field rather than being cut.
std::string quantidade(int64_t n) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%10" PRId64, n);
    return texto;
}

// An amount of cents as the panel shows it, right-aligned in 16: "0,00" for zero.
std::string valor(const std::string& centavos) {
    std::string digitos = centavos;
    // The minus sign is taken off before FormataValor and put back in front of its text
    // afterwards.
    const bool negativo = !digitos.empty() && digitos.front() == '-';
    if (negativo) digitos.erase(0, 1);
    std::string texto;
    FormataValor(digitos, texto);
    if (texto.empty()) {
        texto = "0,00";
    } else if (negativo) {
        texto.insert(0, "-");
    }
    char saida[64];
    // 16 is a minimum width, so a longer amount pushes the closing bracket right instead of being
    // cut.
    std::snprintf(saida, sizeof saida, "%16s", texto.c_str());
    return saida;
}

// brancos places "Quantidade" over the count field; each panel passes the number of blanks that
// suits its label width.
std::string cabecalho(size_t brancos) {
    return std::string(brancos, ' ') + "Quantidade" + std::string(13, ' ') + "Valor  ";
}

const std::string kCabecalhoVendas =
    std::string(17, ' ') + "Quantidades" + std::string(12, ' ') + "Valores";

// A total: its count and amount.
struct Total {
    // Holds a count and an amount as a text of cents; the "0" default gives a Total built empty a
    // zero amount.
    int64_t n = 0;
    std::string centavos = "0";
};

Total categoria(CategoriaTotal c) {
    const PainelTotais& p = Totais();
    // Reads the panel's count and amount for c as they stand at the time of the call.
    return {p.quantidade[c], p.total[c]};
}

Total diferenca(const Total& a, const Total& b) {
    // The count is a plain subtraction and may go below 0; the amount starts as a's, and
    // SubtraiValorCampo writes a minus b into it.
    Total r{a.n - b.n, a.centavos};
    SubtraiValorCampo(a.centavos, b.centavos, r.centavos);
    return r;
}

std::string linha(const std::string& rotulo, const Total& t, const char* separador = kSeparador) {
    // Labels end in "[", so this yields the label, a 10-wide count, the separator, a 16-wide value
    // and "]".
    return rotulo + quantidade(t.n) + separador + valor(t.centavos) + "]";
}

std::string linha_quantidade(const std::string& rotulo, int64_t n) {
    return rotulo + quantidade(n) + "]";
}

}  // namespace

// ---- Cancelled purchases ----------------------------------------------------------------

void Tf_relat::ZeraVariaveisCancelamento() {
    // Resets the post-pass totals, the current break's share and the cancelled-purchase list, so a
    // new listing starts from nothing.
    canceladas_.Zera();
    cancelamentos_quebra_ = {};
    LimpaComprasCanceladas();
}

void Tf_relat::descarta_compras_nao_aprovadas(size_t caracteres_limpos) {
    // The file's image when the listing holds it, else the file read whole once.
    std::shared_ptr<const ImagemArquivoLog> imagem;
    // The in-memory image is reused only when it belongs to the file now named. Any other file is
    // read whole, and a failure to open or read it throws for trata_totais to catch.
    if (imagem_log_ != nullptr && imagem_log_->caminho == caminho_arquivo_log) {
        imagem = imagem_log_;
    } else {
        std::unique_ptr<ArquivoLog> log = ArquivoLog::Abre(caminho_arquivo_log, false, nullptr);
        if (log == nullptr) throw std::runtime_error("post-pass");
        auto lida = std::make_shared<ImagemArquivoLog>();
        lida->caminho = caminho_arquivo_log;
        if (!log->LeImagem(lida->bytes)) throw std::runtime_error("post-pass");
        imagem = lida;
    }

    EstadoRelatorio& estado = Relatorio();
    // The entries in use by their number, so each purchase is looked up once.
    std::unordered_multimap<std::string, CompraCancelada*, HashTexto, std::equal_to<>> entradas;
    for (CompraCancelada& entrada : estado.compras_canceladas) {
        if (!entrada_em_uso(entrada)) continue;
        const std::string_view texto(entrada.documento,
                                     strnlen(entrada.documento, sizeof entrada.documento));
        const std::string_view numero = NumeroSemZeros(texto);
        // An entry whose number comes out empty is left out of the map, so it is never dropped.
        if (!numero.empty()) entradas.emplace(std::string(numero), &entrada);
    }
    // With nothing to look up, the records are not scanned.
    if (entradas.empty()) return;

    // compra_aprovada reads Relatorio().registro, so the record being decoded is saved here and
    // put back at the end.
    const std::array<uint8_t, TAM_REGISTRO_LOG> atual = estado.registro;
    const BytesImagem& bytes = imagem->bytes;
    int32_t lidos = 0;
    // Scanning starts at the second record-sized block and stops when a whole record no longer
    // fits: bytes for 3.5 records give positions 1 and 2 only.
    for (size_t posicao = TAM_REGISTRO_LOG; posicao + TAM_REGISTRO_LOG <= bytes.size();
         posicao += TAM_REGISTRO_LOG) {
        if (++lidos % kMensagensACada == 0 && visao_ != nullptr) visao_->ProcessaMensagens();
        const uint8_t* registro = bytes.data() + posicao;
        // Only records whose transaction code is a purchase are matched.
        if (!CodigoDeCompra(registro[REG_CODIGO_TRANSACAO])) continue;
        // The record's host NSU key is looked up against the entries' numbers, which are held
        // without leading zeros.
        const auto [primeira, fim] = entradas.equal_range(NumeroHostNsuBusca(registro));
        if (primeira == fim) continue;
        std::memcpy(estado.registro.data(), registro, TAM_REGISTRO_LOG);
        // An approved purchase keeps all its entries.
        if (compra_aprovada()) continue;
        for (auto it = primeira; it != fim; ++it) {
            CompraCancelada& entrada = *it->second;
            if (entrada.documento[0] == '\0') continue;  // dropped already
            // Clears the first caracteres_limpos document characters, the index and the 16 value
            // characters, then takes one off the cancelled count.
            std::memset(entrada.documento, 0, caracteres_limpos);
            entrada.indice = 0;
            std::memset(entrada.valor, 0, 16);
            --estado.qtd_compras_canceladas;
        }
    }
    estado.registro = atual;
}

void Tf_relat::soma_compras_canceladas(bool limpa_valores) {
    EstadoRelatorio& estado = Relatorio();
    // The sum starts at "0" and takes in all entries in the list, 16 value characters each,
    // whether or not they are in use.
    std::string soma = "0";
    for (CompraCancelada& entrada : estado.compras_canceladas) {
        SomaValorCampo(soma, std::string_view(entrada.valor, 16), soma);
        // With limpa_valores, the values are zeroed as they are read, so a later call does not add
        // them again.
        if (limpa_valores) std::memset(entrada.valor, 0, 16);
    }
    const int32_t n = estado.qtd_compras_canceladas;
    // The count and sum are added onto what canceladas_ already holds from earlier files.
    canceladas_.Soma(n, soma);
    PainelTotais& totais = Totais();
    int64_t& validas = totais.quantidade[TOT_COMPRAS_VALIDAS];
    // With no valid sales counted, nothing is taken off, neither count nor amount.
    if (validas > 0) {
        // More cancellations than valid sales leave the count at 0, never below.
        validas = std::max<int64_t>(0, validas - n);
        // Example: 3 valid sales and 5 cancellations leave the count at 0, while the whole sum is
        // still taken off the amount.
        SubtraiValorCampo(totais.total[TOT_COMPRAS_VALIDAS], soma, totais.total[TOT_COMPRAS_VALIDAS]);
    }
}

void Tf_relat::anota_cancelamentos_classificacao() {
    // Runs only while a classified listing is active with its temporary file; otherwise nothing is
    // noted.
    if (classificacao_.empty() || classificacao_arquivos_.Tmp().empty()) return;
    // Each entry in use is noted under the current file's mark, with its position i in the list.
    const int32_t arquivo = classificacao_arquivos_.MarcaDoArquivo(caminho_arquivo_log);
    const EstadoRelatorio& estado = Relatorio();
    for (size_t i = 0; i < estado.compras_canceladas.size(); ++i) {
        const CompraCancelada& entrada = estado.compras_canceladas[i];
        if (!entrada_em_uso(entrada)) continue;
        const std::string_view documento(entrada.documento,
                                         strnlen(entrada.documento, sizeof entrada.documento));
        std::string valor(entrada.valor, strnlen(entrada.valor, sizeof entrada.valor));
        // A blank value is noted as "0".
        if (valor.empty()) valor = "0";
        cancelamentos_linhas_.ContaEntrada(arquivo, i, NumeroSemZeros(documento), valor);
    }
}

void Tf_relat::trata_totais() {
    // Nothing runs without cancelled purchases; listings other than the movement summary also skip
    // it when their grid is empty.
    if (Relatorio().qtd_compras_canceladas <= 0) return;
    if (TipoRelatorio != REL_RESUMO_MOVIMENTO && ver_se_grade_vazia()) return;
    try {
        // Passing 9 zeroes exactly the characters that entrada_em_uso tests, so dropped entries
        // are neither noted nor summed as in use.
        descarta_compras_nao_aprovadas(kCaracteresEntrada);
        // What the file's post-pass kept is what the classified listing's values share.
        anota_cancelamentos_classificacao();
        // Runs last because it zeroes the values that anota_cancelamentos_classificacao reads.
        soma_compras_canceladas(true);
    } catch (const std::exception&) {
        // The post-pass ends here; what was added so far stays.
    }
}

bool Tf_relat::trata_totais_quebra() {
    // The value's rows' shares of the cancelled purchases that the post-pass after each journal
    // file counted (discrimina_quebra gathers them): the cancellations among the value's rows,
    // and the valid sales of its rows that they cancel. Taken off whole, as the unsorted
    // listing takes them off its total, so that the values add up to it (a value whose
    // purchases the post-pass counts, but that holds no valid sale, shows that below 0).
    const CancelamentosPorLinha::Parte& parte = cancelamentos_quebra_;
    // The break's share is added to the post-pass cancellations and taken off valid sales, in both
    // count and amount.
    canceladas_.Soma(parte.canceladas.quantidade, parte.canceladas.total);
    PainelTotais& totais = Totais();
    totais.quantidade[TOT_COMPRAS_VALIDAS] -= parte.descontadas.quantidade;
    SubtraiValorCampo(totais.total[TOT_COMPRAS_VALIDAS], parte.descontadas.total,
                      totais.total[TOT_COMPRAS_VALIDAS]);
    // Cleared so that the next break starts with no share.
    cancelamentos_quebra_ = {};
    return true;
}

// ---- The totals panel -------------------------------------------------------------------

void Tf_relat::mostra_totais() {
    limpa_totalizacoes();
    using Painel = void (Tf_relat::*)();
    // Indexed by report kind: slot 0 and kinds 9 and 24 hold null and add no panel lines.
    static constexpr Painel kPaineis[QTD_TIPOS_RELATORIO + 1] = {
        nullptr,
        &Tf_relat::mostra_totais_todas_transacoes,
        &Tf_relat::mostra_totais_compra_debito_credito,
        &Tf_relat::mostra_totais_compra_debito,
        &Tf_relat::mostra_totais_compra_credito,
        &Tf_relat::mostra_totais_cancelamento,
        &Tf_relat::mostra_totais_nao_validadas,
        &Tf_relat::mostra_totais_negadas,
        &Tf_relat::mostra_totais_pendentes,
        nullptr,  // 9: the movement summary shows no panel
        &Tf_relat::mostra_totais_garantia,
        &Tf_relat::mostra_totais_consulta_ch,
        &Tf_relat::mostra_totais_consulta_avs,
        &Tf_relat::mostra_totais_pagamento,
        &Tf_relat::mostra_totais_pre_autorizacao,
        &Tf_relat::mostra_totais_estorno_pre_aut,
        &Tf_relat::mostra_totais_compra_credito_parc,
        &Tf_relat::mostra_totais_compra_debito_parc,
        &Tf_relat::mostra_totais_compra_vlr_saque,
        &Tf_relat::mostra_totais_canc_vlr_saque,
        &Tf_relat::mostra_totais_Efetuada_local,
        &Tf_relat::mostra_totais_Cancelada_local,
        &Tf_relat::mostra_totais_Efetuada_Adm,
        &Tf_relat::mostra_totais_Cancelada_Adm,
        nullptr,  // 24: no panel
        &Tf_relat::mostra_totais_pagamento_carne,
        &Tf_relat::mostra_totais_ativacao_gift,
        &Tf_relat::mostra_totais_canc_ativacao_gift,
        &Tf_relat::mostra_totais_carga_tab,
        &Tf_relat::mostra_totais_recarga_debito,
        &Tf_relat::mostra_totais_recarga_dinheiro,
        &Tf_relat::mostra_totais_rotativo,
        &Tf_relat::mostra_totais_crediario,
        &Tf_relat::mostra_totais_Digitado,
        &Tf_relat::mostra_totais_Magnetico,
        &Tf_relat::mostra_totais_Chip,
        &Tf_relat::mostra_totais_contactless,
        &Tf_relat::mostra_totais_contactless_EMV,
        &Tf_relat::mostra_totais_contactless_tarja,
        &Tf_relat::mostra_totais_trn_offline_sem_chip,
    };
    // A kind outside 1 to QTD_TIPOS_RELATORIO shows no panel but still gets the invalid-record
    // line and the picture.
    if (TipoRelatorio >= 1 && TipoRelatorio <= QTD_TIPOS_RELATORIO) {
        const Painel painel = kPaineis[TipoRelatorio];
        try {
            if (painel != nullptr) (this->*painel)();
        } catch (const std::exception&) {
            // The lines added so far stay.
        }
    }
    const uint32_t invalidos = RegistrosInvalidos();
    if (invalidos != 0)
        ListBox_totais.Adiciona("  Existe(m) " + std::to_string(invalidos) +
                                " registro(s) invalido(s).");
    // The picture is rebuilt from the lines now in ListBox_totais.
    total_canvas();
}

namespace {

// The cancelled purchases of the post-pass as a total.
Total canceladas(const Tf_relat& janela) {
    // The cancelled purchases the post-pass kept, read from canceladas_ rather than from the
    // panel's cancellation category.
    return {janela.Canceladas().quantidade, janela.Canceladas().total};
}

// Valid sales are worked out here as sales minus the post-pass cancellations, in count and amount.
void painel_vendas(ListaTextos& lista, const Total& vendas, const Total& cancel) {
    lista.Adiciona(kCabecalhoVendas);
    lista.Adiciona(linha("  Todas         [", categoria(TOT_TODAS)));
    lista.Adiciona(linha("  Vendas        [", vendas));
    lista.Adiciona(linha("  Cancelamentos [", cancel));
    lista.Adiciona(linha("  VENDAS VALIDAS[", diferenca(vendas, cancel)));
}

void painel_simples(ListaTextos& lista, size_t brancos, const char* rotulo, CategoriaTotal c,
                    const char* separador = kSeparador) {
    lista.Adiciona(cabecalho(brancos));
    lista.Adiciona(linha(rotulo, categoria(c), separador));
}

}  // namespace

void Tf_relat::mostra_totais_todas_transacoes() {
    ListaTextos& l = ListBox_totais;
    // The sales header is repeated after 24 blanks to head the right-hand column.
    l.Adiciona(kCabecalhoVendas + std::string(24, ' ') + "Quantidades" +
               std::string(12, ' ') + "Valores");
    // Each line pairs category e's count and amount on the left with d's on the right.
    const auto par = [&](const char* esquerdo, CategoriaTotal e, const char* direito,
                         const Total& d) {
        l.Adiciona(esquerdo + quantidade(categoria(e).n) + kSeparador + valor(categoria(e).centavos) +
                   direito + quantidade(d.n) + kSeparador + valor(d.centavos) + "]");
    };
    const Total pagamentos = categoria(TOT_PAGAMENTOS);
    // The first line shows only a count on the left.
    l.Adiciona("  Todas         [" + quantidade(categoria(TOT_TODAS).n) +
               "]                           Pagamentos     [" + quantidade(pagamentos.n) +
               kSeparador + valor(pagamentos.centavos) + "]");
    par("  D\xE9" "bito        [", TOT_COMPRAS_DEBITO, "]   Canc.Pagamentos[",
        categoria(TOT_CANCELAMENTOS_PAGAMENTO));
    par("  Cr\xE9" "dito       [", TOT_COMPRAS_CREDITO, "]   Cancelamentos  [",
        categoria(TOT_CANCELAMENTOS));
    par("  Pendentes     [", TOT_PENDENTES, "]   Negadas        [", categoria(TOT_NEGADAS));
    par("  Garantias     [", TOT_GARANTIAS, "]   Nao validadas  [", categoria(TOT_NAO_VALIDADAS));
    par("  Consulta Cheq.[", TOT_CONSULTAS_CHEQUE, "]   Pr\xE9-Autoriza\xE7\xE3o[",
        categoria(TOT_PRE_AUTORIZACOES));
    const Total estorno = categoria(TOT_ESTORNOS_PRE_AUTORIZACAO);
    l.Adiciona("  Consulta AVS  [" + quantidade(categoria(TOT_CONSULTAS_AVS).n) + "]" +
               "                           Estorno Pr\xE9-Aut[" + quantidade(estorno.n) +
               kSeparador + valor(estorno.centavos) + "]");
    par("  Cr\xE9" "dito Parc. [", TOT_PARCELADAS_CREDITO, "]   D\xE9" "bito Parc.   [",
        categoria(TOT_PARCELADAS_DEBITO));
    par("  Vlr Saque     [", TOT_SAQUES, "]   Canc Vlr Saque [",
        categoria(TOT_CANCELAMENTOS_SAQUE));
    par("  Compra Virtual[", TOT_COMPRAS_VIRTUAIS, "]   Canc Virtual   [",
        categoria(TOT_CANCELAMENTOS_VIRTUAIS));
    // Reads the valid-sales category, which soma_compras_canceladas has already reduced.
    l.Adiciona(linha("  VENDAS VALIDAS[", categoria(TOT_COMPRAS_VALIDAS)));
}

void Tf_relat::mostra_totais_compra_debito_credito() {
    ListaTextos& l = ListBox_totais;
    const Total debito = categoria(TOT_COMPRAS_DEBITO);
    const Total credito = categoria(TOT_COMPRAS_CREDITO);
    // The counts are summed directly, and the amounts through SomaValores, which writes into
    // vendas.
    Total vendas{debito.n + credito.n, debito.centavos};
    SomaValores(debito.centavos, credito.centavos, vendas.centavos);
    l.Adiciona(kCabecalhoVendas);
    l.Adiciona(linha("  Vendas        [", vendas));
    l.Adiciona(linha("  Cancelamentos [", canceladas(*this)));
    // Unlike painel_vendas, this panel takes valid sales from the category rather than from sales
    // minus cancellations.
    l.Adiciona(linha("  VENDAS VALIDAS[", categoria(TOT_COMPRAS_VALIDAS)));
}

void Tf_relat::mostra_totais_compra_debito() {
    painel_vendas(ListBox_totais, categoria(TOT_COMPRAS_DEBITO), canceladas(*this));
}

void Tf_relat::mostra_totais_compra_credito() {
    painel_vendas(ListBox_totais, categoria(TOT_COMPRAS_CREDITO), canceladas(*this));
}

void Tf_relat::mostra_totais_compra_credito_parc() {
    painel_vendas(ListBox_totais, categoria(TOT_PARCELADAS_CREDITO), canceladas(*this));
}

void Tf_relat::mostra_totais_compra_debito_parc() {
    painel_vendas(ListBox_totais, categoria(TOT_PARCELADAS_DEBITO), canceladas(*this));
}

void Tf_relat::mostra_totais_cancelamento() {
    ListaTextos& l = ListBox_totais;
    l.Adiciona(std::string(28, ' ') + "Quantidade" + std::string(13, ' ') + "Valor");
    l.Adiciona(linha("  Total de cancelamentos   [", categoria(TOT_CANCELAMENTOS)));
    // Shows the category's total beside the cancellations the post-pass kept.
    l.Adiciona(linha("  Cancelamentos validos    [", canceladas(*this)));
}

void Tf_relat::mostra_totais_nao_validadas() {
    // The label is 17 characters long, so the 10-wide count sits right under "Quantidade", which
    // starts after 17 blanks.
    painel_simples(ListBox_totais, 17, "  Nao validadas [", TOT_NAO_VALIDADAS);
}

void Tf_relat::mostra_totais_negadas() {
    painel_simples(ListBox_totais, 17, "  Negadas       [", TOT_NEGADAS);
}

void Tf_relat::mostra_totais_pendentes() {
    painel_simples(ListBox_totais, 17, "  Pendentes     [", TOT_PENDENTES);
}

void Tf_relat::mostra_totais_garantia() {
    painel_simples(ListBox_totais, 17, "  Garantias     [", TOT_GARANTIAS);
}

void Tf_relat::mostra_totais_consulta_ch() {
    painel_simples(ListBox_totais, 25, "  Consulta Cheques [", TOT_CONSULTAS_CHEQUE);
}

void Tf_relat::mostra_totais_consulta_avs() {
    ListaTextos& l = ListBox_totais;
    l.Adiciona(std::string(27, ' ') + "Quantidade" + std::string(4, ' '));
    // Only a count is shown; AVS queries carry no amount here.
    l.Adiciona(linha_quantidade("  Consulta Cheques AVS [", categoria(TOT_CONSULTAS_AVS).n));
}

void Tf_relat::mostra_totais_pagamento() {
    ListaTextos& l = ListBox_totais;
    const Total pagamentos = categoria(TOT_PAGAMENTOS);
    const Total cancelados = categoria(TOT_CANCELAMENTOS_PAGAMENTO);
    l.Adiciona(cabecalho(18));
    l.Adiciona(linha("  Pagamentos     [", pagamentos));
    l.Adiciona(linha("  Cancelamentos  [", cancelados));
    // Valid payments are payments minus payment cancellations.
    l.Adiciona(linha("  PAGTOS VALIDOS [", diferenca(pagamentos, cancelados)));
}

void Tf_relat::mostra_totais_pagamento_carne() {
    // No rule counts the carne cancellations: their line shows 0 and "0,00".
    ListaTextos& l = ListBox_totais;
    const Total pagamentos = categoria(TOT_PAGAMENTOS_CARNE);
    const Total cancelados;
    l.Adiciona(cabecalho(18));
    l.Adiciona(linha("  Pagamentos     [", pagamentos));
    l.Adiciona(linha("  Cancelamentos  [", cancelados));
    l.Adiciona(linha("  PAGTOS VALIDOS [", diferenca(pagamentos, cancelados)));
}

void Tf_relat::mostra_totais_pre_autorizacao() {
    painel_simples(ListBox_totais, 23, "  Pr\xE9-Autoriza\xE7\xE3o     [", TOT_PRE_AUTORIZACOES);
}

void Tf_relat::mostra_totais_estorno_pre_aut() {
    painel_simples(ListBox_totais, 31, "  Estorno Pr\xE9-Autoriza\xE7\xE3o   [",
                   TOT_ESTORNOS_PRE_AUTORIZACAO, kSeparadorLargo);
}

void Tf_relat::mostra_totais_compra_vlr_saque() {
    painel_simples(ListBox_totais, 22, "  Compras com Saque  [", TOT_COMPRAS_COM_SAQUE);
}

void Tf_relat::mostra_totais_canc_vlr_saque() {
    painel_simples(ListBox_totais, 21, "  Canc. com Saque   [", TOT_CANCELAMENTOS_COM_SAQUE);
}

void Tf_relat::mostra_totais_Efetuada_local() {
    painel_simples(ListBox_totais, 31, "  Efetuada Local            [", TOT_EFETUADAS_LOCAL,
                   kSeparadorLargo);
}

void Tf_relat::mostra_totais_Cancelada_local() {
    painel_simples(ListBox_totais, 31, "  Cancelada Local            [", TOT_CANCELADAS_LOCAL,
                   kSeparadorLargo);
}

void Tf_relat::mostra_totais_Efetuada_Adm() {
    painel_simples(ListBox_totais, 31, "  Efetuada ADM               [", TOT_EFETUADAS_ADM,
                   kSeparadorLargo);
}

void Tf_relat::mostra_totais_Cancelada_Adm() {
    painel_simples(ListBox_totais, 31, "  Cancelada ADM             [", TOT_CANCELADAS_ADM,
                   kSeparadorLargo);
}

void Tf_relat::mostra_totais_ativacao_gift() {
    painel_simples(ListBox_totais, 24, "  Ativa\xE7\xE3o Cart\xE3o Gift [", TOT_ATIVACOES_GIFT);
}

void Tf_relat::mostra_totais_canc_ativacao_gift() {
    painel_simples(ListBox_totais, 40, "  Cancelamento de Ativa\xE7\xE3o Cart\xE3o Gift [",
                   TOT_CANCELAMENTOS_ATIVACAO_GIFT);
}

void Tf_relat::mostra_totais_carga_tab() {
    ListaTextos& l = ListBox_totais;
    l.Adiciona(std::string(40, ' ') + "Quantidade" + std::string(20, ' '));
    // Only a count is shown for table loads.
    l.Adiciona(linha_quantidade("  Carga de Tabelas                     [",
                                categoria(TOT_CARGAS_TABELA).n));
}

void Tf_relat::mostra_totais_recarga_debito() {
    painel_simples(ListBox_totais, 24, "  Recarga com D\xE9" "bito   [", TOT_RECARGAS_DEBITO);
}

void Tf_relat::mostra_totais_recarga_dinheiro() {
    painel_simples(ListBox_totais, 24, "  Recarga com Dinheiro [", TOT_RECARGAS_DINHEIRO);
}

void Tf_relat::mostra_totais_rotativo() {
    painel_simples(ListBox_totais, 24, "  Compra Rotativo Mag. [", TOT_COMPRAS_ROTATIVO);
}

void Tf_relat::mostra_totais_crediario() {
    painel_simples(ListBox_totais, 27, "  Compra Credi\xE1rio Mag.  [", TOT_COMPRAS_CREDIARIO);
}

void Tf_relat::mostra_totais_Digitado() {
    painel_simples(ListBox_totais, 24, "  Transa\xE7\xF5" "es Digitadas [", TOT_MODO_DIGITADO);
}

void Tf_relat::mostra_totais_Magnetico() {
    painel_simples(ListBox_totais, 26, "  Transa\xE7\xF5" "es Magn\xE9tica   [", TOT_MODO_MAGNETICO);
}

void Tf_relat::mostra_totais_Chip() {
    painel_simples(ListBox_totais, 27, "  Transa\xE7\xF5" "es com Chip     [", TOT_MODO_CHIP);
}

void Tf_relat::mostra_totais_contactless() {
    painel_simples(ListBox_totais, 34, "  Transa\xE7\xF5" "es com Contactless     [",
                   TOT_MODO_CONTACTLESS);
}

void Tf_relat::mostra_totais_contactless_EMV() {
    painel_simples(ListBox_totais, 35, "  Transa\xE7\xF5" "es Contactless EMV      [",
                   TOT_MODO_CONTACTLESS_EMV);
}

void Tf_relat::mostra_totais_contactless_tarja() {
    painel_simples(ListBox_totais, 39, "  Transa\xE7\xF5" "es Contactless Tarja        [",
                   TOT_MODO_CONTACTLESS_TARJA);
}

void Tf_relat::mostra_totais_trn_offline_sem_chip() {
    painel_simples(ListBox_totais, 33, "  Transacoes Offline s/chip     [", TOT_OFFLINE_SEM_CHIP);
}

// ---- The totals picture -----------------------------------------------------------------

void Tf_relat::total_canvas() {
    // The font size is 8 here; limpa_canvas sets 10.
    img_totais.tamanho_fonte = 8;
    img_totais.trechos.clear();
    // One run is added per panel line, at that line's number.
    for (size_t i = 0; i < ListBox_totais.itens.size(); ++i) {
        const std::string& texto = ListBox_totais.itens[i];
        const int32_t linha_imagem = static_cast<int32_t>(i);
        const size_t vendas = texto.find("VENDAS VALIDAS");
        if (vendas != std::string::npos) {
            // The green run starts two characters before the text to take in the label's leading
            // blanks, and the characters before it are not drawn. "  VENDAS VALIDAS[" finds the
            // text at 2, so the whole line is green.
            const size_t inicio = vendas >= 2 ? vendas - 2 : 0;
            img_totais.trechos.push_back(
                {linha_imagem, static_cast<int32_t>(inicio), texto.substr(inicio), CorTotais::Verde});
        } else {
            img_totais.trechos.push_back({linha_imagem, 0, texto, CorTotais::Texto});
        }
        // A PAGTOS VALIDOS line gets a green run over the plain run already added for it.
        if (texto.find("PAGTOS VALIDOS") != std::string::npos)
            img_totais.trechos.push_back({linha_imagem, 0, texto, CorTotais::Verde});
    }
}

void Tf_relat::limpa_canvas() {
    // Painting every line in white over the white picture leaves it blank.
    img_totais.tamanho_fonte = 10;
    img_totais.trechos.clear();
}
