// The Web Services page's rules without widgets: TRegrasWebServices over the module INI and the
// certificate folders of one IF in a root of its own, with scripted boxes and a sink that keeps
// each change-log entry; the transaction module's URL codec reads what the rules wrote.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_web_services.h"
#include "module/config_websvc.h"
#include "ui/perfil.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "support/httpserver.h"
#include "support/testca.h"
#include "transport/wstls.h"
#include "support/certificado_der.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/sem_openat2.h"
#include "support/temp_dir.h"

#include "codifica_url.h"
#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

constexpr const char* kIF = "Banco Cem";
const std::string kTodos = "Todos os certificados ";

unsigned modo(const std::string& caminho) {
    struct stat estado {};
    return lstat(caminho.c_str(), &estado) == 0 ? estado.st_mode & 0777 : 0;
}

class RegrasWeb : public RaizWeb {
  protected:
    // The rules of the fixture's window.
    TRegrasWebServices regras(const std::string& nome = kIF) {
        return TRegrasWebServices(nome, &evt_, {}, &janela_);
    }

    // A folder holding the files named, each a certificate marked with its name.
    static void pasta(const std::string& caminho, const std::vector<std::string>& arquivos) {
        const size_t barra = caminho.rfind('/');
        mkdir(caminho.substr(0, barra).c_str(), 0700);
        mkdir(caminho.c_str(), 0700);
        for (const std::string& a : arquivos) zvtest::put_file(caminho + "/" + a, certificado(a));
    }

    // A file put into the working copy of a list, recorded as the window records a pick.
    void anota(const std::string& sufixo, const std::string& nome) {
        janela_.Listas[std::string(kIF) + "/certificado" + sufixo].Incluidos.insert(nome);
    }
    // The operator's picks: the list's working copy made (from the saved set), then the files,
    // each a certificate marked with its name, put there as picked.
    void escolhe(const std::string& sufixo, const std::vector<std::string>& arquivos) {
        regras().ListaCertificados(sufixo);
        for (const std::string& a : arquivos) {
            zvtest::put_file(trabalho(sufixo) + "/" + a, certificado(a));
            chmod((trabalho(sufixo) + "/" + a).c_str(), 0644);
            anota(sufixo, a);
        }
    }

    // A page with a URL and the certificate lists shown as the host configured them.
    static TPaginaWeb pagina(int listas) {
        TPaginaWeb p;
        p.Url = "https://u";
        p.CertificadoVisivel = listas > 0;
        p.CertificadoLogonVisivel = listas > 1;
        return p;
    }

    // A page with the main list shown and ticked, holding arquivos files.
    static TPaginaWeb com_certificados(int arquivos) {
        TPaginaWeb p = pagina(1);
        p.Certificado = true;
        p.ArquivosCertificado = arquivos;
        return p;
    }

    // A "tmp" shared with the group as the installation makes it (01770) in a root closed to
    // others, empty.
    void tmp_partilhado() {
        zvtest::remove_tree(raiz_ / "tmp");
        ASSERT_EQ(mkdir((raiz_ / "tmp").c_str(), 01770), 0);
        ASSERT_EQ(chmod((raiz_ / "tmp").c_str(), 01770), 0);
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    }

    TEvtLogLinkset evt_{"CfKorvo", "/opt/korvo/cfkorvo"};
    TJanelaWeb janela_;
};

using Gravacao = TRegrasWebServices::Gravacao;

// ---- Page settings ---------------------------------------------------------------------------

TEST(AjustesWeb, FollowTheHostSettings) {
    const struct Caso {
        const char* rotulo_logon;
        const char* rotulo;
        int logon, secundario, certificados;
        TAjustesWeb esperado;
    } casos[] = {
        {"", "", 0, 0, 0, {"URL:", "URL Logon:", false, false, false, false}},
        {"Endereco Logon:", "Endereco:", 1, 1, 1, {"Endereco:", "Endereco Logon:", true, true, true, false}},
        {"", "", 7, 2, 2, {"URL:", "URL Logon:", true, false, true, true}},
        {"", "", 0, 1, 5, {"URL:", "URL Logon:", false, true, true, true}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.logon) + std::to_string(c.secundario) + std::to_string(c.certificados));
        const TComunicacao m(nullptr, c.rotulo_logon, c.rotulo, c.logon, c.secundario, c.certificados, 0,
                             100, 10, "", "comunic.cnf", "");
        const TAjustesWeb a = TRegrasWebServices::Ajustes(m);
        EXPECT_EQ(a.RotuloUrl, c.esperado.RotuloUrl);
        EXPECT_EQ(a.RotuloUrlLogon, c.esperado.RotuloUrlLogon);
        EXPECT_EQ(a.UrlsLogon, c.esperado.UrlsLogon);
        EXPECT_EQ(a.Secundario, c.esperado.Secundario);
        EXPECT_EQ(a.Certificado, c.esperado.Certificado);
        EXPECT_EQ(a.CertificadoLogon, c.esperado.CertificadoLogon);
    }
}

// ---- URLs ------------------------------------------------------------------------------------

TEST_F(RegrasWeb, EitherUrlPassesTheCheckAndNeitherIsRefused) {
    TPaginaWeb p;
    p.UrlLogon = "https://logon";
    EXPECT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(ini().LeTexto("webservice", "versaoconfigurador", ""), "1");
    EXPECT_EQ(decodifica(ini().LeTexto("webservice", "urllogon", "")), "https://logon");
    EXPECT_EQ(ini().LeTexto("webservice", "url", "x"), "");

    p.UrlLogon = "  ";
    const std::string antes = zvtest::file_bytes(modulo());
    textos_.textos.clear();
    EXPECT_EQ(regras().Salva(p, 10, 100), Gravacao::UrlRecusada);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].titulo, kIF);
    EXPECT_EQ(dialogos_.caixas[0].texto, "Digite uma URL v\341lida!");
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_EQ(dialogos_.bipes, 0);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(zvtest::file_bytes(modulo()), antes);
}

// ---- Owners ----------------------------------------------------------------------------------

// The service's user (a uid with no account) and the product root's group.
const uid_t kServico = zvtest::kMemberUid;
const gid_t kGrupoRaiz = zvtest::free_id(101);

struct Dono {
    uid_t uid;
    gid_t gid;
    unsigned modo;
};

Dono dono(const std::string& caminho) {
    struct stat estado {};
    if (lstat(caminho.c_str(), &estado) != 0) return {static_cast<uid_t>(-1), 0, 0};
    return {estado.st_uid, estado.st_gid, estado.st_mode & 07777u};
}

void poe_dono(const std::string& caminho, const Dono& d) {
    ASSERT_EQ(chown(caminho.c_str(), d.uid, d.gid), 0) << caminho;
    ASSERT_EQ(chmod(caminho.c_str(), d.modo), 0) << caminho;
}

// Runs body in a child that has become the service's user (group kGrupoRaiz); 100 when the drop
// failed.
int como_servico(const std::function<int()>& body) {
    return zvtest::run_in_child([&] {
        const gid_t grupo = kGrupoRaiz;
        if (setgroups(1, &grupo) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
            setresuid(kServico, kServico, kServico) != 0)
            return 100;
        return body();
    });
}

// Whether the kernel refuses a hard link to a file its caller neither owns nor may write, as
// the installation requires (fs.protected_hardlinks=1); set so when it is not.
bool ligacoes_protegidas() {
    const char* chave = "/proc/sys/fs/protected_hardlinks";
    if (zvtest::file_bytes(chave).rfind('1', 0) == 0) return true;
    zvtest::put_file(chave, "1\n");
    return zvtest::file_bytes(chave).rfind('1', 0) == 0;
}

// A save as root keeps each settings file its owner, group and mode (0640 files of the
// service's user stay the service's, which still reads them), and a file the save makes takes
// its folder's owner and group; the service's user then saves again over the files root saved,
// and over files root owns (an older save's), whose put-back the kernel will not link for it.
TEST_F(RegrasWeb, ASaveKeepsEveryFilesOwnerWhoeverSaves) {
    ASSERT_TRUE(ligacoes_protegidas());
    PreparaRedeBancoCem();
    const std::string pasta_if = raiz_ / "config/Banco Cem";
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kGrupoRaiz), 0);
    for (const std::string& p : {raiz_ / "config", pasta_if, raiz_ / "tmp", raiz_ / "etc"})
        ASSERT_NO_FATAL_FAILURE(poe_dono(p, {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(cnf(), {kServico, kGrupoRaiz, 0640}));
    ASSERT_FALSE(zvtest::exists(modulo()));
    TPaginaWeb p;
    p.Url = "https://raiz";

    // Root's save: comunic.cnf kept the service's, Comunic.ini made the folder owner's.
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_TRUE(dialogos_.caixas.empty());
    for (const auto& [arquivo, modo] : {std::pair{cnf(), 0640u}, std::pair{modulo(), 0644u}}) {
        SCOPED_TRACE(arquivo);
        const Dono d = dono(arquivo);
        EXPECT_EQ(d.uid, kServico);
        EXPECT_EQ(d.gid, kGrupoRaiz);
        EXPECT_EQ(d.modo, modo);
    }
    ASSERT_NO_FATAL_FAILURE(poe_dono(modulo(), {kServico, kGrupoRaiz, 0640}));
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    for (const std::string& arquivo : {cnf(), modulo()}) {
        SCOPED_TRACE(arquivo);
        const Dono d = dono(arquivo);
        EXPECT_EQ(d.uid, kServico);
        EXPECT_EQ(d.gid, kGrupoRaiz);
        EXPECT_EQ(d.modo, 0640u);
    }
    const std::string cnf_raiz = zvtest::file_bytes(cnf());

    // The service reads what root saved and saves over it.
    EXPECT_EQ(como_servico([&] {
                  if (zvtest::file_bytes(cnf()) != cnf_raiz) return 1;
                  if (decodifica(ini().LeTexto("webservice", "url", "")) != "https://raiz") return 2;
                  TPaginaWeb q;
                  q.Url = "https://servico";
                  if (regras().Salva(q, 10, 100) != Gravacao::Gravada) return 3;
                  return dialogos_.caixas.empty() ? 0 : 4;
              }),
              0);
    EXPECT_EQ(decodifica(ini().LeTexto("webservice", "url", "")), "https://servico");

    // comunic.cnf root's, 0644 (as an older save as root left it), which the service may not
    // write: the kernel refuses the service a link to it, yet its save goes in, and the file is
    // then the service's with its mode (root's group keeps no more than others had).
    ASSERT_NO_FATAL_FAILURE(poe_dono(cnf(), {0, 0, 0644}));
    EXPECT_EQ(como_servico([&] {
                  if (link(cnf().c_str(), (cnf() + ".ligacao").c_str()) == 0 || errno != EPERM)
                      return 1;
                  TPaginaWeb q;
                  q.Url = "https://de-novo";
                  if (regras().Salva(q, 10, 100) != Gravacao::Gravada) return 2;
                  return dialogos_.caixas.empty() ? 0 : 3;
              }),
              0);
    EXPECT_EQ(decodifica(ini().LeTexto("webservice", "url", "")), "https://de-novo");
    const Dono d = dono(cnf());
    EXPECT_EQ(d.uid, kServico);
    EXPECT_EQ(d.gid, kGrupoRaiz);
    EXPECT_EQ(d.modo, 0644u);
    for (const std::string& pasta : {raiz_ / "config", pasta_if})
        for (const std::string& nome : zvtest::dir_entries(pasta))
            EXPECT_EQ(nome.find('~'), std::string::npos) << pasta << "/" << nome;
}

// A certificate set saved as root is the service's, as the set it replaces was (a first set:
// the owner and group of the IF's folder, 0700), and so is each certificate in it, with the
// mode it had in the working copy: the service reads the set root saved.
TEST_F(RegrasWeb, ACertificateSetSavedAsRootIsTheServices) {
    PreparaRedeBancoCem();
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kGrupoRaiz), 0);
    for (const std::string& p : {raiz_ / "config", raiz_ / "config/Banco Cem"})
        ASSERT_NO_FATAL_FAILURE(poe_dono(p, {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "tmp", {kServico, kGrupoRaiz, 01770}));
    const struct Caso {
        const char* nome;
        unsigned modo_antes;  // of the saved set before the save; 0: none
        unsigned modo_depois;
    } casos[] = {
        {"a first set", 0, 0700},
        {"a set the service keeps 0750", 0750, 0750},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.modo_antes != 0) {
            ASSERT_NO_FATAL_FAILURE(poe_dono(salvo(""), {kServico, kGrupoRaiz, c.modo_antes}));
        }
        regras().ResetaListaCertificados("");
        regras().ListaCertificados("");
        const std::string nome = std::string(c.nome).substr(2, 5) + ".pem";
        // Put in the working copy as the page puts a chosen file: the service's.
        zvtest::put_file(trabalho("") + "/" + nome, certificado(nome));
        ASSERT_NO_FATAL_FAILURE(poe_dono(trabalho("") + "/" + nome, {kServico, kGrupoRaiz, 0640}));
        anota("", nome);
        ASSERT_EQ(regras().Salva(com_certificados(1), 10, 100), Gravacao::Gravada) << textos_caixas()[0];
        EXPECT_TRUE(dialogos_.caixas.empty());
        const Dono pasta = dono(salvo(""));
        EXPECT_EQ(pasta.uid, kServico);
        EXPECT_EQ(pasta.gid, kGrupoRaiz);
        EXPECT_EQ(pasta.modo, c.modo_depois);
        const Dono arquivo = dono(salvo("") + "/" + nome);
        EXPECT_EQ(arquivo.uid, kServico);
        EXPECT_EQ(arquivo.gid, kGrupoRaiz);
        EXPECT_EQ(arquivo.modo, 0640u);
        EXPECT_EQ(como_servico([&] { return marca(salvo("") + "/" + nome) == nome ? 0 : 1; }), 0);
    }
}

