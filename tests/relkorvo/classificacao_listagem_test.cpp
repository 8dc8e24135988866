// The classification steps inside a real listing: the list button with "Classificar por:"
// checked, its rows through the temporary file, the sort and the classified listing shown.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocos_totais.h"
#include "impressora_fake.h"
#include "listagem_fixture.h"
#include "relkorvo/classificacao.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "servidor_ftp.h"
#include "support/child_process.h"
#include "support/prods_sql.h"

namespace {

using zvtest::Cifra;
using zvtest::Cifras;
using zvtest::SomaDosBlocos;
using zvtest::TotaisDaListagem;

class ListagemClassificada : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        tmp = dir.path() + "/tmp";
        mkdir(tmp.c_str(), 0755);
        ambiente.pasta_temporaria_sistema = tmp;
    }

    // A day of four purchases of PDV001 (100,00, 12,50, 80,00 and 75,00) and the cancellation
    // of the 12,50 one, between the purchases (record 3) or, with por_ultimo, after them as the
    // value's last row (record 5). Each record stands at the index its switch NSU gives.
    void DiaComCancelamento(bool por_ultimo = false) {
        const char* valores[] = {"0000000010000", "0000000001250", "0000000008000",
                                 "0000000007500"};
        const int cancelamento = por_ultimo ? 5 : 3;
        std::vector<reporttest::RegistroBuilder> registros;
        for (int i = 1, indice = 1; i <= 4; ++i, ++indice) {
            if (indice == cancelamento) ++indice;
            reporttest::RegistroBuilder compra = zvtest::Compra(indice, std::to_string(100 + i));
            compra.Valor(valores[i - 1]);
            registros.push_back(compra);
        }
        registros.insert(registros.begin() + (cancelamento - 1),
                         zvtest::Cancelamento(cancelamento, "102", "0000000001250"));
        Diario(registros);
    }
    // The listing of the day classified by "Pdv".
    Tf_relat& ListaPorPdv() {
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        return j;
    }
    // The rows of the grid, as one text.
    static std::string Grade(const Tf_relat& j) {
        std::string texto;
        const GradeAlinhada& g = j.StringGrid_relatorio;
        for (size_t l = 2; l < g.Linhas(); ++l) texto += g.Celula(0, l) + "\n";
        return texto;
    }

    std::string tmp;
};

// The totals lines of the day's classified listing, as root lists it.
const char* const kCancelamentos = " Debito                        0                 0,00 "
                                   "Cancelamentos                 1                12,50 ";
const char* const kVendasValidas = " Garantias                     0                 0,00 "
                                   "Vendas validas                3               255,00 ";

// A clerk of the root's group, who may read the day file and not write it, lists the day with a
// cancellation classified by PDV: the search for the cancelled purchase only reads, so the
// clerk's totals are root's, with no box and no wait.
TEST_F(ListagemClassificada, AClerksClassifiedTotalsCountTheCancellationAsRootsDo) {
    DiaComCancelamento();
    {
        Tf_relat& j = ListaPorPdv();
        const std::string grade = Grade(j);
        ASSERT_NE(grade.find(kCancelamentos), std::string::npos) << grade;
        ASSERT_NE(grade.find(kVendasValidas), std::string::npos) << grade;
        ASSERT_TRUE(Textos().empty());
    }
    // The day file as the service leaves it: another user's, readable by the root's group.
    const gid_t grupo = zvtest::group_of(raiz);
    const uid_t servico = zvtest::free_id(1);
    for (const std::string& p : {raiz, raiz + "log/", raiz + "log/log_1212.dat"}) {
        ASSERT_EQ(chown(p.c_str(), servico, grupo), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), p.back() == '/' ? 0750 : 0640), 0) << p;
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    pausas().clear();
    const int resultado = zvtest::run_as_member(grupo, [&] {
        if (geteuid() == 0 || access((raiz + "log/log_1212.dat").c_str(), W_OK) == 0) return 90;
        Tf_relat& j = ListaPorPdv();
        const std::string grade = Grade(j);
        if (grade.find(" Classificacao por -Pdv : ") == std::string::npos) return 1;
        if (grade.find(kCancelamentos) == std::string::npos) return 2;
        if (grade.find(kVendasValidas) == std::string::npos) return 3;
        if (!Textos().empty()) return 4;
        if (!pausas().empty()) return 5;
        return 0;
    });
    EXPECT_EQ(resultado, 0);
}

