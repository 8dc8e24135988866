// The PDV-interface form's rules without widgets: TRegrasInterfacePDV over a real comunic.cnf in
// a root of its own, with scripted boxes and folder choosers, a sink that keeps each change-log
// entry and a count of the writes of comunic.cnf.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_interface_pdv.h"
#include "linkset/servicos.h"
#include "support/child_process.h"
#include "support/sem_openat2.h"
#include "support/temp_dir.h"

#include "gravacoes_cnf.h"
#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

using zvtest::registro;

// A PDV-interface payload.
std::string pdv(uint16_t tipo, const std::string& a, const std::string& b, uint16_t mensagem) {
    std::string pa = a, pb = b;
    pa.resize(51, '\0');
    pb.resize(51, '\0');
    return zvtest::le16(tipo) + pa + pb + zvtest::le16(mensagem);
}

class RegrasInterfacePDV : public RaizComLog {
  protected:
    // The model of a comunic.cnf holding the PDV record given (none when empty), loaded.
    TComunicacao& modelo(const std::string& registro_pdv) {
        std::vector<std::string> registros;
        if (!registro_pdv.empty()) registros.push_back(registro(3, registro_pdv));
        grava_cnf(registros);
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 0, 0, "", cnf(), "");
        EXPECT_TRUE(modelo_->Carrega());
        return *modelo_;
    }
    // The PDV record comunic.cnf holds now (the bytes after the header word).
    std::string no_arquivo() const { return zvtest::file_bytes(cnf()).substr(2); }
    // The root and all below it given to uid and group gid (folders 0750): a root the service
    // owns, which root's Salvar works on.
    void raiz_do_servico(uid_t uid, gid_t gid) {
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        ASSERT_EQ(lchown(raiz_.path().c_str(), uid, gid), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path()))
            ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0) << e.path();
    }
    // The first entry below the root (links not followed) that uid does not own; empty when
    // none.
    std::string alheia_na_raiz(uid_t uid) const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path())) {
            struct stat estado {};
            if (lstat(e.path().c_str(), &estado) != 0 || estado.st_uid != uid) return e.path();
        }
        return {};
    }

    TEvtLogLinkset log_{"CfKorvo", "/opt/korvo/cfkorvo"};
    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(RegrasInterfacePDV, LoadingSplitsTheStoredPathsIntoFoldersAndBaseName) {
    const struct Caso {
        std::string registro;
        TTelaInterfacePDV tela;
    } casos[] = {
        {pdv(1, "/pdv/in/BASE", "/pdv/out/BASE", 0), {1, 0, "/pdv/in", "/pdv/out", "BASE"}},
        {pdv(2, "/a/b/AB", "/c/AB", 1), {2, 1, "/a/b", "/c", "AB"}},
        // TCP/IP shows no paths, whatever the record holds.
        {pdv(0, "/x/N", "/y/N", 1), {0, 1, "", "", ""}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tela.PdvKorvo);
        const TTelaInterfacePDV t = TRegrasInterfacePDV(modelo(c.registro), &log_).Carrega();
        EXPECT_EQ(t.TipoComunicacao, c.tela.TipoComunicacao);
        EXPECT_EQ(t.TipoMensagem, c.tela.TipoMensagem);
        EXPECT_EQ(t.PdvKorvo, c.tela.PdvKorvo);
        EXPECT_EQ(t.KorvoPdv, c.tela.KorvoPdv);
        EXPECT_EQ(t.NomeBase, c.tela.NomeBase);
    }
}

TEST_F(RegrasInterfacePDV, TypeNames) {
    const struct Caso {
        int valor;
        const char* tipo;
        std::string nome;
    } casos[] = {
        {0, "C", "TCP/IP"}, {1, "c", Msg(295)}, {2, "C", Msg(296)}, {3, "C", ""},
        {0, "M", Msg(297)}, {1, "x", Msg(298)}, {2, "M", ""},       {-1, "M", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.valor) + c.tipo);
        EXPECT_EQ(TRegrasInterfacePDV::NomeTipo(c.valor, c.tipo), c.nome);
    }
}

