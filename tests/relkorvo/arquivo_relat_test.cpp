// Report files under <root>/lst (plain, RTF and matrix layouts, page rules, the extension
// setting, a failing write), matrix printing on a printer that keeps what is drawn, and the FTP
// upload against a real server on loopback.
#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "../report/falhas_arquivo.h"
#include "impressora_fake.h"
#include "relat_config_fixture.h"
#include "report/colunas.h"
#include "relkorvo/envio_ftp.h"
#include "relkorvo/pasta_relatorios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "servidor_ftp.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/sem_openat2.h"

namespace {

using zvtest::ImpressoraFake;
using zvtest::ServidorFtp;

constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;
const std::string kRtf1 =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fmodern\\fprq1 Courier New;}}"
    "{\\colortbl\\red0\\green0\\blue0;}\r\n";
const std::string kRtf2 =
    "\\deflangfe\\landscape\\paperw15840\\paperh12240\\margl550\\margr550\\margt460\\margb460"
    "\\pard\\plain\\f0\\fs14\r\n";

std::string ChavesTela(size_t quantidade) {
    std::string tela = "[TELA]\r\n";
    for (size_t c = 0; c < quantidade; ++c)
        tela += std::string(ChaveColuna(static_cast<ColunaRelatorio>(c))) + "=_\r\n";
    return tela + "COL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n";
}

std::string Le(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Existe(const std::string& caminho) { return access(caminho.c_str(), F_OK) == 0; }

// The lines of a file, each with its CR LF.
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    for (size_t i = 0; i < texto.size();) {
        size_t f = texto.find("\r\n", i);
        f = f == std::string::npos ? texto.size() : f + 2;
        linhas.push_back(texto.substr(i, f - i));
        i = f;
    }
    return linhas;
}

size_t Conta(const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// Whether the braces of an RTF text balance (escaped ones not counted) and close at the end.
bool RtfEquilibrado(const std::string& texto) {
    int nivel = 0;
    for (size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\\') {
            ++i;
        } else if (texto[i] == '{') {
            ++nivel;
        } else if (texto[i] == '}') {
            if (--nivel < 0) return false;
        }
    }
    return nivel == 0;
}

class ArquivoRelat : public zvtest::RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        ambiente.impressora = &impressora;
    }
    void TearDown() override {
        reporttest::TerminaFalhas();
        Relatorio().registros_invalidos = 0;
        Relatorio().codigo_loja.clear();
        RelatConfig::TearDown();
    }
    Tf_relat& Base() {
        Escreve("config/VEVEZUZU.ini", ChavesTela(2));
        Tf_relat& j = Inicia();
        j.cb_data_log.texto = "10/03/2026";
        j.cb_cod_empresa.texto = "TODAS";
        j.cb_ident_pdv.texto = "TODOS";
        j.cb_produto.texto = "TODOS";
        j.cb_data_log.itens = {"10/03/2026"};
        return j;
    }
    // A listing of dados rows (cells "c0", "c1") and two totals lines.
    Tf_relat& Listagem(size_t dados, const std::string& produto = "c1") {
        Tf_relat& j = Base();
        j.TipoRelatorio = 1;
        j.monta_titulos_grade();
        GradeAlinhada& g = j.StringGrid_relatorio;
        g.Redimensiona(2 + dados, g.Colunas());
        for (size_t l = 2; l < g.Linhas(); ++l) {
            g.DefineCelula(0, l, "c0");
            g.DefineCelula(1, l, produto);
        }
        j.ListBox_totais.itens = {"Quantidade total 45", "Valor total 1.234,56"};
        return j;
    }
    // A summary of blocos company blocks of two lines each.
    Tf_relat& Resumo(size_t blocos) {
        Tf_relat& j = Base();
        j.TipoRelatorio = 9;
        for (size_t b = 0; b < blocos; ++b) {
            j.ListBox_RESUMO.itens.push_back("Empresa  Instituicao  " + std::to_string(b));
            j.ListBox_RESUMO.itens.push_back("  linha " + std::to_string(b));
        }
        return j;
    }
    void Captura(const std::string& porta, const std::string& extensao,
                 const std::string& senha = "s3nh@Secreta") {
        Escreve("config/CaptArq.ini", "[Geral]\r\nEnderecoIp=127.0.0.1\r\nPorta=" + porta +
                                          "\r\nUsuario=korvo\r\nSenha=" + senha +
                                          "\r\nExtensao=" + extensao + "\r\n");
    }
    // A report file of this process's user: in its own folder below "lst", named by its login.
    std::string Lst(const std::string& nome) const {
        return raiz + "lst/" + getpwuid(geteuid())->pw_name + "/" + nome;
    }
    // The day's earlier report nome in the user's report folder (made as "Para Arquivo" makes
    // it where it is missing); its text.
    std::string Anterior(const std::string& nome) {
        for (const std::string& pasta : {raiz + "lst", Lst("")}) {
            if (mkdir(pasta.c_str(), 0700) == 0) {
                EXPECT_EQ(chmod(pasta.c_str(), pasta.back() == '/' ? 0750 : 01770), 0);
            }
        }
        const std::string texto = "the day's earlier report " + nome + "\r\n";
        zvtest::put_file(Lst(nome), texto);
        return texto;
    }
    // The names in the user's report folder.
    std::vector<std::string> NomesLst() const {
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(Lst("")))
            nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }

    ImpressoraFake impressora;
};

TEST_F(ArquivoRelat, SummaryWithoutCaptureSettingsGoesToLstAndNamesItsPath) {
    Tf_relat& j = Resumo(1);
    ASSERT_FALSE(Existe(raiz + "lst"));
    j.Arquivo1Click();
    const std::string caminho = Lst("RSM_0310.PRN");
    ASSERT_TRUE(Existe(caminho));
    ASSERT_FALSE(dialogs.caixas.empty());
    EXPECT_EQ(dialogs.caixas.back().texto, " Arquivo gerado [" + caminho + "].");
    EXPECT_EQ(dialogs.caixas.back().titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas.back().icone, IconeDialogo::Informacao);
    // Golden bytes: the page header of the file form, then the lines.
    const std::string esperado =
        std::string("Relatorio de Transações do Korvo  - Versao "_w1252) + j.ObtemVersao() +
        " - pagina [1]\r\n"
        "Loja [00123] - Data da impressao 12/12/2026 - 10:00:00 - Data do movimento 10/03/2026\r\n"
        "Resumo de Movimento\r\n"
        "\r\n"
        "Empresa  Instituicao  0\r\n"
        "  linha 0\r\n";
    EXPECT_EQ(Le(caminho), esperado);
}