// The cancellation counts wherever it stands in its value's rows: between the purchases, or as
// the value's last row, whose share the totals take before the value's cancelled purchases are
// counted.
TEST_F(ListagemClassificada, TheCancellationCountsAlsoAsItsValuesLastRow) {
    for (bool por_ultimo : {false, true}) {
        SCOPED_TRACE(por_ultimo ? "the value's last row" : "between the purchases");
        DiaComCancelamento(por_ultimo);
        const std::string grade = Grade(ListaPorPdv());
        EXPECT_NE(grade.find(kCancelamentos), std::string::npos) << grade;
        EXPECT_NE(grade.find(kVendasValidas), std::string::npos) << grade;
        EXPECT_TRUE(Textos().empty());
    }
}

// A record the totals of a value need and that cannot be read (its file will not open again,
// or the read of the record fails) never becomes a silently short total: a box names the file,
// and no classified listing is shown (nor left for "Para Arquivo"). A file that will not open
// is tried once for the whole listing.
int g_aberturas = 0;
int32_t (*g_abre_real)(ZV_FILE**, const char*, uint32_t) = nullptr;
int32_t AbreSoAPrimeira(ZV_FILE** arquivo, const char* caminho, uint32_t flags) {
    if (++g_aberturas > 1) return ZV_EACCES;
    return g_abre_real(arquivo, caminho, flags);
}
int32_t FalhaLeituraDeUmRegistro(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                                 int64_t posicao) {
    // The listing reads the file in large blocks; a record alone is read by the totals.
    if (tamanho == TAM_REGISTRO_LOG && posicao > 0) return ZV_EIO;
    return ZV_FilePRead(arquivo, lidos, buffer, tamanho, posicao);
}

TEST_F(ListagemClassificada, ARecordTheTotalsCannotReadIsToldAndNoListingIsKept) {
    struct Caso {
        const char* nome;
        int32_t (*abre)(ZV_FILE**, const char*, uint32_t);
        int32_t (*le)(ZV_FILE**, size_t*, void*, size_t, int64_t);
        size_t pausas;
    };
    const Caso casos[] = {
        {"the file does not open again", AbreSoAPrimeira, nullptr, 3},
        {"a record's read fails", nullptr, FalhaLeituraDeUmRegistro, 0},
    };
    DiaComCancelamento();
    g_abre_real = ArquivoLog::abre_arquivo;
    const auto le_real = ArquivoLog::le_arquivo;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        g_aberturas = 0;
        if (c.abre != nullptr) ArquivoLog::abre_arquivo = c.abre;
        if (c.le != nullptr) ArquivoLog::le_arquivo = c.le;
        Tf_relat& j = Pronta();
        pausas().clear();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        ArquivoLog::abre_arquivo = g_abre_real;
        ArquivoLog::le_arquivo = le_real;
        const std::vector<std::string> textos = Textos();
        ASSERT_EQ(textos.size(), 1u) << Grade(j);
        EXPECT_EQ(textos[0].rfind("N\xE3o foi poss\xEDvel ler ", 0), 0u) << textos[0];
        EXPECT_NE(textos[0].find(" registro(s) de [" + j.caminho_arquivo_log + "]. A listagem "
                                 "classificada n\xE3o foi gerada"),
                  std::string::npos)
            << textos[0];
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(Grade(j).find("Vendas validas"), std::string::npos) << Grade(j);
        EXPECT_TRUE(j.ver_se_grade_vazia());
        EXPECT_FALSE(zvtest::exists(j.ClassificacaoArquivos().Classificado()));
        EXPECT_EQ(pausas().size(), c.pausas);
    }
}

