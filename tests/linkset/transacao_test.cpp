// The settings change's journal, owner and recovery (TTransacaoArquivos, RecuperaTransacao): a
// recovery that cannot finish keeps its journal and says why, a change in progress is owned by
// its process and never taken for a crash, a journal is trusted only for names a save makes and
// only from the service or root, and a change killed before its journal leaves nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/linkset2.h"
#include "linkset/regras_interface_pdv.h"
#include "linkset/transacao.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "support/child_process.h"
#include "ui/perfil.h"

#include "pasta_trocada.h"
#include "raiz_linkset.h"

namespace {

// The service's user of the roots below: the owner of the product root and of config/.
const uid_t kServico = zvtest::free_id(101);

std::string diario_de(const std::string& raiz) { return raiz + "/config/linkset.transacao"; }

// A journal's bytes as a save writes them: the header line, then each field ended by a NUL.
std::string diario_com(const std::vector<std::string>& campos) {
    std::string texto = "KORVO-TRANSACAO-1\n";
    for (const std::string& c : campos) texto.append(c).push_back('\0');
    return texto;
}

// The names in folder that a change makes ("~lk...", the journal).
std::vector<std::string> nomes_da_mudanca(const std::string& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        const std::string nome = e.path().filename().string();
        if (nome.rfind("~lk", 0) == 0 || nome.rfind("linkset.transacao", 0) == 0) nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

class Transacao : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        zvtest::put_file(cnf(), "cnf antigo");
        zvtest::put_file(confcom_caminho(), "[Geral]\r\nVersao=1\r\n");
    }

    // A save of both files: confcom.ini first (Versao=2), then comunic.cnf ("cnf novo"), in one
    // change. True when it went in; falha its failure.
    bool salva(TFalhaGravacao& falha) {
        return GravaTudoOuNada(falha, [&] {
            PerfilIni(TTransacaoArquivos::EmTransacao(confcom_caminho())).EscreveTexto("Geral", "Versao", "2");
            const std::string destino = TTransacaoArquivos::EmTransacao(cnf());
            TTransacaoArquivos::RegistraFalhaAtual(
                cnf(), ZV_FileReplaceContents(destino.c_str(), "cnf novo", 8, "~lk"));
            return true;
        });
    }
    bool salva() {
        TFalhaGravacao falha;
        return salva(falha);
    }

    // Runs the save in a forked child that ends (as a kill would end it) at the first rename
    // (from, onto) that para_fim accepts. Returns once the child is gone.
    void salva_e_morre(std::function<bool(const std::string&, const std::string&)> para_fim) {
        static std::function<bool(const std::string&, const std::string&)> fim;
        fim = std::move(para_fim);
        const int codigo = zvtest::run_in_child([this] {
            ZV_FileSyscalls()->rename_at = zvtest::rename_at_by_path;
            ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
                if (fim(de, para)) _exit(0);
                return ZV_FileSyscallsDefault()->rename(de, para, flags);
            };
            salva();
            return 3;
        });
        ASSERT_EQ(codigo, 0);
    }

    bool velho() const {
        return zvtest::file_bytes(cnf()) == "cnf antigo" &&
               PerfilIni(confcom_caminho()).LeTexto("Geral", "Versao") == "1";
    }
    bool novo() const {
        return zvtest::file_bytes(cnf()) == "cnf novo" &&
               PerfilIni(confcom_caminho()).LeTexto("Geral", "Versao") == "2";
    }
};

