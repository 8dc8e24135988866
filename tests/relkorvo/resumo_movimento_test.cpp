// The movement summary: the file walk of the date, key registration with summary blocks, the
// routing of records to cells, the cancellation gate and the written summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../report/registro_builder.h"
#include "datas_log_fixture.h"
#include "relkorvo/listagem.h"
#include "report/decodificacao.h"
#include "report/empresas.h"
#include "report/registro.h"
#include "report/resumo.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"

namespace {

using reporttest::RegistroBuilder;
using Linhas = std::vector<std::string>;

// A transaction record of the summary's scenarios: company 00000001, PDV "PDV00001", the
// switch NSU of record index indice (block 0), host NSU "1000" + index, approved on network 7.
RegistroBuilder Trn(int indice, uint8_t codigo, const std::string& centavos = "0000000001000") {
    char nsu[8];
    std::snprintf(nsu, sizeof nsu, "00%04d", indice % 10000);
    char host[16];
    std::snprintf(host, sizeof host, "%010d", 1000 + indice);
    RegistroBuilder r;
    r.Terminal("PDV00001")
        .NsuKorvo(nsu)
        .Texto(REG_NSU_HOST, host)
        .Estado(4)
        .Transacao(codigo)
        .Texto(REG_CODIGO_PROCESSAMENTO, "000000")
        .Resposta("00")
        .Hora("101500")
        .Valor(centavos)
        .Rede(7)
        .Empresa("00000001");
    return r;
}

class ResumoMovimento : public zvtest::RaizDatasLog {
  protected:
    void TearDown() override {
        LiberaTabResumo();
        LimpaTabNsuValor();
        Relatorio().registros_invalidos = 0;
        TipoRelatorio() = 1;
        RaizDatasLog::TearDown();
    }

    // A journal of the given records after its header; record i of the file is registros[i-1].
    void Diario(const std::string& relativo, const std::vector<RegistroBuilder>& registros) {
        std::string bytes = RegistroBuilder().Texto(10, "020").Texto();
        for (const RegistroBuilder& r : registros) bytes += r.Texto();
        Escreve(relativo, bytes);
    }

    // The window activated (single-log mode unless
    // told), kind 9 chosen and the date 15/03 in the date combo.
    Tf_relat& Janela(const std::string& tipo_log = "1") {
        Hoje(2026, 3, 20);
        Tf_relat& j = Criada(tipo_log);
        medidor.maior_bytes = 0;
        j.DefineVisao(&medidor);
        j.FormActivate();
        j.Resumodevendas1Click();
        j.cb_data_log.texto = "15/03/2026";
        return j;
    }
    // The list button.
    Linhas Lista(Tf_relat& j) {
        j.BitBtn_ListarClick();
        return Aparadas(j);
    }

    // The largest size the blocks reach during the reading, sampled whenever the reading lets
    // window messages through (every 100 records and between files).
    struct MedidorBlocos : VisaoRelat {
        size_t maior_bytes = 0;
        void ProcessaMensagens() override { maior_bytes = std::max(maior_bytes, BytesTabResumo()); }
    } medidor;

    // The summary lines without their trailing blanks.