TEST_F(ArquivoRelat, ExtensionSettingChoosesNameAndLayout) {
    struct Caso {
        std::string extensao;
        std::string nome;
        bool rtf;
    };
    const Caso casos[] = {
        {"", "RSM_0310.PRN", false},    {"Rtf", "RSM_0310.PRN", false},
        {"rtf", "RSM_0310.RTF", true},  {"RTF", "RSM_0310.RTF", true},
        {"txt", "RSM_0310.PRN", false},
    };
    Tf_relat& j = Resumo(1);
    for (const Caso& c : casos) {
        // An empty port: the upload stops at its error box, before any connection.
        Captura("", c.extensao);
        dialogs.caixas.clear();
        j.Arquivo1Click();
        ASSERT_TRUE(Existe(Lst(c.nome))) << c.extensao;
        const std::string texto = Le(Lst(c.nome));
        EXPECT_EQ(texto.starts_with("{\\rtf1"), c.rtf) << c.extensao;
        EXPECT_EQ(texto.starts_with("Relatorio"), !c.rtf) << c.extensao;
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto,
                  "Porta do FTP inválida em CaptArq.ini: '' não é um número inteiro."_w1252);
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        unlink(Lst(c.nome).c_str());
    }
}

TEST_F(ArquivoRelat, PlainListingOf45RowsTakesTwoPagesOfLinesOfLengthL) {
    Tf_relat& j = Listagem(45);
    j.Arquivo1Click();
    const std::string texto = Le(Lst("LOG_0310.PRN"));
    const size_t L = static_cast<size_t>(j.Impressao().tamanho_linha);
    ASSERT_GT(L, 2u);
    const std::vector<std::string> linhas = Linhas(texto);
    std::vector<size_t> dados_por_pagina;
    size_t totais_pagina = 0;
    for (const std::string& linha : linhas) {
        if (linha.starts_with("Relatorio")) {
            dados_por_pagina.push_back(0);
            continue;
        }
        if (linha.starts_with("Loja [") || linha.starts_with("Todas as transacoes")) continue;
        EXPECT_EQ(linha.size(), L) << linha;
        if (linha.find(" c0 ") != std::string::npos) ++dados_por_pagina.back();
        if (linha.starts_with("Quantidade total")) totais_pagina = dados_por_pagina.size();
    }
    EXPECT_EQ(dados_por_pagina, (std::vector<size_t>{44, 1}));
    EXPECT_EQ(totais_pagina, 2u);
    // The second page: its header, one row, the underline and the totals.
    const size_t p2 = texto.find("pagina [2]");
    ASSERT_NE(p2, std::string::npos);
    const std::string fim = texto.substr(texto.find(j.Impressao().titulo_linha2, p2) +
                                         j.Impressao().titulo_linha2.size());
    const std::vector<std::string> resto = Linhas(fim);
    ASSERT_EQ(resto.size(), 5u);
    EXPECT_EQ(resto[0], j.Impressao().sublinhado);
    EXPECT_EQ(resto[1], j.monta_linha_listagem(2));
    EXPECT_EQ(resto[2], j.Impressao().sublinhado);
    EXPECT_EQ(resto[3], "Quantidade total 45" + std::string(L - 2 - 19, ' ') + "\r\n");
}

TEST_F(ArquivoRelat, EveryCompanyBlockStartsANewPageInEveryLayout) {
    struct Caso {
        const char* nome;
        std::string extensao;
        bool matricial;
        std::string arquivo;
    };
    const Caso casos[] = {
        {"plain", "", false, "RSM_0310.PRN"},
        {"rtf", "rtf", false, "RSM_0310.RTF"},
        {"matrix", "", true, "RSM_0310.PRN"},
    };
    Tf_relat& j = Resumo(3);
    for (const Caso& c : casos) {
        Escreve("config/CaptArq.ini", "[Geral]\r\nExtensao=" + c.extensao + "\r\n");
        if (c.matricial)
            ASSERT_TRUE(j.gera_arquivo_matricial());
        else
            ASSERT_TRUE(j.CriaSaidaEmArquivo() && j.AbreArqLST() &&
                        (c.extensao.empty() ? j.imprime_linhas_resumo() : j.imprime_linhas_resumo_rtf()));
        j.Impressao().FechaArquivo(true);
        const std::vector<std::string> linhas = Linhas(Le(Lst(c.arquivo)));
        size_t pagina = 0;
        for (size_t i = 0; i < linhas.size(); ++i) {
            if (linhas[i].find("Empresa  Instituicao") == std::string::npos) continue;
            ++pagina;
            // Four header lines before every block, the page number counting up.
            ASSERT_GE(i, 4u) << c.nome;
            EXPECT_NE(linhas[i - 4].find("pagina [" + std::to_string(pagina) + "]"), std::string::npos)
                << c.nome << " " << linhas[i - 4];
        }
        EXPECT_EQ(pagina, 3u) << c.nome;
        j.Impressao().pagina_impressao = 0;
    }
}

TEST_F(ArquivoRelat, RtfListingIsACompleteDocumentWithPageBreaks) {
    Tf_relat& j = Listagem(45, "A{B}\\C");
    Captura("", "rtf");
    j.Arquivo1Click();
    const std::string texto = Le(Lst("LOG_0310.RTF"));
    ASSERT_TRUE(texto.starts_with(kRtf1 + kRtf2));
    EXPECT_TRUE(texto.ends_with("\\par }\r\n"));
    EXPECT_TRUE(RtfEquilibrado(texto));
    EXPECT_NE(texto.find("A\\{B\\}\\\\C"), std::string::npos);
    const std::vector<std::string> linhas = Linhas(texto);
    std::vector<std::string> cabecalhos;
    for (const std::string& l : linhas)
        if (l.find("pagina [") != std::string::npos) cabecalhos.push_back(l);
    ASSERT_EQ(cabecalhos.size(), 2u);
    EXPECT_TRUE(cabecalhos[0].starts_with("\\par " + j.titulo)) << cabecalhos[0];
    EXPECT_TRUE(cabecalhos[1].starts_with("\\par \\page  " + j.titulo)) << cabecalhos[1];
    // Every line after the two opening lines is a "\par" line.
    for (size_t i = 2; i < linhas.size(); ++i) EXPECT_TRUE(linhas[i].starts_with("\\par")) << linhas[i];
    // A row: "\par" and the plain row.
    EXPECT_NE(texto.find("\\par" + j.monta_linha_listagem(2).substr(0, 10)), std::string::npos);
}