// A rename that fails while a load finishes a crashed change keeps the journal and the
// put-back links, says which file and why, and leaves the files unread; once the file can be
// written, the next load finishes the change. The same for a put-back (".volta") that fails.
TEST_F(Transacao, ARecoveryThatCannotFinishKeepsItsJournalAndTheNextLoadFinishesIt) {
    // Killed between the renames: confcom.ini new beside the old comunic.cnf.
    salva_e_morre([&](const std::string&, const std::string& para) { return para == cnf(); });
    ASSERT_EQ(PerfilIni(confcom_caminho()).LeTexto("Geral", "Versao"), "2");
    ASSERT_EQ(zvtest::file_bytes(cnf()), "cnf antigo");
    const std::vector<std::string> deixados = nomes_da_mudanca(raiz_ / "config");
    {
        zvtest::ArquivoSomenteLeitura recusado(cnf());
        TFalhaGravacao falha;
        EXPECT_FALSE(RecuperaTransacao(&falha));
        EXPECT_EQ(falha.Arquivo, cnf());
        EXPECT_EQ(falha.Codigo, EROFS);
        // Tried again at the next load, and said again.
        TComunicacao modelo(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_FALSE(modelo.Carrega());
        EXPECT_EQ(modelo.FalhaCarga().Arquivo, cnf());
        EXPECT_EQ(modelo.FalhaCarga().Codigo, EROFS);
        // Tables a load could not fill are never written over the file.
        EXPECT_FALSE(modelo.Grava());
        EXPECT_EQ(zvtest::file_bytes(cnf()), "cnf antigo");
        // The form does not open: the box says the settings were not opened, file and cause.
        dialogos_.caixas.clear();
        EXPECT_FALSE(modelo.MostraConfiguracao());
        ASSERT_EQ(textos_caixas(), std::vector<std::string>{TextoFalhaCarga(modelo.FalhaCarga())});
        EXPECT_NE(textos_caixas()[0].find(cnf() + ": " + std::strerror(EROFS)), std::string::npos);
        // The PDV interface's rules say it as well.
        dialogos_.caixas.clear();
        TRegrasInterfacePDV(modelo, nullptr).Carrega();
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{TextoFalhaCarga(modelo.FalhaCarga())});
    }
    EXPECT_EQ(nomes_da_mudanca(raiz_ / "config"), deixados);
    EXPECT_TRUE(std::filesystem::exists(diario_de(raiz_.path())));

    TComunicacao modelo(nullptr, 0, 100, 10, "", cnf(), "T");
    EXPECT_TRUE(modelo.Carrega());
    EXPECT_TRUE(novo());
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

TEST_F(Transacao, APutBackThatCannotFinishKeepsItsJournalAndTheNextLoadEndsIt) {
    // comunic.cnf refused at the save, and confcom.ini, renamed in, refused at its put-back.
    static std::string cnf_caminho, confcom;
    cnf_caminho = cnf();
    confcom = confcom_caminho();
    static int renomes_confcom = 0;
    renomes_confcom = 0;
    TFalhaGravacao falha;
    {
        zvtest::SyscallsPatch patch;
        patch->rename_at = zvtest::rename_at_by_path;
        patch->rename = [](const char* de, const char* para, unsigned int flags) {
            if (cnf_caminho == para || (confcom == para && ++renomes_confcom > 1)) {
                errno = EIO;
                return -1;
            }
            return ZV_FileSyscallsDefault()->rename(de, para, flags);
        };
        EXPECT_FALSE(salva(falha));
        EXPECT_EQ(falha.Arquivo, cnf());
        EXPECT_EQ(falha.Codigo, EIO);
        // Half-way, and the put-back's journal kept.
        EXPECT_EQ(PerfilIni(confcom_caminho()).LeTexto("Geral", "Versao"), "2");
        EXPECT_TRUE(std::filesystem::exists(diario_de(raiz_.path()) + ".volta"));
        TFalhaGravacao ainda;
        EXPECT_FALSE(RecuperaTransacao(&ainda));
        EXPECT_EQ(ainda.Arquivo, confcom_caminho());
        EXPECT_EQ(ainda.Codigo, EIO);
        EXPECT_TRUE(std::filesystem::exists(diario_de(raiz_.path()) + ".volta"));
    }
    TFalhaGravacao nenhuma;
    EXPECT_TRUE(RecuperaTransacao(&nenhuma));
    EXPECT_EQ(nenhuma.Codigo, 0);
    EXPECT_TRUE(velho());
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// A change a root run left half-way (its journal given to the service, the owner of config/)
// is finished by the next load of the service's user.
TEST_F(Transacao, AChangeARootRunLeftIsFinishedByTheServicesUser) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path()))
        ASSERT_EQ(lchown(e.path().c_str(), kServico, kServico), 0);
    ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kServico), 0);
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0755), 0);
    salva_e_morre([&](const std::string&, const std::string& para) { return para == cnf(); });
    struct stat estado {};
    ASSERT_EQ(stat(diario_de(raiz_.path()).c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, kServico);
    EXPECT_EQ(estado.st_mode & 07777, 0600u);
    EXPECT_EQ(zvtest::run_in_child([] {
                  const gid_t g = kServico;
                  if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 ||
                      setresuid(kServico, kServico, kServico) != 0)
                      return 100;
                  TFalhaGravacao falha;
                  return RecuperaTransacao(&falha) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(novo());
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// A save by the service's user when it is not in the group of the files: in a config/ that gives
// new names its group (set-group-ID, as the installation makes it) every file keeps its group and
// 0640; in one that does not, the copy could not keep them, and the save refuses the whole change
// naming the first file, instead of narrowing it to 0600 and shutting the group's readers out.
TEST_F(Transacao, ASaveByAWriterOutsideTheFilesGroupKeepsItOrRefusesByName) {
    const gid_t grupo = zvtest::free_id(102);
    struct Caso {
        const char* nome;
        mode_t config;
        bool entra;
    };
    for (const Caso& c : {Caso{"config/ keeps its group for new names", 02750, true},
                          Caso{"config/ without set-group-ID", 0750, false}}) {
        SCOPED_TRACE(c.nome);
        zvtest::put_file(cnf(), "cnf antigo");
        zvtest::put_file(confcom_caminho(), "[Geral]\r\nVersao=1\r\n");
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz_.path()))
            ASSERT_EQ(lchown(e.path().c_str(), kServico, grupo), 0);
        ASSERT_EQ(chown(raiz_.path().c_str(), kServico, grupo), 0);
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod((raiz_ / "config").c_str(), c.config), 0);
        for (const std::string& f : {cnf(), confcom_caminho()}) ASSERT_EQ(chmod(f.c_str(), 0640), 0);
        const int codigo = zvtest::run_in_child([this, &c] {
            const gid_t g = kServico;
            if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 ||
                setresuid(kServico, kServico, kServico) != 0)
                return 100;
            TFalhaGravacao falha;
            const bool entrou = salva(falha);
            if (entrou != c.entra) return 1;
            if (!c.entra && (falha.Arquivo != confcom_caminho() || falha.Codigo != ZV_EPERM ||
                             falha.Causa.find("grupo") == std::string::npos))
                return 2;
            return 0;
        });
        EXPECT_EQ(codigo, 0);
        EXPECT_TRUE(c.entra ? novo() : velho());
        for (const std::string& f : {cnf(), confcom_caminho()}) {
            struct stat estado {};
            ASSERT_EQ(stat(f.c_str(), &estado), 0);
            EXPECT_EQ(estado.st_gid, grupo) << f;
            EXPECT_EQ(estado.st_mode & 07777, 0640u) << f;
        }
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
}

