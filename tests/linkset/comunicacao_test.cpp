// The comunic.cnf model: the file's bytes, loads and writes, record changes, queries,
// confcom.ini and the text summary, in a product root of their own with scripted dialogs.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/secureini.h"
#include "linkset/comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "report/utilitarios.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "cnf_registros.h"
#include "leitor_observado.h"
#include "raiz_linkset.h"

namespace {

using namespace cnftest;

// How many times the form was shown since conta_formularios() put a counting form in place.
int g_formularios = 0;
void conta_formularios() {
    g_formularios = 0;
    DefineFormularioComunicacao([](TComunicacao&) {
        ++g_formularios;
        return true;
    });
}

constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=20\nMaximoIFS=300\n"
    "[REDES]\n001=Rede Um\n002=#\n003=ticket accor, service.\n004=Ticket (Accor) Service\n"
    "[IFS]\n021=BANRISUL\n041=TICKET ACCOR SERVICE\n100=Banco Cem\n200=Banco Duzentos\n";

class Comunicacao : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        grava_linkset_bin(kLinksetBin);
    }
    void TearDown() override {
        DefineFormularioComunicacao(nullptr);
        RaizLinkset::TearDown();
    }
    std::string confcom() const { return raiz_ / "config/confcom.ini"; }
    TComunicacao modelo(int rede, int codigo_if, int tipo_dados = 0, std::string preambulo = {}) {
        return TComunicacao(nullptr, tipo_dados, codigo_if, rede, std::move(preambulo),
                            raiz_ / "config\\comunic.cnf", "T");
    }
};

TEST_F(Comunicacao, GravaRegistrosPadraoWritesTheDefaultFile) {
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.CriaArquivoPadrao());
    const std::string esperado = le16(312) + registro(3) + registro(7, le16(1)) + registro(5);
    EXPECT_EQ(esperado.size(), 392u);
    EXPECT_EQ(zvtest::file_bytes(cnf()), esperado);

    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.PegaLoja(), std::string(4, '\0'));
    ASSERT_TRUE(m.GravaLoja("L123"));
    std::string codigo;
    ASSERT_TRUE(LeCodigoLojaArquivo(cnf(), codigo));
    EXPECT_EQ(codigo, "L123");
    EXPECT_EQ(m.PegaLoja(), "L123");
}

// comunic.cnf made with the service's umask 002: a member of the root's group may read it but
// cannot change it, neither when it is made nor after a rewrite.
TEST_F(Comunicacao, TheFileItMakesIsNotWritableByTheGroup) {
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod((raiz_ / "config").c_str(), 0750), 0);
    TComunicacao m = modelo(1, 1);
    const mode_t anterior = umask(002);
    const bool criou = m.CriaArquivoPadrao() && m.Carrega() && m.GravaLoja("L123");
    umask(anterior);
    ASSERT_TRUE(criou);
    struct stat estado {};
    ASSERT_EQ(lstat(cnf().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0644u);
    const std::string arquivo = cnf();
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(raiz_.path()), [&] {
                  if (open(arquivo.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                  const int fd = open(arquivo.c_str(), O_RDONLY);
                  return fd >= 0 && close(fd) == 0 ? 0 : 2;
              }),
              0);
}

// comunic.cnf made by a root run in the service's config/ is the service's (the folder's owner
// and group, 0644), as every settings file a save makes: the service then changes it. The
// product root is the service's, as installed: its change lock (.trava) is there.
TEST_F(Comunicacao, TheFileItMakesAsRootIsTheFoldersOwners) {
    static const uid_t kServico = zvtest::kMemberUid;
    static const gid_t kGrupo = zvtest::free_id(101);
    ASSERT_EQ(chown(raiz_.path().c_str(), kServico, kGrupo), 0);
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0755), 0);
    ASSERT_EQ(chown((raiz_ / "config").c_str(), kServico, kGrupo), 0);
    ASSERT_EQ(chmod((raiz_ / "config").c_str(), 0750), 0);
    ASSERT_FALSE(zvtest::exists(cnf()));
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.CriaArquivoPadrao());
    struct stat estado {};
    ASSERT_EQ(lstat(cnf().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, kServico);
    EXPECT_EQ(estado.st_gid, kGrupo);
    EXPECT_EQ(estado.st_mode & 07777, 0644u);
    EXPECT_EQ(zvtest::run_in_child([&] {
                  const gid_t grupo = kGrupo;
                  if (setgroups(1, &grupo) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
                      setresuid(kServico, kServico, kServico) != 0)
                      return 100;
                  TComunicacao servico = modelo(1, 1);
                  if (!servico.Carrega()) return 1;
                  return servico.GravaLoja("L123") ? 0 : 2;
              }),
              0);
    std::string codigo;
    ASSERT_TRUE(LeCodigoLojaArquivo(cnf(), codigo));
    EXPECT_EQ(codigo, "L123");
    for (const std::string& nome : zvtest::dir_entries(raiz_ / "config"))
        EXPECT_TRUE(nome == "comunic.cnf" || nome == "confcom.ini") << nome;
}

TEST_F(Comunicacao, LoadAndWriteKeepTheFileAndSetTheType7Word) {
    const std::string tipo4 = registro(4, std::string(128, '\x5A'));
    std::string dez(128, '\0');
    for (size_t i = 0; i < dez.size(); ++i) dez[i] = static_cast<char>(i * 7);
    const std::string tipo10 = registro(10, dez);
    grava_cnf({tipo4, registro(7, le16(0)), tipo10}, 0xBEEF);
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.QtdRegistros(), 3u);
    EXPECT_EQ(m.Palavras[1], 0);  // the model keeps the word read
    ASSERT_TRUE(m.Grava());
    EXPECT_EQ(zvtest::file_bytes(cnf()), le16(312) + tipo4 + registro(7, le16(1)) + tipo10);
}