TEST_F(ArquivoRelat, ClassifiedRtfListingIsACompleteDocument) {
    Tf_relat& j = Listagem(1);
    j.ListBox2.itens = {"Produto"};
    j.ListBox2_marcado = {true};
    // A classified listing file of lines of L bytes.
    const size_t L = 40;
    const auto linha = [&](const std::string& t) {
        std::string s = t;
        s.resize(L - 2, ' ');
        return s + "\r\n";
    };
    j.ClassificacaoArquivos().DefineClassificado(raiz + "classificado.txt");
    Escreve("classificado.txt", linha("Classificacao por Produto {X}") + linha(" d1") +
                                    linha(" d2") + linha("Quantidade 2"));
    j.Impressao().tamanho_linha = static_cast<int32_t>(L);
    j.Impressao().titulo_linha1 = linha(" Hora");
    j.Impressao().titulo_linha2 = linha(" ");
    j.Impressao().sublinhado = std::string(L - 2, '_') + "\r\n";
    Captura("", "rtf");
    j.Arquivo1Click();
    const std::string texto = Le(Lst("LOG_0310.RTF"));
    EXPECT_TRUE(texto.starts_with(kRtf1 + kRtf2));
    EXPECT_TRUE(texto.ends_with("\\par }\r\n"));
    EXPECT_TRUE(RtfEquilibrado(texto));
    EXPECT_NE(texto.find("\\par Classificacao por Produto \\{X\\}"), std::string::npos);
    EXPECT_NE(texto.find("\\par d1"), std::string::npos);
    // The group total follows the underline.
    const size_t total = texto.find("\\par Quantidade 2");
    ASSERT_NE(total, std::string::npos);
    EXPECT_EQ(texto.rfind("\\par ___", total), texto.rfind("\\par", total - 1));

    // The plain layout copies the lines unchanged, the underline before the group total.
    Captura("", "");
    j.Arquivo1Click();
    const std::string plano = Le(Lst("LOG_0310.PRN"));
    EXPECT_NE(plano.find(j.Impressao().sublinhado + linha("Quantidade 2")), std::string::npos);
    EXPECT_NE(plano.find(linha(" d1") + linha(" d2")), std::string::npos);
}

// A classified listing whose file cannot be read gives no report, whichever command would
// file it: a missing file is named with its cause before anything is made; one whose reads
// fail (a folder in its place) ends the report being written. Either way the day's earlier
// report stays as it was, with nothing beside it, the printer draws nothing and nothing is
// uploaded.
TEST_F(ArquivoRelat, AClassifiedListingThatCannotBeReadGivesNoReport) {
    ServidorFtp servidor("ok");
    const std::string origem = raiz + "classificado.txt";
    const std::string relatorio = Lst("LOG_0310.PRN");
    const struct Caso {
        const char* nome;
        bool pasta;   // a folder in the file's place
        std::string caixa;
    } casos[] = {
        {"missing", false,
         "Erro ao abrir arquivo [" + origem + "].\n" + origem + ": " + std::strerror(ENOENT)},
        {"a folder", true,
         "Erro ao gravar arquivo [" + relatorio + "].\n" + origem + ": " + std::strerror(EISDIR)},
    };
    for (const Caso& c : casos) {
        for (const ComandoRelat comando : {ComandoRelat::Arquivo1, ComandoRelat::MatricialItem}) {
            SCOPED_TRACE(c.nome + std::string(" ") + std::to_string(static_cast<int>(comando)));
            Tf_relat& j = Listagem(1);
            j.ListBox2.itens = {"Produto"};
            j.ListBox2_marcado = {true};
            j.ClassificacaoArquivos().DefineClassificado(origem);
            j.Impressao().tamanho_linha = 40;
            Captura(std::to_string(servidor.Porta()), "");
            std::filesystem::remove_all(raiz + "lst");
            const std::string anterior = Anterior("LOG_0310.PRN");
            std::filesystem::remove_all(origem);
            if (c.pasta) {
                ASSERT_EQ(mkdir(origem.c_str(), 0700), 0);
            }
            dialogs.caixas.clear();
            j.ItemMenuClick(comando);
            ASSERT_EQ(dialogs.caixas.size(), 1u);
            EXPECT_EQ(dialogs.caixas[0].texto, c.caixa);
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
            EXPECT_EQ(Le(relatorio), anterior);
            EXPECT_EQ(NomesLst(), std::vector<std::string>{"LOG_0310.PRN"});
            EXPECT_TRUE(impressora.trabalhos.empty());
            EXPECT_TRUE(std::filesystem::is_empty(servidor.Caminho("/usr/s1000/rpt")));
        }
    }
}

TEST_F(ArquivoRelat, MatrixPrintingStartsASheetAtEveryPageTitleAndDoesNotUploadWithoutSettings) {
    Tf_relat& j = Resumo(3);
    j.MatricialItemClick();
    ASSERT_EQ(impressora.trabalhos.size(), 1u);
    ASSERT_EQ(impressora.trabalhos[0].size(), 3u);  // two form feeds
    for (size_t p = 0; p < 3; ++p) {
        const std::vector<std::string> textos = impressora.Textos(0, p);
        ASSERT_FALSE(textos.empty());
        EXPECT_TRUE(textos[0].starts_with("Relatorio")) << textos[0];
    }
    EXPECT_EQ(impressora.fonte, "Courier New");
    // Without CaptArq.ini "Para Arquivo" does not run: no box, and only the matrix file.
    EXPECT_TRUE(dialogs.caixas.empty());
    EXPECT_TRUE(Existe(Lst("RSM_0310.PRN")));
}

TEST_F(ArquivoRelat, MatrixFileIsPlainTextEvenWhenTheSettingsAskForRtf) {
    Tf_relat& j = Resumo(1);
    Escreve("config/CaptArq.ini", "[Geral]\r\nExtensao=rtf\r\n");
    ASSERT_TRUE(j.gera_arquivo_matricial());
    EXPECT_TRUE(Le(Lst("RSM_0310.PRN")).starts_with("Relatorio"));
}

TEST_F(ArquivoRelat, MatrixListingTakes52RowsAPage) {
    Tf_relat& j = Listagem(53);
    ASSERT_TRUE(j.gera_arquivo_matricial());
    const std::string texto = Le(Lst("LOG_0310.PRN"));
    const size_t p2 = texto.find("pagina [2]");
    ASSERT_NE(p2, std::string::npos);
    EXPECT_EQ(Conta(texto.substr(0, p2), " c0 "), 52u);
    EXPECT_EQ(Conta(texto.substr(p2), " c0 "), 1u);
}

TEST_F(ArquivoRelat, LstFolderThatCannotBeMadeEndsTheCommand) {
    Tf_relat& j = Resumo(1);
    Escreve("lst", "a file in the folder's place");
    j.Arquivo1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, std::string("Erro ao criar o diretório \\korvo\\lst"_w1252) +
                                           "\n" + raiz + "lst: " + std::strerror(ENOTDIR));
}