// Root's window folder in the shared "tmp" is the service's (root made it as the root's owner),
// 0700. A window of the service's beside it, in another process, lists the saved set from a
// folder of its own, with no box and no entry, and leaves root's live window alone; at its end
// it removes its own folder and nothing else.
TEST_F(RegrasWeb, RootsWindowFolderIsTheServicesAndAnotherWindowLeavesItAlone) {
    PreparaRedeBancoCem();
    pasta(salvo(""), {"s.pem"});
    ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kGrupoRaiz), 0);
    for (const std::string& p : {raiz_ / "config", raiz_ / "config/Banco Cem", salvo("")})
        ASSERT_NO_FATAL_FAILURE(poe_dono(p, {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo("") + "/s.pem", {kServico, kGrupoRaiz, 0640}));
    ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "tmp", {kServico, kGrupoRaiz, 01770}));

    EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"s.pem"});
    EXPECT_TRUE(dialogos_.caixas.empty());
    const std::string de_root = pasta_janela();
    ASSERT_EQ(dono(de_root).uid, kServico);
    ASSERT_EQ(dono(de_root).modo, 0700u);
    escolhe("", {"r.pem"});

    EXPECT_EQ(como_servico([&] {
                  textos_.textos.clear();
                  int32_t causa = 0;
                  {
                      TJanelaWeb outra;
                      TRegrasWebServices r(kIF, &evt_, {}, &outra);
                      if (r.ListaCertificados("") != std::vector<std::string>{"s.pem"}) return 1;
                      if (!dialogos_.caixas.empty()) return 2;
                      const std::string dela = outra.Pasta(causa);
                      if (dela.empty() || dela == de_root) return 3;
                      if (!zvtest::exists(de_root + "/Banco Cem/certificado/r.pem")) return 4;
                      if (!textos_.textos.empty()) return 5;
                  }
                  return zvtest::dir_entries(raiz_ / "tmp").size() == 1 ? 0 : 6;
              }),
              0);
    EXPECT_EQ(zvtest::dir_entries(raiz_ / "tmp"),
              std::vector<std::string>{de_root.substr(de_root.rfind('/') + 1)});
    EXPECT_EQ(zvtest::dir_entries(trabalho("")), (std::vector<std::string>{"r.pem", "s.pem"}));
}

// A window's first folder removes the folders of windows that ended without removing their own:
// names of its pattern, folders of ours, whose lock nobody holds. A live window's folder (its
// lock held), another user's, a link, a name of another pattern and a file stay.
TEST_F(RegrasWeb, AWindowRemovesOnlyTheFoldersOfDeadWindows) {
    ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
    const std::string tmp = raiz_ / "tmp";
    // A dead window: its folder left whole.
    const std::string morta = tmp + "/~web-DeadDeadDead";
    pasta(morta + "/Banco Cem", {});
    pasta(morta + "/Banco Cem/certificado", {"m.pem"});
    // A live one, in this process.
    TJanelaWeb viva;
    int32_t causa = 0;
    const std::string da_viva = viva.Pasta(causa);
    ASSERT_FALSE(da_viva.empty());
    pasta(da_viva + "/Banco Cem", {});
    pasta(da_viva + "/Banco Cem/certificado", {"v.pem"});
    // Another user's, a link, other names.
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz_.path()), [&] {
                  return mkdir((tmp + "/~web-MemberMember").c_str(), 0700);
              }),
              0);
    ASSERT_EQ(mkdir((raiz_ / "alvo").c_str(), 0700), 0);
    ASSERT_EQ(symlink((raiz_ / "alvo").c_str(), (tmp + "/~web-LinkLinkLink").c_str()), 0);
    pasta(tmp + "/~web-short", {"c.pem"});
    pasta(tmp + "/Banco Cem", {"c.pem"});
    zvtest::put_file(tmp + "/~web-FileFileFile", "x");

    {
        TJanelaWeb nova;
        TRegrasWebServices r(kIF, &evt_, {}, &nova);
        EXPECT_TRUE(r.ListaCertificados("").empty());
        EXPECT_FALSE(zvtest::exists(morta));
        EXPECT_EQ(zvtest::dir_entries(da_viva + "/Banco Cem/certificado"),
                  std::vector<std::string>{"v.pem"});
        for (const char* fica : {"~web-MemberMember", "~web-LinkLinkLink", "~web-short",
                                 "Banco Cem", "~web-FileFileFile"})
            EXPECT_TRUE(zvtest::exists(tmp + "/" + fica)) << fica;
        EXPECT_TRUE(zvtest::exists(raiz_ / "alvo"));
    }
    // The new window ended: its folder went, the live one's stays.
    EXPECT_EQ(zvtest::dir_entries(tmp).size(), 6u);
    EXPECT_TRUE(zvtest::exists(da_viva + "/Banco Cem/certificado/v.pem"));
}

// A member's mounts in the shared tmp/ whose servers never answer, under a window folder's name
// and under another name: the window makes its own folder and removes a dead window's without
// asking either server anything, and leaves both mounts as they are; where the system refuses
// openat2 too.
TEST_F(RegrasWeb, AMembersMountInTmpIsNeverLookedAcross) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
    const std::string tmp = raiz_ / "tmp";
    const std::string morta = tmp + "/~web-DeadDeadDead";
    pasta(morta + "/Banco Cem", {});
    pasta(morta + "/Banco Cem/certificado", {"m.pem"});
    const std::vector<std::string> pontos = {tmp + "/~web-MountMountMo", tmp + "/Banco Cem"};
    for (const std::string& ponto : pontos)
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz_.path()),
                                        [&] { return mkdir(ponto.c_str(), 0700); }),
                  0);
    zvtest::FuseHolder janela_montada =
        zvtest::FuseHolder::At(pontos[0], zvtest::FuseHolder::Holds::kEverything);
    zvtest::FuseHolder if_montada =
        zvtest::FuseHolder::At(pontos[1], zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(janela_montada.Ready());
    ASSERT_TRUE(if_montada.Ready());

    // The window's look at tmp/, run where the system has openat2 and, in a forked child, where a
    // container's filter refuses it (ENOSYS, EPERM): a code per failure, 0 when all is well.
    const auto janela_abre = [&]() -> int {
        TJanelaWeb janela;
        TRegrasWebServices r(kIF, &evt_, {}, &janela);
        if (!r.ListaCertificados("").empty()) return 1;
        int32_t causa = 0;
        const std::string propria = janela.Pasta(causa);
        if (propria.empty() || causa != ZV_OK) return 2;
        return zvtest::exists(morta) ? 3 : 0;
    };
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        pasta(morta + "/Banco Cem", {});
        pasta(morta + "/Banco Cem/certificado", {"m.pem"});
        const zvtest::FuseWatch sem_openat2 =
            zvtest::RunBesideFuse({&janela_montada, &if_montada}, [&] {
                const int codigo = zvtest::run_in_child_within([&] {
                    if (!zvtest::RecusaOpenat2(erro)) return 100;
                    return janela_abre();
                });
                EXPECT_EQ(codigo, 0) << "100: no filter; 1: a certificate listed; 2: no folder; "
                                        "3: the dead window's folder stays; -1: held";
            });
        EXPECT_TRUE(sem_openat2.ended) << "a server was asked " << sem_openat2.asked.size();
    }

    pasta(morta + "/Banco Cem", {});
    pasta(morta + "/Banco Cem/certificado", {"m.pem"});
    const zvtest::FuseWatch vigia =
        zvtest::RunBesideFuse({&janela_montada, &if_montada}, [&] { EXPECT_EQ(janela_abre(), 0); });
    EXPECT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size();
    EXPECT_TRUE(janela_montada.Ready());
    EXPECT_TRUE(if_montada.Ready());
}

// The service's mounts at the IF's saved sets (config/<IF>/certificado and certificadologon),
// whose servers never answer: root's page loads, lists both sets empty and refuses to save into
// them, without asking either server anything, where the system has openat2 and where it
// refuses it; the mounts stay as they are.
TEST_F(RegrasWeb, TheServicesMountsAtTheSavedSetsAreNeverLookedAcross) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    const std::string modulo_if = raiz_ / (std::string("config/") + kIF);
    mkdir(modulo_if.c_str(), 0755);
    using zvtest::FuseHolder;
    FuseHolder principal =
        FuseHolder::At(modulo_if + "/certificado", FuseHolder::Holds::kEverything, kServico);
    FuseHolder logon =
        FuseHolder::At(modulo_if + "/certificadologon", FuseHolder::Holds::kEverything, kServico);
    ASSERT_TRUE(principal.Ready() && logon.Ready());
    // The page's load and save, a code per failure (0 when all is well): both sets listed empty,
    // the save refused with one box naming the main set.
    const auto pagina_recusa = [&]() -> int {
        TRegrasWebServices r = regras();
        r.Carrega();
        if (!r.ListaCertificados("").empty() || !r.ListaCertificados("logon").empty()) return 1;
        escolhe("", {"a.pem"});
        TPaginaWeb p = com_certificados(1);
        p.CertificadoLogonVisivel = true;
        if (regras().Salva(p, 10, 100) == Gravacao::Gravada) return 2;
        if (dialogos_.caixas.size() != 1u) return 3;
        return dialogos_.caixas[0].texto.find(modulo_if + "/certificado") != std::string::npos ? 0
                                                                                               : 4;
    };
    const char* const kCodigos =
        "100: no filter; 1: a set listed; 2: saved; 3: not one box; "
        "4: the box names no set; -1: held";
    // Where a container's filter refuses openat2 (ENOSYS, EPERM), in a forked child; then where
    // the system has it.
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&principal, &logon}, [&] {
            const int codigo = zvtest::run_in_child_within([&] {
                if (!zvtest::RecusaOpenat2(erro)) return 100;
                return pagina_recusa();
            });
            EXPECT_EQ(codigo, 0) << kCodigos;
        });
        ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size();
    }
    int codigo = -1;
    const zvtest::FuseWatch vigia =
        zvtest::RunBesideFuse({&principal, &logon}, [&] { codigo = pagina_recusa(); });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size();
    EXPECT_EQ(codigo, 0) << kCodigos;
    EXPECT_TRUE(principal.Ready() && logon.Ready());
}

TEST(CodificacaoUrl, ScrambledHexRoundTripsAndBadDigitsGiveNothing) {
    const std::string hex = codifica("abc");
    ASSERT_EQ(hex.size(), 6u);
    for (char c : hex)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c))) << hex;
    char modulo[16];
    CodificaUrl("abc", modulo);
    EXPECT_EQ(hex, modulo);  // the transaction module writes the same digits

    std::string minusculo = hex;
    for (char& c : minusculo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct Caso {
        std::string armazenado;
        std::string lido;
    } casos[] = {{hex, "abc"},
                 {minusculo, "abc"},
                 {"", ""},
                 {hex.substr(0, 4) + "G1", ""},
                 {hex + "7", "abc"}};  // an odd last digit is ignored
    for (const Caso& c : casos) EXPECT_EQ(decodifica(c.armazenado), c.lido) << c.armazenado;
    EXPECT_EQ(TRegrasWebServices::conv_binario_zonado(std::string("\x01\xAB", 2)), "01AB");
}

TEST_F(RegrasWeb, TheModuleDecodesTheFourSavedUrls) {
    TPaginaWeb p;
    p.Url = "https://vessa.example/tx";
    p.UrlSecundario = "https://vessa2.example/tx";
    p.UrlLogon = "https://vessa.example/logon";
    p.UrlLogonSecundario = "https://vessa2.example/logon";
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    const std::pair<const char*, std::string> chaves[] = {{"url", p.Url},
                                                          {"urlsecundario", p.UrlSecundario},
                                                          {"urllogon", p.UrlLogon},
                                                          {"urllogonsecundario", p.UrlLogonSecundario}};
    for (const auto& [chave, url] : chaves) {
        EXPECT_EQ(decodifica_no_modulo(ini().LeTexto("webservice", chave, "")), url) << chave;
    }
    // Loading gives the page back as it was saved.
    const TPaginaWeb lida = regras().Carrega();
    EXPECT_EQ(lida.Url, p.Url);
    EXPECT_EQ(lida.UrlSecundario, p.UrlSecundario);
    EXPECT_EQ(lida.UrlLogon, p.UrlLogon);
    EXPECT_EQ(lida.UrlLogonSecundario, p.UrlLogonSecundario);
    EXPECT_FALSE(lida.Proxy);
}

TEST_F(RegrasWeb, AStoredUrlWithANonHexCharacterLoadsEmpty) {
    ini().EscreveTexto("webservice", "url", "4Z41");
    ini().EscreveTexto("webservice", "urllogon", codifica("https://l"));
    const TPaginaWeb p = regras().Carrega();
    EXPECT_EQ(p.Url, "");
    EXPECT_EQ(p.UrlLogon, "https://l");
}

// ---- Proxy -----------------------------------------------------------------------------------

TEST_F(RegrasWeb, ProxyRules) {
    const struct Caso {
        bool marcado;
        std::array<std::string, 4> partes;
        bool recusado;
        std::string endereco;  // "Endereco" afterwards ("" : section erased)
    } casos[] = {
        {true, {"10", "0", "0", ""}, true, "9.9.9.9"},
        {true, {"", "", "", ""}, false, ""},
        {true, {"192", "168", "001", "10"}, true, "9.9.9.9"},
        {true, {"192", "168", "1", "10"}, false, "192.168.1.10"},
        {false, {"1", "2", "3", "4"}, false, ""},
    };
    for (const Caso& c : casos) {
        const std::string id = c.partes[0] + "." + c.partes[1] + "." + c.partes[2] + "." + c.partes[3];
        SCOPED_TRACE(id);
        ini().EscreveTexto("proxy", "endereco", "9.9.9.9");
        ini().EscreveTexto("proxy", "porta", "1");
        ini().ApagaChave("webservice", "url");
        const TPaginaWeb lida = regras().Carrega();
        EXPECT_TRUE(lida.Proxy);
        EXPECT_EQ(lida.ProxyIP, (std::array<std::string, 4>{"9", "9", "9", "9"}));
        EXPECT_EQ(lida.ProxyPorta, "1");
        dialogos_.caixas.clear();
        textos_.textos.clear();

        TPaginaWeb p = pagina(0);
        p.Proxy = c.marcado;
        p.ProxyIP = c.partes;
        p.ProxyPorta = "3128";
        EXPECT_EQ(regras().Salva(p, 10, 100), c.recusado ? Gravacao::ProxyRecusado : Gravacao::Gravada);
        EXPECT_EQ(ini().LeTexto("proxy", "endereco", ""), c.endereco);
        if (c.recusado) {
            ASSERT_EQ(dialogos_.caixas.size(), 1u);
            EXPECT_EQ(dialogos_.caixas[0].texto, "Digite um Endereco Proxy v\341lido!");
            EXPECT_EQ(dialogos_.caixas[0].titulo, kIF);
            EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
            EXPECT_TRUE(textos_.textos.empty());  // nothing changed, nothing logged
            EXPECT_EQ(ini().LeTexto("webservice", "url", ""), "");
        } else {
            EXPECT_TRUE(dialogos_.caixas.empty());
            EXPECT_EQ(ini().ExisteSecao("proxy"), !c.endereco.empty());
            EXPECT_EQ(ini().LeTexto("proxy", "porta", ""), c.endereco.empty() ? "" : "3128");
            ASSERT_FALSE(textos_.textos.empty());
            EXPECT_EQ(textos_.textos.back(), "Banco Cem/Comunica\347\343o\r\nEndIP: " + id +
                                                 "; Porta: 3128; URL:   https://u; URLSec:; "
                                                 "URLLogon:    ; URLLogonSec: ; ");
        }
    }
}