// A refused sorted listing (its sort cannot be made; a record its totals cannot read) is not
// filed, printed or sent: the print menu is not offered after it, and "Para Arquivo", the matrix
// print and "Para Impressora", asked all the same, show the refusal's text again; the day's
// earlier report stays as it was, the printer draws nothing and the central host gets nothing.
// The next listing that goes well is offered, filed and sent again.
TEST_F(ListagemClassificada, ARefusedListingIsNeitherFiledPrintedNorSent) {
    zvtest::ImpressoraFake impressora;
    ambiente.impressora = &impressora;
    DiaComCancelamento();
    const std::string relatorio =
        raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    // The day's earlier report, of a listing that went well.
    ListaPorPdv().ItemMenuClick(ComandoRelat::Arquivo1);
    ASSERT_EQ(Textos(), std::vector<std::string>{" Arquivo gerado [" + relatorio + "]."});
    const std::string anterior = zvtest::file_bytes(relatorio);
    ASSERT_NE(anterior.find(kVendasValidas), std::string::npos) << anterior;

    zvtest::ServidorFtp servidor("ok");
    Escreve("config/CaptArq.ini", "[Geral]\r\nEnderecoIp=127.0.0.1\r\nPorta=" +
                                      std::to_string(servidor.Porta()) +
                                      "\r\nUsuario=korvo\r\nSenha=s3nh@Secreta\r\n");
    const std::string recebidos = servidor.Caminho("/usr/s1000/rpt");
    g_abre_real = ArquivoLog::abre_arquivo;
    const struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::string inicio;   // how the refusal's box begins
    } casos[] = {
        {"the sort cannot be made",
         [&] { ambiente.pasta_temporaria_sistema = tmp + "/falta"; },
         std::string("A listagem classificada não pôde ser feita: nada foi listado.\n"_w1252)},
        {"a record the totals cannot read",
         [&] {
             g_aberturas = 0;
             ArquivoLog::abre_arquivo = AbreSoAPrimeira;
         },
         "N\xE3o foi poss\xEDvel ler "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.prepara();
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        ambiente.pasta_temporaria_sistema = tmp;
        ArquivoLog::abre_arquivo = g_abre_real;
        ASSERT_EQ(Textos().size(), 1u);
        const std::string recusa = Textos()[0];
        EXPECT_EQ(recusa.rfind(c.inicio, 0), 0u) << recusa;
        EXPECT_EQ(j.RecusaListagem(), recusa);
        EXPECT_FALSE(j.Item("Imprimir1").habilitado);
        EXPECT_TRUE(j.Item("ResumodeVendas1").habilitado);
        for (const ComandoRelat comando :
             {ComandoRelat::Arquivo1, ComandoRelat::MatricialItem, ComandoRelat::Impressora1}) {
            SCOPED_TRACE(static_cast<int>(comando));
            dialogs.caixas.clear();
            j.ItemMenuClick(comando);
            EXPECT_EQ(Textos(), std::vector<std::string>{recusa});
            EXPECT_EQ(dialogs.caixas.at(0).icone, IconeDialogo::Erro);
        }
        EXPECT_EQ(zvtest::file_bytes(relatorio), anterior);
        EXPECT_TRUE(impressora.trabalhos.empty());
        EXPECT_TRUE(std::filesystem::is_empty(recebidos));
    }

    Tf_relat& j = ListaPorPdv();
    EXPECT_TRUE(j.RecusaListagem().empty());
    EXPECT_TRUE(j.Item("Imprimir1").habilitado);
    dialogs.caixas.clear();
    j.ItemMenuClick(ComandoRelat::Arquivo1);
    EXPECT_EQ(Textos(), std::vector<std::string>{"Ftp realizado com sucesso "});
    EXPECT_NE(zvtest::file_bytes(relatorio).find(kVendasValidas), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_empty(recebidos));
}

