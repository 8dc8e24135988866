// The list button over small journals: the input checks, acceptance, the grid rows, invalid
// records, the file failures, the card display and the cancelled-purchase post-passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "listagem_fixture.h"
#include "relkorvo/configuracao_relat.h"
#include "report/decodificacao.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/file.h"

namespace {

using zvtest::Cancelamento;
using zvtest::Compra;
using zvtest::RegistroBuilder;

const std::string kCaixa = "Relat\xF3rio de Transa\xE7\xF5" "es do Korvo";

class Listagem : public zvtest::RaizListagem {};

TEST_F(Listagem, DateAndProductChecksStopTheListing) {
    Diario({Compra(1)});
    struct Caso {
        std::string data;
        std::string produto;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"13/12/2026", "TODOS", "Data [13/12/2026] inexistente."},
        {"31/02/2026", "TODOS", "Data inv\xE1lida."},
        {"ab/cd", "TODOS", "Data inv\xE1lida."},
        {"12/12/2026", "NAOEXISTE", "Produto [NAOEXISTE] inexistente."},
    };
    for (const Caso& c : casos) {
        Tf_relat& j = Pronta();
        j.cb_data_log.texto = c.data;
        j.cb_produto.texto = c.produto;
        Lista(j);
        EXPECT_EQ(Textos(), std::vector<std::string>{c.mensagem}) << c.data << " " << c.produto;
        EXPECT_TRUE(j.ver_se_grade_vazia());
        EXPECT_TRUE(j.BitBtn_Listar_habilitado);
    }
}

TEST_F(Listagem, AProductTextThatBeginsAnItemListsNormally) {
    Diario({Compra(1)});
    Tf_relat& j = Pronta();
    j.cb_produto.texto = "TOD";
    Lista(j);
    EXPECT_TRUE(dialogs.caixas.empty());
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
}

TEST_F(Listagem, PerCompanyModeRefusesAnUnknownCompany) {
    Escreve("log/Empresas/00000001/log_1212.dat", Cabecalho() + Compra(1).Texto());
    Tf_relat& j = Inicia();
    j.Pastas().tipo_log = "3";
    j.FormActivate();
    j.cb_cod_empresa.texto = "99999999";
    dialogs.caixas.clear();
    Lista(j);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Empresa n\xE3o cadastrada");
    EXPECT_EQ(dialogs.caixas[0].titulo, kCaixa);
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
}

TEST_F(Listagem, ThreeRecordsGiveTwoRowsIndexedOneAndTwo) {
    Diario({Compra(1), Compra(2, "5678")});
    Tf_relat& j = Pronta();
    Lista(j);
    const GradeAlinhada& grade = j.StringGrid_relatorio;
    ASSERT_EQ(grade.Linhas(), 4u);
    EXPECT_EQ(Celula(j, COL_INDICE, 2), "1");
    EXPECT_EQ(Celula(j, COL_INDICE, 3), "2");
    EXPECT_EQ(Celula(j, COL_NSUKORVO, 2), "010001");
    EXPECT_EQ(grade.linhas_fixas, 2);
    EXPECT_EQ(grade.Cor(2), CorLinha::Branca);
    EXPECT_EQ(j.linha_selecionada, 3);
    EXPECT_EQ(j.StringGrid_relatorio_dica, "Clique no t\xEDtulo desejado, para ordenar a coluna");
    EXPECT_TRUE(j.Item("Imprimir1").habilitado);
    EXPECT_EQ(j.Gauge_em_progresso, 99);
    EXPECT_FALSE(j.pnl_em_progresso2_visivel);
    EXPECT_TRUE(j.BitBtn_Listar_habilitado);
}