// ---- Certificate flags and saved sets ---------------------------------------------------------

TEST_F(RegrasWeb, TwoListsWithTheLogonListNotTicked) {
    escolhe("", {"a.pem"});
    escolhe("logon", {"b.pem"});
    TPaginaWeb p = pagina(2);
    p.Certificado = true;
    p.ArquivosCertificado = 1;
    p.ArquivosCertificadoLogon = 1;
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_FALSE(ini().ExisteChave("webservice", "certificadohabilitadologon"));
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"a.pem"});
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), std::vector<std::string>{"b.pem"});
    EXPECT_EQ(marca(salvo("") + "/a.pem"), "a.pem");
    // Each certificate keeps the mode it had (a 0644 one stays 0644) in owner-only folders.
    EXPECT_EQ(modo(salvo("") + "/a.pem"), 0644u);
    EXPECT_EQ(modo(salvo("")), 0700u);
    // The working copies are gone; listing makes them again from the saved sets, owner-only.
    EXPECT_FALSE(zvtest::exists(trabalho("")));
    EXPECT_FALSE(zvtest::exists(trabalho("logon")));
    EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"a.pem"});
    EXPECT_EQ(modo(trabalho("")), 0700u);
    EXPECT_EQ(modo(trabalho("") + "/a.pem"), 0644u);
}

// Names outside ASCII, as the file system has them (UTF-8), go into the change log (a
// Windows-1252 file) converted: "Área.pem" as such, each character the code page lacks
// ("证书.pem") as '?'. The removal question shows each name as the file system has it, so two
// such names are told apart. The list itself gives the file system's names.
TEST_F(RegrasWeb, NamesOutsideAsciiAreLoggedAndAskedInTheCodePage) {
    const std::string area = "\xC3\x81rea.pem";
    const std::string chines = "\xE8\xAF\x81\xE4\xB9\xA6.pem";
    escolhe("", {area, chines});
    TPaginaWeb p = com_certificados(2);
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    ASSERT_FALSE(textos_.textos.empty());
    const std::string& lista = textos_.textos[0];
    EXPECT_EQ(lista.rfind("Lista de certificados  foi atualizada:\n", 0), 0u) << lista;
    EXPECT_NE(lista.find("\n\xC1rea.pem\n"), std::string::npos) << lista;
    EXPECT_NE(lista.find("\n??.pem\n"), std::string::npos) << lista;
    EXPECT_EQ(lista.find("\xC3"), std::string::npos) << lista;

    std::vector<std::string> listados = regras().ListaCertificados("");
    std::sort(listados.begin(), listados.end());
    EXPECT_EQ(listados, (std::vector<std::string>{area, chines}));
    dialogos_.caixas.clear();
    dialogos_.respostas = {BOTAO_SIM, BOTAO_SIM};
    EXPECT_TRUE(regras().ExcluiCertificado("", area));
    EXPECT_TRUE(regras().ExcluiCertificado("", chines));
    const std::vector<std::string> caixas = textos_caixas();
    ASSERT_EQ(caixas.size(), 2u);
    EXPECT_EQ(caixas[0], "Deseja excluir o certificado \xC1rea.pem?");
    EXPECT_EQ(TextoCaixaParaUtf16(caixas[1]), u"Deseja excluir o certificado \u8BC1\u4E66.pem?");
    EXPECT_TRUE(regras().ListaCertificados("").empty());
}

TEST_F(RegrasWeb, OneListMakesTheLogonSetACopyOfTheMainSet) {
    escolhe("", {"a.pem", "c.pem"});
    TPaginaWeb p = com_certificados(2);
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitadologon", 0), 1);
    const std::vector<std::string> ambos = {"a.pem", "c.pem"};
    EXPECT_EQ(zvtest::dir_entries(salvo("")), ambos);
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), ambos);
    ASSERT_EQ(textos_.textos.size(), 3u);
    EXPECT_EQ(textos_.textos[0].rfind("Lista de certificados  foi atualizada:\n", 0), 0u);
    EXPECT_EQ(textos_.textos[1].rfind("Lista de certificados logon foi atualizada:\n", 0), 0u);
    EXPECT_EQ(textos_.textos[2].rfind("Banco Cem/Comunica\347\343o\r\n", 0), 0u);

    // Unticked: the logon key follows the main check box. (The page lists the working copy
    // again after each save.)
    ASSERT_EQ(regras().ListaCertificados("").size(), 2u);
    p.Certificado = false;
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_FALSE(ini().ExisteChave("webservice", "certificadohabilitado"));
    EXPECT_FALSE(ini().ExisteChave("webservice", "certificadohabilitadologon"));
}

TEST_F(RegrasWeb, NoListDeletesBothKeysAndBothSavedSets) {
    PerfilIni p(modulo());
    p.EscreveTexto("webservice", "versaoconfigurador", "1");
    p.EscreveTexto("webservice", "certificadohabilitado", "1");
    p.EscreveTexto("webservice", "certificadohabilitadologon", "1");
    p.EscreveTexto("webservice", "Certificado", codifica("/x"));
    for (const char* sufixo : {"", "logon"}) pasta(salvo(sufixo), {"x.pem"});
    TPaginaWeb semlista = pagina(0);
    semlista.ArquivosCertificado = 1;  // what the hidden grid still lists does not count
    ASSERT_EQ(regras().Salva(semlista, 10, 100), Gravacao::Gravada);
    for (const char* chave : {"certificadohabilitado", "certificadohabilitadologon", "Certificado"})
        EXPECT_FALSE(ini().ExisteChave("webservice", chave)) << chave;
    EXPECT_FALSE(zvtest::exists(salvo("")));
    EXPECT_FALSE(zvtest::exists(salvo("logon")));
    ASSERT_EQ(textos_.textos.size(), 4u);
    EXPECT_EQ(textos_.textos[0], kTodos + " foram exclu\355dos:\nx.pem\n");
    EXPECT_EQ(textos_.textos[1], "N\343o existem certificados .");
    EXPECT_EQ(textos_.textos[2], "N\343o existem certificados logon.");
    EXPECT_EQ(textos_.textos[3].rfind("Banco Cem/Comunica\347\343o\r\n", 0), 0u);
}

TEST_F(RegrasWeb, OlderCertificateKeyMigratesIntoBothSavedSets) {
    const std::string antigo = raiz_ / "antigo";
    pasta(antigo, {"c1.pem", "c2.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "0");
    ini().EscreveTexto("webservice", "Certificado", codifica(antigo));
    const TPaginaWeb p = regras().Carrega();
    const std::vector<std::string> dois = {"c1.pem", "c2.pem"};
    EXPECT_EQ(zvtest::dir_entries(salvo("")), dois);
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), dois);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitadologon", 0), 1);
    EXPECT_EQ(ini().LeTexto("webservice", "versaoconfigurador", ""), "1");
    EXPECT_TRUE(ini().ExisteChave("webservice", "Certificado"));
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_TRUE(p.Certificado);
    EXPECT_TRUE(p.CertificadoLogon);
    std::vector<std::string> lista = regras().ListaCertificados("logon");
    std::sort(lista.begin(), lista.end());  // the file system's order
    EXPECT_EQ(lista, dois);

    // Once migrated, a second load copies nothing again.
    zvtest::put_file(antigo + "/c3.pem", certificado("3"));
    regras().Carrega();
    EXPECT_EQ(zvtest::dir_entries(salvo("")), dois);
}

// A save, a deletion or a migration whose module INI cannot be written (config/ read-only, or a
// URL too long for one line of the file) says which file and why, changes nothing else and
// leaves no change-log entry.
TEST_F(RegrasWeb, AWriteThatFailsNamesTheFileAndItsCauseAndIsNotLogged) {
    PreparaRedeBancoCem();
    TPaginaWeb base = com_certificados(1);
    escolhe("", {"a.pem"});
    ASSERT_EQ(regras().Salva(base, 10, 100), Gravacao::Gravada);
    const std::string somente_leitura = std::string(": ") + std::strerror(EROFS);
    const std::string longa = ": um texto com quebra de linha ou longo demais n\343o pode ser gravado";
    struct Caso {
        const char* nome;
        bool protegida;  // config/ read-only
        std::function<bool(TRegrasWebServices&)> faz;
        std::string causa;
    };
    const Caso casos[] = {
        {"save", true,
         [](TRegrasWebServices& r) {
             TPaginaWeb p = com_certificados(1);
             p.Url = "https://outra";
             p.Proxy = true;
             p.ProxyIP = {"10", "0", "0", "1"};
             p.ProxyPorta = "8080";
             return r.Salva(p, 10, 100) == Gravacao::Gravada;
         },
         somente_leitura},
        {"save without lists", true,
         [](TRegrasWebServices& r) { return r.Salva(pagina(0), 10, 100) == Gravacao::Gravada; },
         somente_leitura},
        {"delete", true, [](TRegrasWebServices& r) { return r.Exclui(true); }, somente_leitura},
        {"url too long", false,
         [](TRegrasWebServices& r) {
             TPaginaWeb p = com_certificados(1);
             p.Url = "https://" + std::string(2100, 'u');
             return r.Salva(p, 10, 100) == Gravacao::Gravada;
         },
         longa},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string ini_antes = zvtest::file_bytes(modulo());
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TRegrasWebServices r = regras();
        bool feito;
        {
            std::unique_ptr<zvtest::PastaSomenteLeitura> protegida;
            if (c.protegida) protegida = std::make_unique<zvtest::PastaSomenteLeitura>(raiz_ / "config");
            feito = c.faz(r);
        }
        EXPECT_FALSE(feito);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + modulo() + c.causa});
        EXPECT_TRUE(textos_.textos.empty()) << textos_.textos.front();
        EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"a.pem"});
    }

    // A migration of the older form that cannot store its flags says so, and is tried again at
    // the next load.
    const std::string antigo = raiz_ / "antigo";
    pasta(antigo, {"c1.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "0");
    ini().EscreveTexto("webservice", "Certificado", codifica(antigo));
    dialogos_.caixas.clear();
    {
        zvtest::PastaSomenteLeitura protegida(raiz_ / "config");
        regras().Carrega();
    }
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + modulo() + somente_leitura});
    EXPECT_EQ(ini().LeTexto("webservice", "versaoconfigurador", ""), "0");
    dialogos_.caixas.clear();
    EXPECT_TRUE(regras().Carrega().CertificadoLogon);
    EXPECT_EQ(ini().LeTexto("webservice", "versaoconfigurador", ""), "1");
    EXPECT_TRUE(dialogos_.caixas.empty());
}

// ---- Root on the service's root --------------------------------------------------------------

// A root the service owns as the installation sets it up: the root, config, the IF's folder
// and etc the service's (0750), tmp shared and sticky.
class RegrasWebDoServico : public RegrasWeb {
  protected:
    void SetUp() override {
        RegrasWeb::SetUp();
        if (HasFatalFailure()) return;
        PreparaRedeBancoCem();
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kGrupoRaiz), 0);
        for (const std::string& p : {raiz_ / "config", raiz_ / "config/Banco Cem", raiz_ / "etc"})
            ASSERT_NO_FATAL_FAILURE(poe_dono(p, {kServico, kGrupoRaiz, 0750}));
        ASSERT_NO_FATAL_FAILURE(poe_dono(cnf(), {kServico, kGrupoRaiz, 0640}));
        ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
        ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "tmp", {kServico, kGrupoRaiz, 01770}));
        ASSERT_EQ(chmod(fora_.path().c_str(), 0755), 0);
    }

    // A folder of root's only (root:root 0700) holding a host key (root 0600) and a canary
    // root:<another group> 0640.
    void segredos(const std::string& pasta) {
        ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
        zvtest::put_file(pasta + "/host_key", "chave de root");
        ASSERT_NO_FATAL_FAILURE(poe_dono(pasta + "/host_key", {0, 0, 0600}));
        zvtest::put_file(pasta + "/shadow", "sombra");
        ASSERT_NO_FATAL_FAILURE(poe_dono(pasta + "/shadow", {0, kGrupoRaiz + 1, 0640}));
    }

    // The module INI as the service writes it: the older form's key naming pasta, scrambled,
    // and no "versaoconfigurador".
    void ini_plantado(const std::string& pasta) {
        ASSERT_EQ(como_servico([&] {
                      PerfilIni p = ini();
                      p.ApagaChave("webservice", "versaoconfigurador");
                      p.EscreveTexto("webservice", "Certificado", codifica(pasta));
                      return 0;
                  }),
                  0);
    }

    zvtest::TempDir fora_;
};