// A report file that cannot be made or put under its name (a read-only file system, a refused
// name, a mount point under it): the box names the file and the system's cause, nothing is
// uploaded, and the day's earlier report stays as it was, with nothing beside it.
TEST_F(ArquivoRelat, ReportFileThatCannotBeMadeNamesTheFileAndTheCause) {
    ServidorFtp servidor("ok");
    Tf_relat& j = Resumo(1);
    Captura(std::to_string(servidor.Porta()), "");
    const std::string anterior = Anterior("RSM_0310.PRN");
    static int erro_injetado = 0;
    static const char* chamada = "";
    ZV_FILE_SYSCALLS* tabela = ZV_FileSyscalls();
    // The real calls back whatever the outcome.
    const std::unique_ptr<ZV_FILE_SYSCALLS, void (*)(ZV_FILE_SYSCALLS*)> restaura(
        tabela, [](ZV_FILE_SYSCALLS* t) {
            t->rename_at = ZV_FileSyscallsDefault()->rename_at;
            t->open_beneath = ZV_FileSyscallsDefault()->open_beneath;
        });
    // The report's temporary is made; it is put under the report's name.
    tabela->open_beneath = [](int pasta, const char* nome, const open_how* como,
                              size_t tamanho) -> long {
        if (std::string_view(chamada) == "open" && std::string_view(nome).starts_with(".RSM_")) {
            errno = erro_injetado;
            return -1;
        }
        return ZV_FileSyscallsDefault()->open_beneath(pasta, nome, como, tamanho);
    };
    tabela->rename_at = [](int de, const char* nome, int para, const char* novo,
                           unsigned int flags) -> int {
        if (std::string_view(chamada) == "rename" && std::string_view(novo).starts_with("RSM_")) {
            errno = erro_injetado;
            return -1;
        }
        return ZV_FileSyscallsDefault()->rename_at(de, nome, para, novo, flags);
    };
    for (const char* injetada : {"open", "rename"}) {
        for (const int erro : {EROFS, EACCES, EBUSY}) {
            SCOPED_TRACE(std::string(injetada) + " " + std::strerror(erro));
            chamada = injetada;
            erro_injetado = erro;
            dialogs.caixas.clear();
            j.Arquivo1Click();
            ASSERT_EQ(dialogs.caixas.size(), 1u);
            const std::string arquivo = j.Impressao().arquivo_lst;
            EXPECT_EQ(arquivo, Lst("RSM_0310.PRN"));
            EXPECT_EQ(dialogs.caixas[0].texto, "Erro ao criar arquivo [" + arquivo + "].\n" +
                                                   arquivo + ": " + std::strerror(erro));
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
            EXPECT_EQ(Le(arquivo), anterior);
            EXPECT_EQ(NomesLst(), std::vector<std::string>{"RSM_0310.PRN"});
            EXPECT_FALSE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.")));
        }
    }
    chamada = "";
    // A folder under the report's name is not removed: the box says so.
    ASSERT_EQ(unlink(Lst("RSM_0310.PRN").c_str()), 0);
    ASSERT_EQ(mkdir(Lst("RSM_0310.PRN").c_str(), 0700), 0);
    dialogs.caixas.clear();
    j.Arquivo1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Erro ao criar arquivo [" + Lst("RSM_0310.PRN") + "].\n" +
                                           Lst("RSM_0310.PRN") + ": " + std::strerror(EISDIR));
}

// ---- The upload ------------------------------------------------------------------------

TEST_F(ArquivoRelat, UploadOutcomes) {
    struct Caso {
        const char* modo;
        int32_t tipo;           // report kind
        std::string extensao;
        std::string remoto;     // the remote name
        bool chega;             // the file arrives
        std::string caixa;      // the last box ("" none)
    };
    const std::string ok = "Ftp realizado com sucesso ";
    const Caso casos[] = {
        {"ok", 9, "rtf", "/usr/s1000/rpt/S_RESUMIDO_0310.RTF", true, ok},
        {"ok", 1, "", "/usr/s1000/rpt/S_DETALHADO_0310.", true, ok},
        {"ok", 1, "txt", "/usr/s1000/rpt/S_DETALHADO_0310.TXT", true, ok},
        {"login", 9, "rtf", "/usr/s1000/rpt/S_RESUMIDO_0310.RTF", false,
         std::string("Não Conectou Ftp "_w1252)},
        {"stor", 9, "rtf", "/usr/s1000/rpt/S_RESUMIDO_0310.RTF", false,
         std::string("Ftp não realizado com sucesso"_w1252)},
        {"tipo", 9, "rtf", "/usr/s1000/rpt/S_RESUMIDO_0310.RTF", true, ""},
    };
    Tf_relat& j = Resumo(1);
    j.StringGrid_relatorio.Redimensiona(3, j.StringGrid_relatorio.Colunas());
    for (const Caso& c : casos) {
        ServidorFtp servidor(c.modo);
        ASSERT_GT(servidor.Porta(), 0) << c.modo;
        Captura(std::to_string(servidor.Porta()), c.extensao);
        j.TipoRelatorio = c.tipo;
        dialogs.caixas.clear();
        j.Arquivo1Click();
        EXPECT_EQ(Existe(servidor.Caminho(c.remoto)), c.chega) << c.modo << " " << c.remoto;
        if (c.chega) {
            EXPECT_EQ(Le(servidor.Caminho(c.remoto)), Le(j.Impressao().arquivo_lst)) << c.modo;
        }
        if (c.caixa.empty()) {
            EXPECT_TRUE(dialogs.caixas.empty()) << c.modo;
        } else {
            ASSERT_EQ(dialogs.caixas.size(), 1u) << c.modo;
            EXPECT_EQ(dialogs.caixas[0].texto, c.caixa);
            EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
        }
        EXPECT_FALSE(j.pnl_enviando_visivel);
    }
}

TEST_F(ArquivoRelat, NoPortNoConnectionAndAClosedPortDoesNotConnect) {
    Tf_relat& j = Resumo(1);
    ServidorFtp servidor("ok");
    for (const std::string porta : {"", "21x"}) {
        Captura(porta, "rtf");
        dialogs.caixas.clear();
        j.Arquivo1Click();
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto, std::string("Porta do FTP inválida em CaptArq.ini: '"_w1252) +
                                               porta + std::string("' não é um número inteiro."_w1252));
        EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    }
    EXPECT_FALSE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.RTF")));
    // A port where nothing listens.
    int porta_livre = 0;
    {
        ServidorFtp parado("ok");
        porta_livre = parado.Porta();
    }
    Captura(std::to_string(porta_livre), "rtf");
    dialogs.caixas.clear();
    j.Arquivo1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, std::string("Não Conectou Ftp "_w1252));
}