// A day of several authorisers and products over two companies and two PDVs. Each filter and
// each combination lists exactly the records whose company, PDV, card, authoriser and product
// match it: the names compared are the record's own, whatever record came before it.
TEST_F(Listagem, EachFilterAndCombinationListsExactlyTheRecordsThatMatch) {
    const auto registro = [](int indice, uint8_t rede, uint8_t codigo, const char* empresa,
                             const char* pdv, const char* cartao = "4111111111111111") {
        return Compra(indice, std::to_string(100 + indice))
            .Rede(rede).Transacao(codigo).Empresa(empresa).Terminal(pdv).Cartao(cartao);
    };
    // Host NSU 101 to 106; their authoriser and product names are checked below.
    Diario({registro(1, 4, 0x30, "00000001", "PDV001"),
            registro(2, 5, 0x30, "00000001", "PDV002"),
            registro(3, 4, 0x20, "00000002", "PDV001"),
            registro(4, 7, 0x30, "00000002", "PDV002"),
            registro(5, 5, 0x20, "00000002", "PDV001"),
            registro(6, 4, 0x30, "00000001", "PDV002", "5222220000002222")});
    Tf_relat& j = Pronta();
    const auto listadas = [&] {
        std::vector<std::string> nsus;
        for (size_t l = 2; l < j.StringGrid_relatorio.Linhas(); ++l) {
            // An empty listing keeps one empty row.
            std::string nsu = AparaBrancos(Celula(j, COL_NSUHOST, l));
            if (nsu.empty()) continue;
            nsus.push_back(nsu.erase(0, std::min(nsu.find_first_not_of('0'), nsu.size())));
        }
        return nsus;
    };
    // The names of the day, as the unfiltered listing shows them.
    Lista(j);
    ASSERT_EQ(listadas(), (std::vector<std::string>{"101", "102", "103", "104", "105", "106"}));
    std::vector<std::string> nomes;
    for (size_t l = 2; l < 8; ++l)
        nomes.push_back(AparaBrancos(Celula(j, COL_AUTORIZ, l)) + "/" + Celula(j, COL_NOMEPROD, l));
    ASSERT_EQ(nomes, (std::vector<std::string>{"Cielo/CIELO", "Redecard/REDECARD",
                                                "Cielo/ELECTRON", "Sollo/SOLLO",
                                                "Redecard/REDECARD", "Cielo/CIELO"}));

    struct Caso {
        const char* empresa;
        const char* pdv;
        const char* cartao;
        const char* produto;
        const char* autorizador;
        std::vector<std::string> nsus;
    };
    const char* T = nullptr;  // no filter on that field
    const Caso casos[] = {
        {T, T, T, T, "Cielo", {"101", "103", "106"}},
        {T, T, T, T, "Redecard", {"102", "105"}},
        {T, T, T, T, "Sollo", {"104"}},
        {T, T, T, T, "Amex", {}},
        {T, T, T, "Cielo", T, {"101", "106"}},
        {T, T, T, "Electron", T, {"103"}},
        {T, T, T, "Redecard", T, {"102", "105"}},
        {T, T, T, "Sollo", T, {"104"}},
        {"00000001", T, T, T, "Cielo", {"101", "106"}},
        {"00000002", T, T, T, "Redecard", {"105"}},
        {T, "PDV001", T, T, "Cielo", {"101", "103"}},
        {"00000002", "PDV001", T, T, "Cielo", {"103"}},
        {T, T, "411111", T, "Cielo", {"101", "103"}},
        {T, T, T, "Cielo", "Cielo", {"101", "106"}},
        {T, T, T, "Redecard", "Cielo", {}},
        {T, "PDV002", T, "Cielo", T, {"106"}},
        // The PDV and product combination does not look at the authoriser.
        {T, "PDV002", T, "Cielo", "Sollo", {"106"}},
        {"00000001", T, T, "Cielo", T, {"101", "106"}},
        {"00000002", "PDV001", T, "Redecard", T, {"105"}},
        // These two compare the card column.
        {T, T, "522222", "Cielo", T, {"106"}},
        {"00000001", T, "522222", "Cielo", T, {"106"}},
        {"00000002", T, "522222", "Cielo", T, {}},
        // No combination sets these filters together.
        {"00000001", T, T, "Cielo", "Cielo", {}},
        {T, T, "411111", "Cielo", "Cielo", {}},
        // The filters without names, for comparison.
        {"00000002", "PDV001", T, T, T, {"103", "105"}},
        {T, "PDV002", "5222", T, T, {"106"}},
    };
    for (const Caso& c : casos) {
        j.cb_cod_empresa.texto = c.empresa != nullptr ? c.empresa : "TODAS";
        j.cb_ident_pdv.texto = c.pdv != nullptr ? c.pdv : "TODOS";
        j.msk_cartao = c.cartao != nullptr ? c.cartao : "";
        j.cb_produto.texto = c.produto != nullptr ? c.produto : "TODOS";
        j.cb_autorizador.texto = c.autorizador != nullptr ? c.autorizador : "TODOS";
        Lista(j);
        EXPECT_EQ(listadas(), c.nsus)
            << (c.empresa ? c.empresa : "-") << " " << (c.pdv ? c.pdv : "-") << " "
            << (c.cartao ? c.cartao : "-") << " " << (c.produto ? c.produto : "-") << " "
            << (c.autorizador ? c.autorizador : "-");
    }
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
}