// The older form's folder is taken only inside the product root, walked without following a
// link, and read as the root's owner: a folder named outside, a link to one and a folder of
// root's inside the root give nothing, and root is told which folder and why.
TEST_F(RegrasWebDoServico, AnOlderFolderOutsideTheRootOrClosedToItsOwnerIsRefusedAndSaid) {
    const std::string segredo = fora_.path() + "/segredo";
    ASSERT_NO_FATAL_FAILURE(segredos(segredo));
    ASSERT_NO_FATAL_FAILURE(segredos(raiz_ / "fechada"));
    ASSERT_EQ(symlink(segredo.c_str(), (raiz_ / "atalho").c_str()), 0);
    ASSERT_EQ(lchown((raiz_ / "atalho").c_str(), kServico, kGrupoRaiz), 0);
    // One the service may read, outside the root: refused as outside, not as unreadable.
    const std::string propria = fora_.path() + "/do_servico";
    pasta(propria, {"p.pem"});
    ASSERT_NO_FATAL_FAILURE(poe_dono(propria, {kServico, kGrupoRaiz, 0755}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(propria + "/p.pem", {kServico, kGrupoRaiz, 0644}));
    const struct Caso {
        const char* nome;
        std::string pasta;
    } casos[] = {
        {"a folder of root's outside the root", segredo},
        {"a folder of the service's outside the root", propria},
        {"a link inside the root to it", raiz_ / "atalho"},
        {"a folder of root's inside the root", raiz_ / "fechada"},
        {"a way out through ..",
         raiz_.path() + "/" + std::filesystem::relative(segredo, raiz_.path()).string()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_NO_FATAL_FAILURE(ini_plantado(c.pasta));
        dialogos_.caixas.clear();
        const TPaginaWeb p = regras().Carrega();
        EXPECT_FALSE(p.Certificado);
        for (const std::string sufixo : {"", "logon"})
            for (const std::string& nome : zvtest::dir_entries(salvo(sufixo)))
                ADD_FAILURE() << "copied: " << salvo(sufixo) << "/" << nome;
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_NE(dialogos_.caixas[0].texto.find("A pasta de certificados " + c.pasta),
                  std::string::npos)
            << dialogos_.caixas[0].texto;
        EXPECT_NE(dialogos_.caixas[0].texto.find("n\343o foi copiada"), std::string::npos);
        EXPECT_NE(ini().LeTexto("webservice", "versaoconfigurador", ""), "1");
        EXPECT_TRUE(textos_.textos.empty());
    }
    // A folder of the service's inside the root migrates, and the copies are the service's.
    const std::string antigo = raiz_ / "config/Banco Cem/antigo";
    pasta(antigo, {"c1.pem"});
    ASSERT_NO_FATAL_FAILURE(poe_dono(antigo, {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(antigo + "/c1.pem", {kServico, kGrupoRaiz, 0644}));
    ASSERT_NO_FATAL_FAILURE(ini_plantado(antigo));
    dialogos_.caixas.clear();
    EXPECT_TRUE(regras().Carrega().Certificado);
    EXPECT_TRUE(dialogos_.caixas.empty());
    for (const std::string sufixo : {"", "logon"}) {
        SCOPED_TRACE(sufixo);
        EXPECT_EQ(zvtest::dir_entries(salvo(sufixo)), std::vector<std::string>{"c1.pem"});
        const Dono d = dono(salvo(sufixo) + "/c1.pem");
        EXPECT_EQ(d.uid, kServico);
        EXPECT_EQ(d.modo, 0644u);
    }
}

// The old set the migration replaces is removed through the descriptor it was opened at: the
// service that swaps it, at the removal, for a link to another folder (one of root's, one of
// its own outside the root) has nothing removed there.
TEST_F(RegrasWebDoServico, TheOldSetSwappedForALinkAtItsRemovalRemovesNothingOutside) {
    static std::string g_vitima;
    ASSERT_NO_FATAL_FAILURE(segredos(fora_.path() + "/root"));
    const std::string propria = fora_.path() + "/do_servico";
    pasta(propria, {"victim.pem"});
    ASSERT_NO_FATAL_FAILURE(poe_dono(propria, {kServico, kGrupoRaiz, 0700}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(propria + "/victim.pem", {kServico, kGrupoRaiz, 0600}));
    const std::string antigo = raiz_ / "config/Banco Cem/antigo";
    for (const std::string& vitima : {fora_.path() + "/root", propria}) {
        SCOPED_TRACE(vitima);
        for (const std::string sufixo : {"", "logon"}) {
            zvtest::remove_tree(salvo(sufixo));
            // The old set, with the victim folder's names in it.
            pasta(salvo(sufixo), {"host_key", "shadow", "victim.pem"});
            for (const std::string& n : zvtest::dir_entries(salvo(sufixo)))
                ASSERT_NO_FATAL_FAILURE(poe_dono(salvo(sufixo) + "/" + n, {kServico, kGrupoRaiz, 0600}));
            ASSERT_NO_FATAL_FAILURE(poe_dono(salvo(sufixo), {kServico, kGrupoRaiz, 0700}));
        }
        zvtest::remove_tree(antigo);
        pasta(antigo, {"c1.pem"});
        ASSERT_NO_FATAL_FAILURE(poe_dono(antigo, {kServico, kGrupoRaiz, 0750}));
        ASSERT_NO_FATAL_FAILURE(poe_dono(antigo + "/c1.pem", {kServico, kGrupoRaiz, 0644}));
        ASSERT_NO_FATAL_FAILURE(ini_plantado(antigo));
        const std::vector<std::string> antes = zvtest::dir_entries(vitima);
        g_vitima = vitima;
        TRegrasWebServices::AntesDeRemoverConjunto = [](const std::string& conjunto) {
            // The service moves the old set away and leaves a link under its name.
            EXPECT_EQ(como_servico([&] {
                          if (rename(conjunto.c_str(), (conjunto + ".fora").c_str()) != 0) return 1;
                          return symlink(g_vitima.c_str(), conjunto.c_str()) == 0 ? 0 : 2;
                      }),
                      0);
        };
        regras().Carrega();
        TRegrasWebServices::AntesDeRemoverConjunto = nullptr;
        EXPECT_EQ(zvtest::dir_entries(vitima), antes);
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"c1.pem"});
        for (const std::string& n : zvtest::dir_entries(raiz_ / "config/Banco Cem"))
            if (n.find(".novo.") != std::string::npos && n.find(".fora") == std::string::npos)
                unlink((raiz_ / ("config/Banco Cem/" + n)).c_str());
    }
}

// The same with no seam: a child of the service loops renameat2(RENAME_EXCHANGE) between the
// saved set and a link to a folder of root's while root migrates, again and again; nothing of
// that folder goes.
TEST_F(RegrasWebDoServico, ARacingExchangeOfTheSavedSetRemovesNothingOutside) {
    const std::string vitima = fora_.path() + "/root";
    ASSERT_NO_FATAL_FAILURE(segredos(vitima));
    zvtest::put_file(vitima + "/victim.pem", "v");
    ASSERT_NO_FATAL_FAILURE(poe_dono(vitima + "/victim.pem", {0, 0, 0600}));
    const std::vector<std::string> antes = zvtest::dir_entries(vitima);
    const std::string pasta_if = raiz_ / "config/Banco Cem";
    const std::string antigo = pasta_if + "/antigo";
    pasta(antigo, {"c1.pem"});
    for (const std::string& p : {antigo, antigo + "/c1.pem"})
        ASSERT_NO_FATAL_FAILURE(poe_dono(p, {kServico, kGrupoRaiz, 0750}));
    const std::string ligacao = pasta_if + "/ligacao";
    ASSERT_EQ(symlink(vitima.c_str(), ligacao.c_str()), 0);
    ASSERT_EQ(lchown(ligacao.c_str(), kServico, kGrupoRaiz), 0);
    const std::string conjunto = salvo("");
    zvtest::MemberLoop corrida(
        kGrupoRaiz, [&] { return setresuid(kServico, kServico, kServico) == 0 ? 0 : 1; },
        [&] {
            renameat2(AT_FDCWD, conjunto.c_str(), AT_FDCWD, ligacao.c_str(), RENAME_EXCHANGE);
        });
    ASSERT_EQ(corrida.Ready(), 0);
    for (int rodada = 0; rodada < 60; ++rodada) {
        ASSERT_NO_FATAL_FAILURE(ini_plantado(antigo));
        dialogos_.caixas.clear();
        regras().Carrega();
    }
    corrida.Stop();
    EXPECT_EQ(zvtest::dir_entries(vitima), antes);
}

// Root's saves on the service's root are the service's: the window folder in tmp, the saved set
// and each certificate keep owner, group and mode (0644 stays 0644), the change log root's first
// save makes is the service's, and the service's next save is logged.
TEST_F(RegrasWebDoServico, RootsSaveLeavesEveryFileTheServicesAndTheServicesNextSaveIsLogged) {
    DefineEventSink(nullptr);
    ArquivoEventSink log(raiz_ / "log/eventos.log");
    DefineEventSink(&log);
    mkdir((raiz_ / "log").c_str(), 0750);
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "log", {kServico, kGrupoRaiz, 0750}));
    pasta(salvo(""), {"a.pem", "b.key"});
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo(""), {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo("") + "/a.pem", {kServico, kGrupoRaiz, 0644}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo("") + "/b.key", {kServico, kGrupoRaiz, 0600}));

    // Two lists and two saves as root: no set aside, no box.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_EQ(regras().ListaCertificados("").size(), 2u);
        EXPECT_EQ(regras().Salva(com_certificados(2), 10, 100), Gravacao::Gravada);
        EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas()[0];
    }
    for (const std::string& n : zvtest::dir_entries(raiz_ / "tmp"))
        EXPECT_EQ(n.find("recusada"), std::string::npos) << n;
    EXPECT_EQ(dono(pasta_janela()).uid, kServico);
    const Dono conjunto = dono(salvo(""));
    EXPECT_EQ(conjunto.uid, kServico);
    EXPECT_EQ(conjunto.gid, kGrupoRaiz);
    EXPECT_EQ(conjunto.modo, 0750u);
    for (const auto& [nome, modo] : {std::pair{"a.pem", 0644u}, std::pair{"b.key", 0600u}}) {
        SCOPED_TRACE(nome);
        const Dono d = dono(salvo("") + "/" + nome);
        EXPECT_EQ(d.uid, kServico);
        EXPECT_EQ(d.gid, kGrupoRaiz);
        EXPECT_EQ(d.modo, modo);
    }
    const Dono d = dono(cnf());
    EXPECT_EQ(d.uid, kServico);
    EXPECT_EQ(d.modo, 0640u);
    const Dono registro = dono(raiz_ / "log/eventos.log");
    EXPECT_EQ(registro.uid, kServico);
    EXPECT_EQ(registro.modo, 0640u);
    const size_t tamanho = zvtest::file_bytes(raiz_ / "log/eventos.log").size();
    ASSERT_GT(tamanho, 0u);

    // The service's own save then goes into the same log, with no box.
    EXPECT_EQ(como_servico([&] {
                  TPaginaWeb q = com_certificados(2);
                  q.Url = "https://servico";
                  if (regras().ListaCertificados("").size() != 2) return 1;
                  if (regras().Salva(q, 10, 100) != Gravacao::Gravada) return 2;
                  return dialogos_.caixas.empty() ? 0 : 3;
              }),
              0);
    EXPECT_GT(zvtest::file_bytes(raiz_ / "log/eventos.log").size(), tamanho);
    DefineEventSink(nullptr);
}

// Root's "&Incluir" reads the chosen file with root's rights: a certificate root keeps 0600 in a
// folder of its own (0700) goes into the working copy as the service's file, 0600, with no box.
// The service choosing the same file is told it cannot be read, and gets nothing.
TEST_F(RegrasWebDoServico, RootIncludesACertificateFromItsOwnFolderAsTheServicesFile) {
    const std::string privada = fora_.path() + "/privada";
    ASSERT_EQ(mkdir(privada.c_str(), 0700), 0);
    const std::string escolhido = privada + "/raiz.pem";
    zvtest::put_file(escolhido, certificado("raiz"));
    ASSERT_NO_FATAL_FAILURE(poe_dono(escolhido, {0, 0, 0600}));
    dialogos_.listas.push_back({escolhido});
    EXPECT_TRUE(regras().IncluiCertificados(""));
    EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas()[0];
    EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"raiz.pem"});
    EXPECT_EQ(marca(trabalho("") + "/raiz.pem"), "raiz");
    const Dono d = dono(trabalho("") + "/raiz.pem");
    EXPECT_EQ(d.uid, kServico);
    EXPECT_EQ(d.modo, 0600u);

    regras().ResetaListaCertificados("");
    EXPECT_EQ(como_servico([&] {
                  dialogos_.caixas.clear();
                  dialogos_.listas.push_back({escolhido});
                  if (!regras().IncluiCertificados("")) return 1;
                  if (textos_caixas() !=
                      std::vector<std::string>{"O arquivo " + escolhido +
                                               " n\343o foi inclu\355do: n\343o p\364de ser lido (" +
                                               std::strerror(EACCES) + ")."})
                      return 2;
                  return regras().ListaCertificados("").empty() ? 0 : 3;
              }),
              0);
}

// A change log that cannot take a save's entry (a file of another user under its name) is said.
TEST_F(RegrasWebDoServico, AChangeLogThatCannotBeWrittenIsSaid) {
    ArquivoEventSink log(raiz_ / "log/eventos.log");
    DefineEventSink(&log);
    mkdir((raiz_ / "log").c_str(), 0750);
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "log", {kServico, kGrupoRaiz, 0750}));
    zvtest::put_file(raiz_ / "log/eventos.log", "");
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "log/eventos.log", {0, 0, 0644}));
    TPaginaWeb p;
    p.Url = "https://raiz";
    EXPECT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    DefineEventSink(nullptr);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_NE(dialogos_.caixas[0].texto.find("n\343o p\364de ser registrada"), std::string::npos);
    EXPECT_EQ(zvtest::file_bytes(raiz_ / "log/eventos.log"), "");
}

// ---- Working copies --------------------------------------------------------------------------

TEST_F(RegrasWeb, AddingAFileTwiceAsksBeforeReplacingAndRemovingAsksFirst) {
    TRegrasWebServices r = regras();
    dialogos_.listas.push_back({arquivo("a.pem", "velho")});
    EXPECT_TRUE(r.IncluiCertificados(""));
    // The chooser's filter reads as the SSL page's: message 701.
    EXPECT_EQ(dialogos_.filtros, std::vector<std::string>{Msg(701) + " (*)"});
    const std::string novo = arquivo("a.pem", "novo", "outra");
    dialogos_.respostas.push_back(BOTAO_NAO);
    dialogos_.listas.push_back({novo});
    EXPECT_TRUE(r.IncluiCertificados(""));
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].titulo, "Manuten\347\343o de Pend\352ncias");
    EXPECT_EQ(dialogos_.caixas[0].texto, "Certificado  a.pem j\341 existe, deseja substitu\355-lo?");
    EXPECT_EQ(marca(trabalho("") + "/a.pem"), "velho");
    dialogos_.respostas.push_back(BOTAO_SIM);
    dialogos_.listas.push_back({novo});
    EXPECT_TRUE(r.IncluiCertificados(""));
    EXPECT_EQ(marca(trabalho("") + "/a.pem"), "novo");
    EXPECT_EQ(modo(trabalho("") + "/a.pem"), 0600u);
    EXPECT_EQ(r.ListaCertificados(""), std::vector<std::string>{"a.pem"});
    EXPECT_FALSE(r.IncluiCertificados(""));  // the chooser cancelled
    EXPECT_FALSE(r.IncluiCertificados("outro"));

    dialogos_.caixas.clear();
    dialogos_.respostas.push_back(BOTAO_NAO);
    EXPECT_FALSE(r.ExcluiCertificado("", "a.pem"));
    EXPECT_TRUE(zvtest::exists(trabalho("") + "/a.pem"));
    EXPECT_TRUE(r.ExcluiCertificado("", "a.pem"));
    ASSERT_EQ(dialogos_.caixas.size(), 2u);
    EXPECT_EQ(dialogos_.caixas[1].titulo, "Excluir Certificado");
    EXPECT_EQ(dialogos_.caixas[1].texto, "Deseja excluir o certificado a.pem?");
    EXPECT_FALSE(zvtest::exists(trabalho("") + "/a.pem"));
    EXPECT_TRUE(r.ListaCertificados("").empty());
    // A name that is no entry of the working copy's folder is refused without a question.
    EXPECT_FALSE(r.ExcluiCertificado("", "../certificadologon"));
    EXPECT_EQ(dialogos_.caixas.size(), 2u);
}

// A text that looks like a certificate and is none (62 bytes), as the transaction module met it.
const std::string kFalso = "-----BEGIN CERTIFICATE-----\nAAAAAAA\n-----END CERTIFICATE-----\n";
const std::string kNaoCertificado = "n\343o \351 um certificado (PEM ou DER)";