TEST_F(ArquivoRelat, PasswordNeverAppearsInTheTraceOrOnStderr) {
    const std::string senha = "Pw-9f1c2d-unica";
    ServidorFtp servidor("ok", "korvo", senha);
    std::string rastro;
    ambiente.rastro_ftp = [&](std::string_view linha) { rastro += std::string(linha) + "\n"; };
    Tf_relat& j = Resumo(1);
    Captura(std::to_string(servidor.Porta()), "rtf", senha);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    j.Arquivo1Click();
    const std::string erro = testing::internal::GetCapturedStderr();
    const std::string saida = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.RTF")));
    EXPECT_NE(rastro.find("PASS ****"), std::string::npos) << rastro;
    EXPECT_NE(rastro.find("TYPE L 8"), std::string::npos);
    EXPECT_NE(rastro.find("STOR /usr/s1000/rpt/S_RESUMIDO_0310.RTF"), std::string::npos) << rastro;
    for (const std::string& texto : {rastro, erro, saida})
        EXPECT_EQ(texto.find(senha), std::string::npos) << texto;
}

TEST_F(ArquivoRelat, PrintingCommandsRunParaArquivoOnlyWithCaptureSettings) {
    ServidorFtp servidor("ok");
    Tf_relat& j = Resumo(2);
    Captura(std::to_string(servidor.Porta()), "rtf");
    j.MatricialItemClick();
    // The matrix file, then the file layout written and uploaded.
    EXPECT_TRUE(Existe(Lst("RSM_0310.PRN")));
    EXPECT_TRUE(Le(Lst("RSM_0310.RTF")).starts_with("{\\rtf1"));
    EXPECT_TRUE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.RTF")));
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Ftp realizado com sucesso ");
}

TEST_F(ArquivoRelat, WriteFailingHalfWayShowsTheErrorAndUploadsNothing) {
    ServidorFtp servidor("ok");
    Tf_relat& j = Listagem(200);
    Captura(std::to_string(servidor.Porta()), "");
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // A file-size limit makes a write fail part of the way through.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limite{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limite);
        j.Arquivo1Click();
        const std::string arquivo = j.Impressao().arquivo_lst;
        const bool erro = dialogs.caixas.size() == 1 &&
                          dialogs.caixas[0].texto == "Erro ao gravar arquivo [" + arquivo +
                                                         "].\n" + arquivo + ": " +
                                                         std::strerror(EFBIG) &&
                          dialogs.caixas[0].icone == IconeDialogo::Erro;
        _exit(erro ? 0 : 1);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_FALSE(Existe(Lst("LOG_0310.PRN")));
    EXPECT_FALSE(Existe(servidor.Caminho("/usr/s1000/rpt/S_DETALHADO_0310.")));
}

// A report file whose writes fail (a full disk, a quota, an I/O error), at its first byte or
// half-way: the box names the file and the system's cause, no part of the report takes its
// name (the day's earlier report stays as it was, with nothing beside it), and nothing is
// uploaded.
TEST_F(ArquivoRelat, AWriteThatFailsNamesTheCauseAndLeavesNoPartialReport) {
    ServidorFtp servidor("ok");
    struct Caso {
        int erro;
        int64_t limite;  // the bytes written before the failure
        bool resumo;
        const char* extensao;
        const char* nome;
        const char* remoto;
    };
    const Caso casos[] = {
        {ENOSPC, 2000, false, "", "LOG_0310.PRN", "/usr/s1000/rpt/S_DETALHADO_0310."},
        {ENOSPC, 0, false, "", "LOG_0310.PRN", "/usr/s1000/rpt/S_DETALHADO_0310."},
        {EDQUOT, 700, true, "rtf", "RSM_0310.RTF", "/usr/s1000/rpt/S_RESUMIDO_0310.RTF"},
        {EIO, 50000, false, "rtf", "LOG_0310.RTF", "/usr/s1000/rpt/S_DETALHADO_0310.RTF"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome + std::string(" ") + std::strerror(c.erro));
        Tf_relat& j = c.resumo ? Resumo(40) : Listagem(2000);
        Captura(std::to_string(servidor.Porta()), c.extensao);
        std::filesystem::remove_all(raiz + "lst");
        const std::string anterior = Anterior(c.nome);
        reporttest::FalhaEscritaApos("/lst/", c.limite, c.erro);
        dialogs.caixas.clear();
        j.Arquivo1Click();
        reporttest::TerminaFalhas();
        const std::string arquivo = Lst(c.nome);
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto, "Erro ao gravar arquivo [" + arquivo + "].\n" +
                                               arquivo + ": " + std::strerror(c.erro));
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(Le(arquivo), anterior);
        EXPECT_EQ(NomesLst(), std::vector<std::string>{c.nome});
        EXPECT_FALSE(Existe(servidor.Caminho(c.remoto)));
    }
}

// ---- A member of the root's group against the report files ------------------------------

// A view that lets a member of the group try its attack while the report waits for its upload
// (the window shows its "sending" panel and lets messages run just before the upload).
class VisaoComAtaque : public VisaoRelat {
  public:
    VisaoComAtaque(const Tf_relat& janela, std::function<int()> ataque)
        : janela_(janela), ataque_(std::move(ataque)) {}
    void ProcessaMensagens() override {
        if (janela_.pnl_enviando_visivel && codigo < 0) codigo = ataque_();
    }
    int codigo = -1;   // the attack's outcome; -1 while it has not run

  private:
    const Tf_relat& janela_;
    std::function<int()> ataque_;
};