// The PDV combo, filled by a listing of every PDV, offers each identifier as the grid shows it,
// whatever its length; the item picked, and the identifier typed in lower case and sent with
// Enter, list that PDV's records.
TEST_F(Listagem, APdvOfAnyLengthPickedOrTypedListsItsRecords) {
    const auto registro = [](int indice, const char* pdv) {
        return Compra(indice, std::to_string(100 + indice)).Terminal(pdv);
    };
    Diario({registro(1, "PDV0007"), registro(2, "PDV00008"), registro(3, "PDV0007"),
            registro(4, "PDV00008")});
    Tf_relat& j = Pronta();
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 6u);
    EXPECT_EQ(j.cb_ident_pdv.itens, (std::vector<std::string>{"PDV0007", "PDV00008", "TODOS"}));
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");

    const auto hosts = [&] {
        std::vector<std::string> nsus;
        for (size_t l = 2; l < j.StringGrid_relatorio.Linhas(); ++l)
            nsus.push_back(AparaBrancos(Celula(j, COL_NSUHOST, l)));
        return nsus;
    };
    struct Caso {
        const char* texto;  // picked from the list, or typed and then Enter
        std::vector<std::string> nsus;
    };
    const Caso casos[] = {
        {"PDV0007", {"000000101", "000000103"}},
        {"PDV00008", {"000000102", "000000104"}},
        {"pdv0007", {"000000101", "000000103"}},
        {"PDV0007 ", {"000000101", "000000103"}},
        {"pdv00008", {"000000102", "000000104"}},
    };
    for (const Caso& c : casos) {
        j.cb_ident_pdv.texto = c.texto;
        char enter = 13;
        j.cb_ident_pdvKeyPress(enter);
        Lista(j);
        EXPECT_EQ(hosts(), c.nsus) << "'" << c.texto << "'";
        // The PDV chosen stays chosen.
        EXPECT_EQ(AparaBrancos(j.cb_ident_pdv.texto), AparaBrancos(MaiusculasAscii(c.texto)));
    }
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
}