TEST_F(ListagemClassificada, InvalidRecordsNeverReachTheClassifiedListing) {
    reporttest::RegistroBuilder outro = zvtest::Compra(2);
    outro.Terminal("PDV002");
    // A company of 7 characters makes the record invalid.
    reporttest::RegistroBuilder invalido = zvtest::Compra(3);
    invalido.Texto(REG_EMPRESA, "0000001").Byte(REG_EMPRESA + 7, 0);
    Diario({zvtest::Compra(1), outro, invalido});
    Tf_relat& j = Pronta();
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[3] = true;  // "Pdv"
    j.Item("Exibir1").marcado = true;
    j.Item("Desprezar1").marcado = false;
    Lista(j);

    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 1u);
    size_t cabecalhos = 0, linhas_dados = 0;
    for (size_t l = 2; l < g.Linhas(); ++l) {
        const std::string& t = g.Celula(0, l);
        if (t.rfind(" Classificacao por -Pdv : ", 0) == 0) ++cabecalhos;
        if (t.find("PDV00") != std::string::npos && t.find("Classificacao") == std::string::npos)
            ++linhas_dados;
    }
    EXPECT_EQ(cabecalhos, 2u);
    EXPECT_EQ(linhas_dados, 2u);
    EXPECT_TRUE(j.grade_visivel);
    EXPECT_FALSE(j.pnl_aguarde_visivel);
    bool aviso = false;
    for (const std::string& t : Textos())
        aviso = aviso || t == std::string("Existe(m) 1 registro(s) inválido(s)."_w1252);
    EXPECT_TRUE(aviso);
}

// The headers of the classified listing in the grid.
std::vector<std::string> Cabecalhos(const GradeAlinhada& g) {
    std::vector<std::string> cabecalhos;
    for (size_t l = 2; l < g.Linhas(); ++l)
        if (g.Celula(0, l).rfind(" Classificacao por ", 0) == 0)
            cabecalhos.push_back(AparaBrancos(g.Celula(0, l)));
    return cabecalhos;
}

// ---- A classified listing's totals are the unsorted listing's, regrouped ------------------

// A record of a generated day before it has its place in a file.
struct RegistroGerado {
    std::string empresa;
    std::string pdv;
    uint8_t rede = 7;
    uint8_t codigo = 0x30;
    uint8_t estado = 4;
    std::string resposta = "00";
    std::string nsu_host;
    std::string valor;
    std::string documento;  // the host NSU a cancellation cancels; empty for a purchase
};

// A day of three companies, each with its own records: purchases approved, denied and pending
// (debit and credit, on three networks, so on three authorisers and several products), over
// three PDVs, and cancellations of earlier approved, denied and pending purchases of the same
// company made on any of its PDVs (some of a host NSU no purchase has). The companies share
// their host NSUs, so that a value's rows of two files hold the same numbers.
std::vector<std::vector<RegistroGerado>> GeraDia(uint32_t semente) {
    std::mt19937 gerador(semente);
    const auto sorteio = [&gerador](uint32_t n) { return static_cast<uint32_t>(gerador() % n); };
    const char* const empresas[] = {"LOJA0001", "LOJA0002", "LOJA0003"};
    const char* const pdvs[] = {"PDV001", "PDV002", "PDV003"};
    const uint8_t redes[] = {4, 5, 7};
    std::vector<std::vector<RegistroGerado>> dia;
    for (const char* empresa : empresas) {
        std::vector<RegistroGerado> registros;
        const uint32_t quantos = 10 + sorteio(8);
        for (uint32_t i = 0; i < quantos; ++i) {
            RegistroGerado r;
            r.empresa = empresa;
            r.pdv = pdvs[sorteio(3)];
            r.rede = redes[sorteio(3)];
            r.nsu_host = std::to_string(150001 + i);
            char valor[16];
            std::snprintf(valor, sizeof valor, "%013u", 100 + sorteio(20000));
            r.valor = valor;
            std::vector<size_t> compras;
            for (size_t k = 0; k < registros.size(); ++k)
                if (registros[k].documento.empty()) compras.push_back(k);
            if (!compras.empty() && sorteio(3) == 0) {
                r.codigo = 54;
                if (sorteio(6) == 0) {
                    r.documento = "999999";
                } else {
                    const RegistroGerado& compra =
                        registros[compras[sorteio(static_cast<uint32_t>(compras.size()))]];
                    r.documento = compra.nsu_host;
                    r.valor = compra.valor;
                    r.rede = compra.rede;
                }
            } else {
                r.codigo = sorteio(2) == 0 ? 0x30 : 0x20;
                // One in four denied, one in four pending, the others approved.
                const uint32_t desfecho = sorteio(4);
                if (desfecho == 0) r.resposta = "05";
                if (desfecho == 1) r.estado = 2;
            }
            registros.push_back(r);
        }
        dia.push_back(registros);
    }
    return dia;
}