// Just before the upload a member of the group tries to swap the report for a link to a file
// only relkorvo's user may read: in the user's report folder it cannot; with the root
// group-writable it can put "lst" aside and make its own, with the link under the report's
// name, and the upload still reads the report beneath the folder it made. Either way the server
// gets the report, never the linked file.
TEST_F(ArquivoRelat, AMemberCannotSwapTheReportBeforeItsUpload) {
    // The root as an installation with umask 002 leaves it: the group may create names in it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0770), 0);
    ASSERT_EQ(chmod(raiz.c_str(), 0775), 0);
    const std::string segredo = raiz + "segredo";
    Escreve("segredo", "only relkorvo's user may read this");
    ASSERT_EQ(chmod(segredo.c_str(), 0600), 0);
    const std::string lst = raiz + "lst";
    const std::string relatorio = Lst("RSM_0310.RTF");
    const std::string pasta = relatorio.substr(0, relatorio.rfind('/'));
    const struct Caso {
        const char* nome;
        std::function<int()> ataque;   // run as the member; 0 when it went as the case says
    } casos[] = {
        {"in the user's folder",
         [&] {
             if (rename(relatorio.c_str(), (pasta + "/aside").c_str()) == 0) return 1;
             if (unlink(relatorio.c_str()) == 0) return 2;
             if (symlink(segredo.c_str(), (pasta + "/novo").c_str()) == 0) return 3;
             if (open(relatorio.c_str(), O_WRONLY) >= 0) return 4;
             return 0;
         }},
        {"lst put aside",
         [&] {
             if (rename(lst.c_str(), (raiz + "lst-velho").c_str()) != 0) return 1;
             if (mkdir(lst.c_str(), 0775) != 0 || mkdir(pasta.c_str(), 0775) != 0) return 2;
             return symlink(segredo.c_str(), relatorio.c_str()) == 0 ? 0 : 3;
         }},
    };
    const gid_t grupo = zvtest::group_of(raiz);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ServidorFtp servidor("ok");
        Tf_relat& j = Resumo(1);
        Captura(std::to_string(servidor.Porta()), "rtf");
        VisaoComAtaque visao(j, [&] { return zvtest::run_as_member(grupo, c.ataque); });
        j.DefineVisao(&visao);
        dialogs.caixas.clear();
        j.Arquivo1Click();
        j.DefineVisao(nullptr);
        EXPECT_EQ(visao.codigo, 0);
        const std::string remoto = servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.RTF");
        ASSERT_TRUE(Existe(remoto));
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_TRUE(Le(remoto).starts_with("{\\rtf1"));
        EXPECT_EQ(Le(remoto).find("only relkorvo"), std::string::npos);
        EXPECT_EQ(dialogs.caixas[0].texto, "Ftp realizado com sucesso ");
    }
}

// The report is read back (for the upload and the matrix print) only as the user's own regular
// file with one link, beneath the folder, never through a link nor waiting on a FIFO.
TEST_F(ArquivoRelat, TheReportIsReadBackOnlyAsTheUsersOwnFile) {
    const std::string segredo = raiz + "segredo";
    Escreve("segredo", "only relkorvo's user may read this");
    PastaRelatorios pasta;
    ASSERT_EQ(pasta.Abre(raiz), ZV_OK);
    const std::string nome = "RSM_0310.PRN";
    const std::string caminho = pasta.Caminho() + "/" + nome;
    const struct Caso {
        const char* nome;
        std::function<int()> planta;
        int32_t codigo;
    } casos[] = {
        {"link", [&] { return symlink(segredo.c_str(), caminho.c_str()); }, ZV_ELOOP},
        {"FIFO", [&] { return mkfifo(caminho.c_str(), 0600); }, ZV_EACCES},
        {"another user's file",
         [&] {
             zvtest::put_file(caminho, "forged");
             return chown(caminho.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1));
         },
         ZV_EACCES},
        {"a second link", [&] { return link(segredo.c_str(), caminho.c_str()); }, ZV_EACCES},
        {"missing", [&] { return 0; }, ZV_ENOENT},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(pasta.Remove(nome), ZV_OK);
        ASSERT_EQ(c.planta(), 0);
        int32_t codigo = ZV_OK;
        EXPECT_EQ(pasta.Le(nome, &codigo), nullptr);
        EXPECT_EQ(codigo, c.codigo);
    }
    // The upload of such a file sends nothing and says why in its trace.
    ServidorFtp servidor("ok");
    std::string rastro;
    ambiente.rastro_ftp = [&](std::string_view linha) { rastro += std::string(linha) + "\n"; };
    Tf_relat& j = Resumo(1);
    Captura(std::to_string(servidor.Porta()), "");
    VisaoComAtaque visao(j, [&] {
        return unlink(caminho.c_str()) == 0 && symlink(segredo.c_str(), caminho.c_str()) == 0 ? 0
                                                                                                 : 1;
    });
    j.DefineVisao(&visao);
    dialogs.caixas.clear();
    j.Arquivo1Click();
    j.DefineVisao(nullptr);
    EXPECT_EQ(visao.codigo, 0);
    EXPECT_FALSE(Existe(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.")));
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, std::string("Ftp não realizado com sucesso"_w1252));
    EXPECT_NE(rastro.find("* Arquivo " + caminho + " nao enviado (" + std::to_string(ZV_ELOOP) +
                          "): ausente, ou nao e um arquivo comum deste usuario.\n"),
              std::string::npos)
        << rastro;
}