// A PDV picked from the list lists that PDV alone, where the same text typed lists every PDV it
// begins; the list offers every PDV of the files read, whatever the filters of the listing, and
// keeps the PDV chosen.
TEST_F(Listagem, APickedPdvListsItAloneATypedOneEveryPdvItBeginsAndTheListOffersThemAll) {
    const auto registro = [](int indice, uint8_t rede, const std::string& pdv) {
        return Compra(indice, std::to_string(100 + indice)).Rede(rede).Terminal(pdv);
    };
    // Network 4 is Cielo's, 5 Redecard's; a shorter identifier is padded with NULs.
    Diario({registro(1, 4, std::string("PDV0007\0", 8)), registro(2, 5, "PDV00070"),
            registro(3, 4, "PDV00008"), registro(4, 5, std::string("P123\0\0\0\0", 8)),
            registro(5, 4, std::string("P12\0\0\0\0\0", 8)), registro(6, 5, std::string("PDV0007\0", 8))});
    Tf_relat& j = Pronta();
    const auto hosts = [&] {
        std::vector<std::string> nsus;
        for (size_t l = 2; l < j.StringGrid_relatorio.Linhas(); ++l) {
            const std::string nsu = AparaBrancos(Celula(j, COL_NSUHOST, l));
            if (!nsu.empty()) nsus.push_back(nsu.substr(nsu.size() - 3));
        }
        return nsus;
    };
    const std::vector<std::string> todos = {"PDV0007", "PDV00070", "PDV00008", "P123", "P12",
                                            "TODOS"};

    j.cb_autorizador.texto = "Redecard";
    Lista(j);
    EXPECT_EQ(hosts(), (std::vector<std::string>{"102", "104", "106"}));
    EXPECT_EQ(j.cb_ident_pdv.itens, todos);
    EXPECT_EQ(j.cb_ident_pdv.texto, "TODOS");
    j.cb_autorizador.texto = "TODOS";

    struct Caso {
        const char* texto;
        bool da_lista;  // picked from the list, else typed and then Enter
        std::vector<std::string> nsus;
    };
    const Caso casos[] = {
        {"PDV0007", true, {"101", "106"}},
        {"PDV0007", false, {"101", "102", "106"}},
        {"pdv0007", false, {"101", "102", "106"}},
        {"PDV00008", true, {"103"}},
        {"P12", true, {"105"}},
        {"P12", false, {"104", "105"}},
        {"PDV", false, {"101", "102", "103", "106"}},
        {"P123", true, {"104"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + (c.da_lista ? " picked" : " typed"));
        j.cb_ident_pdv.texto = c.texto;
        if (c.da_lista) {
            j.cb_ident_pdvSelect();
        } else {
            j.cb_ident_pdvChange();
            char enter = 13;
            j.cb_ident_pdvKeyPress(enter);
        }
        Lista(j);
        EXPECT_EQ(hosts(), c.nsus);
        EXPECT_EQ(j.cb_ident_pdv.texto, MaiusculasAscii(c.texto));
        EXPECT_EQ(j.cb_ident_pdv.itens, todos);
    }
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
}

// Each listing writes its cells under the titles of its own column layout: all the columns, then
// three of them, then the same three in another order.
TEST_F(Listagem, RowsFollowTheColumnLayoutOfEachListing) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Tf_relat& j = Pronta();
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 4u);
    EXPECT_EQ(Celula(j, COL_NSUHOST, 3), "000000222");
    EXPECT_EQ(Celula(j, COL_HORA, 2), "12:00:00");

    const std::string valor = std::string(10, ' ') + "123,45";
    struct Caso {
        const char* tela;
        std::vector<std::string> linha;  // the cells of the first data row
    };
    const Caso casos[] = {
        {"COL_VALOR=_\r\nCOL_HORA=_\r\nCOL_NSUHOST=_\r\n", {valor, "12:00:00", "000000111", "1"}},
        {"COL_NSUHOST=_\r\nCOL_VALOR=_\r\nCOL_HORA=_\r\n", {"000000111", valor, "12:00:00", "1"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tela);
        Escreve("config/VEVEZUZU.ini", std::string("[TELA]\r\n") + caso.tela + "COL_INDICE=_\r\n");
        j.prepara_tela();
        Lista(j);
        const GradeAlinhada& grade = j.StringGrid_relatorio;
        ASSERT_EQ(grade.Linhas(), 4u);
        ASSERT_EQ(grade.Colunas(), caso.linha.size());
        for (size_t c = 0; c < caso.linha.size(); ++c) EXPECT_EQ(grade.Celula(c, 2), caso.linha[c]);
    }
}

// A listing reads the file anew into the room the previous one used: a shorter file shows its
// own records only, a longer one all of them.
TEST_F(Listagem, EachListingShowsTheFileAsItIsNow) {
    const auto dia = [](int quantidade, const std::string& prefixo) {
        std::vector<RegistroBuilder> registros;
        for (int i = 1; i <= quantidade; ++i)
            registros.push_back(Compra(i, prefixo + std::to_string(i)));
        return registros;
    };
    Diario(dia(3, "1"));
    Tf_relat& j = Pronta();
    const std::pair<int, const char*> listagens[] = {{3, "1"}, {1, "2"}, {4, "3"}};
    for (const auto& [quantidade, prefixo] : listagens) {
        SCOPED_TRACE(quantidade);
        Diario(dia(quantidade, prefixo));
        Lista(j);
        ASSERT_EQ(j.StringGrid_relatorio.Linhas(), size_t(2 + quantidade));
        for (int i = 1; i <= quantidade; ++i) {
            EXPECT_EQ(Celula(j, COL_NSUHOST, size_t(1 + i)),
                      std::string(9 - 2, '0') + prefixo + std::to_string(i));
        }
    }
}