// The records as a journal file has them: each at the index its switch NSU gives.
std::vector<reporttest::RegistroBuilder> NoArquivo(const std::vector<RegistroGerado>& registros) {
    std::vector<reporttest::RegistroBuilder> arquivo;
    int indice = 1;
    for (const RegistroGerado& g : registros) {
        reporttest::RegistroBuilder r = zvtest::Compra(indice++, g.nsu_host);
        r.Empresa(g.empresa)
            .Terminal(g.pdv)
            .Rede(g.rede)
            .Transacao(g.codigo)
            .Estado(g.estado)
            .Resposta(g.resposta)
            .Valor(g.valor);
        if (!g.documento.empty()) r.Texto(REG_DOCUMENTO_CANCELADO, g.documento);
        arquivo.push_back(r);
    }
    return arquivo;
}

// For generated days of several companies, in each log mode and set of companies, for each key
// of "Classificar por:" (and a pair of them): the values' totals blocks add up to the unsorted
// listing's totals. A value's rows come from several journal files (two companies' files, the
// single log's day file and its network file, a company's file and its group's), a purchase
// and its cancellation may lie in different values (other PDVs, other transaction codes), and
// cancellations of denied and pending purchases never count. The seeds are fixed: the days are
// the same on every run.
TEST_F(ListagemClassificada, EveryKeysTotalsAreTheUnsortedListingsRegrouped) {
    const uint32_t sementes[] = {151, 40961};
    struct Modo {
        const char* nome;
        bool por_empresa;
        const char* empresa;
        bool grupo;  // the company EMPRESA1 of the group GRP001: its files and the group's
    };
    const Modo modos[] = {
        {"Log Unico", false, "TODAS", false},
        {"Log Por Empresa, every company", true, "TODAS", false},
        {"Log Por Empresa, one company", true, "LOJA0002", false},
        {"Log Por Empresa, a company of a group", true, "EMPRESA1", true},
    };
    const std::vector<std::vector<size_t>> chaves = {{0}, {1}, {2}, {3}, {4}, {1, 3}};
    int canceladas = 0;
    int negadas_canceladas = 0;
    int pendentes_canceladas = 0;
    for (const uint32_t semente : sementes) {
        const std::vector<std::vector<RegistroGerado>> dia = GeraDia(semente);
        for (const Modo& modo : modos) {
            SCOPED_TRACE(std::string(modo.nome) + ", seed " + std::to_string(semente));
            std::filesystem::remove_all(raiz + "log");
            std::filesystem::remove_all(raiz + "config/prods");
            if (modo.grupo) {
                // The first two companies' records as EMPRESA1's, in its folder and in its
                // group's.
                std::filesystem::create_directories(raiz + "config/prods");
                zvtest::run_sql(raiz + "config/prods/prods.db", zvtest::prods_fixture_sql());
                const auto da_empresa = [](std::vector<RegistroGerado> registros) {
                    for (RegistroGerado& r : registros) r.empresa = "EMPRESA1";
                    return NoArquivo(registros);
                };
                Diario(da_empresa(dia[0]), "log/Empresas/EMPRESA1/log_1212.dat");
                Diario(da_empresa(dia[1]), "log/Grupos/GRP001/log_1212.dat");
            } else if (modo.por_empresa) {
                for (const std::vector<RegistroGerado>& empresa : dia)
                    Diario(NoArquivo(empresa),
                           "log/Empresas/" + empresa.front().empresa + "/log_1212.dat");
            } else {
                // The last company's records in the day's network file, the others' in its
                // journal file.
                std::vector<RegistroGerado> unico;
                for (size_t e = 0; e + 1 < dia.size(); ++e)
                    unico.insert(unico.end(), dia[e].begin(), dia[e].end());
                Diario(NoArquivo(unico));
                Diario(NoArquivo(dia.back()), "log/log_1212.007");
            }
            Tf_relat& j = Inicia();
            j.Pastas().tipo_log = modo.por_empresa ? "3" : "1";
            j.FormActivate();
            ASSERT_EQ(j.modo_grupo, modo.grupo);
            j.cb_data_log.texto = "12/12/2026";
            dialogs.caixas.clear();
            const auto prepara = [&](const std::vector<size_t>& marcadas) {
                j.cb_cod_empresa.texto = modo.empresa;
                j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
                for (const size_t m : marcadas) j.ListBox2_marcado[m] = true;
            };
            prepara({});
            Lista(j);
            ASSERT_TRUE(Textos().empty()) << Textos().front();
            const Cifras esperadas = TotaisDaListagem(j);
            // Every record of the mode's files is listed.
            size_t registros = 0;
            for (size_t e = 0; e < dia.size(); ++e)
                if (modo.grupo ? e < 2
                               : std::string(modo.empresa) == "TODAS" ||
                                     modo.empresa == dia[e].front().empresa)
                    registros += dia[e].size();
            ASSERT_EQ(esperadas.at("Todas").quantidade, static_cast<int64_t>(registros));
            canceladas += static_cast<int>(esperadas.at("Cancelamentos").quantidade);
            for (const std::vector<size_t>& marcadas : chaves) {
                prepara(marcadas);
                Lista(j);
                SCOPED_TRACE(j.ver_se_classifica());
                ASSERT_TRUE(Textos().empty()) << Textos().front();
                int blocos = 0;
                const std::string listagem = Grade(j);
                const Cifras soma = SomaDosBlocos(listagem, &blocos);
                ASSERT_GT(blocos, 0) << listagem;
                for (const auto& [rotulo, esperada] : esperadas)
                    EXPECT_EQ(soma.count(rotulo) != 0 ? soma.at(rotulo) : Cifra{}, esperada)
                        << rotulo << "\n"
                        << listagem;
                // The listing file carries the same blocks.
                int blocos_arquivo = 0;
                EXPECT_EQ(
                    SomaDosBlocos(zvtest::file_bytes(j.ClassificacaoArquivos().Classificado()),
                                  &blocos_arquivo),
                    soma);
                EXPECT_EQ(blocos_arquivo, blocos);
            }
        }
        for (const std::vector<RegistroGerado>& empresa : dia)
            for (const RegistroGerado& r : empresa)
                for (const RegistroGerado& compra : empresa)
                    if (!r.documento.empty() && compra.documento.empty() &&
                        compra.nsu_host == r.documento) {
                        negadas_canceladas += compra.resposta != "00";
                        pendentes_canceladas += compra.estado == 2;
                    }
    }
    // The days hold what the property is about.
    EXPECT_GT(canceladas, 10);
    EXPECT_GT(negadas_canceladas, 1);
    EXPECT_GT(pendentes_canceladas, 1);
}