// The user's report folder below "lst", and what lies under the report's name: the root's owner
// makes "lst" (01770) where it is missing and its own folder (0750); a link or a FIFO at "lst" or
// at the user's folder, or another user's folder there, is refused with a box naming it and the
// cause, and nothing is made elsewhere; a link or a FIFO under the report's name is removed,
// never followed, and the report made anew (0640).
TEST_F(ArquivoRelat, TheReportFolderIsTheUsersOwnAndNothingIsMadeThroughALink) {
    const std::string erro = std::string("Erro ao criar o diretório \\korvo\\lst"_w1252);
    const std::string lst = raiz + "lst";
    const std::string pasta = Lst("");
    const std::string fora = raiz + "fora";
    const std::string relatorio = Lst("RSM_0310.PRN");
    const auto faz_lst = [&] {
        ASSERT_EQ(mkdir(lst.c_str(), 0700), 0);
        ASSERT_EQ(chmod(lst.c_str(), 01770), 0);
    };
    const struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::string falha;   // the folder the box names; empty when the report is written
        int causa;
        std::string motivo = {};   // the box's cause where it is not the system's text
    } casos[] = {
        {"missing", [] {}, "", 0},
        {"lst a link",
         [&] { ASSERT_EQ(symlink(fora.c_str(), lst.c_str()), 0); }, lst, ELOOP},
        {"lst a FIFO", [&] { ASSERT_EQ(mkfifo(lst.c_str(), 0600), 0); }, lst, ENOTDIR},
        {"the user's folder a link",
         [&] {
             faz_lst();
             ASSERT_EQ(symlink(fora.c_str(), pasta.substr(0, pasta.size() - 1).c_str()), 0);
         },
         pasta.substr(0, pasta.size() - 1), ELOOP},
        {"the user's folder a FIFO",
         [&] {
             faz_lst();
             ASSERT_EQ(mkfifo(pasta.substr(0, pasta.size() - 1).c_str(), 0600), 0);
         },
         pasta.substr(0, pasta.size() - 1), ENOTDIR},
        {"the user's folder a member's",
         [&] {
             faz_lst();
             ASSERT_EQ(mkdir(pasta.c_str(), 0755), 0);
             ASSERT_EQ(chown(pasta.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1)), 0);
         },
         pasta.substr(0, pasta.size() - 1), EACCES,
         // Who holds it, and who takes it away.
         std::string("a pasta foi feita antes pelo "_w1252) + zvtest::usuario_texto() +
             std::string(" e não pode ser usada; a instalação (install-root.sh) a remove"_w1252)},
        {"the report's name a link",
         [&] {
             faz_lst();
             ASSERT_EQ(mkdir(pasta.c_str(), 0750), 0);
             ASSERT_EQ(symlink((fora + "/alvo").c_str(), relatorio.c_str()), 0);
         },
         "", 0},
        {"the report's name a FIFO",
         [&] {
             faz_lst();
             ASSERT_EQ(mkdir(pasta.c_str(), 0750), 0);
             ASSERT_EQ(mkfifo(relatorio.c_str(), 0600), 0);
         },
         "", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(lst);
        std::filesystem::remove_all(fora);
        ASSERT_EQ(mkdir(fora.c_str(), 0755), 0);
        zvtest::put_file(fora + "/alvo", "outside");
        c.prepara();
        Tf_relat& j = Resumo(1);
        dialogs.caixas.clear();
        j.Arquivo1Click();
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        if (c.falha.empty()) {
            EXPECT_EQ(dialogs.caixas[0].texto, " Arquivo gerado [" + relatorio + "].");
            struct stat estado {};
            ASSERT_EQ(lstat(lst.c_str(), &estado), 0);
            EXPECT_EQ(estado.st_mode & 07777, 01770u);
            ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
            EXPECT_EQ(estado.st_mode & 07777, 0750u);
            ASSERT_EQ(lstat(relatorio.c_str(), &estado), 0);
            EXPECT_TRUE(S_ISREG(estado.st_mode));
            EXPECT_EQ(estado.st_mode & 07777, 0640u);
            EXPECT_TRUE(Le(relatorio).starts_with("Relatorio de Transa"));
        } else {
            EXPECT_EQ(dialogs.caixas[0].texto,
                      erro + "\n" + c.falha + ": " +
                          (c.motivo.empty() ? std::string(std::strerror(c.causa)) : c.motivo));
        }
        // Nothing was made or changed outside.
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(fora))
            nomes.push_back(e.path().filename().string());
        EXPECT_EQ(nomes, std::vector<std::string>{"alvo"});
        EXPECT_EQ(Le(fora + "/alvo"), "outside");
    }
}

// A mount whose server never answers (a member's FUSE mount with allow_other) at "lst", at the
// user's folder or under the report's name holds nothing: it is refused with its box, never
// entered or looked into.
TEST_F(ArquivoRelat, AMountThatNeverAnswersAtLstOrTheReportHoldsNothing) {
    const std::string lst = raiz + "lst";
    const std::string pasta = Lst("");
    const struct Caso {
        const char* nome;
        std::string ponto;
        std::string caixa;   // how the box begins
    } casos[] = {
        {"lst", lst,
         std::string("Erro ao criar o diretório \\korvo\\lst"_w1252) + "\n" + lst + ": " +
             std::strerror(EXDEV)},
        {"the user's folder", pasta.substr(0, pasta.size() - 1),
         std::string("Erro ao criar o diretório \\korvo\\lst"_w1252) + "\n" +
             pasta.substr(0, pasta.size() - 1) + ": " + std::strerror(EXDEV)},
        {"the report's name", Lst("RSM_0310.PRN"),
         "Erro ao criar arquivo [" + Lst("RSM_0310.PRN") + "].\n" + Lst("RSM_0310.PRN") + ": "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::filesystem::remove_all(lst);
        if (c.ponto != lst) {
            ASSERT_EQ(mkdir(lst.c_str(), 0700), 0);
            ASSERT_EQ(chmod(lst.c_str(), 01770), 0);
        }
        if (c.ponto == Lst("RSM_0310.PRN")) {
            ASSERT_EQ(mkdir(pasta.c_str(), 0750), 0);
        }
        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(c.ponto, zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready());
        Tf_relat& j = Resumo(1);
        dialogs.caixas.clear();
        j.Arquivo1Click();
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_TRUE(dialogs.caixas[0].texto.starts_with(c.caixa)) << dialogs.caixas[0].texto;
        // Nothing reached the server but its start.
        for (const zvtest::FuseHolder::Held& pedido : fuse.AllRequests())
            ADD_FAILURE() << "request " << pedido.opcode;
    }
}

// Where the system refuses openat2 (a container's filter answering ENOSYS, or EPERM), "Para
// Arquivo" still makes the report beneath the root, in the user's own folder; a link at "lst"
// is still refused (nothing made where it leads), and so is a mount whose server never answers,
// without anything asked of it.
TEST_F(ArquivoRelat, WithoutOpenat2TheReportIsMadeBeneathAndALinkOrMountRefused) {
    const std::string lst = raiz + "lst";
    const std::string fora = raiz + "fora";
    ASSERT_EQ(mkdir(fora.c_str(), 0755), 0);
    const std::string relatorio = Lst("RSM_0310.PRN");
    const std::string erro =
        std::string("Erro ao criar o diretório \\korvo\\lst"_w1252) + "\n" + lst + ": ";
    Tf_relat& j = Resumo(1);
    // The command run by a child that has no openat2; 0 when its one box is esperado.
    const auto sem_openat2 = [&](int recusa, const std::string& esperado) {
        return zvtest::run_in_child_within([&] {
            if (!zvtest::RecusaOpenat2(recusa)) return 100;
            dialogs.caixas.clear();
            j.Arquivo1Click();
            if (dialogs.caixas.size() != 1) return 1;
            if (dialogs.caixas[0].texto != esperado) {
                std::fprintf(stderr, "box: %s\n", dialogs.caixas[0].texto.c_str());
                return 2;
            }
            return 0;
        });
    };
    for (const int recusa : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(recusa);
        std::filesystem::remove_all(lst);
        EXPECT_EQ(sem_openat2(recusa, " Arquivo gerado [" + relatorio + "]."), 0)
            << "100: no filter; 1: not one box; 2: another box";
        EXPECT_TRUE(Le(relatorio).starts_with("Relatorio de Transa"));
        struct stat estado {};
        ASSERT_EQ(lstat(Lst("").c_str(), &estado), 0);
        EXPECT_TRUE(S_ISDIR(estado.st_mode));
        EXPECT_EQ(estado.st_uid, geteuid());

        std::filesystem::remove_all(lst);
        ASSERT_EQ(symlink(fora.c_str(), lst.c_str()), 0);
        EXPECT_EQ(sem_openat2(recusa, erro + std::strerror(ELOOP)), 0);
        EXPECT_TRUE(std::filesystem::is_empty(fora));
        ASSERT_EQ(unlink(lst.c_str()), 0);

        if (geteuid() != 0) continue;   // a FUSE mount needs root
        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(lst, zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready());
        int codigo = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
            {&fuse}, [&] { codigo = sem_openat2(recusa, erro + std::strerror(EXDEV)); });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_EQ(codigo, 0);
    }
}