// A row of network code 284 shows what its extension record holds: the cancelled document and
// the authorisation code, the card column emptied and the card's text as the CPF/CNPJ.
TEST_F(Listagem, ANetworkExtensionRecordFillsItsRow) {
    RegistroBuilder registro = Compra(1);
    registro.Codigo(284).U16(97, 1).Texto(REG_DOCUMENTO_CANCELADO, "777");
    Diario({registro});
    std::string extensao(2 * 233, '\0');
    extensao.replace(233, 13, "DOC0000000001");
    extensao.replace(233 + 13, 6, "AUT001");
    Escreve("log/ext_1212.284", extensao);
    Tf_relat& j = Pronta();
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
    EXPECT_EQ(Celula(j, COL_DOCCANCEL, 2), "DOC0000000001");
    EXPECT_EQ(Celula(j, COL_CODAUTORIZ, 2), "AUT001");
    EXPECT_EQ(Celula(j, COL_CARTAO, 2), "");
    EXPECT_FALSE(Relatorio().campos[COL_CPF_CNPJ].empty());
    EXPECT_EQ(Celula(j, COL_CPF_CNPJ, 2), Relatorio().campos[COL_CPF_CNPJ]);
}

TEST_F(Listagem, NewTransactionsAndEmptyTerminalsAreNeverListed) {
    RegistroBuilder nova = Compra(2);
    nova.Transacao(12);
    RegistroBuilder sem_terminal = Compra(3);
    sem_terminal.Texto(REG_TERMINAL, std::string(9, '\0'));
    Diario({Compra(1), nova, sem_terminal});
    Tf_relat& j = Pronta();
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
    EXPECT_EQ(Celula(j, COL_INDICE, 2), "1");
}

TEST_F(Listagem, InvalidRecordsAreCountedOrShownInYellow) {
    std::vector<RegistroBuilder> registros{Compra(1)};
    for (int i = 0; i < 150; ++i) {
        RegistroBuilder invalido = Compra(i + 2);
        invalido.Texto(REG_EMPRESA, std::string("0001\0\0\0\0\0", 9));
        registros.push_back(invalido);
    }
    Diario(registros);

    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_EQ(Textos(), std::vector<std::string>{"Existe(m) 150 registro(s) inv\xE1lido(s)."});
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Nenhum);
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
    EXPECT_EQ(j.ListBox_totais.itens.back(), "  Existe(m) 150 registro(s) invalido(s).");

    j.ItemMenuClick(ComandoRelat::Exibir1);
    EXPECT_TRUE(j.Item("Exibir1").marcado);
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 153u);
    EXPECT_EQ(j.StringGrid_relatorio.Cor(2), CorLinha::Branca);
    EXPECT_EQ(j.StringGrid_relatorio.Cor(3), CorLinha::Amarela);
    EXPECT_EQ(j.StringGrid_relatorio.Cor(152), CorLinha::Amarela);
}

TEST_F(Listagem, ShowingInvalidRecordsIsRefusedWithAClassification) {
    Tf_relat& j = Pronta();
    j.ListBox2_marcado = {true, false, false, false, false};
    j.ItemMenuClick(ComandoRelat::Exibir1);
    EXPECT_EQ(Textos(), std::vector<std::string>{
                            "Os registros inv\xE1lidos n\xE3o s\xE3o apresent\xE1veis na "
                            "classifica\xE7\xE3o."});
    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    EXPECT_EQ(j.ver_se_classifica(), "-Empresa");
}

TEST_F(Listagem, AnOpenFailingThreeTimesGivesItsMessageAfterThreeWaits) {
    Diario({Compra(1)});
    Tf_relat& j = Pronta();
    ArquivoLog::abre_arquivo = [](ZV_FILE**, const char*, uint32_t) { return int32_t(ZV_EACCES); };
    Lista(j);
    EXPECT_EQ(pausas(), (std::vector<int32_t>{2000, 2000, 2000}));
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Problemas ao acessar o arquivo [" + j.caminho_arquivo_log + "].");
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_TRUE(j.ver_se_grade_vazia());
}