TEST_F(RegrasInterfacePDV, TcpIpAfterAFileConfigurationStoresEmptyPathsAndLogsTheType) {
    TRegrasInterfacePDV regras(modelo(pdv(1, "/pdv/in/BASE", "/pdv/out/BASE", 0)), &log_);
    BackupFeito = false;
    GravacoesCnf gravacoes;
    const auto r = regras.Salva(TTelaInterfacePDV{});
    EXPECT_EQ(r.Estado, TRegrasInterfacePDV::Gravacao::Gravada);
    EXPECT_EQ(no_arquivo(), registro(3, pdv(0, "", "", 0)));
    EXPECT_EQ(gravacoes.gravacoes, 1);
    EXPECT_TRUE(zvtest::exists(raiz_ / "Backup"));
    EXPECT_EQ(textos_.textos,
              std::vector<std::string>{
                  "Interface PDV/Korvo\r\n[ Anterior ] TipoComunic: Arquivo Korvo;PDV/Korvo: /pdv/in;"
                  "Korvo/PDV: /pdv/out;NomeBase: BASE;\r\n[ Posterior ] TipoComunic: TCP/IP;"
                  "PDV/Korvo: ;Korvo/PDV: ;NomeBase: ;"});
    EXPECT_TRUE(dialogos_.caixas.empty());
}

TEST_F(RegrasInterfacePDV, AFileConfigurationCreatesItsFoldersAndStoresTheirPaths) {
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    const std::string entrada = raiz_ / "pdv/in";
    const std::string saida = raiz_ / "pdv/out";
    ASSERT_LE(entrada.size() + 3, kMaximoCaminhoPdv) << "the temporary root is too deep";
    const auto r = regras.Salva({2, 1, entrada, saida, "AB"});
    EXPECT_EQ(r.Estado, TRegrasInterfacePDV::Gravacao::Gravada);
    EXPECT_TRUE(zvtest::exists(entrada));
    EXPECT_TRUE(zvtest::exists(saida));
    EXPECT_EQ(no_arquivo(), registro(3, pdv(2, entrada + "/AB", saida + "/AB", 1)));
    ASSERT_EQ(textos_.textos.size(), 1u);
    EXPECT_EQ(textos_.textos[0],
              "Interface PDV/Korvo\r\n[ Anterior ] TipoComunic: TCP/IP;TipoMsg: Codificada;"
              "PDV/Korvo: ;Korvo/PDV: ;NomeBase: ;\r\n[ Posterior ] TipoComunic: Outro tipo de "
              "Arquivo;TipoMsg: N\343o codificada (Laborat\363rio);PDV/Korvo: " +
                  entrada + ";Korvo/PDV: " + saida + ";NomeBase: AB;");

    // The folders and the base name are created and stored as they are checked: trimmed.
    textos_.textos.clear();
    EXPECT_EQ(regras.Salva({2, 1, " " + entrada + "2 ", saida + " ", " AB "}).Estado,
              TRegrasInterfacePDV::Gravacao::Gravada);
    EXPECT_TRUE(zvtest::exists(entrada + "2"));
    EXPECT_FALSE(zvtest::exists(saida + " "));
    EXPECT_EQ(no_arquivo(), registro(3, pdv(2, entrada + "2/AB", saida + "/AB", 1)));
    ASSERT_EQ(textos_.textos.size(), 1u);
    EXPECT_EQ(textos_.textos[0], "Interface PDV/Korvo\r\n[ Anterior ] PDV/Korvo: " + entrada +
                                     ";\r\n[ Posterior ] PDV/Korvo: " + entrada + "2;");
    ASSERT_EQ(regras.Salva({2, 1, entrada, saida, "AB"}).Estado,
              TRegrasInterfacePDV::Gravacao::Gravada);

    // The same values again: written, nothing to log.
    textos_.textos.clear();
    GravacoesCnf gravacoes;
    EXPECT_EQ(regras.Salva({2, 1, entrada, saida, "AB"}).Estado,
              TRegrasInterfacePDV::Gravacao::Gravada);
    EXPECT_EQ(gravacoes.gravacoes, 1);
    EXPECT_TRUE(textos_.textos.empty());
}