// A purchase and its cancellation, the cancellation first or last in the sorted order, count
// once whatever key classifies them: the cancellation in its own row's value, the valid sale it
// takes off in the purchase's row's value (by "Cód. transação" two values).
TEST_F(ListagemClassificada, ACancelledPurchaseCountsOnceWhateverItsValue) {
    for (const size_t chave : {size_t{3}, size_t{1}, size_t{4}}) {
        for (const char* hora : {"110000", "130000"}) {
            SCOPED_TRACE(std::to_string(chave) + " " + hora);
            reporttest::RegistroBuilder compra = zvtest::Compra(1, "4321");
            compra.Valor("0000000005000");
            reporttest::RegistroBuilder outra = zvtest::Compra(2, "4322");
            outra.Valor("0000000002500");
            reporttest::RegistroBuilder cancelamento =
                zvtest::Cancelamento(3, "4321", "0000000005000");
            cancelamento.Hora(hora);
            Diario({compra, outra, cancelamento});
            Tf_relat& j = Pronta();
            j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
            j.ListBox2_marcado[chave] = true;
            Lista(j);
            ASSERT_TRUE(Textos().empty()) << Textos().front();
            int blocos = 0;
            const std::string listagem = Grade(j);
            const Cifras soma = SomaDosBlocos(listagem, &blocos);
            EXPECT_EQ(blocos, chave == 4 ? 2 : 1) << listagem;
            EXPECT_EQ(soma.at("Cancelamentos"), (Cifra{1, 5000})) << listagem;
            EXPECT_EQ(soma.at("Vendas validas"), (Cifra{1, 2500})) << listagem;
        }
    }
}