// Reads of the file stop with an error at this byte.
int64_t g_limite_leitura = 0;

int32_t LeAteOLimite(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                     int64_t posicao) {
    if (posicao >= g_limite_leitura) return ZV_EIO;
    const size_t ate = static_cast<size_t>(g_limite_leitura - posicao);
    return ZV_FilePRead(arquivo, lidos, buffer, std::min(tamanho, ate), posicao);
}

TEST_F(Listagem, AFailureInsideAFileKeepsTheRowsShown) {
    Diario({Compra(1), Compra(2), Compra(3), Compra(4)});
    Tf_relat& j = Pronta();
    g_limite_leitura = 3 * TAM_REGISTRO_LOG;
    ArquivoLog::le_arquivo = LeAteOLimite;
    Lista(j);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Arquivo [" + j.caminho_arquivo_log + "] corrompido! " +
                  " N\xE3o foi poss\xEDvel exibir todos os registros. (2 lidos) ");
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 4u);
}

// A day file the service made larger than a journal's day (a sparse 3 GiB file) is not read:
// the box says so, the grid holds no row, and the next day is listed as usual.
TEST_F(Listagem, ADayFileLargerThanADayIsRefusedWithABox) {
    Diario({Compra(1), Compra(2)});
    ASSERT_EQ(truncate((raiz + "log/log_1212.dat").c_str(), int64_t{3} << 30), 0);
    Tf_relat& j = Pronta();
    Lista(j);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Arquivo [" + j.caminho_arquivo_log +
                  "] maior que o maior dia de um di\xE1rio (214000000 bytes): n\xE3o foi lido.");
    EXPECT_TRUE(j.ver_se_grade_vazia());
    dialogs.caixas.clear();
    Diario({Compra(1), Compra(2)});
    Lista(j);
    EXPECT_TRUE(dialogs.caixas.empty());
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 4u);
}

// A root below a folder whose name holds a letter outside ASCII ("Área de Trabalho", as the file
// system has it, in UTF-8): each box of a day file that cannot be listed names it as it is, in
// the box's code page, never its UTF-8 bytes taken for code page letters ("Ã\x81rea").
TEST_F(Listagem, TheDayFilesBoxesNameAUtf8PathAsTheFileSystemHasIt) {
    // "Área Ω": a letter of the code page and one it lacks, which the box carries behind 0x81.
    const std::string base = dir.path() + "/\xC3\x81rea \xCE\xA9 de Trabalho";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    const std::string dia = dir.path() + "/\xC1rea \x81\xCE\xA9 de Trabalho/r/log/log_1212.dat";
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::string caixa;
    };
    const Caso casos[] = {
        {"a read fails", [] { FalhaLeituraDoDiaEm(0); },
         "Arquivo [" + dia + "] corrompido! " +
             " N\xE3o foi poss\xEDvel exibir todos os registros. (0 lidos) "},
        {"larger than a day",
         [&] {
             ASSERT_EQ(truncate((raiz + "log/log_1212.dat").c_str(), int64_t{3} << 30), 0);
         },
         "Arquivo [" + dia +
             "] maior que o maior dia de um di\xE1rio (214000000 bytes): n\xE3o foi lido."},
        // Last: the open stays refused until the fixture's end.
        {"cannot be opened",
         [] {
             ArquivoLog::abre_arquivo = [](ZV_FILE**, const char*, uint32_t) {
                 return int32_t(ZV_EACCES);
             };
         },
         "Problemas ao acessar o arquivo [" + dia + "]."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Diario({Compra(1), Compra(2)});
        Tf_relat& j = Pronta();
        c.prepara();
        Lista(j);
        reporttest::TerminaFalhas();
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto, c.caixa);
    }
}