// A folder whose text holds a letter outside ASCII (the setting keeps Windows-1252) is made
// under the file system's name of it, the one a chooser shows and a program opens.
TEST_F(RegrasInterfacePDV, AFolderWithAnAccentIsMadeUnderItsFileSystemName) {
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    const std::string entrada = raiz_ / "\xC1rea";
    const std::string saida = raiz_ / "sa\xED" "da";
    ASSERT_LE(saida.size() + 3, kMaximoCaminhoPdv) << "the temporary root is too deep";
    EXPECT_EQ(regras.Salva({2, 1, entrada, saida, "AB"}).Estado,
              TRegrasInterfacePDV::Gravacao::Gravada);
    EXPECT_TRUE(zvtest::exists(raiz_ / "\xC3\x81rea"));
    EXPECT_TRUE(zvtest::exists(raiz_ / "sa\xC3\xAD" "da"));
    EXPECT_FALSE(zvtest::exists(entrada));
    EXPECT_EQ(no_arquivo(), registro(3, pdv(2, entrada + "/AB", saida + "/AB", 1)));
}

TEST_F(RegrasInterfacePDV, SaveRefusesFoldersAndPathsBeforeAnythingIsWritten) {
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    zvtest::put_file(raiz_ / "arquivo", "x");
    const std::string antes = zvtest::file_bytes(cnf());
    const std::string longa = raiz_ / std::string(60, 'p');
    const struct Caso {
        std::string pdv_korvo, korvo_pdv, nome;
        int mensagem;
        CampoPDV campo;
    } casos[] = {
        {"", "/b", "N", 126, CampoPDV::PdvKorvo},
        {"a", " ", "N", 127, CampoPDV::KorvoPdv},
        {"a", "b", "", 128, CampoPDV::NomeBase},
        {"a", "b", "  ", 128, CampoPDV::NomeBase},
        // A base name is a file name: it leaves neither folder ("Nome arquivo inválido.").
        {"a", "b", "../../", 142, CampoPDV::NomeBase},
        {"a", "b", "..", 142, CampoPDV::NomeBase},
        {"a", "b", " . ", 142, CampoPDV::NomeBase},
        {"a", "b", "/", 142, CampoPDV::NomeBase},
        {"a", "b", "x/y", 142, CampoPDV::NomeBase},
        {"a", "b", "x\\y", 142, CampoPDV::NomeBase},
        {raiz_ / "arquivo/sub", "b", "N", 129, CampoPDV::PdvKorvo},
        {"a", raiz_ / "arquivo/sub", "N", 130, CampoPDV::KorvoPdv},
        // A typed folder whose path would exceed the field's 50 characters.
        {longa, "b", "BASE", 133, CampoPDV::PdvKorvo},
        {"a", longa, "BASE", 133, CampoPDV::KorvoPdv},
    };
    BackupFeito = false;
    GravacoesCnf gravacoes;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensagem);
        const auto r = regras.Salva({1, 0, c.pdv_korvo, c.korvo_pdv, c.nome});
        EXPECT_EQ(r.Estado, TRegrasInterfacePDV::Gravacao::Recusada);
        EXPECT_EQ(r.Mensagem, c.mensagem);
        EXPECT_EQ(r.Campo, c.campo);
    }
    EXPECT_EQ(gravacoes.gravacoes, 0);
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_FALSE(zvtest::exists(longa));
    EXPECT_FALSE(zvtest::exists(raiz_ / "Backup"));
    EXPECT_TRUE(dialogos_.caixas.empty());  // the form shows the refusal at its field
    EXPECT_TRUE(textos_.textos.empty());
}