// "&Incluir" takes what is a certificate, PEM or DER, and names every other chosen file in a box
// of its own with its cause: the list gets none of them.
TEST_F(RegrasWeb, IncluirTakesOnlyCertificatesAndNamesEveryOtherFile) {
    ASSERT_EQ(kFalso.size(), 62u);
    const std::string em_der = zvtest::der_of(certificado("d"));
    ASSERT_FALSE(em_der.empty());
    struct Caso {
        std::string caminho;
        std::string causa;  // "": taken
    };
    const std::string fifo = raiz_ / "origem/fifo.pem";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Caso casos[] = {
        {arquivo("pem.pem", "p"), ""},
        {arquivo_bruto("der.cer", em_der), ""},
        {arquivo_bruto("falso.pem", kFalso), kNaoCertificado},
        {arquivo_bruto("lixo.bin", std::string("\0\1\376\377\60\202 lixo", 10)), kNaoCertificado},
        {arquivo_bruto("chave.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"),
         kNaoCertificado},
        {arquivo_bruto("vazio.pem", ""), kNaoCertificado},
        {arquivo_bruto("grande.pem", certificado("g") + std::string(4u << 20, '\n')),
         "tem mais de 4 MB"},
        {fifo, "n\343o \351 um arquivo comum"},
        {raiz_ / "origem/sumiu.pem",
         "n\343o p\364de ser lido (" + std::string(std::strerror(ENOENT)) + ")"},
        // Never taken as "slash.pem".
        {arquivo("back\\slash.pem", "b"),
         "o nome tem uma barra invertida ou um caractere de controle, que a lista n\343o aceita"},
    };
    std::vector<std::string> escolhidos;
    std::vector<std::string> esperadas;
    for (const Caso& c : casos) {
        escolhidos.push_back(c.caminho);
        if (!c.causa.empty())
            esperadas.push_back("O arquivo " + c.caminho + " n\343o foi inclu\355do: " + c.causa + ".");
    }
    dialogos_.listas.push_back(escolhidos);
    EXPECT_TRUE(regras().IncluiCertificados(""));
    EXPECT_EQ(textos_caixas(), esperadas);
    for (const zvtest::CaixaMostrada& caixa : dialogos_.caixas) {
        EXPECT_EQ(caixa.titulo, kIF);
        EXPECT_EQ(caixa.icone, IconeDialogo::Erro);
    }
    EXPECT_EQ(zvtest::dir_entries(trabalho("")), (std::vector<std::string>{"der.cer", "pem.pem"}));
    EXPECT_EQ(marca(trabalho("") + "/pem.pem"), "p");
    EXPECT_EQ(zvtest::file_bytes(trabalho("") + "/der.cer"), em_der);

    // A file that is none, under the name of one in the list, leaves that one as it was, and
    // no question is asked.
    dialogos_.caixas.clear();
    dialogos_.listas.push_back({arquivo_bruto("pem.pem", kFalso, "outra")});
    EXPECT_TRUE(regras().IncluiCertificados(""));
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{"O arquivo " + (raiz_ / "outra/pem.pem") +
                                                        " n\343o foi inclu\355do: " +
                                                        kNaoCertificado + "."});
    EXPECT_EQ(marca(trabalho("") + "/pem.pem"), "p");
}

// Salvar takes only lists of certificates: a file of a list that is none (put into the working
// copy past "&Incluir", as an older version let in) refuses the save, naming the file and its
// list, and nothing is written; once it is out of the list the save goes through.
TEST_F(RegrasWeb, SalvarRefusesAListWithAFileThatIsNoCertificateAndWritesNothing) {
    pasta(salvo(""), {"velho.pem"});
    ASSERT_EQ(regras().ListaCertificados("").size(), 1u);
    ASSERT_EQ(regras().ListaCertificados("logon").size(), 0u);
    pasta(trabalho("logon"), {"l.pem"});
    anota("logon", "l.pem");
    const std::string ini_antes = zvtest::file_bytes(modulo());
    struct Caso {
        const char* nome;
        const char* sufixo;
        const char* lista;  // the list as the box names it
    } casos[] = {{"the main list", "", "da lista de certificados"},
                 {"the logon list", "logon", "da lista de certificados logon"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::put_file(trabalho(c.sufixo) + "/falso.pem", kFalso);
        anota(c.sufixo, "falso.pem");
        TPaginaWeb p = pagina(2);
        p.Url = "https://nova";
        p.Certificado = p.CertificadoLogon = true;
        p.ArquivosCertificado = p.ArquivosCertificadoLogon = 2;
        dialogos_.caixas.clear();
        textos_.textos.clear();
        EXPECT_EQ(regras().Salva(p, 10, 100), Gravacao::Falhou);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].titulo, kIF);
        EXPECT_EQ(dialogos_.caixas[0].texto,
                  "As configura\347\365es n\343o foram gravadas: o arquivo falso.pem " +
                      std::string(c.lista) + " " + kNaoCertificado + "; exclua-o da lista.");
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"velho.pem"});
        EXPECT_FALSE(zvtest::exists(salvo("logon")));
        // The working copy is kept: the list shows the file, to be taken out.
        EXPECT_TRUE(zvtest::exists(trabalho(c.sufixo) + "/falso.pem"));
        unlink((trabalho(c.sufixo) + "/falso.pem").c_str());
    }
    TPaginaWeb p = pagina(2);
    p.Url = "https://nova";
    p.Certificado = p.CertificadoLogon = true;
    p.ArquivosCertificado = p.ArquivosCertificadoLogon = 1;
    dialogos_.caixas.clear();
    EXPECT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), std::vector<std::string>{"l.pem"});
}

TEST_F(RegrasWeb, ListingMakesTheWorkingCopyFromTheSavedSetWithRegularFilesOnly) {
    pasta(salvo(""), {"s.pem"});
    mkdir((salvo("") + "/sub").c_str(), 0700);
    ASSERT_EQ(symlink("s.pem", (salvo("") + "/ligacao").c_str()), 0);
    EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"s.pem"});
    // An existing working copy is listed as it is: a set saved since is not copied again.
    pasta(salvo("logon"), {"u.pem"});
    EXPECT_EQ(regras().ListaCertificados("logon"), std::vector<std::string>{"u.pem"});
    pasta(salvo("logon"), {"t.pem"});
    EXPECT_EQ(regras().ListaCertificados("logon"), std::vector<std::string>{"u.pem"});
    regras().ResetaListaCertificados("logon");
    EXPECT_FALSE(zvtest::exists(trabalho("logon")));
    EXPECT_TRUE(regras().ListaCertificados("outro").empty());
    EXPECT_TRUE(textos_.textos.empty());
}

// "tmp" is shared with the group: a member's folders there, under the IF's name (where the
// working copy once lived, or a spelling the case-blind look-up would take for it) or under a
// name of a window folder's pattern, are neither used nor touched: the page lists the saved set
// from its own window folder, logs nothing, and a save keeps that set.
TEST_F(RegrasWeb, AMembersFoldersInTmpAreNeitherUsedNorTouched) {
    struct Caso {
        const char* nome;
        const char* pasta_do_membro;  // below tmp
    } casos[] = {
        {"the IF's folder", "Banco Cem"},
        {"another spelling", "BANCO CEM"},
        {"a window folder's name", "~web-AAAAAAAAAAAA"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        zvtest::remove_tree(raiz_ / "tmp");
        zvtest::remove_tree(salvo(""));
        janela_.Listas.clear();
        textos_.textos.clear();
        ASSERT_EQ(mkdir((raiz_ / "tmp").c_str(), 01770), 0);
        ASSERT_EQ(chmod((raiz_ / "tmp").c_str(), 01770), 0);
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        pasta(salvo(""), {"s.pem"});
        const std::string membro = raiz_ / ("tmp/" + std::string(caso.pasta_do_membro));
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz_.path()), [&] {
                      if (mkdir(membro.c_str(), 0700) != 0 ||
                          mkdir((membro + "/certificado").c_str(), 0777) != 0)
                          return 1;
                      zvtest::put_file(membro + "/certificado/membro.pem", certificado("membro"));
                      return 0;
                  }),
                  0);
        TJanelaWeb janela;
        TRegrasWebServices r(kIF, &evt_, {}, &janela);
        EXPECT_EQ(r.ListaCertificados(""), std::vector<std::string>{"s.pem"});
        int32_t causa = 0;
        const std::string propria = janela.Pasta(causa);
        ASSERT_FALSE(propria.empty());
        EXPECT_NE(propria, membro);
        struct stat estado {};
        ASSERT_EQ(lstat(propria.c_str(), &estado), 0);
        EXPECT_EQ(estado.st_uid, geteuid());
        EXPECT_EQ(modo(propria), 0700u);
        EXPECT_EQ(marca(membro + "/certificado/membro.pem"), "membro");
        EXPECT_TRUE(textos_.textos.empty());
        TPaginaWeb p = com_certificados(1);
        ASSERT_EQ(r.Salva(p, 10, 100), Gravacao::Gravada);
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"s.pem"});
        EXPECT_EQ(marca(salvo("") + "/s.pem"), "s.pem");
        EXPECT_TRUE(zvtest::exists(membro + "/certificado/membro.pem"));
    }
}

// A member that makes folders under the IF's name in tmp again and again, after making the
// aside names of the next minute: the page still gets a working copy of its own each time, and
// the member's folder stays the member's.
TEST_F(RegrasWeb, AMemberRemakingFoldersInTmpNeverGetsTheWorkingCopy) {
    ASSERT_NO_FATAL_FAILURE(tmp_partilhado());
    pasta(salvo(""), {"s.pem"});
    const std::string membro = raiz_ / "tmp/Banco Cem";
    zvtest::MemberLoop corrida(
        zvtest::group_of(raiz_.path()), [&] { return zvtest::make_clock_aside_names(membro); },
        [&] { mkdir(membro.c_str(), 0777); });
    ASSERT_EQ(corrida.Ready(), 0);
    for (int vez = 0; vez < 5; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"s.pem"});
        struct stat estado {};
        ASSERT_EQ(lstat(trabalho("").c_str(), &estado), 0);
        EXPECT_EQ(estado.st_uid, geteuid());
        EXPECT_EQ(trabalho("").find(membro), std::string::npos);
        regras().ResetaListaCertificados("");
    }
    corrida.Stop();
    EXPECT_TRUE(dialogos_.caixas.empty());
}

// A working copy that cannot be prepared (here "tmp" is no folder, so no window folder can be
// made) is an error the operator sees, never a list that looks empty: the save then keeps the
// saved set and its setting, which the transaction module checks the host against.
TEST_F(RegrasWeb, AWorkingCopyThatCannotBePreparedIsAnErrorAndTheSavedSetStays) {
    pasta(salvo(""), {"s.pem"});
    pasta(salvo("logon"), {"l.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "1");
    ini().EscreveTexto("webservice", "certificadohabilitado", "1");
    ini().EscreveTexto("webservice", "certificadohabilitadologon", "1");
    const std::string tmp = raiz_ / "tmp";
    zvtest::remove_tree(tmp);
    zvtest::put_file(tmp, "no folder");
    for (const char* sufixo : {"", "logon"}) {
        SCOPED_TRACE(sufixo);
        dialogos_.caixas.clear();
        EXPECT_TRUE(regras().ListaCertificados(sufixo).empty());
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_NE(dialogos_.caixas[0].texto.find("N\343o foi poss\355vel preparar a c\363pia de "
                                                 "trabalho dos certificados " +
                                                 std::string(sufixo)),
                  std::string::npos)
            << dialogos_.caixas[0].texto;
        // The folder and the cause are named.
        EXPECT_NE(dialogos_.caixas[0].texto.find(tmp + ": " + std::strerror(ENOTDIR)),
                  std::string::npos)
            << dialogos_.caixas[0].texto;
    }
    // The page shows both lists ticked with no file in them: Salvar keeps both sets and flags.
    dialogos_.caixas.clear();
    textos_.textos.clear();
    TPaginaWeb p = pagina(2);
    p.Certificado = true;
    p.CertificadoLogon = true;
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"s.pem"});
    EXPECT_EQ(zvtest::dir_entries(salvo("logon")), std::vector<std::string>{"l.pem"});
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitadologon", 0), 1);
    EXPECT_EQ(dialogos_.caixas.size(), 2u);
    for (const zvtest::CaixaMostrada& caixa : dialogos_.caixas)
        EXPECT_NE(caixa.texto.find("n\343o foi gravada"), std::string::npos) << caixa.texto;
    ASSERT_GE(textos_.textos.size(), 2u);
    EXPECT_EQ(textos_.textos[0],
              "Falha ao gravar a lista de certificados ; a lista anterior foi mantida.");
    EXPECT_EQ(textos_.textos[1],
              "Falha ao gravar a lista de certificados logon; a lista anterior foi mantida.");
}

// No room for a copy the lists make, through the file layer's system calls: at a write after a
// short one (the disk full, or the quota), or at the flush of the file.
struct SemEspaco {
    const char* nome;
    bool no_flush;  // else at a write
    int causa;
};
const SemEspaco kSemEspaco[] = {
    {"no room at a write, after a short one", false, ENOSPC},
    {"the quota at a write, after a short one", false, EDQUOT},
    {"no room at the flush", true, ENOSPC},
};
int g_causa_sem_espaco = 0;
bool g_escrita_curta_feita = false;
void sem_espaco(zvtest::SyscallsPatch& patch, const SemEspaco& c) {
    g_causa_sem_espaco = c.causa;
    g_escrita_curta_feita = false;
    if (c.no_flush) {
        patch->fsync = [](int) {
            errno = g_causa_sem_espaco;
            return -1;
        };
        return;
    }
    patch->write = [](int fd, const void* dados, size_t tamanho) -> ssize_t {
        if (!g_escrita_curta_feita && tamanho > 1) {
            g_escrita_curta_feita = true;
            return ZV_FileSyscallsDefault()->write(fd, dados, tamanho / 2);
        }
        errno = g_causa_sem_espaco;
        return -1;
    };
}