// A read of the day file that fails, at its first byte, inside its header or after any record,
// ends the file with the box that counts the records read, and the rows read stay; a file that
// merely ends inside its header is no failure.
TEST_F(Listagem, AReadFailureAnywhereInADayFileShowsItsBoxWithTheRecordsRead) {
    Diario({Compra(1, "101"), Compra(2, "102"), Compra(3, "103"), Compra(4, "104")});
    Tf_relat& j = Pronta();
    constexpr int64_t R = TAM_REGISTRO_LOG;
    struct Caso {
        int64_t limite;  // the first byte whose read fails
        size_t lidos;
    };
    const Caso casos[] = {{0, 0},     {1, 0},         {100, 0},     {R - 1, 0},
                          {R, 0},     {R + 100, 0},   {2 * R, 1},   {3 * R + 5, 2},
                          {5 * R - 1, 3}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.limite);
        FalhaLeituraDoDiaEm(c.limite);
        dialogs.caixas.clear();
        Lista(j);
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto,
                  "Arquivo [" + j.caminho_arquivo_log + "] corrompido! " +
                      " N\xE3o foi poss\xEDvel exibir todos os registros. (" +
                      std::to_string(c.lidos) + " lidos) ");
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
        if (c.lidos == 0)
            EXPECT_TRUE(j.ver_se_grade_vazia());
        else
            EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 2 + c.lidos);
    }

    reporttest::TerminaFalhas();
    Escreve("log/log_1212.dat", Cabecalho().substr(0, 100));
    dialogs.caixas.clear();
    Lista(j);
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
    EXPECT_TRUE(j.ver_se_grade_vazia());
}

TEST_F(Listagem, AnEmptyJournalFileIsSkipped) {
    Escreve("log/log_1212.001", "");
    Diario({Compra(1)});
    TabNomesRedes()[0] = "REDE UM";
    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_TRUE(dialogs.caixas.empty());
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
}

TEST_F(Listagem, CardDisplayFollowsTheNetworkAndTheSettings) {
    struct Caso {
        const char* nome;
        uint8_t rede;
        uint8_t transacao;
        std::string cartao;
        std::string esperado;
    };
    const Caso casos[] = {
        {"cheque consultation", 7, 112, "4111111111111111", "4111111111111111"},
        {"network 38 switched on", 38, 0x30, "4111111111111111", "4111111111111111"},
        {"network 51 unmasked", 51, 0x30, "4111111111111111", "4111111111111111"},
        {"network 70 masked", 70, 0x30, "4111111111111111", "411111******1111"},
        {"network 107 without F", 107, 0x30, "4111111111111111", "411111******1111"},
        {"network 121", 121, 0x30, "4111111111111111", "4111111111111111"},
        {"407800 on network 4, block 5", 4, 0x30, "4078001234567890", "407800*****67890"},
        {"407800 on network 125, block 5", 125, 0x30, "4078001234567890", "407800*****67890"},
        {"407800, block + 6 digits", 4, 0x30, "40780012345", "40780012345"},
        {"another card on network 4", 4, 0x30, "4111111111111111", "411111******1111"},
        {"any other record", 7, 0x30, "4111111111111111", "411111******1111"},
    };
    std::vector<RegistroBuilder> registros;
    int indice = 1;
    for (const Caso& c : casos) {
        RegistroBuilder r = Compra(indice++);
        r.Rede(c.rede).Transacao(c.transacao).Texto(REG_CARTAO, std::string(20, '\0')).Cartao(c.cartao);
        registros.push_back(r);
    }
    Diario(registros);
    Escreve("config/KorvoLiberacao.ini", "[MascaraCartao]\r\nBlocoFinal=5\r\n");
    Tf_relat& j = Pronta();
    j.Cartoes().mostra_cartao_38 = true;
    j.Cartoes().mascara_hipercard = 0;
    j.Cartoes().mascara_cartao_70 = true;
    Lista(j);
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 2 + std::size(casos));
    for (size_t i = 0; i < std::size(casos); ++i) {
        const std::string celula = Celula(j, COL_CARTAO, 2 + i);
        EXPECT_EQ(celula.size(), 19u) << casos[i].nome;
        EXPECT_EQ(AparaBrancos(celula), casos[i].esperado) << casos[i].nome;
    }
}

TEST_F(Listagem, NetworkFourMaskedWhenTheBlockSettingIsAbsent) {
    RegistroBuilder r = Compra(1);
    r.Rede(4).Cartao("4078001234567890");
    Diario({r});
    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_EQ(AparaBrancos(Celula(j, COL_CARTAO, 2)), "407800******7890");
}