// A second process that loads, or saves, while the first one's change is between its journal
// and its renames takes nothing of it: its load is refused naming the change in progress (the
// files are not read half-changed), its save is refused saying so and makes no copy; the first
// one's save goes in whole and says so.
TEST_F(Transacao, AChangeInProgressIsOwnedAndNeverTakenForACrash) {
    int avisa[2], solta[2];
    ASSERT_EQ(pipe(avisa), 0);
    ASSERT_EQ(pipe(solta), 0);
    static int g_avisa, g_solta;
    static std::string alvo;
    g_avisa = avisa[1];
    g_solta = solta[0];
    alvo = cnf();
    const pid_t primeiro = fork();
    ASSERT_GE(primeiro, 0);
    if (primeiro == 0) {
        close(avisa[0]);
        close(solta[1]);  // a parent that ends early ends the wait
        // At the rename onto comunic.cnf (confcom.ini already in): tells, waits to go on.
        ZV_FileSyscalls()->rename_at = zvtest::rename_at_by_path;
        ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
            if (alvo == para) {
                char c = 1;
                // Goes on once the parent closes its end (or is gone).
                if (write(g_avisa, &c, 1) != 1 || read(g_solta, &c, 1) < 0) _exit(4);
            }
            return ZV_FileSyscallsDefault()->rename(de, para, flags);
        };
        _exit(salva() ? 0 : 3);
    }
    close(avisa[1]);
    close(solta[0]);
    // However the test ends, the first process is let go and waited for.
    zvtest::HeldChild solta_guarda(solta[1], primeiro);
    char c = 0;
    ASSERT_EQ(read(avisa[0], &c, 1), 1);
    ASSERT_TRUE(std::filesystem::exists(diario_de(raiz_.path())));
    const std::vector<std::string> do_primeiro = nomes_da_mudanca(raiz_ / "config");

    TFalhaGravacao carga;
    EXPECT_FALSE(RecuperaTransacao(&carga));
    EXPECT_EQ(carga.Arquivo, diario_de(raiz_.path()));
    // The holder is named when the system tells it (an open-file-description lock may not).
    EXPECT_NE(carga.Causa.find("est\341 em andamento ("), std::string::npos) << carga.Causa;
    TComunicacao modelo(nullptr, 0, 100, 10, "", cnf(), "T");
    EXPECT_FALSE(modelo.Carrega());
    EXPECT_EQ(modelo.FalhaCarga().Causa, carga.Causa);

    TFalhaGravacao segunda;
    EXPECT_FALSE(salva(segunda));
    EXPECT_EQ(segunda.Arquivo, diario_de(raiz_.path()));
    EXPECT_EQ(segunda.Causa, carga.Causa);
    EXPECT_NE(TextoFalhaGravacao(segunda).find(diario_de(raiz_.path()) + ": outra altera"),
              std::string::npos);
    EXPECT_EQ(nomes_da_mudanca(raiz_ / "config"), do_primeiro);

    close(solta_guarda.fd);
    solta_guarda.fd = -1;
    int estado = 0;
    solta_guarda.child = 0;
    ASSERT_EQ(waitpid(primeiro, &estado, 0), primeiro);
    close(avisa[0]);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    EXPECT_TRUE(novo());
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));

    // The owner's lock lives in the product root's lock file, which no other user can open.
    struct stat trava {};
    ASSERT_EQ(lstat((raiz_ / ".trava").c_str(), &trava), 0);
    EXPECT_TRUE(S_ISREG(trava.st_mode));
    EXPECT_EQ(trava.st_mode & 0077, 0u);
}