// "&Incluir" of certificates whose copies into the working copy cannot be written whole and
// flushed: a box for each names the chosen file and the cause; the list gains no row, the
// working copy holds nothing of either copy, and the file of the name one would replace (the
// operator said yes) stays as it was; Salvar keeps the saved set. With room, the same pick
// goes in.
TEST_F(RegrasWeb, IncluirOfACopyThatCannotBeWrittenWholeSaysSoAndAddsNoRow) {
    PreparaRedeBancoCem();
    pasta(salvo(""), {"a.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "1");
    ini().EscreveTexto("webservice", "certificadohabilitado", "1");
    // About 2,000 bytes, and one under the name of the list's file.
    const std::string novo = arquivo("novo.pem", std::string(1300, 'n'));
    const std::string substituto = arquivo("a.pem", "substituto", "outra");
    const auto recusa = [](const std::string& caminho, int causa) {
        return "O arquivo " + caminho +
               " n\343o foi inclu\355do: n\343o p\364de ser copiado para a "
               "lista (" +
               std::strerror(causa) + ").";
    };
    for (const SemEspaco& c : kSemEspaco) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"a.pem"});
        dialogos_.caixas.clear();
        dialogos_.listas.push_back({novo, substituto});
        dialogos_.respostas.push_back(BOTAO_SIM);
        {
            zvtest::SyscallsPatch patch;
            sem_espaco(patch, c);
            EXPECT_TRUE(regras().IncluiCertificados(""));
        }
        EXPECT_EQ(textos_caixas(), (std::vector<std::string>{
                                       recusa(novo, c.causa),
                                       "Certificado  a.pem j\341 existe, deseja substitu\355-lo?",
                                       recusa(substituto, c.causa)}));
        ASSERT_EQ(dialogos_.caixas.size(), 3u);
        for (const zvtest::CaixaMostrada& caixa : {dialogos_.caixas[0], dialogos_.caixas[2]}) {
            EXPECT_EQ(caixa.titulo, kIF);
            EXPECT_EQ(caixa.icone, IconeDialogo::Erro);
        }
        EXPECT_EQ(zvtest::dir_entries(trabalho("")), std::vector<std::string>{"a.pem"});
        EXPECT_EQ(marca(trabalho("") + "/a.pem"), "a.pem");
        EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"a.pem"});
    }
    dialogos_.caixas.clear();
    textos_.textos.clear();
    ASSERT_EQ(regras().Salva(com_certificados(1), 10, 100), Gravacao::Gravada);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"a.pem"});
    EXPECT_EQ(marca(salvo("") + "/a.pem"), "a.pem");
    EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);

    dialogos_.listas.push_back({novo});
    EXPECT_TRUE(regras().IncluiCertificados(""));
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    std::vector<std::string> lista = regras().ListaCertificados("");
    std::sort(lista.begin(), lista.end());
    EXPECT_EQ(lista, (std::vector<std::string>{"a.pem", "novo.pem"}));
    EXPECT_EQ(zvtest::file_bytes(trabalho("") + "/novo.pem"), zvtest::file_bytes(novo));
}

// A window's first listing copies the saved set into its working copy: a file that cannot be
// copied whole and flushed there leaves no working copy, and a box names the saved file and
// the cause, so a list missing it never passes for the saved one; Salvar of the page as it then
// shows (ticked, nothing listed) keeps the set and its setting. With room, the next listing
// shows the set.
TEST_F(RegrasWeb, AWorkingCopyTheSavedSetCannotBeCopiedIntoIsAnErrorAndTheSetStays) {
    PreparaRedeBancoCem();
    pasta(salvo(""), {"s.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "1");
    ini().EscreveTexto("webservice", "certificadohabilitado", "1");
    for (const SemEspaco& c : kSemEspaco) {
        SCOPED_TRACE(c.nome);
        dialogos_.caixas.clear();
        {
            zvtest::SyscallsPatch patch;
            sem_espaco(patch, c);
            EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{});
        }
        EXPECT_EQ(
            textos_caixas(),
            std::vector<std::string>{
                "N\343o foi poss\355vel preparar a c\363pia de trabalho dos certificados  em " +
                trabalho("") + " (" + salvo("") + "/s.pem: " + std::strerror(c.causa) +
                "); a lista gravada e sua configura\347\343o ser\343o mantidas."});
        EXPECT_FALSE(zvtest::exists(trabalho("")));
        EXPECT_EQ(zvtest::dir_entries(pasta_janela() + "/Banco Cem"), std::vector<std::string>{});
        dialogos_.caixas.clear();
        textos_.textos.clear();
        ASSERT_EQ(regras().Salva(com_certificados(0), 10, 100), Gravacao::Gravada);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_NE(dialogos_.caixas[0].texto.find("n\343o foi gravada"), std::string::npos);
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"s.pem"});
        EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado", 0), 1);
    }
    dialogos_.caixas.clear();
    EXPECT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"s.pem"});
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(marca(trabalho("") + "/s.pem"), "s.pem");
}

// A save replaces the saved set whole, with the module INI, or changes nothing: a file of the
// working copy that cannot be copied (one another user owns, or no room for it) leaves the old
// set and Comunic.ini as they were, shows the box naming the certificate and the cause, logs
// nothing and keeps the working copy; a save that goes through leaves only the new set.
TEST_F(RegrasWeb, ASavedSetIsReplacedWholeOrKept) {
    PreparaRedeBancoCem();
    pasta(salvo(""), {"velho.pem"});
    ini().EscreveTexto("webservice", "versaoconfigurador", "1");
    ASSERT_EQ(regras().ListaCertificados(""), std::vector<std::string>{"velho.pem"});
    TPaginaWeb p = com_certificados(2);
    p.Url = "https://nova";
    struct Caso {
        const char* nome;
        const char* arquivo;
        int causa;
    };
    for (const Caso& c : {Caso{"another user's file", "alheio.pem", EACCES},
                          Caso{"no room for the certificate", "grande.pem", ENOSPC}}) {
        SCOPED_TRACE(c.nome);
        const std::string copia = trabalho("") + "/" + c.arquivo;
        zvtest::put_file(copia, certificado(c.arquivo));
        anota("", c.arquivo);
        if (c.causa == EACCES) {
            ASSERT_EQ(chown(copia.c_str(), zvtest::kMemberUid, 0), 0);
        }
        const std::string ini_antes = zvtest::file_bytes(modulo());
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        Gravacao g;
        {
            // No room for a new file under the saved sets' folder.
            zvtest::SyscallsPatch patch;
            if (c.causa == ENOSPC)
                patch->open = [](const char* caminho, int flags, mode_t modo) {
                    // The certificate's copy into the new set (made through the set folder's
                    // descriptor, so named by the certificate's name).
                    if ((flags & O_CREAT) != 0 && std::strstr(caminho, "/grande.pem") != nullptr) {
                        errno = ENOSPC;
                        return -1;
                    }
                    return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
                };
            g = regras().Salva(p, 10, 100);
        }
        EXPECT_EQ(g, Gravacao::Falhou);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + salvo("") + "/" +
                                                            c.arquivo + ": " + std::strerror(c.causa)});
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"velho.pem"});
        EXPECT_EQ(marca(salvo("") + "/velho.pem"), "velho.pem");
        EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        // The page opened again shows what is saved: the old URL, its set, the list kept.
        const TPaginaWeb lida = regras().Carrega();
        EXPECT_NE(lida.Url, "https://nova");
        std::vector<std::string> lista = regras().ListaCertificados("");
        std::sort(lista.begin(), lista.end());
        std::vector<std::string> esperada = {c.arquivo, "velho.pem"};
        std::sort(esperada.begin(), esperada.end());
        EXPECT_EQ(lista, esperada);
        EXPECT_EQ(zvtest::dir_entries(raiz_ / "config/Banco Cem"),
                  (std::vector<std::string>{"Comunic.ini", "certificado"}));
        unlink(copia.c_str());
    }

    textos_.textos.clear();
    zvtest::put_file(trabalho("") + "/novo.pem", certificado("novo"));
    ASSERT_EQ(chmod((trabalho("") + "/novo.pem").c_str(), 0644), 0);
    anota("", "novo.pem");
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    const std::vector<std::string> dois = {"novo.pem", "velho.pem"};
    EXPECT_EQ(zvtest::dir_entries(salvo("")), dois);
    EXPECT_EQ(modo(salvo("")), 0700u);
    EXPECT_EQ(modo(salvo("") + "/novo.pem"), 0644u);
    EXPECT_EQ(regras().Carrega().Url, "https://nova");
    EXPECT_FALSE(textos_.textos.empty());
    // Nothing of the replacement is left beside the set.
    EXPECT_EQ(zvtest::dir_entries(raiz_ / "config/Banco Cem"),
              (std::vector<std::string>{"Comunic.ini", "certificado", "certificadologon"}));
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// The 552 box names the file that failed as it is on the disk: the IF's module INI found under
// another spelling (config/banco cem/comunic.ini for the IF "Banco Cem"), and the journal of the
// change when it is the journal that cannot be written, with its own cause.
TEST_F(RegrasWeb, TheBoxNamesTheFileThatFailedAsItIsOnTheDisk) {
    PreparaRedeBancoCem();
    zvtest::remove_tree(raiz_ / "config/Banco Cem");
    const std::string pasta = raiz_ / "config/banco cem";
    ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
    zvtest::put_file(pasta + "/comunic.ini", "[webservice]\r\nversaoconfigurador=1\r\n");
    const std::string diario = raiz_ / "config/linkset.transacao";
    const struct Caso {
        const char* nome;
        bool pasta_protegida;  // else the journal's rename fails with EIO
        std::string arquivo;
        int causa;
    } casos[] = {
        {"the module INI under another spelling", true, pasta + "/comunic.ini", EROFS},
        {"the journal", false, diario, EIO},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string ini_antes = zvtest::file_bytes(pasta + "/comunic.ini");
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TPaginaWeb p = pagina(0);
        p.Url = "https://nova";
        Gravacao g;
        {
            std::unique_ptr<zvtest::PastaSomenteLeitura> protegida;
            if (c.pasta_protegida) protegida = std::make_unique<zvtest::PastaSomenteLeitura>(pasta);
            zvtest::SyscallsPatch patch;
            patch->rename_at = zvtest::rename_at_by_path;
            if (!c.pasta_protegida)
                patch->rename = [](const char* de, const char* para, unsigned int flags) {
                    const std::string destino = para;
                    if (destino.size() >= 18 &&
                        destino.compare(destino.size() - 18, 18, "/linkset.transacao") == 0) {
                        errno = EIO;
                        return -1;
                    }
                    return ZV_FileSyscallsDefault()->rename(de, para, flags);
                };
            g = regras().Salva(p, 10, 100);
        }
        EXPECT_EQ(g, Gravacao::Falhou);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + c.arquivo + ": " +
                                                            std::strerror(c.causa)});
        EXPECT_EQ(zvtest::file_bytes(pasta + "/comunic.ini"), ini_antes);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_FALSE(zvtest::exists(diario));
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
}

// ---- Registration and deletion ---------------------------------------------------------------

TEST_F(RegrasWeb, ASaveRegistersTheIFUnlessLinksetBinIsMissing) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    ASSERT_EQ(regras().Salva(pagina(0), 10, 100), Gravacao::Gravada);
    TComunicacao depois(nullptr, 0, 100, 10, "", cnf(), "");
    ASSERT_TRUE(depois.Carrega());
    EXPECT_EQ(depois.TabIFs[100].CodigoIF, 100);

    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    const std::string antes = zvtest::file_bytes(cnf());
    unlink((raiz_ / "Linkset.bin").c_str());
    TPaginaWeb p = pagina(0);
    p.Url = "https://v";
    ASSERT_EQ(regras().Salva(p, 10, 100), Gravacao::Gravada);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_EQ(decodifica(ini().LeTexto("webservice", "url", "")), "https://v");
}

// The IF's records in comunic.cnf are the save's last write: a comunic.cnf that refuses it is
// named with its cause in the 552 box, and the change log gets nothing.
TEST_F(RegrasWeb, ARegistrationComunicCnfRefusesIsNamedAndNotLogged) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    const std::string antes = zvtest::file_bytes(cnf());
    dialogos_.caixas.clear();
    textos_.textos.clear();
    Gravacao gravacao;
    {
        zvtest::ArquivoSomenteLeitura protegido(cnf());
        gravacao = regras().Salva(pagina(0), 10, 100);
    }
    EXPECT_EQ(gravacao, Gravacao::Falhou);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + cnf() + ": " +
                                                        std::strerror(EROFS)});
    // The event log may say what the save did before (the certificate sets); no change entry.
    for (const std::string& texto : textos_.textos)
        EXPECT_EQ(texto.find("Comunica\347\343o\r\nEndIP"), std::string::npos) << texto;
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);

    // The same save with comunic.cnf writable records its entry.
    textos_.textos.clear();
    ASSERT_EQ(regras().Salva(pagina(0), 10, 100), Gravacao::Gravada);
    bool registrada = false;
    for (const std::string& texto : textos_.textos)
        registrada = registrada || texto.find("Comunica\347\343o\r\nEndIP") != std::string::npos;
    EXPECT_TRUE(registrada);
}

TEST_F(RegrasWeb, DeletionErasesBothSectionsAndTheShownSets) {
    for (bool logon : {true, false}) {
        SCOPED_TRACE(logon);
        textos_.textos.clear();
        ini().EscreveTexto("proxy", "endereco", "1.2.3.4");
        ini().EscreveTexto("webservice", "url", codifica("https://u"));
        for (const char* sufixo : {"", "logon"}) {
            pasta(salvo(sufixo), {"x.pem"});
            escolhe(sufixo, {"w.pem"});
        }
        regras().Exclui(logon);
        EXPECT_FALSE(ini().ExisteSecao("proxy"));
        EXPECT_FALSE(ini().ExisteSecao("webservice"));
        EXPECT_FALSE(zvtest::exists(salvo("")));
        EXPECT_EQ(zvtest::exists(salvo("logon")), !logon);
        EXPECT_FALSE(zvtest::exists(trabalho("")));
        EXPECT_EQ(zvtest::exists(trabalho("logon")), !logon);
        std::vector<std::string> esperado = {"Banco Cem/Comunica\347\343o - Op\347\343o Exclus\343o",
                                             kTodos + " foram exclu\355dos:\nx.pem\n"};
        if (logon) esperado.push_back(kTodos + "logon foram exclu\355dos:\nx.pem\n");
        EXPECT_EQ(textos_.textos, esperado);
        for (const char* sufixo : {"", "logon"}) {
            regras().ResetaListaCertificados(sufixo);
            regras().ExcluiCertificados(sufixo);
        }
    }
}