// Where openat2 is refused, root on the service's root still acts as the service: the report
// is made, the service's, in the service's folder (the walk without openat2 works under the
// service's file-system identity too).
TEST_F(ArquivoRelat, WithoutOpenat2RootsReportIsStillTheServices) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
    const uid_t servico = zvtest::free_id(3);
    const gid_t grupo = zvtest::free_id(4);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    Tf_relat& j = Resumo(1);
    ASSERT_EQ(lchown(raiz.c_str(), servico, grupo), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
        ASSERT_EQ(lchown(e.path().c_str(), servico, grupo), 0) << e.path();
    const std::string relatorio = raiz + "lst/" + std::to_string(servico) + "/RSM_0310.PRN";
    for (const int recusa : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(recusa);
        const int codigo = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(recusa)) return 100;
            dialogs.caixas.clear();
            j.Arquivo1Click();
            return dialogs.caixas.size() == 1 &&
                           dialogs.caixas[0].texto == " Arquivo gerado [" + relatorio + "]."
                       ? 0
                       : 1;
        });
        EXPECT_EQ(codigo, 0) << "100: no filter; 1: another outcome";
        struct stat estado {};
        ASSERT_EQ(lstat(relatorio.c_str(), &estado), 0);
        EXPECT_EQ(estado.st_uid, servico);
        ASSERT_EQ(unlink(relatorio.c_str()), 0);
    }
}

// A clerk of the root's group on a root as the installation leaves it (the service's, 0750;
// "lst" the service's, sticky and group-writable): "Para Arquivo", the matrix print and the
// upload work, the report in the clerk's own folder, the clerk's own.
TEST_F(ArquivoRelat, AClerkPrintsToAFileAndUploadsOnAnInstalledRoot) {
    const uid_t servico = zvtest::free_id(3);
    const gid_t grupo = zvtest::free_id(4);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(mkdir((raiz + "lst").c_str(), 0700), 0);
    const auto deixa = [&](const std::filesystem::path& p, mode_t modo) {
        ASSERT_EQ(lchown(p.c_str(), servico, grupo), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), modo), 0) << p;
    };
    deixa(raiz, 0750);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
        deixa(e.path(), e.is_directory() ? (e.path().filename() == "lst" ? 01770 : 0750) : 0640);
    ServidorFtp servidor("ok");
    Tf_relat& j = Resumo(1);
    Captura(std::to_string(servidor.Porta()), "");
    deixa(raiz + "config/CaptArq.ini", 0640);
    const std::string relatorio =
        raiz + "lst/" + std::to_string(zvtest::kMemberUid) + "/RSM_0310.PRN";
    const int codigo = zvtest::run_as_member(grupo, [&] {
        dialogs.caixas.clear();
        j.MatricialItemClick();
        if (impressora.trabalhos.size() != 1) return 1;
        if (dialogs.caixas.size() != 1 || dialogs.caixas[0].texto != "Ftp realizado com sucesso ")
            return 2;
        return 0;
    });
    EXPECT_EQ(codigo, 0);
    struct stat estado {};
    ASSERT_EQ(lstat(relatorio.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, zvtest::kMemberUid);
    EXPECT_EQ(Le(servidor.Caminho("/usr/s1000/rpt/S_RESUMIDO_0310.")), Le(relatorio));
}

// Root on the service's root: the report is the service's, in the service's folder, and nothing
// of root's is made in the tree; a link the service put at "lst" leads root nowhere.
TEST_F(ArquivoRelat, RootsReportIsTheServicesAndNothingOfRootsIsMade) {
    const uid_t servico = zvtest::free_id(3);
    const gid_t grupo = zvtest::free_id(4);
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const auto ao_servico = [&] {
        ASSERT_EQ(lchown(raiz.c_str(), servico, grupo), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
            ASSERT_EQ(lchown(e.path().c_str(), servico, grupo), 0) << e.path();
    };
    const auto de_root = [&] {
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
            struct stat estado {};
            if (lstat(e.path().c_str(), &estado) == 0 && estado.st_uid == 0)
                nomes.push_back(e.path().string());
        }
        return nomes;
    };
    Tf_relat& j = Resumo(1);
    ao_servico();
    j.Arquivo1Click();
    const std::string relatorio = raiz + "lst/" + std::to_string(servico) + "/RSM_0310.PRN";
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, " Arquivo gerado [" + relatorio + "].");
    struct stat estado {};
    ASSERT_EQ(lstat(relatorio.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, servico);
    EXPECT_EQ(de_root(), std::vector<std::string>{});

    // The service swaps "lst" for a link to a folder of root's outside the tree.
    const std::string fora = dir.path() + "/fora";
    ASSERT_EQ(mkdir(fora.c_str(), 0777), 0);
    ASSERT_EQ(chmod(fora.c_str(), 0777), 0);
    std::filesystem::remove_all(raiz + "lst");
    ASSERT_EQ(symlink(fora.c_str(), (raiz + "lst").c_str()), 0);
    ASSERT_EQ(lchown((raiz + "lst").c_str(), servico, grupo), 0);
    dialogs.caixas.clear();
    j.Arquivo1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_TRUE(dialogs.caixas[0].texto.starts_with(
        std::string("Erro ao criar o diretório \\korvo\\lst"_w1252)));
    EXPECT_TRUE(std::filesystem::is_empty(fora));
    EXPECT_EQ(de_root(), std::vector<std::string>{});
}

// A report folder whose path holds a name outside ASCII (as the file system has it, UTF-8) is
// named in the box as it is, in the box's code page.
TEST_F(ArquivoRelat, TheGeneratedFilesBoxNamesAUtf8PathAsTheFileSystemHasIt) {
    const std::string base = dir.path() + "/\xC3\x81rea de Trabalho";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    Tf_relat& j = Resumo(1);
    j.Arquivo1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_TRUE(Existe(Lst("RSM_0310.PRN")));
    EXPECT_EQ(dialogs.caixas[0].texto,
              " Arquivo gerado [" + dir.path() + "/\xC1rea de Trabalho/r/lst/" +
                  getpwuid(geteuid())->pw_name + "/RSM_0310.PRN].");
}

}  // namespace