// A change killed before its journal leaves its staged copies, the put-back links and the
// writers' temporaries; the next load removes them (and nothing else), the files as they were.
TEST_F(Transacao, TheLeftoversOfAChangeKilledBeforeItsJournalGoAtTheNextLoad) {
    const std::string config = raiz_ / "config";
    struct Caso {
        const char* nome;
        std::function<bool(const std::string&, const std::string&)> fim;
    };
    const Caso casos[] = {
        {"at the journal",
         [&](const std::string&, const std::string& para) { return para == diario_de(raiz_.path()); }},
        {"at the cnf writer's rename onto its staged copy",
         [&](const std::string& de, const std::string& para) {
             return de.rfind(config + "/~lk", 0) == 0 && para.rfind(config + "/~lk", 0) == 0;
         }},
    };
    // Names a save does not make stay.
    const std::vector<std::string> alheios = {"~lkABC.tmp", "ini123456.tmp", "~lkABCDEF.tmpx",
                                              "~cnfABCDEF.tmp"};
    for (const std::string& n : alheios) zvtest::put_file(config + "/" + n, "x");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        salva_e_morre(c.fim);
        EXPECT_GT(nomes_da_mudanca(config).size(), 2u) << "nothing left to remove";
        EXPECT_FALSE(std::filesystem::exists(diario_de(raiz_.path())));
        TFalhaGravacao falha;
        EXPECT_TRUE(RecuperaTransacao(&falha));
        EXPECT_TRUE(velho());
        std::vector<std::string> restam = nomes_da_mudanca(config);
        EXPECT_EQ(restam, (std::vector<std::string>{"~lkABC.tmp", "~lkABCDEF.tmpx"}));
        for (const std::string& n : alheios) EXPECT_TRUE(std::filesystem::exists(config + "/" + n)) << n;
    }
    EXPECT_TRUE(salva());
    EXPECT_TRUE(novo());
}

// A journal the service's account (or another user) plants is never obeyed beyond the names a
// save makes: each attack on a root of its own, the journal planted by a forked child dropped
// to the attacker's uid; the recovery refuses it, names the journal and why, keeps it for the
// installer, and changes nothing.
TEST_F(Transacao, ARecoveryActsOnlyOnTheNamesASaveMakesFromAJournalOfTheServiceOrRoot) {
    struct Caso {
        const char* nome;
        bool volta;
        uid_t escritor;    // the uid that plants the journal
        mode_t modo;
        std::function<std::vector<std::string>(const std::string&)> campos;
        const char* motivo;  // in the cause
    };
    const Caso casos[] = {
        {"replace a file outside the settings", false, kServico, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"F", r + "/config/~lkAbCdEf.tmp", r + "/etc/secret", ""};
         },
         "fora dos arquivos"},
        {"unlink a file", true, kServico, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"F", r + "/config/~lkZZZZZZ.tmp", r + "/etc/secret", ""};
         },
         "fora dos arquivos"},
        {"empty a folder", false, kServico, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"P", r + "/etc", r + "/config/x/certificado", "1"};
         },
         "fora dos arquivos"},
        {"a settings file through a linked folder", false, kServico, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"F", r + "/config/ligada/~lkAbCdEf.tmp",
                                             r + "/config/ligada/secret.ini", ""};
         },
         "fora dos arquivos"},
        {"an unknown kind", false, kServico, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"X", r + "/config/~lkAbCdEf.tmp", r + "/config/confcom.ini", ""};
         },
         "tipo desconhecido"},
        {"a journal of another user", false, zvtest::kMemberUid, 0600,
         [](const std::string& r) {
             return std::vector<std::string>{"F", r + "/config/~lkAbCdEf.tmp", r + "/config/confcom.ini", ""};
         },
         "do usu"},
        {"a journal others may write", false, kServico, 0666,
         [](const std::string& r) {
             return std::vector<std::string>{"F", r + "/config/~lkAbCdEf.tmp", r + "/config/confcom.ini", ""};
         },
         "modo 0666"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::TempDir raiz;
        const std::string r = raiz.path();
        for (const char* p : {"config", "etc", "etc/dados"}) ASSERT_EQ(mkdir((r + "/" + p).c_str(), 0750), 0);
        zvtest::put_file(r + "/etc/secret", "segredo");
        zvtest::put_file(r + "/etc/dados/a", "a");
        zvtest::put_file(r + "/config/confcom.ini", "[Geral]\r\nVersao=1\r\n");
        ASSERT_EQ(symlink((r + "/etc").c_str(), (r + "/config/ligada").c_str()), 0);
        // The service's layout: the root and config/ its own; another user plants in a config/
        // it may write.
        ASSERT_EQ(chown(r.c_str(), kServico, kServico), 0);
        ASSERT_EQ(chown((r + "/config").c_str(), kServico, kServico), 0);
        if (c.escritor != kServico) {
            ASSERT_EQ(chmod((r + "/config").c_str(), 0777), 0);
        }
        const std::string copia = r + "/config/~lkAbCdEf.tmp";
        zvtest::put_file(copia, "[Geral]\r\nVersao=9\r\n");
        zvtest::put_file(r + "/etc/~lkAbCdEf.tmp", "[Geral]\r\nVersao=9\r\n");
        ASSERT_EQ(chmod(r.c_str(), 0755), 0);
        const std::string diario = diario_de(r) + (c.volta ? ".volta" : "");
        const std::string bytes = diario_com(c.campos(r));
        const uid_t escritor = c.escritor;
        const mode_t modo = c.modo;
        ASSERT_EQ(zvtest::run_in_child([&] {
                      const gid_t g = escritor;
                      if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 ||
                          setresuid(escritor, escritor, escritor) != 0)
                          return 100;
                      const int fd = open(diario.c_str(), O_CREAT | O_EXCL | O_WRONLY, modo);
                      if (fd < 0) return 101;
                      fchmod(fd, modo);
                      const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                      close(fd);
                      return ok ? 0 : 102;
                  }),
                  0);
        DefineDiretorioRaiz(r);
        TFalhaGravacao falha;
        EXPECT_FALSE(RecuperaTransacao(&falha));
        EXPECT_EQ(falha.Arquivo, diario);
        EXPECT_NE(falha.Causa.find("recusado e mantido para o instalador"), std::string::npos) << falha.Causa;
        EXPECT_NE(falha.Causa.find(c.motivo), std::string::npos) << falha.Causa;
        EXPECT_EQ(zvtest::file_bytes(r + "/etc/secret"), "segredo");
        EXPECT_EQ(zvtest::file_bytes(r + "/etc/dados/a"), "a");
        EXPECT_EQ(PerfilIni(r + "/config/confcom.ini").LeTexto("Geral", "Versao"), "1");
        EXPECT_TRUE(std::filesystem::exists(diario));
        EXPECT_TRUE(std::filesystem::exists(copia));
        EXPECT_FALSE(std::filesystem::exists(r + "/etc/secret.ini"));
        DefineDiretorioRaiz(raiz_.path());
    }
}