TEST_F(RegrasInterfacePDV, DeleteLogsTheStoredValuesOnlyWhenTheyDifferFromAClearedForm) {
    TRegrasInterfacePDV regras(modelo(pdv(2, "/in/AB", "/out/AB", 1)), &log_);
    EXPECT_TRUE(regras.Exclui());
    EXPECT_EQ(textos_.textos,
              std::vector<std::string>{
                  "Interface PDV/Korvo - Op\347\343o Exclus\343o\r\n[ Anterior ] TipoComunic: Outro "
                  "tipo de Arquivo;TipoMsg: N\343o codificada (Laborat\363rio);PDV/Korvo: /in;"
                  "Korvo/PDV: /out;NomeBase: AB;\r\n[ Posterior ] "});
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(115));
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Informacao);
    EXPECT_EQ(no_arquivo(), "");

    // A stored record equal to the cleared form: deleted, nothing logged.
    textos_.textos.clear();
    TRegrasInterfacePDV igual(modelo(pdv(0, "", "", 0)), &log_);
    EXPECT_TRUE(igual.Exclui());
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(no_arquivo(), "");
}

TEST_F(RegrasInterfacePDV, AFailedWriteRecordsNothingAndTheModelHoldsTheFile) {
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    const std::string antes = zvtest::file_bytes(cnf());
    GravacoesCnf gravacoes;
    gravacoes.falha = true;
    EXPECT_EQ(regras.Salva({0, 1, "", "", ""}).Estado, TRegrasInterfacePDV::Gravacao::Falhou);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    // The box names the file and the cause.
    const std::string falha = Msg(552) + "\n" + cnf() + ": " + std::strerror(ENOSPC);
    EXPECT_EQ(dialogos_.caixas[0].texto, falha);
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
    // The model dropped what the file did not take, before the form reloads.
    EXPECT_EQ(modelo_->QtdRegistros(), 1u);
    EXPECT_EQ(modelo_->PegaInterfacePDV().TipoMensagem, 0);
    EXPECT_EQ(regras.Carrega().TipoMensagem, 0);

    // A failed delete says so too, and the record stays in the model.
    dialogos_.caixas.clear();
    EXPECT_FALSE(regras.Exclui());
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, falha);
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_EQ(modelo_->QtdRegistros(), 1u);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

TEST_F(RegrasInterfacePDV, TheFolderChooserKeepsFoldersShorterThan52) {
    const struct Caso {
        std::string escolha;  // "" cancels
        bool aceita;
        std::string pasta;
        bool caixa_133;
    } casos[] = {
        {"/" + std::string(51, 'x'), false, "antes", true},
        {"/" + std::string(50, 'y'), true, "/" + std::string(50, 'y'), false},
        {"  /z  ", true, "/z", false},
        {"   ", false, "antes", false},
        {"", false, "antes", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.escolha);
        dialogos_.caixas.clear();
        dialogos_.escolhas.clear();
        dialogos_.bipes = 0;
        dialogos_.pastas = {c.escolha};
        std::string pasta = "antes";
        EXPECT_EQ(TRegrasInterfacePDV::EscolhePasta(132, pasta), c.aceita);
        EXPECT_EQ(pasta, c.pasta);
        EXPECT_EQ(dialogos_.escolhas, std::vector<std::string>{Msg(132)});
        EXPECT_EQ(dialogos_.bipes, c.caixa_133 ? 1 : 0);
        EXPECT_EQ(dialogos_.caixas.size(), c.caixa_133 ? 1u : 0u);
        if (c.caixa_133 && !dialogos_.caixas.empty()) {
            EXPECT_EQ(dialogos_.caixas[0].texto, Msg(133));
        }
    }
}