TEST_F(Comunicacao, RecordCountIsTheLengthOver130) {
    struct Caso {
        size_t bytes;
        size_t registros;
        bool carrega;
    };
    // The header alone is a file of 0 records; shorter than the header, no file of records.
    for (const Caso& c : {Caso{0, 0, false}, Caso{1, 0, false}, Caso{2, 0, true},
                          Caso{2 + 130, 1, true}, Caso{2 + 130 * 5, 5, true},
                          Caso{130 * 5, 5, true}, Caso{2 + 130 * 2017, 2017, true},
                          Caso{2 + 130 * 2017 + 127, 2017, true}, Caso{130 * 2018, 0, false}}) {
        std::string bytes(c.bytes, '\0');
        if (!bytes.empty()) bytes[0] = 'X';
        for (size_t i = 2; i + 2 <= c.bytes; i += 130) bytes[i] = 4;
        zvtest::put_file(cnf(), bytes);
        TComunicacao m = modelo(1, 1);
        EXPECT_EQ(m.Carrega(), c.carrega) << c.bytes;
        EXPECT_EQ(m.QtdRegistros(), c.registros) << c.bytes;
    }
}

TEST_F(Comunicacao, AFileWhoseRecordsAreAllDeletedIsTheHeaderAndReadsBack) {
    struct Caso {
        const char* nome;
        std::vector<std::string> registros;
        bool (*exclui)(TComunicacao&);
    };
    const std::vector<Caso> casos = {
        {"the store record, then GravaLoja(\"\")",
         {registro(5, "L123")},
         [](TComunicacao& m) { return m.GravaLoja(""); }},
        {"the last network and IF, then ExcluiConfiguracao",
         {registro(1, rede_tcpip(7, 0, 0, "10.0.0.1", 80, "", 0, 1, 2)), registro(2, if_rede(5, 7))},
         [](TComunicacao& m) { return m.ExcluiConfiguracao(); }},
    };
    for (const Caso& c : casos) {
        grava_cnf(c.registros);
        TComunicacao m = modelo(7, 5);
        ASSERT_TRUE(m.Carrega()) << c.nome;
        ASSERT_TRUE(c.exclui(m)) << c.nome;
        EXPECT_EQ(zvtest::file_bytes(cnf()), "\x38\x01") << c.nome;  // the word 312 alone

        TComunicacao relido = modelo(7, 5);
        ASSERT_TRUE(relido.Carrega()) << c.nome;
        EXPECT_EQ(relido.QtdRegistros(), 0u) << c.nome;
        EXPECT_EQ(relido.TabRedes[7].Codigo, 255) << c.nome;
        // The empty store takes new records as any other.
        ASSERT_TRUE(relido.GravaLoja("ABCD")) << c.nome;
        EXPECT_EQ(zvtest::file_bytes(cnf()), le16(312) + registro(5, std::string("ABCD\0\0", 6)))
            << c.nome;
    }
}

TEST_F(Comunicacao, AnAppendBeyond2017RecordsWritesNothing) {
    grava_cnf(std::vector<std::string>(2017, registro(4)));
    const std::string antes = zvtest::file_bytes(cnf());
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.Carrega());
    EXPECT_FALSE(m.GravaLoja("ABCD"));
    EXPECT_FALSE(m.IncluiRegistroIF(7, ""));
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

TEST_F(Comunicacao, GravaSkipsDeletedRecordsAndIF5DropsIF2OfTheNetwork) {
    grava_cnf({registro(0, interface_host(0, 6)),
               registro(1, rede_tcpip(7, 0, 0, "10.0.0.1", 80, "", 0, 1, 2)),
               registro(2, if_rede(2, 7)), registro(2, if_rede(2, 8)), registro(2, if_rede(5, 7)),
               registro(4)});
    TComunicacao m = modelo(7, 5);
    ASSERT_TRUE(m.Carrega());
    EXPECT_TRUE(m.ExcluiRegistroIF(5, 7));
    ASSERT_TRUE(m.Grava());
    // IF 5 and the binding of IF 2 to network 7 are gone; IF 2 on network 8 stays.
    EXPECT_EQ(zvtest::file_bytes(cnf()).size(), 2u + 130 * 4);
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.TabIFs[2].CodigoRede, 8);
    EXPECT_EQ(m.TabIFs[5].CodigoIF, kSemValor);

    ASSERT_TRUE(m.GravaConfiguracao());
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.TabIFs[5].CodigoRede, 7);
    EXPECT_EQ(m.TabRedes[7].Codigo, 7);
}

TEST_F(Comunicacao, GravaNeverCreatesTheFile) {
    TComunicacao m = modelo(1, 1);
    EXPECT_FALSE(m.Carrega());
    EXPECT_FALSE(m.Grava());
    EXPECT_NE(access(cnf().c_str(), F_OK), 0);
}

TEST_F(Comunicacao, StoreAndPdvRecords) {
    grava_cnf({registro(3, le16(1) + "pdv"), registro(5, "OLD1")});
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.Carrega());
    const std::string antes = zvtest::file_bytes(cnf());
    EXPECT_FALSE(m.GravaLoja("ABC"));
    EXPECT_FALSE(m.GravaLoja("ABCDE"));
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_EQ(m.PegaLoja(), "OLD1");

    TRegInterfacePDV longo;
    longo.ArquivoPdvKorvo = std::string(51, 'a');
    EXPECT_FALSE(m.GravaInterfacePDV(longo));
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);

    TRegInterfacePDV pdv;
    pdv.TipoComunicacaoPdv = 1;
    pdv.ArquivoPdvKorvo = std::string(50, 'p');
    pdv.ArquivoKorvoPdv = "c:\\korvo\\k";
    pdv.TipoMensagem = 1;
    ASSERT_TRUE(m.GravaInterfacePDV(pdv));
    EXPECT_EQ(m.PegaInterfacePDV().ArquivoPdvKorvo, pdv.ArquivoPdvKorvo);
    EXPECT_EQ(m.PegaInterfacePDV().ArquivoKorvoPdv, pdv.ArquivoKorvoPdv);
    EXPECT_EQ(m.PegaInterfacePDV().TipoMensagem, 1);

    ASSERT_TRUE(m.GravaLoja(""));
    EXPECT_EQ(m.PegaLoja(), std::string(4, '\0'));
    pdv.TipoComunicacaoPdv = 99;
    ASSERT_TRUE(m.GravaInterfacePDV(pdv));
    EXPECT_EQ(zvtest::file_bytes(cnf()), le16(312));
}