    static Linhas Aparadas(const Tf_relat& j) {
        Linhas linhas;
        for (std::string l : j.ListBox_RESUMO.itens) {
            l.erase(l.find_last_not_of(' ') + 1);
            linhas.push_back(l);
        }
        return linhas;
    }
    static std::string Junta(const Linhas& linhas) {
        std::string t;
        for (const std::string& l : linhas) t += l + "\n";
        return t;
    }
};


// Fixed fields of a summary line (valid while no field is wider than its width).
struct Campos {
    std::string f[9];
};
Campos Separa(const std::string& linha) {
    static constexpr size_t inicio[] = {0, 9, 26, 36, 46, 55, 70, 82, 97, 112};
    Campos c;
    for (size_t i = 0; i < 9; ++i) {
        if (linha.size() <= inicio[i]) break;
        std::string t = linha.substr(inicio[i], inicio[i + 1] - inicio[i]);
        t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size()
                                                                   : t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
        c.f[i] = t;
    }
    return c;
}

// The cell lines of a summary as "section|title|completed count|amount|pending count|amount|
// withdrawal", the section carried down from the section's first line.
Linhas Celulas(const Linhas& linhas) {
    static const std::vector<std::string> rotulos = {"Total", "Venda", "Canc.", "Operacao",
                                                     "TrocoPrem", "Pagam.", "Cheque", "AVS", ""};
    Linhas saida;
    std::string secao;
    for (const std::string& l : linhas) {
        const Campos c = Separa(l);
        if (!c.f[0].empty() || (!c.f[1].empty() && c.f[1].rfind("Total", 0) == 0)) continue;
        if (!c.f[2].empty()) secao = c.f[2];
        const bool garantia = c.f[2] == "Garantia";
        if (!garantia && std::find(rotulos.begin(), rotulos.end(), c.f[3]) != rotulos.end())
            continue;
        if (c.f[4].empty() && c.f[5].empty() && c.f[6].empty() && c.f[7].empty()) continue;
        saida.push_back(secao + "|" + c.f[3] + "|" + c.f[4] + "|" + c.f[5] + "|" + c.f[6] + "|" +
                        c.f[7] + "|" + c.f[8]);
    }
    return saida;
}

const std::string kAVista = "\xC0 vista";

// One company, approved debit purchases of one product in one column: the whole summary.
TEST_F(ResumoMovimento, OneCompanyOneDebitColumnGolden) {
    Diario("log/log_0315.dat", {Trn(1, 0x20), Trn(2, 0x20, "0000000002550")});
    Tf_relat& j = Janela();
    const Linhas esperadas = {
        "Empresa  Instituicao      Cartao    Operacao  Transacoes      Completas  Transacoes"
        "      Pendentes          Valor",
        "                                              Quantidade          Valor  Quantidade"
        "          Valor          Saque",
        "",
        "00000001",
        "",
        "         SOLLO            Debito    " + kAVista + "           2          35,50",
        "                                    Total             2          35,50",
        "",
        "         Total debito               Venda             2          35,50",
        "                                    Total             2          35,50",
        "",
        "         Total geral                Venda             2          35,50",
        "                                    Total             2          35,50",
        "",
    };
    EXPECT_EQ(Junta(Lista(j)), Junta(esperadas));
    // Every line but the empty ones is padded to the nine widths (112 characters); the
    // header's "Transacoes" is wider than its field of 9 and widens its lines by one.
    for (size_t i = 0; i < j.ListBox_RESUMO.itens.size(); ++i) {
        const std::string& l = j.ListBox_RESUMO.itens[i];
        if (!l.empty()) {
            EXPECT_EQ(l.size(), i < 2 ? 113u : 112u) << l;
        }
    }
    EXPECT_TRUE(dialogs.caixas.empty());
    // The product the summary showed is offered by the product combo (compared case-blind).
    EXPECT_EQ(std::count_if(j.cb_produto.itens.begin(), j.cb_produto.itens.end(),
                            [](const std::string& p) { return MaiusculasAscii(p) == "SOLLO"; }),
              1);
}

// "PDV" ticked: one block per company and PDV in ascending key order, with the key line
// "company  PDV terminal"; "Autorizador" ticked adds the authoriser lines.
TEST_F(ResumoMovimento, PdvKeysAndAuthoriserLines) {
    Diario("log/log_0315.dat", {Trn(1, 0x20).Terminal("PDV00002"), Trn(2, 0x20).Empresa("00000002"),
                                Trn(3, 0x20), Trn(4, 0x30)});
    Tf_relat& j = Janela();
    j.list_classifica_marcado = {true, false, true};
    const Linhas linhas = Lista(j);
    Linhas chaves;
    for (const std::string& l : linhas)
        if (l.rfind("0000000", 0) == 0) chaves.push_back(l);
    EXPECT_EQ(chaves, (Linhas{"00000001  PDV PDV00001", "00000001  PDV PDV00002",
                              "00000002  PDV PDV00001"}));
    // Each block: headers, a blank line of nine fields, "Autorizador", then the authoriser
    // before its first section.
    ASSERT_GE(linhas.size(), 9u);
    EXPECT_EQ(j.ListBox_RESUMO.itens[2], std::string(112, ' '));
    EXPECT_EQ(linhas[3], "Autorizador");
    EXPECT_EQ(linhas[4], "");
    EXPECT_EQ(linhas[5], "00000001  PDV PDV00001");
    EXPECT_EQ(linhas[7], "Sollo");  // the authoriser, before its first section
    EXPECT_EQ(Separa(linhas[8]).f[2], "Credito");
}

// Under an authoriser or product filter the summary has the companies of the records that
// match it, and only those: network 7 (Sollo) in company 00000001, network 5 (Redecard) in
// 00000002 and 00000003.
TEST_F(ResumoMovimento, TheNameFiltersKeepTheCompaniesOfTheirRecords) {
    Diario("log/log_0315.dat", {Trn(1, 0x30), Trn(2, 0x30).Rede(5).Empresa("00000002"),
                                Trn(3, 0x30), Trn(4, 0x30).Rede(5).Empresa("00000003")});
    struct Caso {
        const char* empresa;
        const char* produto;
        const char* autorizador;
        Linhas chaves;
    };
    const Caso casos[] = {
        {"TODAS", "TODOS", "Redecard", {"00000002", "00000003"}},
        {"TODAS", "TODOS", "Sollo", {"00000001"}},
        {"00000003", "TODOS", "Redecard", {"00000003"}},
        {"TODAS", "Redecard", "TODOS", {"00000002", "00000003"}},
        {"TODAS", "Sollo", "Redecard", {}},
    };
    for (const Caso& c : casos) {
        Tf_relat& j = Janela();
        j.cb_cod_empresa.texto = c.empresa;
        j.cb_produto.texto = c.produto;
        j.cb_autorizador.texto = c.autorizador;
        Linhas chaves;
        for (const std::string& l : Lista(j))
            if (l.rfind("0000000", 0) == 0) chaves.push_back(l);
        EXPECT_EQ(chaves, c.chaves) << c.empresa << " " << c.produto << " " << c.autorizador;
    }
}

// The cancellation gate, one journal per case: the purchase lies ten records before the
// cancellation (or is missing), and the summary shows how often column 15 counted it.
TEST_F(ResumoMovimento, CancellationsCountOnlyWhenTheirPurchaseIsFound) {
    const auto compra = [](int i) { return Trn(i, 0x30); };
    const auto cancelamento = [](int i, int compra_i) {
        char alvo[16];
        std::snprintf(alvo, sizeof alvo, "%010d", 1000 + compra_i);
        return Trn(i, 54).Texto(REG_DOCUMENTO_CANCELADO, alvo);
    };
    const auto enchimento = [](int de, int ate) {
        std::vector<RegistroBuilder> r;
        for (int i = de; i <= ate; ++i) r.push_back(Trn(i, 0x01));
        return r;
    };
    struct Caso {
        const char* nome;
        std::vector<RegistroBuilder> registros;
        std::string cancel;   // the "Cancel." cell, "" when none
    };
    std::vector<Caso> casos;
    {
        auto r = enchimento(1, 1);
        r.push_back(compra(2));
        for (auto& e : enchimento(3, 11)) r.push_back(e);
        r.push_back(cancelamento(12, 2));
        casos.push_back({"code 54, purchase ten records earlier", r, "Credito|Cancel.|1|10,00|||"});
        r.push_back(cancelamento(13, 2));
        casos.push_back({"a second one with the same host NSU", r, "Credito|Cancel.|1|10,00|||"});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(compra(2).Estado(2));
        for (auto& e : enchimento(3, 11)) r.push_back(e);
        r.push_back(cancelamento(12, 2));
        casos.push_back({"purchase pending", r, ""});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(compra(2));
        r.push_back(cancelamento(3, 2).Estado(33));
        casos.push_back({"cancellation pending", r, ""});
    }
    {
        auto r = enchimento(1, 3);
        r.push_back(cancelamento(4, 77));
        casos.push_back({"purchase not in the file", r, ""});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(Trn(2, 54).Rede(125).Resposta("000"));
        casos.push_back({"network 125: no search", r, "Credito|Cancel.|1|10,00|||"});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(Trn(2, 26).Estado(2));
        casos.push_back({"code 26 whatever its state", r, "Pr\xE9-Aut|Cancel.|1|10,00|||"});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(compra(2).Rede(41));
        for (auto& e : enchimento(3, 11)) r.push_back(e);
        r.push_back(Trn(12, 54).Rede(41).Texto(REG_NUM_TIV, "000000001002"));
        // (The amount of a network-41 record is not the field at 112.)
        casos.push_back({"network 41 finds its purchase", r, "Credito|Cancel.|1||||"});
    }
    {
        auto r = enchimento(1, 1);
        r.push_back(compra(2));
        r.push_back(Trn(3, 54).Texto(REG_DOCUMENTO_CANCELADO, "12AB"));
        casos.push_back({"target no number", r, ""});
    }
    {
        // A record met on the way back whose host NSU is no number is passed over.
        auto r = enchimento(1, 1);
        r.push_back(compra(2));
        r.push_back(Trn(3, 0x01).Texto(REG_NSU_HOST, "ABCDEFGHIJ"));
        r.push_back(cancelamento(4, 2));
        casos.push_back({"a host NSU that is no number on the way", r,
                         "Credito|Cancel.|1|10,00|||"});
    }
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Diario("log/log_0315.dat", c.registros);
        janela.reset();
        Tf_relat& j = Janela();
        std::string achada;
        for (const std::string& celula : Celulas(Lista(j)))
            if (celula.find("|Cancel.|") != std::string::npos) achada = celula;
        EXPECT_EQ(achada, c.cancel);
    }
}