// ---- A folder of the root swapped for a link -----------------------------------------------------

// A product root of another user, the member (kMemberUid: the root, config/ and config/vessa are
// its own, as the service's are), taken as the library's root while the object lives; beside it,
// outside the root, a folder of root's ("fora", 0700) holding root's victim.ini and comunic.ini
// (0600), which the member may name in a link but never remove.
class RaizDoMembro {
  public:
    explicit RaizDoMembro(std::string volta) : volta_(std::move(volta)) {
        chmod(base_.path().c_str(), 0755);
        for (const std::string& p : {raiz, raiz + "/config", vessa}) {
            mkdir(p.c_str(), 0755);
            lchown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid);
        }
        mkdir(fora.c_str(), 0700);
        for (const char* n : {"/victim.ini", "/comunic.ini"}) {
            zvtest::put_file(fora + n, "de root");
            chmod((fora + n).c_str(), 0600);
        }
        DefineDiretorioRaiz(raiz);
    }
    ~RaizDoMembro() { DefineDiretorioRaiz(volta_); }
    RaizDoMembro(const RaizDoMembro&) = delete;
    RaizDoMembro& operator=(const RaizDoMembro&) = delete;

    // Root's files outside the root are as they were.
    bool VitimasIntactas() const {
        return zvtest::file_bytes(fora + "/victim.ini") == "de root" &&
               zvtest::file_bytes(fora + "/comunic.ini") == "de root";
    }
    // Writes a file of the member's under the root.
    void DoMembro(const std::string& caminho, const std::string& bytes) const {
        zvtest::put_file(caminho, bytes);
        lchown(caminho.c_str(), zvtest::kMemberUid, zvtest::kMemberUid);
    }
    // The member's own journal (0600), written by a child dropped to its uid.
    int PlantaDiario(const std::string& sufixo, const std::vector<std::string>& campos) const {
        return zvtest::escreve_como(zvtest::kMemberUid, diario + sufixo, diario_com(campos));
    }

  private:
    zvtest::TempDir base_;
    std::string volta_;

  public:
    const std::string raiz = base_ / "raiz";
    const std::string config = raiz + "/config";
    const std::string vessa = config + "/vessa";
    const std::string fora = base_ / "fora";
    const std::string diario = config + "/linkset.transacao";
};