// The chooser gives the file system's name of the folder (UTF-8); the setting keeps a
// Windows-1252 text of at most 50 characters. A folder the code page can write is kept as its
// text (its length counted in characters); one it cannot is refused with a box naming it as
// the file system has it, and the field keeps what it had.
TEST_F(RegrasInterfacePDV, TheFolderChooserKeepsTheChosenFolderAsTheSettingsText) {
    std::string e50;
    for (int i = 0; i < 50; ++i) e50 += "\xC3\xA9";
    const struct Caso {
        std::string escolha;
        bool aceita;
        std::string pasta;
        std::string caixa;
    } casos[] = {
        {"/home/caixa/\xC3\x81rea de Trabalho", true, "/home/caixa/\xC1rea de Trabalho", ""},
        {"/" + e50, true, "/" + std::string(50, '\xE9'), ""},
        {"/tmp/\xE6\x97\xA5\xE6\x9C\xAC", false, "antes",
         "O caminho /tmp/\x81\xE6\x97\xA5\x81\xE6\x9C\xAC tem caracteres que as "
         "configura\xE7\xF5" "es n\xE3o podem guardar: escolha uma pasta ou um arquivo cujo "
         "caminho s\xF3 tenha letras do alfabeto latino."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.escolha);
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        dialogos_.pastas = {c.escolha};
        std::string pasta = "antes";
        EXPECT_EQ(TRegrasInterfacePDV::EscolhePasta(131, pasta), c.aceita);
        EXPECT_EQ(pasta, c.pasta);
        EXPECT_EQ(dialogos_.bipes, 0);
        ASSERT_EQ(dialogos_.caixas.size(), c.caixa.empty() ? 0u : 1u);
        if (!c.caixa.empty()) {
            EXPECT_EQ(dialogos_.caixas[0].texto, c.caixa);
            EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
        }
    }
}

}  // namespace