// Routing by code, network and state: the section and column each record lands in.
TEST_F(ResumoMovimento, RoutingToSectionsAndColumns) {
    struct Caso {
        const char* nome;
        RegistroBuilder registro;
        Linhas celulas;
    };
    const auto proc = [](RegistroBuilder r, const char* p) {
        return r.Texto(REG_CODIGO_PROCESSAMENTO, p);
    };
    const std::vector<Caso> casos = {
        {"0x35 on network 50 with 002030", proc(Trn(1, 0x35).Rede(50), "002030"),
         {"Virtual|Prorat.V|1|10,00|||"}},
        {"0x35 on network 50 otherwise", Trn(1, 0x35).Rede(50), {"Credito|Prorat.V|1|10,00|||"}},
        {"guarantee approved with 011 on network 4", Trn(1, 121).Rede(4).Resposta("11"),
         {"Garantia||1|10,00|||"}},
        {"guarantee approved with 011 elsewhere", Trn(1, 121).Resposta("11"), {}},
        {"guarantee approved with 000", Trn(1, 121), {"Garantia||1|10,00|||"}},
        {"network 161 code 240 193000", proc(Trn(1, 240).Rede(161), "193000"),
         {"Credito|" + kAVista + "|1|10,00|||"}},
        {"network 161 code 240 193810", proc(Trn(1, 240).Rede(161), "193810"),
         {"Credito|Parc.Est|1|10,00|||"}},
        {"network 161 code 240 193820", proc(Trn(1, 240).Rede(161), "193820"),
         {"Credito|Parc.Adm|1|10,00|||"}},
        {"network 161 code 240 other", proc(Trn(1, 240).Rede(161), "000000"), {}},
        {"code 131, byte 194 high bits 3", Trn(1, 131).Byte(REG_MODO_ENTRADA, 0x30),
         {"Credito|" + kAVista + "|1|10,00|||"}},
        {"code 131, byte 194 high bits 2", Trn(1, 131).Byte(REG_MODO_ENTRADA, 0x20),
         {"Debito|" + kAVista + "|1|10,00|||"}},
        {"code 131, byte 194 high bits 1", Trn(1, 131).Byte(REG_MODO_ENTRADA, 0x10), {}},
        {"pending debit purchase", Trn(1, 0x20).Estado(2), {"Debito|" + kAVista + "|||1|10,00|"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Diario("log/log_0315.dat", {c.registro});
        janela.reset();
        Tf_relat& j = Janela();
        EXPECT_EQ(Celulas(Lista(j)), c.celulas);
    }
}

// The record index of the switch NSU at the prefix boundaries.
TEST_F(ResumoMovimento, CalculaPosicaoRegistroAtThePrefixBoundaries) {
    Tf_relat& j = Janela();
    const std::vector<std::pair<std::string, int64_t>> casos = {
        {"310005", 5},         {"320005", 10005},     {"620007", 10007},
        {"630007", 20007},     {"930001", 20001},     {"940001", 30001},
        {"999999", 89999},     {"000000", 0},
    };
    for (const auto& [nsu, indice] : casos) {
        Relatorio().campos[COL_NSUKORVO] = nsu;
        Relatorio().tamanho_registro = static_cast<int32_t>(TAM_REGISTRO_LOG);
        j.Calcula_Posicao_Registro();
        EXPECT_EQ(Relatorio().posicao_registro, indice * 214) << nsu;
    }
}

// A selected group: its folder missing, the company's files are read once; its folder present,
// the group's files are read after them.
TEST_F(ResumoMovimento, GroupFolderMissingReadsTheCompanyOnce) {
    Diario("log/Empresas/00000001/log_0315.dat", {Trn(1, 0x20)});
    for (bool pasta_grupo : {false, true}) {
        SCOPED_TRACE(pasta_grupo);
        if (pasta_grupo) Diario("log/Grupos/G1/log_0315.dat", {Trn(1, 0x20, "0000000000500")});
        janela.reset();
        Tf_relat& j = Janela("2");
        j.cb_cod_empresa.texto = "00000001";
        j.modo_grupo = true;
        j.codigo_grupo = "G1";
        j.cb_data_log.itens = {"15/03/2026"};
        j.cb_data_log.texto = "15/03/2026";
        const Linhas celulas = Celulas(Lista(j));
        EXPECT_EQ(celulas, (Linhas{pasta_grupo ? "Debito|" + kAVista + "|2|15,00|||"
                                               : "Debito|" + kAVista + "|1|10,00|||"}));
    }
}

// A key whose records no rule counts (code 0x01) keeps an empty block; the companies after it
// are still written.
TEST_F(ResumoMovimento, EmptyBlockDoesNotEndTheSummary) {
    Diario("log/log_0315.dat", {Trn(1, 0x01), Trn(2, 0x20).Empresa("00000002"),
                                Trn(3, 0x20).Empresa("00000003")});
    Tf_relat& j = Janela();
    Linhas chaves;
    for (const std::string& l : Lista(j))
        if (l.rfind("0000000", 0) == 0) chaves.push_back(l);
    EXPECT_EQ(chaves, (Linhas{"00000002", "00000003"}));
}

// A day of 2,710 companies fills the key table, whichever listing reads it: the 2,710th key finds
// no place (it is counted in no other key's block), the listing ends without a box of its own,
// and "Resumo de Movimento" is then refused with "Excedeu número de empresas", the kind kept,
// until a new listing starts. A day of 2,709 fills it not. The blocks stay small.
TEST_F(ResumoMovimento, AFullKeyTableRefusesTheSummaryUntilTheNextListing) {
    const auto dia = [&](int empresas) {
        std::vector<RegistroBuilder> registros;
        for (int i = 1; i <= empresas; ++i) {
            char empresa[16];
            std::snprintf(empresa, sizeof empresa, "%08d", i);
            registros.push_back(Trn(i, 0x20).Empresa(empresa));
        }
        Diario("log/log_0315.dat", registros);
    };
    const std::string excedeu("Excedeu número de empresas"_w1252);
    struct Caso {
        int tipo;       // the kind listed
        int empresas;   // companies of the day
        bool cheia;
    };
    for (const Caso& c : {Caso{9, 2710, true}, Caso{1, 2710, true}, Caso{1, 2709, false}}) {
        SCOPED_TRACE(std::to_string(c.tipo) + " " + std::to_string(c.empresas));
        dia(c.empresas);
        Tf_relat& j = Janela();
        if (c.tipo == 1) j.Todas1Click();
        ASSERT_EQ(j.TipoRelatorio, c.tipo);
        dialogs.caixas.clear();
        const Linhas linhas = Lista(j);
        EXPECT_TRUE(dialogs.caixas.empty()) << dialogs.caixas[0].texto;
        EXPECT_EQ(j.CursorDeEmpresas().cheia, c.cheia);
        if (c.tipo == 9) {
            size_t chaves = 0;
            for (const std::string& l : linhas)
                if (l.size() == 8 && l.rfind("0000", 0) == 0) ++chaves;
            EXPECT_EQ(chaves, 2709u);
            EXPECT_EQ(std::count(linhas.begin(), linhas.end(), "00002710"), 0);
            const std::string total =
                "         Total geral                Venda             1          10,00";
            EXPECT_EQ(static_cast<size_t>(std::count(linhas.begin(), linhas.end(), total)), 2709u);
            std::printf("[ figures  ] 2709 keys, one product and one cell each: %zu bytes of "
                        "blocks\n", medidor.maior_bytes);
            EXPECT_GT(medidor.maior_bytes, 0u);
            EXPECT_LT(medidor.maior_bytes, size_t{4} << 20);
        }
        j.Resumodevendas1Click();
        if (c.cheia) {
            ASSERT_EQ(dialogs.caixas.size(), 1u);
            EXPECT_EQ(dialogs.caixas[0].texto, excedeu);
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
            EXPECT_EQ(j.TipoRelatorio, c.tipo);
            // A new listing clears the mark: a day of one company lets the summary run.
            dia(1);
            dialogs.caixas.clear();
            Lista(j);
            EXPECT_FALSE(j.CursorDeEmpresas().cheia);
            j.Resumodevendas1Click();
        }
        EXPECT_TRUE(dialogs.caixas.empty()) << dialogs.caixas[0].texto;
        EXPECT_EQ(j.TipoRelatorio, 9);
    }
}

// ---- Writing, from blocks filled here --------------------------------------------------------

class EscritaResumo : public ResumoMovimento {
  protected:
    void SetUp() override {
        ResumoMovimento::SetUp();
        j = &Janela();
        LimpaTabIndiceEmpresas();
        ZeraValorTrocoPremiadoPorEmpresa();
        ZeraQtdeTrocoPremiadoPorEmpresa();
        ZeraValorPendentePorEmpresa();
        ZeraQtdePendentePorEmpresa();
        ZeraValorConsultasPorEmpresa();
        ZeraQtdeConsultasPorEmpresa();
        Empresas().saques = GradeTextos(0, 7);
        Empresas().pagamentos = GradeTextos(0, 5);
        ZeraRegistrosInvalidos();
        AlocaBlocoResumo(1, "00000001");
        TabResumo()[1].titulo = "00000001";
    }
    // Counts one record of amount centavos into (section, column) of the product's row.
    void Conta(const std::string& produto, int32_t secao, int32_t coluna, char marca,
               const std::string& centavos) {
        const int32_t linha = ProcuraItemProduto(produto, 1);
        TabResumo()[1].linhas[static_cast<size_t>(linha - 1)].produto = produto;
        Relatorio().campos[COL_VALOR] = centavos;
        SomaCelulaResumo(1, linha, secao, marca, marca == 'C' ? 1 : 2, coluna);
    }
    Linhas Escreve() {
        j->mostra_resumo_de_vendas_PorProduto();
        // The header, the key line and their empty lines.
        Linhas linhas = Aparadas(*j);
        size_t inicio = 0;
        while (inicio < linhas.size() && linhas[inicio] != "00000001") ++inicio;
        return Linhas(linhas.begin() + static_cast<std::ptrdiff_t>(std::min(inicio + 2, linhas.size())),
                      linhas.end());
    }
    Tf_relat* j = nullptr;
};

// A section whose only line is a cancellation prints a negative total.
TEST_F(EscritaResumo, CancellationOnlySectionHasANegativeTotal) {
    Conta("VISA", 1, 15, 'C', "1250");
    const Linhas esperadas = {
        "         VISA             Credito   Cancel.           1          12,50",
        "                                    Total            -1         -12,50",
        "",
        // No sales: no "Total credito" line, only the cancellations and the total.
        "                                    Canc.             1          12,50",
        "                                    Total            -1         -12,50",
        "",
        "                                    Canc.             1          12,50",
        "                                    Total            -1         -12,50",
        "",
    };
    EXPECT_EQ(Junta(Escreve()), Junta(esperadas));
}

// The guarantee section's first line has no column title, its later lines have theirs; a
// 20-character product shows its first 16.
TEST_F(EscritaResumo, GuaranteeTitlesAndLongProducts) {
    Conta("PRODUTO_DE_20_LETRAS", 3, 1, 'C', "100");
    Conta("PRODUTO_DE_20_LETRAS", 3, 2, 'C', "200");
    const Linhas linhas = Escreve();
    ASSERT_GE(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], "         PRODUTO_DE_20_LE Garantia                    1           1,00");
    EXPECT_EQ(linhas[1], "                                    Parcel.           1           2,00");
}

// Three invalid records put their notice, between empty lines, before the first block.
TEST_F(EscritaResumo, InvalidRecordsNoticeComesFirst) {
    for (int i = 0; i < 3; ++i) {
        Relatorio().registro.fill(0);
        DecodificaRegistroLog();
    }
    ASSERT_EQ(RegistrosInvalidos(), 3u);
    Conta("VISA", 2, 1, 'C', "100");
    j->mostra_resumo_de_vendas_PorProduto();
    const Linhas linhas = Aparadas(*j);
    ASSERT_GE(linhas.size(), 4u);
    EXPECT_EQ(Linhas(linhas.begin(), linhas.begin() + 4),
              (Linhas{"", "Existe(m) 3 registro(s) invalido(s).", "",
                      "Empresa  Instituicao      Cartao    Operacao  Transacoes      Completas"
                      "  Transacoes      Pendentes          Valor"}));
}

// Troco Premiado: only pending transactions give neither "GetNet" nor its total line; a
// completed one gives both, with its counts written even when 0.
TEST_F(EscritaResumo, TrocoPremiadoLines) {
    const int32_t chave = IndiceEmpresa("00000001");
    Conta("VISA", 2, 1, 'C', "100");
    SomaQtdeTrocoPendente(chave, 2);
    SomaValorTrocoPendente(chave, "300");
    Linhas linhas = Escreve();
    for (const std::string& l : linhas) {
        EXPECT_EQ(l.find("GetNet"), std::string::npos) << l;
        EXPECT_EQ(l.find("Troco"), std::string::npos) << l;
    }
    SomaValorTrocoPremiado(chave, "500");
    SomaQtdeTrocoPremiado(chave, 1);
    linhas = Escreve();
    // "Total Troco Premiado" is wider than its field and widens its line.
    const std::string contas = "TrocoPrem         1           5,00           2           3,00";
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(),
                         "         GetNet                     " + contas),
              1);
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(),
                         "         Total Troco Premiado          " + contas),
              1);
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(),
                         "         Total geral                Venda             2           6,00"
                         "           2           3,00"),
              1);
}