TEST_F(Comunicacao, PreambleOf1To4CharactersIsStored) {
    grava_cnf({registro(4)});
    for (const std::string& p : {std::string(), std::string("AB"), std::string("ABCD"),
                                 std::string("ABCDE")}) {
        TComunicacao m = modelo(1, 9);
        ASSERT_TRUE(m.Carrega());
        ASSERT_TRUE(m.IncluiRegistroRedeIF(3, 9, p));
        ASSERT_TRUE(m.Carrega());
        const bool guarda = !p.empty() && p.size() <= 4;
        EXPECT_EQ(m.TabIFs[9].TemPreambulo, guarda ? 1 : 0) << p;
        EXPECT_EQ(std::string(m.TabIFs[9].Preambulo.data()), guarda ? p : "") << p;
        EXPECT_EQ(m.TabIFs[9].CodigoRede, 3);
    }
}

TEST_F(Comunicacao, CharacterSetRule) {
    struct Caso {
        uint16_t armazenado;
        int chamador;
        int esperado;
    };
    for (const Caso& c : {Caso{1, 0, 1}, Caso{1, 2, 129}, Caso{0, 1, 0}, Caso{0, 5, 128},
                          Caso{255, 0, 0}, Caso{255, 2, 2}, Caso{1, -3, 1}}) {
        grava_cnf({registro(1, rede_tcpip(3, 0, c.armazenado, "", 0, "", 0, 0, 0))});
        TComunicacao m = modelo(3, 1, c.chamador);
        ASSERT_TRUE(m.Carrega());
        EXPECT_EQ(m.TipoDados, c.esperado) << c.armazenado << " " << c.chamador;
    }
}

TEST_F(Comunicacao, NamesFromLinksetBin) {
    const TComunicacao m = modelo(1, 1);
    EXPECT_EQ(m.NomeRede(1), "REDE UM");
    EXPECT_EQ(m.NomeRede(2), "");
    EXPECT_EQ(m.NomeRede(3), "Edenred");
    EXPECT_EQ(m.NomeRede(4), "Edenred");
    EXPECT_EQ(m.NomeRede(21), "");  // above MaximoRedes
    EXPECT_EQ(m.NomeIF(21), "BANRISUL");
    EXPECT_EQ(m.NomeIF(22), "");
    EXPECT_EQ(TComunicacao::NomeAlternativoIF(41), "Ticket Accor Service");
    EXPECT_EQ(TComunicacao::NomeAlternativoIF(42), "");
}

TEST_F(Comunicacao, GravaTcpIpAndInterfaceQueries) {
    grava_cnf({registro(0, interface_host(2, 6)), registro(0, interface_host(6, 6)),
               registro(0, interface_host(4, 3)), registro(1, rede_tcpip(8, 4, 0, "", 0, "", 0, 0, 0)),
               registro(1, rede_tcpip(9, 4, 0, "", 0, "", 0, 0, 0))});
    TComunicacao m = modelo(3, 1);
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.InterfaceTcpIpDireto(), 6);
    EXPECT_EQ(m.TipoInterfaceHost(4), 3);
    EXPECT_EQ(m.TipoInterfaceHost(5), kSemValor);
    EXPECT_EQ(m.PrimeiraRedeDaInterface(4), 8);
    EXPECT_EQ(m.PrimeiraRedeDaInterface(6), -1);
    EXPECT_EQ(m.ContaRedesDaInterface(4), 2);
    EXPECT_EQ(m.NomeTipoInterface(6), "TCP/IP Direto     ");

    struct Caso {
        const char* formato;
        int tamanho;
        uint8_t fmt;
        uint8_t tam;
    };
    for (const Caso& c : {Caso{"HL", 9, 0, 2}, Caso{"LH", 9, 1, 2}, Caso{"ASCII", 4, 2, 4},
                          Caso{"BCD", 3, 3, 3}, Caso{"xyz", 9, 1, 2}}) {
        ASSERT_EQ(m.GravaTcpIp("192.168.100.200.1", "8080", c.tamanho, c.formato, "", ""), 6);
        const TRegRedeTcpIp t = m.TabRedes[3].TcpIp();
        EXPECT_EQ(t.FormatoTamanho, c.fmt) << c.formato;
        EXPECT_EQ(t.TamanhoCampo, c.tam) << c.formato;
        EXPECT_EQ(std::string(t.EnderecoPrimario.data(), 16), "192.168.100.200.");
        EXPECT_EQ(t.PortaPrimaria, 8080);
        EXPECT_EQ(t.PortaSecundaria, 0);
        EXPECT_EQ(m.TabRedes[3].InterfaceHost, 6);
    }
    ASSERT_TRUE(m.GravaConfiguracao());
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(m.ClasseInterfaceAtual(), 3);
}