// The system's temporary folder is shared (01777, as /tmp): another account makes first what it
// can there, the listing's earlier fixed folder name among them (as a folder of its own open to
// all, and as a link to a folder of its own). The sorted listing is sorted all the same, in a
// folder of this user's own made anew (0700), and nothing of the other account's is used or
// touched; the folder goes when the window closes.
TEST_F(ListagemClassificada, AnotherAccountsEntriesInTheTemporaryFolderNeverUnsortTheListing) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "a forked child under ThreadSanitizer";
#endif
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    const std::string antigo = tmp + "/relkorvo-" + std::to_string(geteuid());
    const std::string alvo = tmp + "/alvo";
    for (const bool como_link : {false, true}) {
        SCOPED_TRACE(como_link ? "a link" : "a folder");
        std::filesystem::remove_all(antigo);
        std::filesystem::remove_all(alvo);
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz), [&] {
                      if (mkdir(alvo.c_str(), 0777) != 0 || chmod(alvo.c_str(), 0777) != 0)
                          return 1;
                      if (como_link) return symlink(alvo.c_str(), antigo.c_str()) == 0 ? 0 : 2;
                      return mkdir(antigo.c_str(), 0777) == 0 && chmod(antigo.c_str(), 0777) == 0
                                 ? 0
                                 : 3;
                  }),
                  0);
        reporttest::RegistroBuilder segundo = zvtest::Compra(2);
        segundo.Terminal("PDV002");
        reporttest::RegistroBuilder terceiro = zvtest::Compra(3);
        terceiro.Terminal("PDV001");
        Diario({segundo, zvtest::Compra(1), terceiro});
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        EXPECT_TRUE(Textos().empty()) << Textos().front();
        // Sorted: one header per PDV, in order.
        const std::vector<std::string> cabecalhos = Cabecalhos(j.StringGrid_relatorio);
        ASSERT_EQ(cabecalhos.size(), 2u);
        EXPECT_NE(cabecalhos[0].find("PDV001"), std::string::npos) << cabecalhos[0];
        EXPECT_NE(cabecalhos[1].find("PDV002"), std::string::npos) << cabecalhos[1];
        // The folder used is this user's own, 0700, not the other account's.
        const std::string pasta = j.ClassificacaoArquivos().Pasta();
        EXPECT_EQ(pasta.rfind(tmp + "/relkorvo-", 0), 0u) << pasta;
        EXPECT_NE(pasta, antigo);
        struct stat estado {};
        ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
        EXPECT_TRUE(S_ISDIR(estado.st_mode));
        EXPECT_EQ(estado.st_uid, geteuid());
        EXPECT_EQ(estado.st_mode & 07777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(alvo));
        if (!como_link) {
            EXPECT_TRUE(std::filesystem::is_empty(antigo));
        }
        j.FormClose();
        EXPECT_FALSE(std::filesystem::exists(pasta));
    }
}

// Where no private folder can be made under the temporary folder, the classified listing is not
// made: a box names the folder and the cause, and the grid lists nothing (no unsorted rows
// under a sorted listing's name).
TEST_F(ListagemClassificada, ASortThatCannotBeMadeSaysSoAndListsNothing) {
    ambiente.pasta_temporaria_sistema = tmp + "/falta";
    Diario({zvtest::Compra(1), zvtest::Compra(2)});
    Tf_relat& j = Pronta();
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[3] = true;  // "Pdv"
    Lista(j);
    ASSERT_EQ(Textos().size(), 1u);
    EXPECT_EQ(Textos()[0],
              std::string("A listagem classificada não pôde ser feita: nada foi listado.\n"_w1252) +
                  tmp + "/falta: " + std::strerror(ENOENT));
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_TRUE(j.ver_se_grade_vazia());
    EXPECT_TRUE(Cabecalhos(j.StringGrid_relatorio).empty());
    // With the folder there the next listing is sorted.
    ASSERT_EQ(mkdir((tmp + "/falta").c_str(), 0755), 0);
    dialogs.caixas.clear();
    Lista(j);
    EXPECT_TRUE(Textos().empty());
    EXPECT_EQ(Cabecalhos(j.StringGrid_relatorio).size(), 1u);
}

}  // namespace