// A put-back of the member's (confcom.ini from its link; config/vessa/victim.ini, which the
// change made, removed) run by root while the member swaps config/vessa for a link to fora just
// before each step of it in turn: root's victim.ini outside the root stays, the journal is kept
// and the recovery says it was refused. Past the last step the put-back runs whole.
TEST_F(Transacao, ARecoveryRefusesAFolderSwappedForALinkAtAnyOfItsSteps) {
    int passos = 0;
    for (int passo = 1; passo < 100 && passos == 0; ++passo) {
        SCOPED_TRACE("swapped before step " + std::to_string(passo));
        RaizDoMembro m(raiz_.path());
        m.DoMembro(m.config + "/confcom.ini", "[Geral]\r\nVersao=2\r\n");
        m.DoMembro(m.config + "/~lkAAAAAA.tmp.ant", "[Geral]\r\nVersao=1\r\n");
        m.DoMembro(m.vessa + "/victim.ini", "do membro");
        ASSERT_EQ(m.PlantaDiario(".volta", {"F", m.config + "/~lkAAAAAA.tmp", m.config + "/confcom.ini",
                                            m.config + "/~lkAAAAAA.tmp.ant", "F",
                                            m.vessa + "/~lkBBBBBB.tmp", m.vessa + "/victim.ini", ""}),
                  0);
        TFalhaGravacao falha;
        bool recuperou = false;
        {
            zvtest::TrocaNoPasso troca(zvtest::kMemberUid, m.vessa, m.fora, passo);
            recuperou = RecuperaTransacao(&falha);
            ASSERT_EQ(troca.Falha(), 0);
            if (!troca.Trocou()) passos = passo - 1;
        }
        EXPECT_TRUE(m.VitimasIntactas());
        if (passos > 0) {
            EXPECT_TRUE(recuperou) << falha.Causa;
            EXPECT_EQ(PerfilIni(m.config + "/confcom.ini").LeTexto("Geral", "Versao"), "1");
            EXPECT_FALSE(std::filesystem::exists(m.vessa + "/victim.ini"));
            EXPECT_FALSE(std::filesystem::exists(m.diario + ".volta"));
            break;
        }
        EXPECT_FALSE(recuperou);
        EXPECT_EQ(falha.Arquivo, m.diario + ".volta");
        EXPECT_NE(falha.Causa.find("recusado e mantido para o instalador"), std::string::npos)
            << falha.Causa;
        EXPECT_TRUE(std::filesystem::exists(m.diario + ".volta"));
        // Every later load says it again and leaves root's files alone.
        TFalhaGravacao de_novo;
        EXPECT_FALSE(RecuperaTransacao(&de_novo));
        EXPECT_NE(de_novo.Causa.find("recusado e mantido para o instalador"), std::string::npos);
        EXPECT_TRUE(m.VitimasIntactas());
    }
    EXPECT_GT(passos, 3) << "the recovery's steps were not reached";
}

// Root's save of config/confcom.ini and of config/vessa/comunic.ini (new) on the member's root,
// config/vessa swapped for a link to fora just before each step of its renames in turn: root's
// comunic.ini outside the root stays; the change is refused, by the save or by the next load,
// and its journal kept. Past the last step the save goes in whole.
TEST_F(Transacao, ASaveRefusesAFolderSwappedForALinkAtAnyStepOfItsRenames) {
    int passos = 0;
    for (int passo = 1; passo < 100 && passos == 0; ++passo) {
        SCOPED_TRACE("swapped before step " + std::to_string(passo));
        RaizDoMembro m(raiz_.path());
        m.DoMembro(m.config + "/confcom.ini", "[Geral]\r\nVersao=1\r\n");
        std::optional<zvtest::TrocaNoPasso> troca;
        TFalhaGravacao falha;
        const bool salvou = GravaTudoOuNada(falha, [&] {
            PerfilIni(TTransacaoArquivos::EmTransacao(m.config + "/confcom.ini"))
                .EscreveTexto("Geral", "Versao", "2");
            PerfilIni(TTransacaoArquivos::EmTransacao(m.vessa + "/comunic.ini"))
                .EscreveTexto("webservice", "versaoconfigurador", "2");
            troca.emplace(zvtest::kMemberUid, m.vessa, m.fora, passo);
            return true;
        });
        ASSERT_TRUE(troca.has_value());
        ASSERT_EQ(troca->Falha(), 0);
        const bool trocou = troca->Trocou();
        if (!trocou) passos = passo - 1;
        troca.reset();
        EXPECT_TRUE(m.VitimasIntactas());
        if (passos > 0) {
            EXPECT_TRUE(salvou) << falha.Causa;
            EXPECT_EQ(PerfilIni(m.vessa + "/comunic.ini").LeTexto("webservice", "versaoconfigurador"), "2");
            EXPECT_FALSE(std::filesystem::exists(m.diario));
            break;
        }
        TFalhaGravacao carga;
        EXPECT_FALSE(RecuperaTransacao(&carga));
        EXPECT_NE((salvou ? carga : falha).Causa.find("recusado e mantido para o instalador"),
                  std::string::npos)
            << falha.Causa << " / " << carga.Causa;
        EXPECT_TRUE(std::filesystem::exists(m.diario) || std::filesystem::exists(m.diario + ".volta"));
        EXPECT_TRUE(m.VitimasIntactas());
    }
    EXPECT_GT(passos, 3) << "the save's steps were not reached";
}