namespace {

// Root's Salvar on a product root the service owns: each folder is made as the service, 0750,
// walked from the root's descriptor (a link on the way or at the name is refused, nothing made
// where it leads), and a folder outside the root from its nearest existing folder, as the
// service too (where the service may not write, nothing is made).
TEST_F(RegrasInterfacePDV, RootMakesTheFoldersAsTheRootsOwnerAndFollowsNoLink) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t servico = zvtest::kMemberUid;
    const gid_t grupo = zvtest::free_id(2);
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string de_root = fora / "r", do_servico = fora / "s";
    ASSERT_EQ(mkdir(de_root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(do_servico.c_str(), 0755), 0);
    ASSERT_EQ(chown(do_servico.c_str(), servico, grupo), 0);
    ASSERT_EQ(symlink(de_root.c_str(), (raiz_ / "lr").c_str()), 0);
    ASSERT_EQ(symlink(do_servico.c_str(), (raiz_ / "ls").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(servico, grupo));
    using G = TRegrasInterfacePDV::Gravacao;
    const struct Caso {
        std::string pdv_korvo, korvo_pdv;
        G estado;
        int mensagem;
    } casos[] = {
        {raiz_ / "pdv/in", raiz_ / "pdv/out", G::Gravada, 0},
        {raiz_ / "lr/in", raiz_ / "pdv/out", G::Recusada, 129},
        {raiz_ / "pdv/in", raiz_ / "ls/x/y", G::Recusada, 130},
        {raiz_ / "ls", raiz_ / "pdv/out", G::Recusada, 129},
        {raiz_ / "pdv/../lr/z", raiz_ / "pdv/out", G::Recusada, 129},
        {do_servico + "/n/in", raiz_ / "pdv/out", G::Gravada, 0},
        {de_root + "/n", raiz_ / "pdv/out", G::Recusada, 129},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.pdv_korvo + " " + c.korvo_pdv);
        const auto r = regras.Salva({1, 0, c.pdv_korvo, c.korvo_pdv, "AB"});
        EXPECT_EQ(r.Estado, c.estado);
        EXPECT_EQ(r.Mensagem, c.mensagem);
    }
    for (const std::string& feita : {raiz_ / "pdv/in", raiz_ / "pdv/out", do_servico + "/n/in"}) {
        struct stat estado {};
        ASSERT_EQ(lstat(feita.c_str(), &estado), 0) << feita;
        EXPECT_TRUE(S_ISDIR(estado.st_mode)) << feita;
        EXPECT_EQ(estado.st_uid, servico) << feita;
        EXPECT_EQ(estado.st_mode & 07777, 0750u) << feita;
    }
    EXPECT_TRUE(std::filesystem::is_empty(de_root));
    EXPECT_EQ(zvtest::names_in(do_servico), std::set<std::string>{"n"});
    EXPECT_EQ(alheia_na_raiz(servico), "");
}

// Root's Salvar, again and again, while the service exchanges its folder pdv with a link to a
// folder outside the root (renameat2 RENAME_EXCHANGE in a loop): each save makes its folders in
// pdv as the service or is refused; nothing is made where the link leads (a folder of root's or
// one of the service's) and nothing in the root is root's. On this kernel and on a system that
// refuses openat2.
TEST_F(RegrasInterfacePDV, RootsSavesRacingAFolderExchangedForALinkMakeNothingThroughIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t servico = zvtest::kMemberUid;
    const gid_t grupo = zvtest::free_id(2);
    TRegrasInterfacePDV regras(modelo(pdv(0, "", "", 0)), &log_);
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string pasta = raiz_ / "pdv", ligada = raiz_ / "lk";
    ASSERT_EQ(mkdir(pasta.c_str(), 0750), 0);
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(servico, grupo));
    constexpr int kVoltas = 12;
    // 0: as said; 1: something made where the link leads; 2: no save went through; 3: an entry
    // in the root not the service's; 5: pdv could not be put back; 6: the loop did not start.
    const auto corre = [&](const std::string& alvo, int rodada) -> int {
        std::filesystem::remove(ligada);
        if (symlink(alvo.c_str(), ligada.c_str()) != 0 ||
            lchown(ligada.c_str(), servico, grupo) != 0)
            return 6;
        int gravadas = 0;
        {
            zvtest::MemberLoop troca(grupo, [] { return 0; }, [&] {
                renameat2(AT_FDCWD, pasta.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE);
            });
            if (troca.Ready() != 0) return 6;
            // At least kVoltas saves, and on until one went in (the exchange may refuse a run of
            // them), within a bound.
            for (int volta = 0; volta < kVoltas || (gravadas == 0 && volta < 50 * kVoltas);
                 ++volta) {
                const std::string n = std::to_string(rodada) + "_" + std::to_string(volta);
                const auto r = regras.Salva({1, 0, pasta + "/i" + n, pasta + "/o" + n, "AB"});
                gravadas += r.Estado == TRegrasInterfacePDV::Gravacao::Gravada ? 1 : 0;
            }
        }
        struct stat estado {};
        if (lstat(pasta.c_str(), &estado) != 0) return 5;
        if (S_ISLNK(estado.st_mode) &&
            renameat2(AT_FDCWD, pasta.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE) != 0)
            return 5;
        if (!std::filesystem::is_empty(alvo)) return 1;
        if (gravadas == 0) return 2;
        return alheia_na_raiz(servico).empty() ? 0 : 3;
    };
    int rodada = 0;
    for (const bool do_servico : {false, true}) {
        const std::string alvo = fora / (do_servico ? "s" : "r");
        ASSERT_EQ(mkdir(alvo.c_str(), 0755), 0);
        if (do_servico) {
            ASSERT_EQ(chown(alvo.c_str(), servico, grupo), 0);
        }
        SCOPED_TRACE(do_servico ? "the service's folder" : "root's folder");
        EXPECT_EQ(corre(alvo, ++rodada), 0) << alheia_na_raiz(servico);
        // Without openat2 the walk takes its other path: what the service's own folder would
        // take through the link shows whether it follows one.
        if (!do_servico) continue;
        for (const int recusa : zvtest::kRecusasOpenat2) {
            const int r = ++rodada;
            EXPECT_EQ(zvtest::run_in_child(
                          [&] { return zvtest::RecusaOpenat2(recusa) ? corre(alvo, r) : 100; }),
                      0)
                << "openat2 refused with " << recusa;
        }
    }
}

}  // namespace