TEST_F(Comunicacao, AFailedWriteLeavesThePreviousFileWhole) {
    grava_cnf({registro(4, "um"), registro(5, "LOJA")});
    chmod(cnf().c_str(), 0640);
    const std::string antes = zvtest::file_bytes(cnf());
    TComunicacao m = modelo(1, 1);
    ASSERT_TRUE(m.Carrega());

    // The disk fills after the first 200 bytes of the new file.
    static size_t restam;
    restam = 200;
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    sys->write = [](int fd, const void* dados, size_t tamanho) -> ssize_t {
        if (restam == 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = std::min(tamanho, restam);
        restam -= n;
        return ZV_FileSyscallsDefault()->write(fd, dados, n);
    };
    const bool gravou = m.GravaLoja("NOVA");
    sys->write = ZV_FileSyscallsDefault()->write;
    EXPECT_FALSE(gravou);
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_EQ(zvtest::dir_entries(raiz_ / "config"), std::vector<std::string>{"comunic.cnf"});

    ASSERT_TRUE(m.GravaLoja("NOVA"));
    struct stat estado {};
    ASSERT_EQ(stat(cnf().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 0777, 0640u);  // the replacing file keeps the permissions
}

TEST_F(Comunicacao, MostraConfiguracaoChecksThenMigratesSections) {
    TComunicacao sem = modelo(1, 1);
    EXPECT_FALSE(sem.MostraConfiguracao());
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_NE(dialogos_.caixas[0].texto.find("comunic.cnf"), std::string::npos);

    grava_cnf({registro(4)});
    TComunicacao grande = modelo(999, 1);
    EXPECT_FALSE(grande.MostraConfiguracao());
    EXPECT_NE(dialogos_.caixas.back().texto.find("[REDE:999] [IF:1]"), std::string::npos);

    zvtest::put_file(confcom(), "[Banrisul]\nA=1\n[Ticket Accor Service]\nB=2\n");
    conta_formularios();
    TComunicacao m = modelo(1, 1);
    EXPECT_TRUE(m.MostraConfiguracao());
    EXPECT_EQ(g_formularios, 1);
    const PerfilIni ini(confcom());
    EXPECT_EQ(ini.LeTexto("21", "A"), "1");
    EXPECT_EQ(ini.LeTexto("Vero", "A"), "1");
    EXPECT_EQ(ini.LeTexto("41", "B"), "2");
    EXPECT_EQ(ini.LeTexto("Edenred", "B"), "2");

    // A file that has section "21" already is left as it is.
    zvtest::put_file(confcom(), "[21]\nX=1\n[Banrisul]\nA=1\n");
    const std::string antes = zvtest::file_bytes(confcom());
    DefineFormularioComunicacao(nullptr);
    EXPECT_FALSE(m.MostraConfiguracao());
    EXPECT_EQ(zvtest::file_bytes(confcom()).substr(0, antes.size()), antes);
    EXPECT_FALSE(PerfilIni(confcom()).ExisteSecao("Vero"));
}

// Closing the settings form as root on a root another account owns copies the IFs' sections
// under the names Linkset.bin gives, read while root acts as that account: right after each
// reader is loaded a child of the account tries every way to make its LerArquivoVar answer
// nothing. None takes, and the sections go under the names the list gives.
TEST_F(Comunicacao, ClosingTheFormAsRootOnTheOwnersRootRunsAReaderTheOwnerCannotChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (zvtest::return_zero_patch().empty()) GTEST_SKIP() << "no patch for this machine";
    const uid_t dono = zvtest::kMemberUid;
    grava_cnf({registro(4)});
    zvtest::put_file(confcom(), "[Banrisul]\nA=1\n[Ticket Accor Service]\nB=2\n");
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    for (const std::string& caminho : {raiz_.path(), raiz_ / "config", raiz_ / "tmp", cnf(),
                                       confcom(), raiz_ / "Linkset.bin"})
        ASSERT_EQ(chown(caminho.c_str(), dono, dono), 0) << caminho;
    DefineFormularioComunicacao([](TComunicacao&) { return true; });
    const zvtest::LeitorObservado observado(dono, dono);
    TComunicacao m = modelo(1, 1);
    EXPECT_TRUE(m.MostraConfiguracao());
    EXPECT_TRUE(dialogos_.caixas.empty());
    const zvtest::LeitoresVistos& vistos = zvtest::LeitorObservado::Vistos();
    EXPECT_GE(vistos.como_outro, 1);
    EXPECT_EQ(vistos.remendados, 0);
    for (const std::string& origem : vistos.origens)
        EXPECT_EQ(origem.rfind("/memfd:libmemseal.so", 0), 0u) << origem;
    const PerfilIni ini(confcom());
    EXPECT_EQ(ini.LeTexto("Vero", "A"), "1");
    EXPECT_EQ(ini.LeTexto("Edenred", "B"), "2");
    struct stat estado {};
    ASSERT_EQ(stat(confcom().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, dono);
}

// ---- confcom.ini ----

// confcom.ini made by a write with the service's umask 002: a member of the root's group may
// read it, not change the settings the switch reads from it.
TEST_F(Comunicacao, TheConfComIniAWriteMakesIsNotWritableByTheGroup) {
    const TComunicacao m = modelo(1, 1);
    const mode_t anterior = umask(002);
    m.GravaConfComIF(1, "Criptografia", "1");
    umask(anterior);
    EXPECT_EQ(m.LeConfComIF(1, "Criptografia"), "1");
    struct stat estado {};
    ASSERT_EQ(lstat(confcom().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0644u);
    const std::string arquivo = confcom();
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(raiz_.path()), [&] {
                  return open(arquivo.c_str(), O_WRONLY) < 0 && errno == EACCES ? 0 : 1;
              }),
              0);
}

TEST_F(Comunicacao, SectionsOfAnIF) {
    struct Caso {
        int codigo_if;
        std::vector<std::string> secoes;
    };
    for (const Caso& c : {Caso{300, {"300"}}, Caso{100, {"Banco Cem"}},
                          Caso{41, {"41", "TICKET ACCOR SERVICE", "Ticket Accor Service"}},
                          Caso{21, {"21", "BANRISUL", "Banrisul"}}}) {
        EXPECT_EQ(modelo(1, c.codigo_if).SecoesIF(), c.secoes) << c.codigo_if;
    }
    const TComunicacao m = modelo(1, 41);
    m.GravaConfComIF("CodigoRedeGateway", "12");
    const PerfilIni ini(confcom());
    for (const char* secao : {"41", "TICKET ACCOR SERVICE", "Ticket Accor Service"})
        EXPECT_EQ(ini.LeTexto(secao, "CodigoRedeGateway"), "12") << secao;
    zvtest::put_file(confcom(), "[Ticket Accor Service]\nK=alt\n[41]\nK=cod\n");
    EXPECT_EQ(m.LeConfComIF("K"), "cod");
    zvtest::put_file(confcom(), "[Ticket Accor Service]\nK=alt\n[41]\nK=\n");
    EXPECT_EQ(m.LeConfComIF("K"), "alt");
}

TEST_F(Comunicacao, EncryptionOverride) {
    const TComunicacao m = modelo(1, 300);
    struct Caso {
        const char* gateway;  // section Gateway, empty for none
        bool caixa;
        bool protocolo;
        const char* cripto;  // the IF's keys afterwards, empty when deleted
        const char* zur;
    };
    for (const Caso& c :
         {Caso{"Criptografia=Habilitada\nZurPrtl=1\n", true, true, "", ""},
          Caso{"Criptografia=Habilitada\nZurPrtl=1\n", true, false, "Habilitada", "0"},
          Caso{"Criptografia=habilitada\nZurPrtl=1\n", false, true, "Desabilitada", "0"},
          Caso{"", false, true, "", ""}, Caso{"", true, true, "Habilitada", "1"}}) {
        std::string texto = "[300]\nCriptografia=X\nZurPrtl=Y\nHabilitaInclusaoHeaderTcpIp=1\n";
        if (*c.gateway) texto += std::string("[Gateway]\n") + c.gateway;
        zvtest::put_file(confcom(), texto);
        m.GravaCriptografiaIF(c.caixa, c.protocolo);
        const PerfilIni ini(confcom());
        EXPECT_EQ(ini.LeTexto("300", "Criptografia"), c.cripto) << c.gateway << c.caixa;
        EXPECT_EQ(ini.LeTexto("300", "ZurPrtl"), c.zur) << c.gateway << c.caixa;
        EXPECT_EQ(ini.ExisteChave("300", "HabilitaInclusaoHeaderTcpIp"), !c.caixa);
        bool cripto = false, protocolo = false;
        m.LeCriptografiaIF(cripto, protocolo);
        EXPECT_EQ(cripto, c.caixa);
        EXPECT_EQ(protocolo, c.caixa && c.protocolo);
    }
}

TEST_F(Comunicacao, GatewayChoiceAndCleanUps) {
    grava_cnf({registro(0, interface_host(0, 6)), registro(1, rede_tcpip(1, 0, 0, "", 0, "", 0, 1, 2))});
    TComunicacao m = modelo(1, 100);
    ASSERT_TRUE(m.Carrega());
    m.GravaEscolhaGateway(0, "12");
    PerfilIni ini(confcom());
    EXPECT_EQ(ini.LeTexto("Banco Cem", "TipoComunicacao"), "Gateway");
    EXPECT_EQ(ini.LeTexto("Banco Cem", "CodigoRedeGateway"), "12");
    m.GravaEscolhaGateway(1, "");
    EXPECT_FALSE(ini.ExisteChave("Banco Cem", "TipoComunicacao"));

    const std::string ssl = "[Banco Cem]\nHostNamePrimario=h\nArquivoCert=c\nZurPrtl=1\n"
                            "Criptografia=Habilitada\nIncluiTamanhoNoTamanhoTotal=1\n";
    zvtest::put_file(confcom(), ssl);
    EXPECT_FALSE(m.LimpaConfComSsl());  // not an SSL network
    EXPECT_EQ(zvtest::file_bytes(confcom()), ssl);
    EXPECT_TRUE(m.LimpaConfComTcpIp());
    EXPECT_EQ(ini.Chaves("Banco Cem"),
              (std::vector<std::string>{"HostNamePrimario", "ArquivoCert", "ZurPrtl"}));
    EXPECT_FALSE(modelo(1, 150).LimpaConfComTcpIp());  // an IF without a name

    grava_cnf({registro(0, interface_host(0, 1)), registro(1, rede_tcpip(1, 0, 0, "", 0, "", 0, 1, 2))});
    ASSERT_TRUE(m.Carrega());
    EXPECT_TRUE(m.LimpaConfComSsl());
    EXPECT_EQ(ini.Chaves("Banco Cem"), std::vector<std::string>{"ZurPrtl"});
}


// ---- Two windows' saves ---------------------------------------------------------------------

// A file of two windows: SSL host interface 2, network 30 of IF 200 at 10.1.2.3:7000, IF 100 on
// network 10, the store 1111.
class DuasJanelas : public Comunicacao {
  protected:
    void SetUp() override {
        Comunicacao::SetUp();
        grava_cnf({registro(0, interface_host(2, 1)),
                   registro(1, rede_tcpip(30, 2, 0, "10.1.2.3", 7000, "", 0, 1, 2)),
                   registro(2, if_rede(200, 30)), registro(2, if_rede(100, 10)),
                   registro(5, "1111"), registro(7, le16(1))});
    }
    // Window B's save of network 30 (IF 200) at endereco:porta, as its page stores it.
    static bool salva_rede(TComunicacao& m, const char* endereco, uint16_t porta) {
        return m.GravaTudoOuNada([&] {
            TRegRedeTcpIp t = m.TabRedes[30].TcpIp();
            t.EnderecoPrimario.fill(0);
            std::memcpy(t.EnderecoPrimario.data(), endereco, std::strlen(endereco));
            t.PortaPrimaria = porta;
            m.TabRedes[30].DefineTcpIp(t);
            return m.GravaConfiguracao();
        });
    }
    static std::string endereco(const TComunicacao& m) {
        const TRegRedeTcpIp t = m.TabRedes[30].TcpIp();
        return std::string(t.EnderecoPrimario.data(), strnlen(t.EnderecoPrimario.data(), 16)) +
               ":" + std::to_string(t.PortaPrimaria);
    }
    // The file as a new window reads it.
    TComunicacao lido() {
        TComunicacao m = modelo(30, 200);
        EXPECT_TRUE(m.Carrega());
        return m;
    }
};

// Window A opens the store's form, window B saves network 30's address, A saves its store: each
// save keeps the other one's change, and A's next save too; with no other writer the file is
// what A's records are, byte for byte.
TEST_F(DuasJanelas, ASaveKeepsWhatAnotherWindowSavedSinceItOpened) {
    TComunicacao a = modelo(1, 1);
    ASSERT_TRUE(a.Carrega());
    TComunicacao b = modelo(30, 200);
    ASSERT_TRUE(b.Carrega());
    ASSERT_TRUE(salva_rede(b, "10.9.9.9", 7001));
    ASSERT_TRUE(a.GravaTudoOuNada([&] { return a.GravaLoja("4444"); }));
    EXPECT_EQ(endereco(lido()), "10.9.9.9:7001");
    EXPECT_EQ(lido().PegaLoja(), "4444");
    // A reloaded after its save: it shows both.
    EXPECT_EQ(endereco(a), "10.9.9.9:7001");

    // B, which never reloaded, saves its address again: A's store stays.
    ASSERT_TRUE(salva_rede(b, "10.8.8.8", 7002));
    EXPECT_EQ(lido().PegaLoja(), "4444");
    EXPECT_EQ(endereco(lido()), "10.8.8.8:7002");

    // Alone, a save writes its own list.
    TComunicacao c = modelo(1, 1);
    ASSERT_TRUE(c.Carrega());
    ASSERT_TRUE(c.IncluiRegistroIF(150, ""));
    std::string esperado = le16(312);
    for (const TRegComunic& r : c.Registros) {
        if (r.TipoRegistro == TR_EXCLUIDO) continue;
        esperado += le16(r.TipoRegistro);
        esperado.append(reinterpret_cast<const char*>(r.Dados.data()), r.Dados.size());
    }
    EXPECT_EQ(zvtest::file_bytes(cnf()), esperado);
}

// A key both windows changed, differently, since A opened: A's save is refused naming the file
// and the key, nothing is written, A reloads (it shows B's values), and the same save made again
// goes in over B's. A key both changed alike is no conflict.
TEST_F(DuasJanelas, AKeyChangedSinceTheFormOpenedIsRefusedByNameAndNothingIsWritten) {
    struct Caso {
        const char* nome;
        int codigo_if;                            // the windows' IF (network 30)
        std::function<bool(TComunicacao&)> de_b;  // B's save
        std::function<bool(TComunicacao&)> de_a;  // A's change, in its own save
        const char* chave;                       // "" when A's save goes in
    };
    const std::vector<Caso> casos = {
        {"store", 200, [](TComunicacao& m) { return m.GravaLoja("2222"); },
         [](TComunicacao& m) { return m.GravaLoja("3333"); }, "a identifica\347\343o da loja"},
        {"network", 200, [](TComunicacao& m) { return salva_rede(m, "10.9.9.9", 7001); },
         [](TComunicacao& m) { return salva_rede(m, "10.7.7.7", 7000); }, "a rede 30"},
        {"deleted here, changed there", 200,
         [](TComunicacao& m) { return salva_rede(m, "10.9.9.9", 7001); },
         [](TComunicacao& m) { return m.ExcluiConfiguracao(); }, "a rede 30"},
        {"added on both sides", 250,
         [](TComunicacao& m) { return m.IncluiRegistroRedeIF(10, 250, ""); },
         [](TComunicacao& m) { return m.IncluiRegistroRedeIF(30, 250, ""); }, "a IF 250"},
        {"changed alike", 200, [](TComunicacao& m) { return m.GravaLoja("2222"); },
         [](TComunicacao& m) { return m.GravaLoja("2222"); }, ""},
    };
    const std::string inicial = zvtest::file_bytes(cnf());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::put_file(cnf(), inicial);
        TComunicacao a = modelo(30, c.codigo_if);
        ASSERT_TRUE(a.Carrega());
        TComunicacao b = modelo(30, c.codigo_if);
        ASSERT_TRUE(b.Carrega());
        ASSERT_TRUE(b.GravaTudoOuNada([&] { return c.de_b(b); }));
        const std::string de_b = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        const bool gravou = a.GravaTudoOuNada([&] { return c.de_a(a); });
        if (*c.chave == '\0') {
            EXPECT_TRUE(gravou);
            continue;
        }
        ASSERT_FALSE(gravou);
        EXPECT_EQ(zvtest::file_bytes(cnf()), de_b);
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
        EXPECT_EQ(a.FalhaGravacao().Codigo, kFalhaMudouDesde);
        EXPECT_EQ(a.TextoFalhaGravacao(),
                  Msg(552) + "\n" + cnf() +
                      ": desde que o formul\341rio foi aberto, outra grava\347\343o mudou " +
                      c.chave +
                      ", que esta tamb\351m muda; nada foi gravado e as configura\347\365es "
                      "foram lidas de novo");
        // A shows the files as they are now, and its save made again goes in over B's.
        TComunicacao agora = lido();
        EXPECT_EQ(a.PegaLoja(), agora.PegaLoja());
        EXPECT_EQ(endereco(a), endereco(agora));
        ASSERT_TRUE(a.GravaTudoOuNada([&] { return c.de_a(a); }));
        EXPECT_NE(zvtest::file_bytes(cnf()), de_b);
    }
}

// confcom.ini the same way: A's save writes every key of its page, the one it changed and those
// it did not; what B saved meanwhile in a key A wrote as it read it stays; a key both changed
// refuses A's save by section and key, nothing written, and A reloads. The file's other lines,
// its comment among them, stay as they were.
TEST_F(DuasJanelas, AConfComKeyChangedSinceTheFormOpenedStaysOrRefusesTheSave) {
    const std::string inicial =
        "; settings of the IFs\r\n[Banco Cem]\r\nHostNamePrimario=a.exemplo\r\nPorta=1\r\n"
        "[Outra]\r\nChave=x\r\n";
    const auto salva = [](TComunicacao& m, const std::string& host, const std::string& porta) {
        return m.GravaTudoOuNada([&] {
            m.GravaConfComIF("HostNamePrimario", host);
            m.GravaConfComIF("Porta", porta);
            return m.FalhaGravacao().Codigo == 0;
        });
    };
    zvtest::put_file(confcom(), inicial);
    TComunicacao a = modelo(30, 100);
    ASSERT_TRUE(a.Carrega());
    TComunicacao b = modelo(30, 100);
    ASSERT_TRUE(b.Carrega());
    ASSERT_TRUE(salva(b, "b.exemplo", "1"));
    ASSERT_TRUE(salva(a, "a.exemplo", "2"));
    EXPECT_EQ(zvtest::file_bytes(confcom()),
              "; settings of the IFs\r\n[Banco Cem]\r\nHostNamePrimario=b.exemplo\r\nPorta=2\r\n"
              "[Outra]\r\nChave=x\r\n");
    // A's next save starts from what it wrote: B's host still stays.
    ASSERT_TRUE(salva(a, "a.exemplo", "3"));
    EXPECT_EQ(PerfilIni(confcom()).LeTexto("Banco Cem", "HostNamePrimario"), "b.exemplo");
    EXPECT_EQ(PerfilIni(confcom()).LeTexto("Banco Cem", "Porta"), "3");

    // Both change the host: A is refused by section and key.
    ASSERT_TRUE(salva(b, "c.exemplo", "3"));
    const std::string de_b = zvtest::file_bytes(confcom());
    EXPECT_FALSE(salva(a, "d.exemplo", "3"));
    EXPECT_EQ(zvtest::file_bytes(confcom()), de_b);
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    EXPECT_EQ(a.TextoFalhaGravacao(),
              Msg(552) + "\n" + confcom() +
                  ": desde que o formul\341rio foi aberto, outra grava\347\343o mudou a chave "
                  "HostNamePrimario da se\347\343o [Banco Cem], que esta tamb\351m muda; nada foi "
                  "gravado e as configura\347\365es foram lidas de novo");
    // Reloaded, A's same save goes in.
    ASSERT_TRUE(salva(a, "d.exemplo", "3"));
    EXPECT_EQ(PerfilIni(confcom()).LeTexto("Banco Cem", "HostNamePrimario"), "d.exemplo");
}

// A value another window saved is put back by A's merge byte for byte as that save wrote it,
// and read back the same: one with blanks at its ends, one in quotes, one with a quote inside.
// The file's quoted lines read as every reader reads them: a value in quotes written by hand
// ("velho" in quotes) is the unquoted value, so A, which left it, keeps B's.
TEST_F(DuasJanelas, AValuePutBackFromAnotherSaveIsWrittenAsTheFileHoldsIt) {
    const auto salva = [](TComunicacao& m, const std::string& host, const std::string& porta) {
        return m.GravaTudoOuNada([&] {
            m.GravaConfComIF("HostNamePrimario", host);
            m.GravaConfComIF("Porta", porta);
            return m.FalhaGravacao().Codigo == 0;
        });
    };
    for (const char* antes : {"velho", "\"velho\""})
    for (const char* valor : {" espaco ", "\"q\"", "'q'", "a \"b\" c", "\" inicio"}) {
        SCOPED_TRACE(std::string(antes) + " then " + valor);
        zvtest::put_file(confcom(), "[Banco Cem]\r\nHostNamePrimario=" + std::string(antes) +
                                        "\r\nPorta=1\r\n");
        TComunicacao a = modelo(30, 100);
        ASSERT_TRUE(a.Carrega());
        TComunicacao b = modelo(30, 100);
        ASSERT_TRUE(b.Carrega());
        ASSERT_TRUE(salva(b, valor, "1"));
        ASSERT_EQ(PerfilIni(confcom()).LeTexto("Banco Cem", "HostNamePrimario"), valor);
        const std::string de_b = zvtest::file_bytes(confcom());
        ASSERT_TRUE(salva(a, "velho", "2"));
        std::string esperado = de_b;
        esperado.replace(esperado.find("Porta=1"), 7, "Porta=2");
        EXPECT_EQ(zvtest::file_bytes(confcom()), esperado);
        EXPECT_EQ(PerfilIni(confcom()).LeTexto("Banco Cem", "HostNamePrimario"), valor);
    }
}

// A confcom.ini another writer left that the INI reader cannot read whole (a NUL byte, which it
// takes for the end of the text, or a line longer than it reads): the save is refused naming
// the file, and neither it nor comunic.cnf loses a byte; the key the form saves goes nowhere.
TEST_F(DuasJanelas, AConfComThatCannotBeReadWholeIsRefusedByNameAndKeptWhole) {
    struct Caso {
        const char* nome;
        std::string confcom;
    };
    const std::string depois = "[Banco Cem]\r\nHostNamePrimario=a.exemplo\r\nPorta=1\r\n";
    const std::vector<Caso> casos = {
        {"a NUL byte", "; settings\r\n[Outra]\r\nChave=x\r\n" + std::string(1, '\0') + depois},
        {"a NUL inside a value", "[Outra]\r\nChave=x" + std::string(1, '\0') + "y\r\n" + depois},
        {"a line too long", "[Outra]\r\nChave=" + std::string(5000, 'x') + "\r\n" + depois},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        zvtest::put_file(confcom(), caso.confcom);
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        TComunicacao a = modelo(30, 100);
        ASSERT_TRUE(a.Carrega());
        const bool gravou = a.GravaTudoOuNada([&] {
            a.GravaConfComIF("Porta", "2");
            return a.FalhaGravacao().Codigo == 0;
        });
        EXPECT_FALSE(gravou);
        EXPECT_EQ(zvtest::file_bytes(confcom()), caso.confcom);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
        EXPECT_EQ(a.TextoFalhaGravacao(),
                  Msg(552) + "\n" + confcom() +
                      ": o arquivo tem um byte nulo ou uma linha longa demais e n\343o pode ser "
                      "lido inteiro; nada dele foi mudado");
    }
}

// ---- The summary ----

class Resumo : public Comunicacao {
  protected:
    std::vector<std::string> resumo(TComunicacao& m) {
        std::vector<std::string> memo;
        std::string titulo;
        m.MontaResumo(memo, titulo);
        EXPECT_EQ(titulo, m.Resumo.TituloResumo);
        return memo;
    }
};

TEST_F(Resumo, NetworkWithoutEntryAndKindNone) {
    grava_cnf({registro(0, interface_host(0, 10))});
    TComunicacao m = modelo(5, 100, 1);
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(resumo(m), std::vector<std::string>{"Sem configura\xe7\xe3o"});
    EXPECT_EQ(m.Resumo.Classe, 0);
    EXPECT_EQ(m.Resumo.TipoDados, 1);

    grava_cnf({registro(0, interface_host(0, 10)), registro(1, rede_tcpip(5, 0, 1, "", 0, "", 0, 0, 0))});
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(resumo(m), (std::vector<std::string>{"Sem configura\xe7\xe3o", "", "Tipo dados: EBCDIC"}));
    TResumoComunicacao r;
    r.Classe = 7;
    EXPECT_EQ(m.PegaResumo(r), 0);
    EXPECT_EQ(r.Classe, 0);
}

TEST_F(Resumo, X25) {
    std::string d = le16(5) + le16(0) + le16(1) + le16(0) + le16(0);
    d += le16(3) + std::string("\x01\xAB\xFF", 3) + std::string(13, '\0') + le16(1);
    d += std::string("1234567890123456") + std::string("99\0", 3) + std::string(13, '\0');
    grava_cnf({registro(0, interface_host(0, 5)), registro(1, d)});
    TComunicacao m = modelo(5, 100);
    ASSERT_TRUE(m.Carrega());
    EXPECT_EQ(resumo(m), (std::vector<std::string>{
                             "Net Open", "", "User data        : 01 AB FF ",
                             "Endere\xe7o remoto  : 1234567890123456", "Endere\xe7o local   :99", " ",
                             "Envia endere\xe7o local [S]", " ", " ", "Tipo dados: ASCII"}));
    EXPECT_EQ(m.Resumo.UserData, "01 AB FF ");
    EXPECT_EQ(m.Resumo.EnviaEndLocal, 1);
    EXPECT_EQ(m.Resumo.CanalPlaca, 1);
    TResumoComunicacao r;
    EXPECT_EQ(m.PegaResumo(r), 1);
    EXPECT_EQ(r.EnderecoRemoto, "1234567890123456");
}

TEST_F(Resumo, DirectTcpIpRouterAndSsl) {
    grava_cnf({registro(0, interface_host(0, 6)), registro(0, interface_host(1, 3)),
               registro(0, interface_host(2, 1)),
               registro(1, rede_tcpip(5, 0, 0, "10.0.0.1", 3000, "10.0.0.2", 3001, 2, 4)),
               registro(1, rede_tcpip(6, 1, 0, "10.0.0.3", 80, "", 0, 0, 0)),
               registro(1, rede_tcpip(7, 2, 1, "10.0.0.4", 443, "", 0, 127, 0))});
    zvtest::put_file(confcom(), "[Banco Cem]\nCodigoRedeGateway=12\nTipoComunicacao=Gateway\n"
                                "[Banco Duzentos]\nHostNamePrimario=host.example\nPortaPrimario=8443\n"
                                "ArquivoCert=cert.pem\n");
    TComunicacao direto = modelo(5, 100);
    ASSERT_TRUE(direto.Carrega());
    const std::vector<std::string> linhas = resumo(direto);
    ASSERT_EQ(linhas.size(), 11u);
    EXPECT_EQ(linhas[0], "TCP/IP Direto");
    EXPECT_EQ(linhas[2], "Endere\xe7o IP do 1\xba roteador : 10.0.0.1");
    EXPECT_EQ(linhas[3], "Porta Tcp do 1\xba roteador   : 3000");
    EXPECT_EQ(linhas[8], "Formato Tam. Msg = ASCII  - Tamanho [4]");
    EXPECT_EQ(direto.Resumo.FormatoTamanho, 2);
    EXPECT_EQ(direto.Resumo.TamanhoCampo, 4);
    EXPECT_EQ(direto.Resumo.EnderecoPrimario, std::string("10.0.0.1") + std::string(8, '\0'));

    TComunicacao roteador = modelo(6, 100);
    ASSERT_TRUE(roteador.Carrega());
    EXPECT_EQ(resumo(roteador)[8], "Conf.Porta: [Padr\xe3o  12]");
    TComunicacao sem_nome = modelo(6, 150);
    ASSERT_TRUE(sem_nome.Carrega());
    EXPECT_EQ(resumo(sem_nome)[8], "Conf.Porta: []");

    TComunicacao ssl = modelo(7, 200);
    ASSERT_TRUE(ssl.Carrega());
    const std::vector<std::string> s = resumo(ssl);
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s[2], "Endere\xe7o IP do 1\xba roteador : host.example");
    EXPECT_EQ(s[3], "Porta Tcp do 1\xba roteador   : 8443");
    EXPECT_EQ(s[8], "Sem Tamanho");
    EXPECT_EQ(s[9], "Arquivo de certifica\xe7\xe3o = cert.pem");
    EXPECT_EQ(s[10], "Tipo dados: EBCDIC");
    EXPECT_EQ(ssl.Resumo.FormatoTamanho, 127);
    EXPECT_EQ(ssl.Resumo.TamanhoCampo, 0);
    EXPECT_EQ(ssl.Resumo.PortaPrimaria, 8443);
}

}  // namespace