// Without an IF name (one that could leave its folder is refused before it gets here) nothing is
// read, written or deleted.
TEST_F(RegrasWeb, WithoutAnIFNameNothingIsTouched) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100=../vitima\n");
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    TComunicacao m(nullptr, 0, 100, 10, "", cnf(), "");
    ASSERT_TRUE(m.Carrega());
    const std::string nome = TRegrasWebServices::NomeIF(m, 100);
    EXPECT_EQ(nome, "");
    pasta(raiz_ / "tmp/certificado", {"t.pem"});
    // The save names the refused name, as the other pages' saves do.
    TRegrasWebServices r(nome, &evt_, m.TextoSemNomeIF(100));
    const TPaginaWeb lida = r.Carrega();
    EXPECT_EQ(lida.Url, "");
    EXPECT_FALSE(lida.Proxy);
    EXPECT_EQ(r.Salva(pagina(2), 10, 100), Gravacao::SemNomeIF);
    EXPECT_EQ(dialogos_.bipes, 1);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, m.AvisoNomeIFRecusado(100));
    EXPECT_NE(m.AvisoNomeIFRecusado(100), Msg(689));
    // Without a text for it, message 689.
    dialogos_.caixas.clear();
    EXPECT_EQ(regras(nome).Salva(pagina(2), 10, 100), Gravacao::SemNomeIF);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(689));
    r.Exclui(true);
    r.ResetaListaCertificados("");
    EXPECT_TRUE(r.ListaCertificados("").empty());
    EXPECT_EQ(zvtest::dir_entries(raiz_ / "tmp/certificado"), std::vector<std::string>{"t.pem"});
    EXPECT_FALSE(zvtest::exists(raiz_ / "config/certificado"));
    EXPECT_TRUE(textos_.textos.empty());

    // A name with blanks around it is trimmed.
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100= Banco Cem \n");
    TComunicacao outro(nullptr, 0, 100, 10, "", cnf(), "");
    ASSERT_TRUE(outro.Carrega());
    EXPECT_EQ(TRegrasWebServices::NomeIF(outro, 100), kIF);
}

}  // namespace

namespace {

// Salvar checks every text it writes with its field's rule: a URL with a blank is refused with
// the URL box, a proxy port that is no port with message 120; nothing of the page is written.
TEST_F(RegrasWeb, UrlsWithABlankAndAProxyPortThatIsNoPortAreRefused) {
    const struct {
        const char* nome;
        void (*muda)(TPaginaWeb&);
        Gravacao resultado;
        std::string caixa;
    } casos[] = {
        {"url", [](TPaginaWeb& p) { p.Url = "https://a b"; }, Gravacao::UrlRecusada, "Digite uma URL v\341lida!"},
        {"url secundario", [](TPaginaWeb& p) { p.UrlSecundario = " https://s"; }, Gravacao::UrlRecusada,
         "Digite uma URL v\341lida!"},
        {"url logon", [](TPaginaWeb& p) { p.UrlLogon = "https://l "; }, Gravacao::UrlRecusada,
         "Digite uma URL v\341lida!"},
        {"url logon secundario", [](TPaginaWeb& p) { p.UrlLogonSecundario = "a b"; }, Gravacao::UrlRecusada,
         "Digite uma URL v\341lida!"},
        {"porta ab12", [](TPaginaWeb& p) { p.ProxyPorta = "ab12"; }, Gravacao::PortaProxyRecusada, Msg(120)},
        {"porta 70000", [](TPaginaWeb& p) { p.ProxyPorta = "70000"; }, Gravacao::PortaProxyRecusada, Msg(120)},
        {"porta vazia", [](TPaginaWeb& p) { p.ProxyPorta = ""; }, Gravacao::Gravada, ""},
        {"porta 3128", [](TPaginaWeb&) {}, Gravacao::Gravada, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::remove(modulo().c_str());
        dialogos_.caixas.clear();
        TPaginaWeb p = pagina(0);
        p.Url = "https://u";
        p.Proxy = true;
        p.ProxyIP = {"10", "1", "2", "3"};
        p.ProxyPorta = "3128";
        c.muda(p);
        EXPECT_EQ(regras().Salva(p, 10, 100), c.resultado);
        if (c.resultado == Gravacao::Gravada) {
            EXPECT_TRUE(dialogos_.caixas.empty());
            EXPECT_EQ(ini().LeTexto("proxy", "porta", ""), p.ProxyPorta);
            continue;
        }
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto, c.caixa);
        EXPECT_EQ(dialogos_.caixas[0].titulo, kIF);
        EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(ini().LeTexto("proxy", "porta", "nada"), "nada");
        EXPECT_EQ(ini().LeTexto("webservice", "url", "nada"), "nada");
    }
}

// ---- Two windows ------------------------------------------------------------------------------

// Window A is the fixture's; window B another window on the same root.
class DuasJanelasWeb : public RegrasWeb {
  protected:
    TRegrasWebServices b() { return TRegrasWebServices(kIF, &evt_, {}, &janela_b_); }
    static std::vector<std::string> ordenada(std::vector<std::string> lista) {
        std::sort(lista.begin(), lista.end());
        return lista;
    }
    // A page with the URL given and no list shown.
    static TPaginaWeb com_url(const std::string& url) {
        TPaginaWeb p = pagina(0);
        p.Url = url;
        return p;
    }
    TJanelaWeb janela_b_;
};

// Each window lists and edits a working copy of its own, and its save applies to the set as it
// stands only what it added and removed: B opening the page drops nothing of A's, A's unsaved
// pick and removal never go in with B's save, and A's save keeps B's saved pick and removal.
TEST_F(DuasJanelasWeb, EachSaveAppliesOnlyItsOwnAdditionsAndRemovals) {
    pasta(salvo(""), {"s.pem", "t.pem"});
    TRegrasWebServices a = regras();
    TRegrasWebServices b = this->b();
    EXPECT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"s.pem", "t.pem"}));
    dialogos_.listas.push_back({arquivo("a.pem", "a")});
    ASSERT_TRUE(a.IncluiCertificados(""));
    EXPECT_EQ(ordenada(b.ListaCertificados("")), (std::vector<std::string>{"s.pem", "t.pem"}));
    EXPECT_EQ(ordenada(a.ListaCertificados("")),
              (std::vector<std::string>{"a.pem", "s.pem", "t.pem"}));
    dialogos_.listas.push_back({arquivo("b.pem", "b")});
    ASSERT_TRUE(b.IncluiCertificados(""));
    ASSERT_TRUE(b.ExcluiCertificado("", "s.pem"));
    ASSERT_TRUE(a.ExcluiCertificado("", "t.pem"));
    EXPECT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"a.pem", "s.pem"}));

    ASSERT_EQ(b.Salva(com_certificados(2), 10, 100), Gravacao::Gravada);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), (std::vector<std::string>{"b.pem", "t.pem"}));
    EXPECT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"a.pem", "s.pem"}));

    ASSERT_EQ(a.Salva(com_certificados(2), 10, 100), Gravacao::Gravada);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), (std::vector<std::string>{"a.pem", "b.pem"}));
    EXPECT_EQ(marca(salvo("") + "/a.pem"), "a");
    EXPECT_EQ(marca(salvo("") + "/b.pem"), "b");
    // After its save each window lists the set as saved.
    EXPECT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"a.pem", "b.pem"}));
    EXPECT_EQ(ordenada(b.ListaCertificados("")), (std::vector<std::string>{"a.pem", "b.pem"}));
    EXPECT_TRUE(dialogos_.caixas.size() == 2u) << dialogos_.caixas.size();  // the two questions
}

// A's removal not saved: B's save keeps the file, and A's Cancelar (its working copy dropped)
// brings it back into A's list; a list emptied by a window and saved leaves another window's
// saved pick in the set.
TEST_F(DuasJanelasWeb, CancelarBringsBackWhatThatWindowRemoved) {
    pasta(salvo(""), {"s.pem"});
    TRegrasWebServices a = regras();
    TRegrasWebServices b = this->b();
    ASSERT_EQ(a.ListaCertificados(""), std::vector<std::string>{"s.pem"});
    ASSERT_TRUE(a.ExcluiCertificado("", "s.pem"));
    EXPECT_TRUE(a.ListaCertificados("").empty());
    EXPECT_EQ(b.ListaCertificados(""), std::vector<std::string>{"s.pem"});
    ASSERT_EQ(b.Salva(com_certificados(1), 10, 100), Gravacao::Gravada);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"s.pem"});
    a.ResetaListaCertificados("");
    EXPECT_EQ(a.ListaCertificados(""), std::vector<std::string>{"s.pem"});

    // B picks n.pem and saves; A, which removed s.pem, saves an empty list: n.pem stays.
    ASSERT_TRUE(a.ExcluiCertificado("", "s.pem"));
    dialogos_.listas.push_back({arquivo("n.pem", "n")});
    ASSERT_TRUE(b.IncluiCertificados(""));
    ASSERT_EQ(b.Salva(com_certificados(2), 10, 100), Gravacao::Gravada);
    ASSERT_EQ(a.Salva(com_certificados(0), 10, 100), Gravacao::Gravada);
    EXPECT_EQ(zvtest::dir_entries(salvo("")), std::vector<std::string>{"n.pem"});
}

// The module INI merges as confcom.ini does: A saves its URL, B its proxy, each as it read the
// file, and both stay (A's save does not put back B's proxy section, B's does not put back A's
// old URL); B's next URL, changed since by A, refuses B's save by section and key with nothing
// written; B, having read the file again, saves over A's.
TEST_F(DuasJanelasWeb, TheModuleIniKeepsWhatOnlyAnotherWindowChangedAndRefusesTheSameKey) {
    ASSERT_EQ(regras().Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
    TRegrasWebServices a = regras();
    TRegrasWebServices b = this->b();
    ASSERT_EQ(a.Carrega().Url, "https://u1");
    ASSERT_EQ(b.Carrega().Url, "https://u1");
    TPaginaWeb de_b = com_url("https://u1");
    de_b.Proxy = true;
    de_b.ProxyIP = {"10", "0", "0", "1"};
    de_b.ProxyPorta = "3128";
    ASSERT_EQ(b.Salva(de_b, 10, 100), Gravacao::Gravada);
    ASSERT_EQ(a.Salva(com_url("https://u2"), 10, 100), Gravacao::Gravada);
    const TPaginaWeb agora = TRegrasWebServices(kIF, nullptr).Carrega();
    EXPECT_EQ(agora.Url, "https://u2");
    EXPECT_EQ(agora.ProxyIP, (std::array<std::string, 4>{"10", "0", "0", "1"}));
    EXPECT_EQ(agora.ProxyPorta, "3128");

    const std::string antes = zvtest::file_bytes(modulo());
    dialogos_.caixas.clear();
    textos_.textos.clear();
    de_b.Url = "https://u3";
    EXPECT_EQ(b.Salva(de_b, 10, 100), Gravacao::MudouDesde);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                   modulo(), "a chave url da se\347\343o [webservice]")});
    EXPECT_EQ(zvtest::file_bytes(modulo()), antes);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    ASSERT_EQ(b.Carrega().Url, "https://u2");
    ASSERT_EQ(b.Salva(de_b, 10, 100), Gravacao::Gravada);
    EXPECT_EQ(TRegrasWebServices(kIF, nullptr).Carrega().Url, "https://u3");
}

// What one window does to the main list before its save: picks a file (a certificate marked
// marca, from the operator's folder pasta; a name already listed is replaced, as the operator
// answers Sim) or removes one.
struct AcaoLista {
    bool inclui;
    const char* nome;
    const char* marca = "";
    const char* pasta = "origem";
};

// A pick or a removal applies only to the file the window saw. The saved set holds ca2.pem
// ("velho") and x.pem; both windows list it, A does its part and saves, then B, opened before
// A's save, does its part and saves. Where A changed a file B picked or removed since B saw it
// (other content, or gone), B is refused naming the file, with nothing written, and then lists
// the set as A saved it; where both made the same change, or B touched another file, B's save
// goes in and A's files stay.
TEST_F(DuasJanelasWeb, APickOrRemovalAppliesOnlyToTheFileThatWindowSaw) {
    struct Caso {
        const char* nome;
        AcaoLista de_a, de_b;
        bool recusada;
        std::vector<std::pair<std::string, std::string>> conjunto;  // the set afterwards: marks
    };
    const std::vector<std::pair<std::string, std::string>> de_a_novo = {{"ca2.pem", "novo"},
                                                                        {"x.pem", "x.pem"}};
    const Caso casos[] = {
        {"A replaces ca2.pem, B removes it", {true, "ca2.pem", "novo"}, {false, "ca2.pem"}, true,
         de_a_novo},
        {"A replaces ca2.pem, B replaces it by other content", {true, "ca2.pem", "novo"},
         {true, "ca2.pem", "outro", "outra"}, true, de_a_novo},
        {"A replaces ca2.pem, B replaces it by the same content", {true, "ca2.pem", "novo"},
         {true, "ca2.pem", "novo", "outra"}, false, de_a_novo},
        {"A replaces ca2.pem, B removes x.pem", {true, "ca2.pem", "novo"}, {false, "x.pem"}, false,
         {{"ca2.pem", "novo"}}},
        {"A removes ca2.pem, B replaces it", {false, "ca2.pem"}, {true, "ca2.pem", "outro", "outra"},
         true, {{"x.pem", "x.pem"}}},
        {"both remove ca2.pem", {false, "ca2.pem"}, {false, "ca2.pem"}, false, {{"x.pem", "x.pem"}}},
        {"both add n.pem, of different content", {true, "n.pem", "de a"},
         {true, "n.pem", "de b", "outra"}, true,
         {{"ca2.pem", "velho"}, {"n.pem", "de a"}, {"x.pem", "x.pem"}}},
        {"both add n.pem, of the same content", {true, "n.pem", "igual"},
         {true, "n.pem", "igual", "outra"}, false,
         {{"ca2.pem", "velho"}, {"n.pem", "igual"}, {"x.pem", "x.pem"}}},
    };
    const auto faz = [this](TRegrasWebServices& r, const AcaoLista& acao) {
        if (acao.inclui) {
            dialogos_.listas.push_back({arquivo(acao.nome, acao.marca, acao.pasta)});
            ASSERT_TRUE(r.IncluiCertificados(""));
        } else {
            ASSERT_TRUE(r.ExcluiCertificado("", acao.nome));
        }
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A URL saved without a list shown (which drops the set), then the set.
        ASSERT_EQ(regras().Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
        pasta(salvo(""), {"x.pem"});
        zvtest::put_file(salvo("") + "/ca2.pem", certificado("velho"));
        {
            TJanelaWeb janela_a, janela_b;
            TRegrasWebServices a(kIF, &evt_, {}, &janela_a);
            TRegrasWebServices b(kIF, &evt_, {}, &janela_b);
            a.Carrega();
            b.Carrega();
            ASSERT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"ca2.pem", "x.pem"}));
            ASSERT_EQ(ordenada(b.ListaCertificados("")), (std::vector<std::string>{"ca2.pem", "x.pem"}));
            faz(a, c.de_a);
            ASSERT_EQ(a.Salva(com_certificados(static_cast<int>(a.ListaCertificados("").size())), 10, 100),
                      Gravacao::Gravada);
            faz(b, c.de_b);
            const std::string modulo_de_a = zvtest::file_bytes(modulo());
            dialogos_.caixas.clear();
            textos_.textos.clear();
            const Gravacao gravou =
                b.Salva(com_certificados(static_cast<int>(b.ListaCertificados("").size())), 10, 100);
            std::vector<std::pair<std::string, std::string>> conjunto;
            for (const std::string& nome : zvtest::dir_entries(salvo("")))
                conjunto.emplace_back(nome, marca(salvo("") + "/" + nome));
            EXPECT_EQ(conjunto, c.conjunto);
            EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
            EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config/Banco Cem"));
            if (!c.recusada) {
                EXPECT_EQ(gravou, Gravacao::Gravada);
                EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas().front();
                continue;
            }
            EXPECT_EQ(gravou, Gravacao::MudouDesde);
            EXPECT_EQ(textos_caixas(),
                      std::vector<std::string>{caixa_mudou_desde(salvo(""), "o certificado " +
                                                                                std::string(c.de_b.nome))});
            EXPECT_EQ(zvtest::file_bytes(modulo()), modulo_de_a);
            EXPECT_TRUE(textos_.textos.empty());
            // As the page does after the refusal: the lists show the set as it stands.
            b.ResetaListaCertificados("");
            b.Carrega();
            std::vector<std::string> nomes;
            for (const auto& [nome, marca] : c.conjunto) nomes.push_back(nome);
            EXPECT_EQ(ordenada(b.ListaCertificados("")), nomes);
        }
    }
}