// Withdrawals: W in the purchase's own column, the cancelled withdrawal in "Cancel."; a
// product without a cancelled withdrawal shows an empty field even after another's was shown.
TEST_F(EscritaResumo, CancelledWithdrawalBelongsToItsProduct) {
    Conta("VISA", 2, 24, 'C', "10000");
    Conta("VISA", 2, 15, 'C', "10000");
    Conta("MASTER", 2, 24, 'C', "20000");
    Conta("MASTER", 2, 15, 'C', "20000");
    GradeTextos& saques = Empresas().saques;
    const std::vector<std::vector<std::string>> linhas_saque = {
        {"00000001", "VISA", "1", "5000", "1", "5000", "24"},
        {"00000001", "MASTER", "1", "7000", "0", "", "24"},
    };
    for (size_t l = 0; l < linhas_saque.size(); ++l)
        for (size_t c = 0; c < 7; ++c) saques.DefineCelula(c, l, linhas_saque[l][c]);
    const Linhas celulas = Celulas(Escreve());
    EXPECT_EQ(celulas, (Linhas{"Debito|Cancel.|1|100,00|||50,00", "Debito|Comp&Saq|1|100,00|||50,00",
                               "Debito|Cancel.|1|200,00|||", "Debito|Comp&Saq|1|200,00|||70,00"}));
}

}  // namespace