// No seam: the member exchanges config/vessa with a link to fora (renameat2 RENAME_EXCHANGE) in
// a loop while root's recovery of a put-back that removes config/vessa/victim.ini runs, again
// and again: root's victim.ini outside the root always stays; a recovery that met the link
// says it refused the journal.
TEST_F(Transacao, ARecoveryRacingAFolderExchangedWithALinkNeverActsOutsideTheRoot) {
    RaizDoMembro m(raiz_.path());
    const std::string ligada = m.raiz + "/ligada";
    ASSERT_EQ(symlink(m.fora.c_str(), ligada.c_str()), 0);
    ASSERT_EQ(lchown(ligada.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
    const std::string vessa = m.vessa;
    const std::string bytes = diario_com({"F", m.vessa + "/~lkBBBBBB.tmp", m.vessa + "/victim.ini", ""});
    constexpr int kVoltas = 100;
    int removidas = 0, recusadas = 0;
    for (int volta = 0; volta < kVoltas; ++volta) {
        struct stat estado {};
        if (lstat(vessa.c_str(), &estado) == 0 && S_ISLNK(estado.st_mode)) {
            ASSERT_EQ(renameat2(AT_FDCWD, vessa.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE), 0);
        }
        m.DoMembro(vessa + "/victim.ini", "do membro");
        zvtest::put_file(m.diario + ".volta", bytes);  // root's own journal
        chmod((m.diario + ".volta").c_str(), 0600);
        TFalhaGravacao falha;
        bool recuperou = false;
        {
            zvtest::MemberLoop troca(
                zvtest::kMemberUid, [] { return 0; },
                [&] { renameat2(AT_FDCWD, vessa.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE); });
            ASSERT_EQ(troca.Ready(), 0);
            recuperou = RecuperaTransacao(&falha);
        }
        if (!recuperou) {
            ++recusadas;
            EXPECT_NE(falha.Causa.find("recusado e mantido para o instalador"), std::string::npos)
                << falha.Causa;
            EXPECT_TRUE(std::filesystem::exists(m.diario + ".volta"));
        }
        if (!m.VitimasIntactas()) {
            ++removidas;
            zvtest::put_file(m.fora + "/victim.ini", "de root");
        }
    }
    EXPECT_EQ(removidas, 0) << "of " << kVoltas << " recoveries (" << recusadas << " refused)";
}

// No seam: root's recovery of a put-back of its own (config/vessa/victim.ini, which the change
// made, removed), then a save (confcom.ini and config/vessa/comunic.ini, each staged, written
// through the settings writer, journalled and renamed in), then a load's recovery, again and
// again, while the member exchanges a folder of the root with a link in a loop: to root's fora,
// or to a folder of the member's own outside the root, where the member may write (so a copy,
// journal or removal that follows the link is seen). config/vessa and config/ itself (the
// journal's folder) are exchanged in turn. Root's files outside stay, the member's folder
// outside keeps exactly what it held, no temporary is left in the root and nothing in it is
// root's.
TEST_F(Transacao, ASaveRacingAFolderExchangedWithALinkWritesOnlyInTheRootAsItsOwner) {
    const struct Caso {
        const char* nome;
        bool config;         // config/ exchanged, else config/vessa
        bool pasta_do_membro;  // the link goes to the member's folder outside, else to fora
    } casos[] = {
        {"config/vessa to root's fora", false, false},
        {"config/vessa to the member's folder", false, true},
        {"config/ to the member's folder", true, true},
    };
    int salvas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        RaizDoMembro m(raiz_.path());
        const std::string do_membro = std::filesystem::path(m.raiz).parent_path() / "do_membro";
        ASSERT_EQ(mkdir(do_membro.c_str(), 0755), 0);
        ASSERT_EQ(lchown(do_membro.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
        // Decoys under the journal's names: the member's own, outside the root.
        const std::vector<std::string> iscas{"linkset.transacao", "linkset.transacao.volta",
                                             "victim.ini"};
        for (const std::string& n : iscas) m.DoMembro(do_membro + "/" + n, "do membro");
        const std::string trocada = c.config ? m.config : m.vessa;
        const std::string ligada = m.raiz + "/ligada";
        ASSERT_EQ(symlink((c.pasta_do_membro ? do_membro : m.fora).c_str(), ligada.c_str()), 0);
        ASSERT_EQ(lchown(ligada.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
        const auto destroca = [&] {
            struct stat estado {};
            ASSERT_EQ(lstat(trocada.c_str(), &estado), 0);
            if (S_ISLNK(estado.st_mode)) {
                ASSERT_EQ(renameat2(AT_FDCWD, trocada.c_str(), AT_FDCWD, ligada.c_str(),
                                    RENAME_EXCHANGE),
                          0);
            }
        };
        const std::string volta_bytes =
            diario_com({"F", m.vessa + "/~lkBBBBBB.tmp", m.vessa + "/victim.ini", ""});
        constexpr int kVoltas = 40;
        int recuperadas = 0;
        for (int volta = 0; volta < kVoltas; ++volta) {
            destroca();
            // A change a swap left refused is finished with its folders back in place, so that
            // saves are tried too; every other turn starts with root's own put-back.
            RecuperaTransacao();
            if (volta % 2 == 0) {
                m.DoMembro(m.vessa + "/victim.ini", "do membro");
                zvtest::put_file(m.diario + ".volta", volta_bytes);
                chmod((m.diario + ".volta").c_str(), 0600);
            }
            zvtest::MemberLoop troca(
                zvtest::kMemberUid, [] { return 0; }, [&] {
                    renameat2(AT_FDCWD, trocada.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE);
                });
            ASSERT_EQ(troca.Ready(), 0);
            recuperadas += RecuperaTransacao() ? 1 : 0;
            TFalhaGravacao falha;
            salvas += GravaTudoOuNada(falha, [&] {
                          const std::string v = std::to_string(volta);
                          PerfilIni(TTransacaoArquivos::EmTransacao(m.config + "/confcom.ini"))
                              .EscreveTexto("Geral", "Versao", v);
                          PerfilIni(TTransacaoArquivos::EmTransacao(m.vessa + "/comunic.ini"))
                              .EscreveTexto("webservice", "versaoconfigurador", v);
                          return true;
                      })
                          ? 1
                          : 0;
            RecuperaTransacao();
        }
        destroca();
        EXPECT_TRUE(RecuperaTransacao());
        EXPECT_TRUE(m.VitimasIntactas());
        const auto nomes = [](const std::string& pasta) {
            std::vector<std::string> lista;
            for (const auto& e : std::filesystem::directory_iterator(pasta))
                lista.push_back(e.path().filename());
            std::sort(lista.begin(), lista.end());
            return lista;
        };
        EXPECT_EQ(nomes(m.fora), (std::vector<std::string>{"comunic.ini", "victim.ini"}));
        EXPECT_EQ(nomes(do_membro), iscas);
        for (const std::string& n : iscas)
            EXPECT_EQ(zvtest::file_bytes(do_membro + "/" + n), "do membro") << n;
        EXPECT_GT(recuperadas, 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(m.raiz)) {
            const std::string nome = e.path().filename();
            struct stat estado {};
            ASSERT_EQ(lstat(e.path().c_str(), &estado), 0);
            EXPECT_EQ(estado.st_uid, zvtest::kMemberUid) << e.path();
            EXPECT_EQ(nome.find(".tmp"), std::string::npos) << e.path();
        }
    }
    // Some saves went in whole (with config/ itself exchanged, most are refused).
    EXPECT_GT(salvas, 0);
}

// PegaConfigComunic, asked for a summary while a journal is refused, says why as the form does
// (the box naming the journal and the cause) and gives no text.
TEST_F(Transacao, PegaConfigComunicSaysWhyItRefusesAJournal) {
    const std::string r = raiz_.path();
    zvtest::put_file(r + "/etc/secret", "segredo");
    zvtest::put_file(diario_de(r), diario_com({"F", r + "/config/~lkAbCdEf.tmp", r + "/etc/secret", ""}));
    chmod(diario_de(r).c_str(), 0600);
    TFalhaGravacao falha;
    ASSERT_FALSE(RecuperaTransacao(&falha));
    dialogos_.caixas.clear();
    char texto[256];
    std::memset(texto, 0x7F, sizeof texto);
    texto[0] = 'x';
    EXPECT_EQ(PegaConfigComunic(nullptr, cnf().c_str(), 1, 1, texto), 0);
    EXPECT_EQ(texto[0], '\0');
    ASSERT_EQ(textos_caixas(), std::vector<std::string>{TextoFalhaCarga(falha)});
    EXPECT_NE(textos_caixas()[0].find(diario_de(r) + ": "), std::string::npos);
    EXPECT_NE(textos_caixas()[0].find("recusado e mantido para o instalador"), std::string::npos);
    EXPECT_EQ(zvtest::file_bytes(r + "/etc/secret"), "segredo");
    EXPECT_TRUE(std::filesystem::exists(diario_de(r)));
}

// The journal's bytes are the format a crash's recovery reads, in every version: golden.
TEST_F(Transacao, TheJournalANewSaveWritesIsTheGoldenFormat) {
    static std::string diario, lido;
    diario = diario_de(raiz_.path());
    lido.clear();
    zvtest::SyscallsPatch patch;
    patch->rename_at = zvtest::rename_at_by_path;
    patch->rename = [](const char* de, const char* para, unsigned int flags) {
        if (diario == para) {
            const int rc = ZV_FileSyscallsDefault()->rename(de, para, flags);
            lido = zvtest::file_bytes(diario);
            return rc;
        }
        return ZV_FileSyscallsDefault()->rename(de, para, flags);
    };
    ASSERT_TRUE(salva());
    ASSERT_FALSE(lido.empty());
    // "KORVO-TRANSACAO-1\n" then F <copy> <file> <link> per file, NUL after each field.
    std::vector<std::string> campos;
    ASSERT_EQ(lido.rfind("KORVO-TRANSACAO-1\n", 0), 0u);
    for (size_t p = 18; p < lido.size();) {
        const size_t fim = lido.find('\0', p);
        ASSERT_NE(fim, std::string::npos);
        campos.push_back(lido.substr(p, fim - p));
        p = fim + 1;
    }
    ASSERT_EQ(campos.size(), 8u);
    EXPECT_EQ(campos[0], "F");
    EXPECT_EQ(campos[2], confcom_caminho());
    EXPECT_EQ(campos[3], campos[1] + ".ant");
    EXPECT_EQ(campos[4], "F");
    EXPECT_EQ(campos[6], cnf());
    EXPECT_EQ(campos[7], campos[5] + ".ant");
    EXPECT_EQ(campos[1].rfind(raiz_ / "config/~lk", 0), 0u);
    EXPECT_EQ(campos[1].size(), (raiz_ / "config/~lk").size() + 6 + 4);
}

}  // namespace