// The module INI as the installation's sample leaves it holds an empty proxy. A save that drops
// those empty keys changed nothing there: a window opened before it sets a proxy, and a window
// that left the proxy empty keeps another window's proxy, each at its first try.
TEST_F(DuasJanelasWeb, AnEmptyKeyAndAnAbsentOneAreTheSameValueForTheMerge) {
    TPaginaWeb com_proxy = com_url("https://u1");
    com_proxy.Proxy = true;
    com_proxy.ProxyIP = {"10", "0", "0", "1"};
    com_proxy.ProxyPorta = "3128";
    for (const bool proxy_primeiro : {false, true}) {
        SCOPED_TRACE(proxy_primeiro ? "the proxy saved first" : "the proxy saved last");
        ASSERT_EQ(regras().Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
        ASSERT_TRUE(ini().EscreveTexto("Proxy", "Endereco", ""));
        ASSERT_TRUE(ini().EscreveTexto("Proxy", "Porta", ""));
        TJanelaWeb janela_a, janela_b;
        TRegrasWebServices a(kIF, &evt_, {}, &janela_a);
        TRegrasWebServices b(kIF, &evt_, {}, &janela_b);
        ASSERT_FALSE(a.Carrega().Proxy);
        ASSERT_FALSE(b.Carrega().Proxy);
        dialogos_.caixas.clear();
        if (proxy_primeiro) {
            EXPECT_EQ(a.Salva(com_proxy, 10, 100), Gravacao::Gravada);
            EXPECT_EQ(b.Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
        } else {
            EXPECT_EQ(b.Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
            EXPECT_FALSE(ini().ExisteSecao("Proxy"));
            EXPECT_EQ(a.Salva(com_proxy, 10, 100), Gravacao::Gravada);
        }
        EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas().front();
        const TPaginaWeb agora = TRegrasWebServices(kIF, nullptr).Carrega();
        EXPECT_EQ(agora.ProxyIP, (std::array<std::string, 4>{"10", "0", "0", "1"}));
        EXPECT_EQ(agora.ProxyPorta, "3128");
    }
}

}  // namespace

namespace {

// What a window does to the certificate list under test before its save.
struct AcaoUso {
    std::vector<const char*> inclui;  // picked, each a certificate marked with its name
    std::vector<const char*> exclui;  // removed
    bool desmarca;                    // the list's tick taken off
    std::string url;                  // the URL typed ("": as read)
};

// The use of a certificate set follows the set as a save leaves it. Both lists are shown; the
// list under test holds ca2.pem and ca5.pem and is in use, the other one holds z.pem, in use,
// and nobody touches it. Window A and window C are opened, A does its part and saves, then C,
// opened before A's save, does its part and saves. C's save goes in with the set's use as the
// set left needs it, or, where it would turn back the use A's save changed, is refused naming
// that setting, with nothing written; the other list and its setting stay as they were.
TEST_F(DuasJanelasWeb, TheUseOfASetFollowsTheSetTheSaveLeavesAndIsNeverTurnedBackSilently) {
    struct Caso {
        const char* nome;
        AcaoUso de_a, de_c;
        bool recusada;
        std::vector<std::string> conjunto;  // the set afterwards
        bool em_uso;                        // its setting afterwards
    };
    const Caso casos[] = {
        {"A picks ca1.pem, C removes ca2.pem and ca5.pem", {{"ca1.pem"}, {}, false, ""},
         {{}, {"ca2.pem", "ca5.pem"}, false, ""}, false, {"ca1.pem"}, true},
        {"A removes ca2.pem and ca5.pem, C picks ca1.pem", {{}, {"ca2.pem", "ca5.pem"}, false, ""},
         {{"ca1.pem"}, {}, false, ""}, true, {}, false},
        {"A unticks the list, C removes ca5.pem", {{}, {}, true, ""}, {{}, {"ca5.pem"}, false, ""},
         true, {"ca2.pem", "ca5.pem"}, false},
        {"A unticks the list, C changes only its URL", {{}, {}, true, ""},
         {{}, {}, false, "https://c"}, false, {"ca2.pem", "ca5.pem"}, false},
        {"A picks ca1.pem, C unticks the list", {{"ca1.pem"}, {}, false, ""}, {{}, {}, true, ""},
         false, {"ca1.pem", "ca2.pem", "ca5.pem"}, false},
        {"both remove ca2.pem and ca5.pem", {{}, {"ca2.pem", "ca5.pem"}, false, ""},
         {{}, {"ca2.pem", "ca5.pem"}, false, ""}, false, {}, false},
    };
    for (const std::string sufixo : {"", "logon"}) {
        const std::string outra = sufixo.empty() ? "logon" : "";
        const std::string chave = "certificadohabilitado" + sufixo;
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.nome) + " in the list \"" + sufixo + "\"");
            ASSERT_EQ(regras().Salva(com_url("https://u1"), 10, 100), Gravacao::Gravada);
            zvtest::remove_tree(salvo(""));
            zvtest::remove_tree(salvo("logon"));
            pasta(salvo(sufixo), {"ca2.pem", "ca5.pem"});
            pasta(salvo(outra), {"z.pem"});
            ASSERT_TRUE(ini().EscreveInteiro("webservice", "certificadohabilitado", 1));
            ASSERT_TRUE(ini().EscreveInteiro("webservice", "certificadohabilitadologon", 1));
            TJanelaWeb janela_a, janela_c;
            TRegrasWebServices a(kIF, &evt_, {}, &janela_a);
            TRegrasWebServices b(kIF, &evt_, {}, &janela_c);
            // Each window's page as loaded, both lists shown and listed.
            const auto abre = [](TRegrasWebServices& r) {
                TPaginaWeb p = r.Carrega();
                p.CertificadoVisivel = p.CertificadoLogonVisivel = true;
                r.ListaCertificados("");
                r.ListaCertificados("logon");
                return p;
            };
            TPaginaWeb pa = abre(a);
            TPaginaWeb pc = abre(b);
            ASSERT_TRUE(pa.Certificado && pa.CertificadoLogon);
            const auto faz = [&](TRegrasWebServices& r, TPaginaWeb& p, const AcaoUso& acao) -> Gravacao {
                for (const char* nome : acao.inclui) {
                    dialogos_.listas.push_back({arquivo(nome, nome)});
                    EXPECT_TRUE(r.IncluiCertificados(sufixo));
                }
                for (const char* nome : acao.exclui) EXPECT_TRUE(r.ExcluiCertificado(sufixo, nome));
                if (acao.desmarca) (sufixo.empty() ? p.Certificado : p.CertificadoLogon) = false;
                if (!acao.url.empty()) p.Url = acao.url;
                // Only the save's own boxes are looked at.
                dialogos_.caixas.clear();
                p.ArquivosCertificado = static_cast<int>(r.ListaCertificados("").size());
                p.ArquivosCertificadoLogon = static_cast<int>(r.ListaCertificados("logon").size());
                return r.Salva(p, 10, 100);
            };
            ASSERT_EQ(faz(a, pa, c.de_a), Gravacao::Gravada);
            const std::string modulo_de_a = zvtest::file_bytes(modulo());
            const std::vector<std::string> conjunto_de_a = zvtest::dir_entries(salvo(sufixo));
            dialogos_.caixas.clear();
            textos_.textos.clear();
            const Gravacao gravou = faz(b, pc, c.de_c);
            EXPECT_EQ(zvtest::dir_entries(salvo(sufixo)), c.conjunto);
            EXPECT_EQ(ini().LeInteiro("webservice", chave, 0) != 0, c.em_uso);
            // The untouched list stays in use with its set.
            EXPECT_EQ(zvtest::dir_entries(salvo(outra)), std::vector<std::string>{"z.pem"});
            EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado" + outra, 0), 1);
            EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config/Banco Cem"));
            if (!c.recusada) {
                EXPECT_EQ(gravou, Gravacao::Gravada);
                EXPECT_TRUE(dialogos_.caixas.empty()) << textos_caixas().front();
                continue;
            }
            EXPECT_EQ(gravou, Gravacao::MudouDesde);
            const std::string uso = sufixo.empty() ? "o uso dos certificados"
                                                   : "o uso dos certificados logon";
            EXPECT_EQ(textos_caixas(),
                      std::vector<std::string>{caixa_mudou_desde(
                          modulo(), uso + " (a chave " + chave + " da se\347\343o [webservice])")});
            EXPECT_EQ(zvtest::file_bytes(modulo()), modulo_de_a);
            EXPECT_EQ(zvtest::dir_entries(salvo(sufixo)), conjunto_de_a);
            EXPECT_TRUE(textos_.textos.empty());
            // As the page does after the refusal: it shows the setting and the set as they stand.
            b.ResetaListaCertificados(sufixo);
            const TPaginaWeb agora = b.Carrega();
            EXPECT_EQ(sufixo.empty() ? agora.Certificado : agora.CertificadoLogon, c.em_uso);
            EXPECT_EQ(ordenada(b.ListaCertificados(sufixo)), c.conjunto);
        }
    }
}

}  // namespace

namespace {

void sem_log(uint8_t, const char*, uint16_t, const char*) {}
uint8_t nivel_nenhum() { return 0; }
void sem_tentativa(void*, WS_ATTEMPT) {}

// The transaction module, over the files the two windows' saves leave, still verifies the host
// against the set and sells. The module made config/vessa with the service's set ca2.pem and
// ca5.pem (in use); window A picks ca1.pem, the CA of the host's certificate, and saves; window
// C, opened before A's save, removes ca2.pem and ca5.pem and saves. The module's reader then
// takes ca1.pem as the chain of both services (the logon set copies the main one) and a request
// of each reaches the TLS host on loopback; the system's bundle trusts no test CA, so a set not
// in use would send nothing.
TEST_F(DuasJanelasWeb, TheModuleStillVerifiesTheHostWithTheSetAStaleWindowLeft) {
    zvtest::TempDir material;
    testca::Files ca;
    ASSERT_EQ(testca::Make(material.path(), &ca), 0);
    ReiniciaWebSvcParaTeste();
    ASSERT_EQ(BK_KorvoPathChdir(raiz_.path().c_str()), 0);
    WS_TlsSetSystemCaFile((material / "nenhum.crt").c_str());
    httptest::Options tls;
    tls.tls = true;
    tls.certFile = ca.hostCert;
    tls.keyFile = ca.hostKey;
    httptest::Server host(tls);
    pasta(raiz_ / "antigas", {"ca2.pem", "ca5.pem"});
    char mensagem[TAM_MENSAGEM_WEBSVC] = {};
    ASSERT_EQ(LeConfiguracaoWebSvc("vessa", host.url().c_str(), nullptr, host.url().c_str(), nullptr, nullptr,
                                   nullptr, (raiz_ / "antigas").c_str(), mensagem),
              0)
        << mensagem;
    ReiniciaWebSvcParaTeste();
    ZV_InifileCacheClear();

    TJanelaWeb janela_a, janela_c;
    TRegrasWebServices a("vessa", &evt_, {}, &janela_a);
    TRegrasWebServices c("vessa", &evt_, {}, &janela_c);
    TPaginaWeb pa = a.Carrega();
    TPaginaWeb pc = c.Carrega();
    ASSERT_TRUE(pa.Certificado);
    ASSERT_EQ(ordenada(a.ListaCertificados("")), (std::vector<std::string>{"ca2.pem", "ca5.pem"}));
    ASSERT_EQ(ordenada(c.ListaCertificados("")), (std::vector<std::string>{"ca2.pem", "ca5.pem"}));
    zvtest::put_file(raiz_ / "origem/ca1.pem", zvtest::file_bytes(ca.caCert));
    dialogos_.listas.push_back({raiz_ / "origem/ca1.pem"});
    ASSERT_TRUE(a.IncluiCertificados(""));
    pa.CertificadoVisivel = pc.CertificadoVisivel = true;
    pa.ArquivosCertificado = 3;
    ASSERT_EQ(a.Salva(pa, 10, 100), Gravacao::Gravada);
    for (const char* nome : {"ca2.pem", "ca5.pem"}) ASSERT_TRUE(c.ExcluiCertificado("", nome));
    pc.ArquivosCertificado = 0;
    ASSERT_EQ(c.Salva(pc, 10, 100), Gravacao::Gravada);
    // One list shown: the logon set is a copy of the main one, in use as it is.
    for (const char* sufixo : {"", "logon"}) {
        EXPECT_EQ(zvtest::dir_entries(raiz_ / ("config/vessa/certificado" + std::string(sufixo))),
                  std::vector<std::string>{"ca1.pem"});
        EXPECT_EQ(PerfilIni(raiz_ / "config/vessa/comunic.ini")
                      .LeInteiro("webservice", "certificadohabilitado" + std::string(sufixo), 0),
                  1);
    }

    ZV_InifileCacheClear();
    EXPECT_EQ(InicializaClienteWebSvc("vessa", 265, 0, sem_log, nivel_nenhum, sem_tentativa, 0, mensagem),
              0)
        << mensagem;
    const char documento[] = "<Document/>";
    WS_HTTP_BODY corpo = {documento, static_cast<int32_t>(std::strlen(documento)), "text/xml",
                          nullptr, 0};
    WS_HTTP_RESPONSE resposta = {};
    EXPECT_EQ(EnviaRequisicaoWebSvc("", "/Authorize", 5, &corpo, &resposta, nullptr), 0);
    ZV_MemFree(resposta.body);
    EXPECT_EQ(EnviaRequisicaoWebSvc(SERVICO_LOGON_WEBSVC, "/Logon", 5, &corpo, &resposta, nullptr), 0);
    ZV_MemFree(resposta.body);
    EXPECT_EQ(host.requests().size(), 2u);
    ReiniciaWebSvcParaTeste();
    WS_TlsSetSystemCaFile(nullptr);
    BK_KorvoPathResetForTest();
}

}  // namespace