// ---- The cancelled-purchase post-passes ---------------------------------------------------

TEST_F(Listagem, APendingPurchaseIsNoCancelledPurchase) {
    RegistroBuilder pendente = Compra(1, "1234");
    pendente.Estado(2);
    Diario({pendente, Compra(2, "5555"), Cancelamento(3, "1234")});
    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_EQ(j.Canceladas().quantidade, 0);
    EXPECT_EQ(j.Canceladas().total, "0");
    EXPECT_EQ(Totais().quantidade[TOT_COMPRAS_VALIDAS], 1);
    EXPECT_EQ(Totais().total[TOT_COMPRAS_VALIDAS], "12345");
}

TEST_F(Listagem, AnApprovedPurchaseWith011StaysCancelledOnAnyNetwork) {
    RegistroBuilder compra = Compra(1, "1234");
    compra.Resposta("11");
    Diario({compra, Compra(2, "5555"), Cancelamento(3, "1234", "0000000000500")});
    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_EQ(j.Canceladas().quantidade, 1);
    EXPECT_EQ(j.Canceladas().total, "500");
    EXPECT_EQ(Totais().quantidade[TOT_COMPRAS_VALIDAS], 0);
    EXPECT_EQ(Totais().total[TOT_COMPRAS_VALIDAS], "11845");
}

TEST_F(Listagem, ValidSalesOfZeroNeverGoNegative) {
    // Kind 5 does not fill the valid sales; the cancelled total still grows.
    Diario({Compra(1, "1234"), Cancelamento(2, "1234")});
    Tf_relat& j = Pronta();
    j.ItemMenuClick(ComandoRelat::Cancelamentos1);
    j.cb_data_log.texto = "12/12/2026";
    Lista(j);
    EXPECT_EQ(j.Canceladas().quantidade, 1);
    EXPECT_EQ(j.Canceladas().total, "12345");
    EXPECT_EQ(Totais().quantidade[TOT_COMPRAS_VALIDAS], 0);
    EXPECT_EQ(j.ListBox_totais.itens,
              (std::vector<std::string>{
                  std::string(28, ' ') + "Quantidade" + std::string(13, ' ') + "Valor",
                  "  Total de cancelamentos   [         1]      [          123,45]",
                  "  Cancelamentos validos    [         1]      [          123,45]"}));
}

TEST_F(Listagem, EachFileCountsItsOwnCancelledPurchases) {
    Diario({Compra(1, "1234"), Cancelamento(2, "1234", "0000000000100")});
    Diario({Compra(1, "4321"), Cancelamento(2, "4321", "0000000000200")}, "log/log_1212.007");
    Tf_relat& j = Pronta();
    Lista(j);
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 6u);
    EXPECT_EQ(j.Canceladas().quantidade, 2);
    EXPECT_EQ(j.Canceladas().total, "300");
}

TEST_F(Listagem, AFilesPostPassFindsItsPurchaseByHostNsu) {
    // The pending purchase of host NSU 777 lies at record 1, a position its number never gives.
    RegistroBuilder pendente = Compra(1, "777");
    pendente.Estado(2);
    Diario({pendente, Compra(2, "5555")});
    Tf_relat& j = Pronta();
    Lista(j);
    j.caminho_arquivo_log = raiz + "log/log_1212.dat";
    EstadoRelatorio& estado = Relatorio();
    std::strcpy(estado.compras_canceladas[0].documento, "777");
    std::strcpy(estado.compras_canceladas[0].valor, "100");
    std::strcpy(estado.compras_canceladas[1].documento, "5555");
    std::strcpy(estado.compras_canceladas[1].valor, "200");
    estado.qtd_compras_canceladas = 2;
    const int32_t antes = j.Canceladas().quantidade;
    j.trata_totais();
    EXPECT_EQ(estado.compras_canceladas[0].documento[0], '\0');
    EXPECT_EQ(std::string(estado.compras_canceladas[1].documento), "5555");
    EXPECT_EQ(j.Canceladas().quantidade, antes + 1);
    EXPECT_EQ(j.Canceladas().total, "200");
}

}  // namespace