namespace {

// What the root's owner lays under a settings file's name.
enum class Posto { LinkParaFora, Fifo };

struct CasoLeitura {
    const char* nome;  // below the root
    Posto posto;
};

}  // namespace

// Every settings file the library reads in the root is read beneath it, a regular file only: a
// link there to a file outside the root (root's, readable) is not followed and a FIFO is not
// waited on, at comunic.cnf, confcom.ini and a Web Services settings file. The outside file is
// left as it was, the read ends, and a comunic.cnf that cannot be read so is named in the box.
TEST_F(Comunicacao, ASettingsFileThatIsALinkOrAFifoIsNeitherFollowedNorWaitedOn) {
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0700), 0);
    const std::string alheio = fora / "de-root";
    const std::string cnf_valido = le16(312) + registro(3) + registro(7, le16(1)) + registro(5);
    ASSERT_EQ(mkdir((raiz_ / "config/vessa").c_str(), 0700), 0);
    const CasoLeitura casos[] = {
        {"config/comunic.cnf", Posto::LinkParaFora}, {"config/comunic.cnf", Posto::Fifo},
        {"config/confcom.ini", Posto::LinkParaFora}, {"config/confcom.ini", Posto::Fifo},
        {"config/vessa/comunic.ini", Posto::LinkParaFora},
        {"config/vessa/comunic.ini", Posto::Fifo},
    };
    for (const CasoLeitura& caso : casos) {
        SCOPED_TRACE(std::string(caso.nome) + (caso.posto == Posto::Fifo ? " FIFO" : " link"));
        const std::string nome = raiz_ / caso.nome;
        const bool eh_cnf = std::string(caso.nome) == "config/comunic.cnf";
        const std::string conteudo = eh_cnf ? cnf_valido : "[Geral]\nSegredo=de-root\n";
        zvtest::put_file(alheio, conteudo);
        ASSERT_EQ(chmod(alheio.c_str(), 0600), 0);
        if (!eh_cnf) zvtest::put_file(cnf(), cnf_valido);
        if (caso.posto == Posto::LinkParaFora)
            ASSERT_EQ(symlink(alheio.c_str(), nome.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(nome.c_str(), 0666), 0);

        const int rc = zvtest::run_in_child_within([&] {
            if (eh_cnf) {
                TComunicacao m = modelo(1, 1);
                if (m.Carrega()) return 1;  // read what the link names
                if (m.FalhaCarga().Codigo == ZV_OK) return 8;
                if (m.MostraConfiguracao()) return 2;
                if (dialogos_.caixas.empty()) return 3;
                const std::string& texto = dialogos_.caixas.back().texto;
                if (texto.find("comunic.cnf") == std::string::npos) return 4;
                if (texto.find("lido") == std::string::npos) return 5;
                return 0;
            }
            TomaLeiturasRecusadas();
            if (PerfilIni(nome).LeTexto("Geral", "Segredo", "nada") != "nada") return 6;
            // The form still opens, after a box naming the file it could not read.
            conta_formularios();
            TComunicacao m = modelo(1, 1);
            if (!m.MostraConfiguracao() || g_formularios != 1) return 7;
            if (dialogos_.caixas.empty()) return 8;
            const std::string& texto = dialogos_.caixas.front().texto;
            if (texto.find(nome) == std::string::npos) return 9;
            return 0;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(zvtest::file_bytes(alheio), conteudo);
        ASSERT_EQ(unlink(nome.c_str()), 0);
        unlink(cnf().c_str());
    }
}
