// The library's services, the secure-INI reader TIniSeg and the message table, in a product
// root of their own with scripted dialogs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/secureini.h"
#include "linkset/comunicacao.h"
#include "linkset/exportadas.h"
#include "linkset/iniseg.h"
#include "linkset/linkset2.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/dialogs_fake.h"
#include "support/loaded_code.h"
#include "support/sem_openat2.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "leitor_observado.h"
#include "raiz_linkset.h"

namespace {

constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=10\nMaximoIFS=20\n"
    "[REDES]\n001=Rede Um\n002=#\n003=Cart\xE3o (Cr\xE9" "dito)\n"
    "[IFS]\n005=Banrisul S.A.\n006=TICKET ACCOR SERVICE\n007=BANRISUL\n008=#\n"
    "009=Ticket Accor Service\n050=Acima do Maximo\n";

// Whether texto matches modelo, where "9" stands for one decimal digit and "+" after it for one
// or more; every other character stands for itself.
bool casa(const std::string& texto, const std::string& modelo) {
    size_t i = 0;
    for (size_t m = 0; m < modelo.size(); ++m) {
        if (modelo[m] == '9') {
            if (i >= texto.size() || !std::isdigit(static_cast<unsigned char>(texto[i]))) return false;
            ++i;
            if (m + 1 < modelo.size() && modelo[m + 1] == '+') {
                while (i < texto.size() && std::isdigit(static_cast<unsigned char>(texto[i]))) ++i;
                ++m;
            }
        } else if (i >= texto.size() || texto[i++] != modelo[m]) {
            return false;
        }
    }
    return i == texto.size();
}

void grava_seguro(const std::string& caminho, std::string texto, const char* senha) {
    BK_IniSegEmbaralha(texto.data(), static_cast<uint32_t>(texto.size()), senha);
    zvtest::put_file(caminho, texto);
}

// A product root with config, etc and tmp, the working directory in it, the scripted dialogs.
class Linkset : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        BackupFeito = false;
    }
    std::vector<std::string> temporarios() {
        return zvtest::dir_entries(raiz_ / "tmp");
    }
};

// Runs body in a forked child in which no file may grow (RLIMIT_FSIZE 0, SIGXFSZ ignored): the
// reader's memory cannot be filled there. The child's exit code is body's.
int sem_espaco_para_o_leitor(const std::function<int()>& body) {
    return zvtest::run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit nada = {0, 0};
        if (setrlimit(RLIMIT_FSIZE, &nada) != 0) return 100;
        return body();
    });
}

TEST_F(Linkset, ReaderWhoseMemoryCannotBeMadeReportsAndReadsEmpty) {
    grava_seguro(raiz_ / "Linkset.bin", kLinksetBin, "90902424");
    const int rc = sem_espaco_para_o_leitor([&] {
        TIniSeg leitor(raiz_ / "Linkset.bin", "90902424");
        if (leitor.Handle() != -1000) return 1;
        if (dialogos_.caixas.size() != 2u) return 2;
        if (dialogos_.caixas[0].titulo != "ATEN\xC7\xC3O" ||
            dialogos_.caixas[0].icone != IconeDialogo::Erro ||
            dialogos_.caixas[0].texto !=
                "N\xE3o foi poss\xEDvel gerar o arquivo tempor\xE1rio no diret\xF3rio "
                "[memfd:libmemseal.so]")
            return 3;
        if (dialogos_.caixas[1].texto != "ERRO: Est\xE1 faltando um arquivo de seguran\xE7"
                                         "a. [C\xD3" "DIGO ERRO:-1000]" ||
            dialogos_.caixas[1].icone != IconeDialogo::Informacao || dialogos_.bipes != 1)
            return 4;
        for (const char* chave : {"MaximoRedes", "MaximoIFS"}) {
            std::string valor = "x";
            leitor.LeValor("GERAL", chave, valor, "0");
            if (!valor.empty()) return 5;  // empty, not the default
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(temporarios().empty());
}

// A mount the root's owner made over Linkset.bin's name, whose server never answers: the secure
// reader is not held and asks the server nothing; it says it could not read the file, and every
// read gives an empty text.
TEST_F(Linkset, TheSecureReaderLooksAcrossNoMountAtItsFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string bin = raiz_ / "Linkset.bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0750), 0);
    using zvtest::FuseHolder;
    FuseHolder montagem = FuseHolder::At(bin, FuseHolder::Holds::kEverything);
    ASSERT_TRUE(montagem.Ready());
    int16_t handle = 0;
    std::string valor = "x";
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&montagem}, [&] {
        TIniSeg leitor(bin, "90902424");
        handle = leitor.Handle();
        leitor.LeValor("GERAL", "MaximoRedes", valor, "0");
    });
    ASSERT_TRUE(vigia.ended) << "the server was asked " << vigia.asked.size() << " requests";
    EXPECT_EQ(handle, kIniSegIlegivel);
    EXPECT_TRUE(valor.empty());
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_NE(dialogos_.caixas[0].texto.find("-2"), std::string::npos) << dialogos_.caixas[0].texto;
}

TEST_F(Linkset, ReaderRunsFromSealedMemoryAndWritesNoFile) {
    grava_seguro(raiz_ / "Linkset.bin", kLinksetBin, "90902424");
    // No tmp folder is needed: nothing is written anywhere.
    zvtest::remove_tree(raiz_ / "tmp");
    const std::vector<std::string> antes = zvtest::dir_entries(raiz_.path());
    for (int vez = 0; vez < 2; ++vez) {
        const zvtest::LeitorObservado observado;
        TIniSeg leitor(raiz_ / "Linkset.bin", "90902424");
        ASSERT_GE(leitor.Handle(), 0);
        EXPECT_EQ(zvtest::dir_entries(raiz_.path()), antes);
        zvtest::CodeMapping m;
        ASSERT_TRUE(zvtest::mapping_of(zvtest::LeitorObservado::Vistos().ler_arquivo_var, m));
        EXPECT_EQ(m.path.rfind("/memfd:libmemseal.so", 0), 0u) << m.path;
        std::string valor;
        leitor.LeValor("ifs", "005", valor, "#");
        EXPECT_EQ(valor, "Banrisul S.A.");
    }
    EXPECT_EQ(zvtest::dir_entries(raiz_.path()), antes);
    EXPECT_TRUE(dialogos_.caixas.empty());
}

// Root reading Linkset.bin while it acts as the owner of the owner's product root (every save of
// a form does): the reader's code is out of the owner's reach. A child of the owner's uid, with
// no descriptor of root's, tries every way to what backs the loaded LerArquivoVar (the path the
// mapping names, the mapping's map_files entry, root's descriptors) to make it answer nothing;
// none takes, the reader still reads right, and what backs it is sealed against every write.
TEST_F(Linkset, TheReaderRootLoadsOnTheOwnersRootCannotBeChangedByTheOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string remendo = zvtest::return_zero_patch();
    if (remendo.empty()) GTEST_SKIP() << "no patch for this machine";
    const uid_t dono = zvtest::kMemberUid;
    grava_seguro(raiz_ / "Linkset.bin", kLinksetBin, "90902424");
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    for (const std::string& caminho : {raiz_.path(), raiz_ / "tmp", raiz_ / "Linkset.bin"})
        ASSERT_EQ(chown(caminho.c_str(), dono, dono), 0) << caminho;
    const zvtest::LeitorObservado observado;
    const TComoDonoDaRaiz como_dono;
    ASSERT_TRUE(como_dono.Active());
    TIniSeg leitor(raiz_ / "Linkset.bin", "90902424");
    ASSERT_GE(leitor.Handle(), 0);
    const void* funcao = zvtest::LeitorObservado::Vistos().ler_arquivo_var;
    ASSERT_NE(funcao, nullptr);
    EXPECT_EQ(zvtest::patch_as(dono, dono, funcao, remendo), 0);
    std::string valor;
    leitor.LeValor("ifs", "005", valor, "#");
    EXPECT_EQ(valor, "Banrisul S.A.");
    zvtest::CodeMapping m;
    ASSERT_TRUE(zvtest::mapping_of(funcao, m));
    EXPECT_EQ(m.path.find(raiz_.path()), std::string::npos) << m.path;
    EXPECT_TRUE(temporarios().empty());
    // Read as root (map_files needs root's capabilities, which the scope drops).
    const int seladas = zvtest::run_in_child([&] {
        setfsuid(0);
        const int fd = open(zvtest::map_file_of(getppid(), m).c_str(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? 255 : fcntl(fd, F_GET_SEALS);
    });
    EXPECT_EQ(seladas, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
}

TEST_F(Linkset, ReaderOfAnUnreadableFileReportsItsCode) {
    {
    TIniSeg leitor(raiz_ / "falta.bin", "90902424");
    EXPECT_EQ(leitor.Handle(), -2);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, "ERRO: Falha ao tentar abrir o arquivo. [" +
                                             (raiz_ / "falta.bin") + "] [C\xD3" "DIGO ERRO:-2]");
    std::string valor = "x";
    leitor.LeValor("GERAL", "MaximoIFS", valor, "0");
    EXPECT_EQ(valor, "");
    }
    EXPECT_TRUE(temporarios().empty());
}

TEST_F(Linkset, NamesOfNetworksAndIFsFromLinksetBin) {
    EXPECT_EQ(ObtemNomeRedeIF(5, 1), "");  // no Linkset.bin: empty
    // Found case-blind, read with the provisioned password.
    zvtest::put_file(raiz_ / "etc/provisioning.ini", "[secure-ini]\nlinkset=13572468\n");
    grava_seguro(raiz_ / "LINKSET.BIN", kLinksetBin, "13572468");
    struct Caso {
        int codigo;
        int tipo;
        const char* nome;
    } casos[] = {
        {5, 1, "Banrisul SA"}, {6, 1, "Edenred"}, {9, 1, "Edenred"}, {7, 1, "Vero"},
        {8, 1, ""},            {50, 1, ""},       {15, 1, ""},       {1, 0, "Rede Um"},
        {2, 0, ""},            {3, 0, "Cartao Credito"},             {11, 0, ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ObtemNomeRedeIF(c.codigo, c.tipo), c.nome) << c.codigo << " " << c.tipo;
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_TRUE(temporarios().empty());
    // A list that cannot be opened has no number for its maximum: the call fails and the
    // failure reaches the caller.
    EXPECT_EQ(sem_espaco_para_o_leitor([&] {
                  try {
                      ObtemNomeRedeIF(5, 1);
                      return 1;
                  } catch (const std::runtime_error&) {
                  }
                  return dialogos_.caixas.size() == 2u ? 0 : 2;  // 690, then 309
              }),
              0);
}

// A root under "Área de Trabalho" (the file system's UTF-8): the boxes that name a file of it
// (a settings file not read, a change not written) show the path as the file system has it in
// their Windows-1252 text. A mount point under a settings file's name (its server never
// answers) is one of the files not read, and nothing on it is asked.
TEST_F(Linkset, BoxesNameTheRootsFilesAsTheFileSystemHasThem) {
    const std::string raiz = raiz_ / "\xC3\x81rea de Trabalho";
    const std::string como_texto = raiz_ / "\xC1rea de Trabalho";
    ASSERT_EQ(mkdir(raiz.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((raiz + "/config").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/etc/hostname", (raiz + "/config/link.ini").c_str()), 0);
    DefineDiretorioRaiz(raiz);
    TomaLeiturasRecusadas();
    EXPECT_EQ(PerfilIni(raiz + "/config/link.ini").LeTexto("Geral", "X", "padrao"), "padrao");
    const bool montagem = geteuid() == 0;   // mounting a FUSE file system needs root
    if (montagem) {
        zvtest::FuseHolder servidor = zvtest::FuseHolder::At(
            raiz + "/config/montado.ini", zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(servidor.Ready());
        std::string lido;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&servidor}, [&] {
            lido = PerfilIni(raiz + "/config/montado.ini").LeTexto("Geral", "X", "padrao");
        });
        EXPECT_TRUE(vigia.ended) << "the server was asked " << vigia.asked.size();
        EXPECT_EQ(lido, "padrao");
    }
    dialogos_.caixas.clear();
    MostraLeiturasRecusadas();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    const std::string& recusadas = dialogos_.caixas[0].texto;
    EXPECT_NE(recusadas.find("\n" + como_texto + "/config/link.ini"), std::string::npos) << recusadas;
    if (montagem) {
        EXPECT_NE(recusadas.find("\n" + como_texto + "/config/montado.ini"), std::string::npos)
            << recusadas;
    }
    EXPECT_EQ(recusadas.find("\xC3"), std::string::npos) << recusadas;

    TFalhaGravacao falha;
    falha.Arquivo = raiz + "/config/comunic.cnf";
    falha.Codigo = ZV_EROFS;
    EXPECT_EQ(TextoFalhaGravacao(falha),
              Msg(552) + "\n" + como_texto + "/config/comunic.cnf: " + std::strerror(EROFS));
    falha.Leitura = true;
    EXPECT_NE(TextoFalhaCarga(falha).find("\n" + como_texto + "/config/comunic.cnf: "),
              std::string::npos);
}

TEST(LinksetServicos, ValidaEnderecoIP) {
    struct Caso {
        const char* texto;
        bool valido;
    } casos[] = {
        {"192.168.0.1", true}, {"192.168.0", false},  {"192.168.0.256", false},
        {"01.2.3.4", false},   {"1.2.3.04", false},   {"1.2.3.0", true},
        {"10.0.0.1", true},    {"10.00.0.1", true},   {"10.01.1.1", false},
        {"0.1.2.3", false},    {"1.2.3.", false},     {".1.2.3", false},
        {"1..2.3", false},     {"1.2.3.4.5", false},  {"1.2.3.a", false},
        {"1.2.3.1000", false}, {"255.255.255.255", true}, {"", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(ValidaEnderecoIP(c.texto), c.valido) << c.texto;
}

TEST(LinksetServicos, PermissaoOperador) {
    // Rows: operations 0, 1 (change) and 4 (deletion); columns: levels 2, 4 and others.
    struct Caso {
        int operacao;
        bool nivel2, nivel4, outros;
    } casos[] = {{0, true, true, true}, {1, false, false, true}, {4, false, true, true}};
    for (const Caso& c : casos) {
        EXPECT_EQ(PermissaoOperador(c.operacao, 2), c.nivel2) << c.operacao;
        EXPECT_EQ(PermissaoOperador(c.operacao, 4), c.nivel4) << c.operacao;
        for (int nivel : {0, 1, 3, 5})
            EXPECT_EQ(PermissaoOperador(c.operacao, nivel), c.outros) << c.operacao << nivel;
    }
}

TEST_F(Linkset, VerificaPermissaoShowsTheRefusal) {
    EXPECT_TRUE(VerificaPermissao(4, 4));
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_FALSE(VerificaPermissao(1, 4));
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].titulo, "SEGURAN\xC7" "A");
    EXPECT_EQ(dialogos_.caixas[0].texto, "Usu\xE1rio n\xE3o autorizado para essa op\xE7\xE3o.");
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
}

TEST(LinksetServicos, TextRoutines) {
    std::string buffer = "  12;34;";
    EXPECT_EQ(RetiraItemLista(buffer), "12");
    EXPECT_EQ(buffer, "34;");
    EXPECT_EQ(RetiraItemLista(buffer), "34");
    EXPECT_EQ(buffer, "");
    buffer = " sem ponto e virgula ";
    EXPECT_EQ(RetiraItemLista(buffer), "sem ponto e virgula");
    EXPECT_EQ(buffer, "");

    EXPECT_EQ(LimpaNome(" (Banrisul) S.A. - a/b:c\\d, "), "Banrisul SA  abcd");
    EXPECT_EQ(RetiraAcentos("\xE0\xE2\xEA\xF4\xFB\xE3\xF5\xE1\xE9\xED\xF3\xFA\xE7\xFC"
                            "\xC0\xC2\xCA\xD4\xDB\xC3\xD5\xC1\xC9\xCD\xD3\xDA\xC7\xDC"),
              "aaeouaoaeioucuAAEOUAOAEIOUCU");
    // Bytes outside the table stay as they are.
    EXPECT_EQ(RetiraAcentos("\xE8\xF1\xA9 x\x01"), "\xE8\xF1\xA9 x\x01");
    EXPECT_EQ(RetiraBrancos(" a b  c "), "abc");

    struct Numero {
        const char* texto;
        int32_t valor;
    } numeros[] = {{"42", 42}, {" -7 ", -7}, {"+3", 3}, {"12a", 0}, {"", 0}, {"abc", 0},
                   {"99999999999", 0}};
    for (const Numero& n : numeros) EXPECT_EQ(TextoParaInteiroLib(n.texto), n.valor) << n.texto;
    EXPECT_EQ(NumeroComZeros(42, 5), "00042");
    EXPECT_EQ(NumeroComZeros(123456, 3), "123456");
    EXPECT_EQ(CopiaAteCaractere("abc;def", ';', 10), "abc");
    EXPECT_EQ(CopiaAteCaractere("abcdef", ';', 4), "abcd");
    EXPECT_EQ(CopiaAteCaractere("ab\0cd", ';', 10), "ab");
    for (char c : {'0', '9', '\b', '\t', '\n', '\r', '\x1b'}) EXPECT_EQ(FiltraTeclaNumerica(c), c);
    for (char c : {'a', ' ', '-', '.', '\x7f'}) EXPECT_EQ(FiltraTeclaNumerica(c), 0);
}

TEST_F(Linkset, ProcuraArquivosByExtensionAndDepth) {
    mkdir((raiz_ / "d").c_str(), 0700);
    mkdir((raiz_ / "d/sub").c_str(), 0700);
    mkdir((raiz_ / "d/pasta.txt").c_str(), 0700);
    for (const char* nome : {"d/a.txt", "d/b.TXT", "d/c.log", "d/sub/e.txt", "d/a.txt2"})
        zvtest::put_file(raiz_ / nome, "x");
    std::vector<std::string> lista;
    ProcuraArquivos(raiz_ / "d/*.txt", false, lista);
    std::sort(lista.begin(), lista.end());
    EXPECT_EQ(lista, (std::vector<std::string>{raiz_ / "d/a.txt", raiz_ / "d/b.TXT"}));
    lista.clear();
    ProcuraArquivos(raiz_ / "d/*.txt", true, lista);
    EXPECT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista.back(), raiz_ / "d/sub/e.txt");
    lista.clear();
    ProcuraArquivos(raiz_ / "d/*.*", false, lista);
    EXPECT_EQ(lista.size(), 4u);
}

TEST_F(Linkset, CopiaArquivoReplacesTheTargetWhole) {
    zvtest::put_file(raiz_ / "origem", std::string(200000, 'o'));
    zvtest::put_file(raiz_ / "destino", "antigo");
    EXPECT_TRUE(CopiaArquivo(raiz_ / "origem", raiz_ / "destino"));
    EXPECT_EQ(zvtest::file_bytes(raiz_ / "destino"), std::string(200000, 'o'));
    EXPECT_FALSE(CopiaArquivo(raiz_ / "falta", raiz_ / "destino"));
    EXPECT_EQ(zvtest::file_bytes(raiz_ / "destino"), std::string(200000, 'o'));
    EXPECT_EQ(zvtest::names_in(raiz_.path()).count("destino"), 1u);
    EXPECT_EQ(zvtest::dir_entries(raiz_.path()).size(), 5u);  // config etc tmp origem destino
    EXPECT_EQ(DataCriacaoArquivo(raiz_ / "falta"), 0);
    EXPECT_NEAR(static_cast<double>(DataCriacaoArquivo(raiz_ / "origem")),
                static_cast<double>(time(nullptr)), 5.0);
}

// The shared copy and write put a file in place only written whole and flushed: a short write
// followed by no room or the quota, a write that writes nothing, a flush that fails, each makes
// CopiaArquivo and GravaArquivoEntre fail with the cause in errno, the target as it was and
// nothing of the new file beside it.
struct FalhaEscrita {
    const char* nome;
    int escrita;  // 0: the writes go through; -1: a write writes nothing; else its errno after
                  // a short one
    int flush;    // the flush's errno, 0: it goes through
    int causa;
};
const FalhaEscrita* g_falha_escrita = nullptr;
bool g_curta_feita = false;

TEST_F(Linkset, ACopyOrWriteNotWrittenWholeAndFlushedLeavesTheTargetAsItWas) {
    const std::string dados(200000, 'n');
    zvtest::put_file(raiz_ / "origem", dados);
    const std::string pasta = raiz_ / "alvo";
    ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
    const std::string destino = pasta + "/destino";
    const ZV_FdHold alvo(open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(alvo.get(), 0);
    const std::pair<const char*, std::function<bool()>> rotinas[] = {
        {"CopiaArquivo", [&] { return CopiaArquivo(raiz_ / "origem", destino); }},
        {"GravaArquivoEntre",
         [&] { return GravaArquivoEntre(alvo.get(), "destino", dados, 0600); }},
    };
    const FalhaEscrita casos[] = {
        {"a short write, then no room", ENOSPC, 0, ENOSPC},
        {"a short write, then the quota", EDQUOT, 0, EDQUOT},
        {"a write that writes nothing", -1, 0, EIO},
        {"no room at the flush", 0, ENOSPC, ENOSPC},
        {"the quota at the flush", 0, EDQUOT, EDQUOT},
    };
    for (const auto& [rotina, copia] : rotinas) {
        for (const FalhaEscrita& c : casos) {
            SCOPED_TRACE(std::string(rotina) + ": " + c.nome);
            zvtest::put_file(destino, "antigo");
            g_falha_escrita = &c;
            g_curta_feita = false;
            bool ok = true;
            int causa = 0;
            {
                zvtest::SyscallsPatch patch;
                patch->write = [](int fd, const void* bytes, size_t tamanho) -> ssize_t {
                    const int escrita = g_falha_escrita->escrita;
                    if (escrita == 0) return ZV_FileSyscallsDefault()->write(fd, bytes, tamanho);
                    if (escrita < 0) return 0;
                    if (!g_curta_feita && tamanho > 1) {
                        g_curta_feita = true;
                        return ZV_FileSyscallsDefault()->write(fd, bytes, tamanho / 2);
                    }
                    errno = escrita;
                    return -1;
                };
                patch->fsync = [](int fd) {
                    if (g_falha_escrita->flush == 0) return ZV_FileSyscallsDefault()->fsync(fd);
                    errno = g_falha_escrita->flush;
                    return -1;
                };
                errno = 0;
                ok = copia();
                causa = errno;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(causa, c.causa) << std::strerror(causa);
            EXPECT_EQ(zvtest::file_bytes(destino), "antigo");
            EXPECT_EQ(zvtest::dir_entries(pasta), std::vector<std::string>{"destino"});
        }
        // With room, the whole file.
        ASSERT_TRUE(copia());
        EXPECT_EQ(zvtest::file_bytes(destino), dados);
        EXPECT_EQ(zvtest::dir_entries(pasta), std::vector<std::string>{"destino"});
    }
    g_falha_escrita = nullptr;
}

TEST_F(Linkset, BackupKeepsThirtyCopiesAndRunsOncePerLoad) {
    zvtest::put_file(raiz_ / "config/comunic.cnf", "conteudo");
    BackupArquivoComunic(raiz_.path());  // the folder is made
    std::vector<std::string> copias;
    ProcuraArquivos(raiz_ / "Backup/comunic.cnf.*", false, copias);
    ASSERT_EQ(copias.size(), 1u);
    EXPECT_TRUE(casa(copias[0], raiz_ / "Backup/comunic.cnf.99999999999999")) << copias[0];
    EXPECT_EQ(zvtest::file_bytes(copias[0]), "conteudo");
    // A second save while the library stays loaded makes none.
    unlink(copias[0].c_str());
    BackupArquivoComunic(raiz_.path());
    EXPECT_TRUE(zvtest::dir_entries(raiz_ / "Backup").empty());

    // 30 copies: the oldest by creation time (not by name) is removed first. The copy of the
    // latest name was made an hour before the others, as its status tells.
    zvtest::put_file(raiz_ / "Backup/comunic.cnf.29991231235959", "mais antiga");
    for (int i = 0; i < 29; ++i)
        zvtest::put_file(raiz_ / ("Backup/comunic.cnf.200001010000" + NumeroComZeros(i, 2)), "x");
    BackupFeito = false;  // a new load of the library
    {
        // The copy is known by its file number: its status is looked at beneath its folder,
        // from a descriptor, not by its path.
        struct stat antiga {};
        ASSERT_EQ(stat((raiz_ / "Backup/comunic.cnf.29991231235959").c_str(), &antiga), 0);
        static ino_t numero_antiga;
        numero_antiga = antiga.st_ino;
        zvtest::SyscallsPatch patch;
        patch->status = [](int pasta, const char* caminho, int flags, unsigned int mascara,
                           struct statx* estado) {
            const int rc =
                ZV_FileSyscallsDefault()->status(pasta, caminho, flags, mascara, estado);
            if (rc == 0 && estado->stx_ino == numero_antiga) {
                estado->stx_btime.tv_sec -= 3600;
                estado->stx_ctime.tv_sec -= 3600;
            }
            return rc;
        };
        BackupArquivoComunic(raiz_.path());
    }
    copias.clear();
    ProcuraArquivos(raiz_ / "Backup/comunic.cnf.*", false, copias);
    EXPECT_EQ(copias.size(), 30u);
    EXPECT_FALSE(zvtest::exists(raiz_ / "Backup/comunic.cnf.29991231235959"));
    EXPECT_FALSE(zvtest::exists(raiz_ / "Backup/comunic.cnf"));
    EXPECT_TRUE(BackupFeito);
}

// The backups as a member of the root's group finds them (the root group-writable): the folder
// and the copies are the writer's, so the member can neither remove, rename nor rewrite a copy,
// nor put one of its own beside them; a Backup folder the member makes in place of ours gets no
// copy.
TEST_F(Linkset, AMemberCannotReplaceTheBackups) {
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0770), 0);
    zvtest::put_file(raiz_ / "config/comunic.cnf", "conteudo");
    ASSERT_EQ(chmod((raiz_ / "config/comunic.cnf").c_str(), 0664), 0);
    const mode_t umask_anterior = umask(0);
    BackupArquivoComunic(raiz_.path());
    umask(umask_anterior);
    const std::string pasta = raiz_ / "Backup";
    std::vector<std::string> copias;
    ProcuraArquivos(pasta + "/comunic.cnf.*", false, copias);
    ASSERT_EQ(copias.size(), 1u);
    struct stat estado {};
    ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0755u);
    ASSERT_EQ(lstat(copias[0].c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0644u);

    const gid_t grupo = zvtest::group_of(raiz_.path());
    const std::string copia = copias[0];
    EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                  if (open(copia.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                  if (unlink(copia.c_str()) == 0 || errno != EACCES) return 2;
                  if (rename(copia.c_str(), (pasta + "/x").c_str()) == 0) return 3;
                  if (open((pasta + "/comunic.cnf.29991231235959").c_str(),
                           O_WRONLY | O_CREAT, 0644) >= 0)
                      return 4;
                  // The root is group-writable here: the member puts the folder aside and makes
                  // a Backup of its own.
                  if (rename(pasta.c_str(), (raiz_ / "velho").c_str()) != 0) return 5;
                  return mkdir(pasta.c_str(), 0777) == 0 ? 0 : 6;
              }),
              0);
    EXPECT_EQ(zvtest::file_bytes(raiz_ / ("velho" + copia.substr(pasta.size()))), "conteudo");
    BackupFeito = false;  // a new load of the library
    BackupArquivoComunic(raiz_.path());
    EXPECT_EQ(zvtest::dir_entries(pasta), std::vector<std::string>{});
}

// Root's save on a root another account owns (the service's, as installed) backs comunic.cnf up
// as that account: into the account's Backup folder (its own saves made it), the copy the
// account's.
TEST_F(Linkset, RootsBackupOnTheOwnersRootIsTheOwners) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t dono = zvtest::kMemberUid;
    zvtest::put_file(raiz_ / "config/comunic.cnf", "conteudo");
    ASSERT_EQ(mkdir((raiz_ / "Backup").c_str(), 0750), 0);
    for (const std::string& caminho :
         {raiz_.path(), raiz_ / "config", raiz_ / "config/comunic.cnf", raiz_ / "Backup"}) {
        ASSERT_EQ(chown(caminho.c_str(), dono, dono), 0) << caminho;
        ASSERT_EQ(chmod(caminho.c_str(), caminho == raiz_ / "config/comunic.cnf" ? 0640 : 0750), 0);
    }
    BackupArquivoComunic(raiz_.path());
    const std::vector<std::string> copias = zvtest::dir_entries(raiz_ / "Backup");
    ASSERT_EQ(copias.size(), 1u);
    const std::string copia = raiz_ / ("Backup/" + copias[0]);
    EXPECT_EQ(zvtest::file_bytes(copia), "conteudo");
    struct stat estado {};
    ASSERT_EQ(lstat(copia.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, dono);
    EXPECT_EQ(estado.st_mode & 07777, 0640u);
}

// The folder where the swap below sends the copy, the Backup folder it swaps, and whether it
// was made.
std::string g_isca;
std::string g_backup;
bool g_trocou = false;

// The owner of the root swaps Backup for a link to a folder of root's just as root's backup
// makes its copy there (the first open of a copy's temporary, by whatever path it is opened).
int abre_trocando_backup(const char* caminho, int flags, mode_t modo) {
    const std::string texto = caminho;
    if (!g_trocou && texto.find("/comunic.cnf.~") != std::string::npos) {
        g_trocou = true;
        const std::string& pasta = g_backup;
        if (rename(pasta.c_str(), (pasta + ".real").c_str()) != 0 ||
            symlink(g_isca.c_str(), pasta.c_str()) != 0)
            ADD_FAILURE() << "swap: " << errno;
    }
    return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
}

// The Backup folder root's backup made on a root another account owns is the account's, which
// can swap it for a link between the making and the copy: the copy then goes nowhere, never into
// the folder of root's the link names.
TEST_F(Linkset, RootsBackupIntoABackupSwappedForALinkWritesNothingOutsideTheRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t dono = zvtest::kMemberUid;
    zvtest::put_file(raiz_ / "config/comunic.cnf", "conteudo do servico");
    for (const std::string& caminho :
         {raiz_.path(), raiz_ / "config", raiz_ / "config/comunic.cnf"}) {
        ASSERT_EQ(chown(caminho.c_str(), dono, dono), 0) << caminho;
        ASSERT_EQ(chmod(caminho.c_str(), caminho == raiz_ / "config/comunic.cnf" ? 0640 : 0750), 0);
    }
    zvtest::TempDir fora;
    g_isca = fora / "de-root";
    g_backup = raiz_ / "Backup";
    ASSERT_EQ(mkdir(g_isca.c_str(), 0700), 0);
    g_trocou = false;
    {
        zvtest::SyscallsPatch patch;
        patch->open = &abre_trocando_backup;
        BackupArquivoComunic(raiz_.path());
    }
    EXPECT_TRUE(g_trocou);
    EXPECT_EQ(zvtest::dir_entries(g_isca), std::vector<std::string>{});
}

// A Backup folder of ours that an earlier version made world-writable loses the write of the
// group and others; a link in its place gets no copy, and neither does its target.
TEST_F(Linkset, AnExistingBackupFolderIsTakenOnlyWhenItIsOurs) {
    zvtest::put_file(raiz_ / "config/comunic.cnf", "conteudo");
    const std::string pasta = raiz_ / "Backup";
    ASSERT_EQ(mkdir(pasta.c_str(), 0777), 0);
    ASSERT_EQ(chmod(pasta.c_str(), 0777), 0);
    BackupArquivoComunic(raiz_.path());
    struct stat estado {};
    ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0755u);
    EXPECT_EQ(zvtest::dir_entries(pasta).size(), 1u);

    zvtest::remove_tree(pasta);
    ASSERT_EQ(mkdir((raiz_ / "outra").c_str(), 0777), 0);
    ASSERT_EQ(symlink((raiz_ / "outra").c_str(), pasta.c_str()), 0);
    BackupFeito = false;
    BackupArquivoComunic(raiz_.path());
    EXPECT_EQ(zvtest::dir_entries(raiz_ / "outra"), std::vector<std::string>{});
}

// What a member of the root's group may leave under config/comunic.cnf where config is
// group-writable: a link to a file the member may not read, or a file of its own, gets no backup
// (a copy of the link's target would be readable by the group); so does a file of ours with a
// second link. Our comunic.cnf is backed up. A file chosen in a dialog is copied through a link.
TEST_F(Linkset, TheBackupCopiesOnlyAComunicCnfOfOurs) {
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod((raiz_ / "config").c_str(), 02770), 0);
    const std::string cnf = raiz_ / "config/comunic.cnf";
    const std::string segredo = raiz_ / "etc/segredo";
    zvtest::put_file(segredo, "segredo");
    ASSERT_EQ(chmod(segredo.c_str(), 0600), 0);
    const gid_t grupo = zvtest::group_of(raiz_.path());
    const struct Caso {
        const char* nome;
        std::function<int()> prepara;   // 0 when the source is in place
        bool copia;
    } casos[] = {
        {"ours",
         [&] {
             zvtest::put_file(cnf, "conteudo");
             return 0;
         },
         true},
        {"a member's link to a secret",
         [&] {
             return zvtest::run_as_member(grupo, [&] { return symlink(segredo.c_str(), cnf.c_str()); });
         },
         false},
        {"a member's own file",
         [&] {
             return zvtest::run_as_member(grupo, [&] {
                 const int fd = open(cnf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                 return fd >= 0 && write(fd, "falso", 5) == 5 && close(fd) == 0 ? 0 : 1;
             });
         },
         false},
        {"ours with a second link", [&] { return link(segredo.c_str(), cnf.c_str()); }, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        unlink(cnf.c_str());
        zvtest::remove_tree(raiz_ / "Backup");
        ASSERT_EQ(c.prepara(), 0);
        BackupFeito = false;
        BackupArquivoComunic(raiz_.path());
        std::vector<std::string> copias;
        ProcuraArquivos(raiz_ / "Backup/comunic.cnf.*", false, copias);
        ASSERT_EQ(copias.size(), c.copia ? 1u : 0u);
        if (c.copia) {
            EXPECT_EQ(zvtest::file_bytes(copias[0]), "conteudo");
        }
        EXPECT_EQ(zvtest::dir_entries(raiz_ / "Backup").size(), copias.size());
    }
    unlink(cnf.c_str());
    ASSERT_EQ(symlink(segredo.c_str(), cnf.c_str()), 0);
    const std::string destino = raiz_ / "etc/escolhido";
    EXPECT_FALSE(CopiaArquivo(cnf, destino, 0600));
    EXPECT_FALSE(zvtest::exists(destino));
    EXPECT_TRUE(CopiaArquivo(cnf, destino, 0600, OrigemCopia::EscolhidaNoDialogo));
    EXPECT_EQ(zvtest::file_bytes(destino), "segredo");
}

TEST_F(Linkset, BackupWithoutComunicCnfDoesNothing) {
    BackupArquivoComunic(raiz_.path());
    EXPECT_FALSE(zvtest::exists(raiz_ / "Backup"));
    EXPECT_FALSE(BackupFeito);
}

// Mounts the root's owner made, whose servers never answer, over comunic.cnf's name and at a
// folder on the way to a name: the library's looks at those names (is it there, its status, its
// creation time, the backup at a save, an exported call's check) ask no server anything; a
// mount is something there, which the readers then refuse, and no backup is made of it.
TEST_F(Linkset, NoLookOfTheLibraryCrossesAMountAtItsNames) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string comunic = raiz_ / "config/comunic.cnf";
    ASSERT_EQ(mkdir(comunic.c_str(), 0750), 0);
    ASSERT_EQ(mkdir((raiz_ / "config/empresas").c_str(), 0750), 0);
    using zvtest::FuseHolder;
    FuseHolder arquivo = FuseHolder::At(comunic, FuseHolder::Holds::kEverything);
    FuseHolder pasta = FuseHolder::At(raiz_ / "config/empresas", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(arquivo.Ready() && pasta.Ready());
    bool existe = false, existe_abaixo = false, exportada = false;
    int32_t estado_rc = ZV_OK;
    time_t criado = -1;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&arquivo, &pasta}, [&] {
        existe = ExisteNaRaiz(comunic);
        existe_abaixo = ExisteNaRaiz(raiz_ / "config/empresas/00000001/comunic.cnf");
        exportada = ArquivoExiste(comunic.c_str());
        ZV_STAT estado{};
        estado_rc = EstadoNaRaiz(raiz_ / "config/Comunic.CNF", &estado, ZV_STAT_TYPE | ZV_STAT_SIZE);
        criado = DataCriacaoArquivo(comunic);
        BackupArquivoComunic(raiz_.path());
    });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_TRUE(existe);
    EXPECT_TRUE(existe_abaixo);
    EXPECT_TRUE(exportada);
    EXPECT_EQ(estado_rc, ZV_EXDEV);
    EXPECT_EQ(criado, 0);
    EXPECT_TRUE(zvtest::dir_entries(raiz_ / "Backup").empty());
}

// A copy out of a folder of the root whose name is a mount (a server that
// never answers): refused, the destination untouched, nothing asked of the server, where the
// system has openat2 (0) and where a container's filter refuses it (ENOSYS, EPERM, in a forked
// child).
TEST_F(Linkset, ACopyFromTheRootNeverOpensAMountAtItsName) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string origem = raiz_ / "config/a.pem";
    ASSERT_EQ(mkdir(origem.c_str(), 0700), 0);
    using zvtest::FuseHolder;
    FuseHolder montagem = FuseHolder::At(origem, FuseHolder::Holds::kEverything);
    ASSERT_TRUE(montagem.Ready());
    std::vector<int> sistemas = {0};
    sistemas.insert(sistemas.end(), std::begin(zvtest::kRecusasOpenat2),
                    std::end(zvtest::kRecusasOpenat2));
    for (const int erro : sistemas) {
        SCOPED_TRACE(erro);
        int codigo = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&montagem}, [&] {
            codigo = zvtest::run_in_child_within([&] {
                if (erro != 0 && !zvtest::RecusaOpenat2(erro)) return 100;
                const ZV_FdHold config(
                    open((raiz_ / "config").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const ZV_FdHold etc(
                    open((raiz_ / "etc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (config.get() < 0 || etc.get() < 0) return 101;
                if (CopiaArquivoEntre(config.get(), "a.pem", etc.get(), "a.pem")) return 1;
                return zvtest::exists(raiz_ / "etc/a.pem") ? 2 : 0;
            });
        });
        ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
        EXPECT_EQ(codigo, 0) << "100: no filter; 101: no folders; 1: copied; 2: a file made";
    }
}

// Mounts another account made below the root, whose servers never answer: at a folder the
// case-blind paths and the load's sweep of a change's leftovers pass through (config/empresas),
// at a module's file (config/Vessa/comunic.ini) and at Backup. Each step, on mounts of its own:
// the paths come back with the names found on the disk up to the mount and the rest as given,
// the load goes on, the backup is not made and a company's setting is refused; nothing is asked
// of any server, where the system has openat2 and where it refuses it.
TEST_F(Linkset, CaseBlindPathsTheLoadsSweepAndTheBackupCrossNoMount) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    zvtest::put_file(raiz_ / "config/comunic.cnf", "[GERAL]\n");
    const std::vector<std::string> pontos = {raiz_ / "config/empresas", raiz_ / "config/Vessa/comunic.ini",
                                             raiz_ / "Backup"};
    ASSERT_EQ(mkdir((raiz_ / "config/Vessa").c_str(), 0755), 0);
    struct Passo {
        const char* nome;
        std::function<void()> faz;
    };
    const Passo passos[] = {
        {"caminho abaixo de uma montagem de outra caixa",
         [&] {
             EXPECT_EQ(CaminhoNoDisco(raiz_ / "CONFIG/EMPRESAS/00000001/Vessa.ini"),
                       raiz_ / "config/EMPRESAS/00000001/Vessa.ini");
         }},
        {"caminho de uma montagem", [&] {
             EXPECT_EQ(CaminhoNoDisco(raiz_ / "config/empresas"), raiz_ / "config/empresas");
         }},
        {"arquivo montado",
         [&] {
             EXPECT_EQ(CaminhoNoDisco(raiz_ / "Config/vessa/COMUNIC.INI"), raiz_ / "config/Vessa/COMUNIC.INI");
             TFalhaGravacao falha;
             falha.Guarda(raiz_ / "config/Vessa/comunic.ini", ZV_EIO);
             EXPECT_EQ(falha.Arquivo, raiz_ / "config/Vessa/comunic.ini");
         }},
        {"arquivo comum ao lado", [&] {
             EXPECT_EQ(CaminhoNoDisco(raiz_ / "CONFIG/Comunic.CNF"), raiz_ / "config/comunic.cnf");
         }},
        {"sobras de uma alteracao", [&] { EXPECT_TRUE(RecuperaTransacao()); }},
        {"backup", [&] {
             BackupArquivoComunic(raiz_.path());
             EXPECT_FALSE(BackupFeito);
         }},
        {"gravacao de um modulo montado", [&] {
             TKorvoIni ini(raiz_.path(), "", "Vessa\\Comunic");
             EXPECT_FALSE(ini.GravaTexto("geral", "chave", "1"));
             EXPECT_FALSE(ini.ApagaChave("geral", "chave"));
         }},
        {"gravacao de uma empresa", [&] {
             TKorvoIni ini(raiz_.path(), "00000001", "Vessa");
             EXPECT_FALSE(ini.GravaTexto("geral", "chave", "1"));
         }},
    };
    // Each step where the system has openat2 (0), then, in a forked child, where a container's
    // filter refuses it (ENOSYS, EPERM): the same answers, nothing asked of any server.
    std::vector<int> sistemas = {0};
    sistemas.insert(sistemas.end(), std::begin(zvtest::kRecusasOpenat2),
                    std::end(zvtest::kRecusasOpenat2));
    using zvtest::FuseHolder;
    for (const Passo& passo : passos) {
        for (const int erro : sistemas) {
            SCOPED_TRACE(std::string(passo.nome) +
                         (erro == 0 ? "" : ", openat2 refused: " + std::to_string(erro)));
            FuseHolder empresas =
                FuseHolder::At(pontos[0], FuseHolder::Holds::kEverything, zvtest::kMemberUid);
            FuseHolder modulo =
                FuseHolder::At(pontos[1], FuseHolder::Holds::kEverything, zvtest::kMemberUid);
            FuseHolder backup =
                FuseHolder::At(pontos[2], FuseHolder::Holds::kEverything, zvtest::kMemberUid);
            ASSERT_TRUE(empresas.Ready() && modulo.Ready() && backup.Ready());
            const zvtest::FuseWatch vigia =
                zvtest::RunBesideFuse({&empresas, &modulo, &backup}, [&] {
                    if (erro == 0) return passo.faz();
                    // The child's failed expectations are printed by the child; its code says them.
                    const int codigo = zvtest::run_in_child_within([&] {
                        if (!zvtest::RecusaOpenat2(erro)) return 100;
                        const bool antes = HasFailure();
                        passo.faz();
                        return HasFailure() && !antes ? 1 : 0;
                    });
                    EXPECT_EQ(codigo, 0)
                        << "100: no filter; 1: an answer (above); -1: the step held";
                });
            EXPECT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
        }
    }
}

// The service's mount on config/ itself: the change lock's look at config/ refuses it (a load
// finds the journal's folder something it cannot take) without asking the server anything.
TEST_F(Linkset, AMountOnConfigHoldsNoChangeLock) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    using zvtest::FuseHolder;
    FuseHolder config = FuseHolder::At(raiz_ / "config", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(config.Ready());
    TFalhaGravacao falha;
    bool recuperou = true;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&config}, [&] {
        recuperou = RecuperaTransacao(&falha);
    });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_FALSE(recuperou);
    EXPECT_EQ(falha.Codigo, ZV_EXDEV);
}

// The service's mount at the change's journal: a load refuses the journal by name, as it
// refuses a link there, and asks the server nothing; where the system refuses openat2 too (a
// container's filter answering ENOSYS or EPERM, in a forked child).
TEST_F(Linkset, AMountAtTheJournalHoldsNoLoad) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    using zvtest::FuseHolder;
    FuseHolder diario = FuseHolder::At(raiz_ / "config/linkset.transacao",
                                       FuseHolder::Holds::kEverything, zvtest::kMemberUid);
    ASSERT_TRUE(diario.Ready());
    const std::string kCausa =
        "di\341rio recusado e mantido para o instalador: \351 um ponto de montagem";
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        int codigo = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&diario}, [&] {
            codigo = zvtest::run_in_child_within([&] {
                if (!zvtest::RecusaOpenat2(erro)) return 100;
                TFalhaGravacao falha;
                if (RecuperaTransacao(&falha)) return 1;
                return falha.Arquivo == raiz_ / "config/linkset.transacao" && falha.Causa == kCausa
                           ? 0
                           : 2;
            });
        });
        ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
        EXPECT_EQ(codigo, 0) << "100: no filter; 1: the load went on; 2: the refusal's words";
    }
    TFalhaGravacao falha;
    bool recuperou = true;
    const zvtest::FuseWatch vigia =
        zvtest::RunBesideFuse({&diario}, [&] { recuperou = RecuperaTransacao(&falha); });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_FALSE(recuperou);
    EXPECT_EQ(falha.Arquivo, raiz_ / "config/linkset.transacao");
    EXPECT_EQ(falha.Causa, kCausa);
}

// The service's mount at the root's lock file (.trava): a load goes on without the change's
// lock, and a change is refused with the lock file named; neither asks the server anything.
TEST_F(Linkset, AMountAtTheRootsLockFileHoldsNoChange) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    using zvtest::FuseHolder;
    FuseHolder trava = FuseHolder::At(raiz_ / ".trava", FuseHolder::Holds::kEverything, zvtest::kMemberUid);
    ASSERT_TRUE(trava.Ready());
    bool recuperou = false;
    TFalhaGravacao falha;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&trava}, [&] {
        recuperou = RecuperaTransacao();
        const TTransacaoArquivos transacao;
        falha = transacao.Falha();
    });
    ASSERT_TRUE(vigia.ended) << "a server was asked " << vigia.asked.size() << " requests";
    EXPECT_TRUE(recuperou);
    EXPECT_EQ(falha.Arquivo, raiz_ / ".trava");
    EXPECT_NE(falha.Codigo, ZV_OK);
}

TEST_F(Linkset, CopiaSecaoConfcom) {
    const std::string ini = raiz_ / "config/confcom.ini";
    struct Caso {
        const char* inicial;
        const char* secoes_esperadas[3][3];  // section, key, value
    } casos[] = {
        // "21" exists: nothing happens.
        {"[21]\nA=1\n[Antiga]\nB=2\n", {{"21", "A", "1"}, {"21", "B", ""}, {"Nova", "B", ""}}},
        // From the new name into "21" only.
        {"[Antiga]\nB=2\n[Nova]\nC=3\n", {{"21", "C", "3"}, {"21", "B", ""}, {"Antiga", "C", ""}}},
        // From the old name into "21" and the new name.
        {"[Antiga]\nB=2\nD=4\n", {{"21", "B", "2"}, {"Nova", "D", "4"}, {"Antiga", "B", "2"}}},
    };
    for (const Caso& c : casos) {
        zvtest::put_file(ini, c.inicial);
        CopiaSecaoConfcom(ini, "Antiga", "Nova", 21);
        const PerfilIni confcom(ini);
        for (const auto& e : c.secoes_esperadas)
            EXPECT_EQ(confcom.LeTexto(e[0], e[1], ""), e[2]) << c.inicial << e[0] << e[1];
    }
}

TEST_F(Linkset, RootFromCfKorvoIniBesideTheProgram) {
    EXPECT_EQ(ObtemDiretorioRaiz(raiz_ / "programa"), "/Korvo");
    zvtest::put_file(raiz_ / "cfkorvo.ini", "[config]\nraiz=\\opt\\korvo\\\n");
    EXPECT_EQ(ObtemDiretorioRaiz(raiz_ / "programa"), "/opt/korvo");
}

TEST(LinksetMensagens, TableHoldsTheKeysAndCitedDefaults) {
    std::set<std::string> chaves;
    for (int n = 1; n <= kNumeroMensagens; ++n) {
        ASSERT_NE(ChaveMensagem(n), nullptr);
        chaves.insert(ChaveMensagem(n));
        EXPECT_FALSE(Msg(n).empty()) << n;
        EXPECT_LE(std::string(ChaveMensagem(n)).size(), 27u) << n;
        EXPECT_EQ(std::string(ChaveMensagem(n)).rfind(n <= 4 ? "Titulo" : "Msg", 0), 0u) << n;
    }
    EXPECT_EQ(chaves.size(), 745u);
    EXPECT_EQ(ChaveMensagem(0), nullptr);
    EXPECT_EQ(ChaveMensagem(746), nullptr);
    struct Caso {
        int numero;
        const char* chave;
        const char* texto;
    } casos[] = {
        {4, "TituloAplicacao", "Korvo - Comunica\xE7\xE3o"},
        {8, "MsgAtencao", "ATEN\xC7\xC3O"},
        {113, "MsgTodasModifPerdidas",
         "Todas modifica\xE7\xF5" "es ser\xE3o perdidas.\nDeseja realmente sair sem salvar ?"},
        {133, "MsgTamCaminhoInvalido", "O tamanho do \"caminho\" \xE9 inv\xE1lido."},
        {311, "MsgMemsealNaoFoiMontado", "Memseal n\xE3o foi montado."},
        {745, "MsgAtualizaCfKorvo",
         "O arquivo CfKorvo.exe precisa estar atualizado para ser realizada altera\xE7\xF5"
         "es na configura\xE7\xE3o desse m\xF3" "dulo. (vers\xE3o m\xEDnima: 2.0.0.23)"},
    };
    for (const Caso& c : casos) {
        EXPECT_STREQ(ChaveMensagem(c.numero), c.chave);
        EXPECT_EQ(Msg(c.numero), c.texto);
    }
}

// Every default text the settings layouts cite, by number: the message table's own rows, the
// fields' hints sent to the configurator host, the save's boxes and the change log's labels.
// Texts are Windows-1252 bytes.
TEST(LinksetMensagens, EveryCitedDefaultIsTheLayoutsText) {
    struct Caso {
        int numero;
        const char* texto;
    } const casos[] = {
        {4, "Korvo - Comunica\xE7\xE3o"},
        {8, "ATEN\xC7\xC3O"},
        {10, " ERRO"},
        {11, " ERRO "},
        {16, "SEGURAN\xC7" "A"},
        {17, " ARQUIVOS KORVO "},
        {18, " OUTRO TIPO DE ARQUIVO "},
        {19, " Codificada "},
        {20, " N\xC3O codificada "},
        {30, "Usu\xE1rio n\xE3o autorizado para essa op\xE7\xE3o."},
        {55, "ATEN\xC7\xC3O: Arquivo [%s] n\xE3o existe."},
        {56, "Arquivo de Comunica\xE7\xE3o [%s] n\xE3o existe."},
        {57, "N\xFAmero m\xE1ximo de Rede e/ou Institui\xE7\xE3o foi excedido. [REDE:%d] [IF:%d]"},
        {58, "N\xE3o configurada"},
        {59, "Sem configura\xE7\xE3o"},
        {60, "Endere\xE7o remoto  : "},
        {61, "Endere\xE7o local   :"},
        {62, "Envia endere\xE7o local [S]"},
        {63, "Envia endere\xE7o local [N]"},
        {64, "Endere\xE7o IP do 1\xBA roteador : "},
        {65, "Porta Tcp do 1\xBA roteador   : "},
        {66, "Endere\xE7o IP do 2\xBA roteador : "},
        {67, "Porta Tcp do 2\xBA roteador   : "},
        {68, "Conf.Porta: ["},
        {69, "Formato Tam. Msg = [Bin\xE1rio HL]"},
        {70, "Formato Tam. Msg = [Bin\xE1rio LH]"},
        {71, "Formato Tam. Msg = ASCII "},
        {72, " - Tamanho ["},
        {73, "Formato Tam. Msg = BCD"},
        {74, "Tipo dados: "},
        {75, "N\xE3o configurada   "},
        {76, "desconhecida"},
        {77, "Roteador Korvo    "},
        {78, "Roteador Cyclades "},
        {79, " ROTEADOR CYCLADES"},
        {80, "Roteador Aligera  "},
        {81, "IP Pri: %-16s Porta Tcp: %d"},
        {83, "IP Sec: %-16s Porta Tcp: %d"},
        {85, "Formato do tamanho: Hi Lo Tam: %d"},
        {87, "Formato do tamanho: Lo Hi Tam: %d"},
        {89, "Formato do tamanho: ASCII Tam: %d"},
        {91, "Formato do tamanho: BCD   Tam: %d"},
        {93, "Formato do tamanho:       Tam: %d"},
        {100, "Digite o endere\xE7o IP prim\xE1rio."},
        {101, "Digite o endere\xE7o IP secund\xE1rio."},
        {102, "Digite o Endere\xE7o Local."},
        {103, "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP prim\xE1rio."},
        {104, "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP secund\xE1rio."},
        {105, "Digite o UserData."},
        {106, "Digite o endere\xE7o remoto."},
        {107, "Selecione o tipo de configura\xE7\xE3o da Porta de comunica\xE7\xE3o."},
        {108, "Selecione o formato dos dados."},
        {109, "Digite o tamanho do campo ASCII."},
        {110, "Digite o tamanho do campo BCD."},
        {111, "N\xE3o h\xE1 Interface Host configurada."},
        {112, "Nenhuma Interface Host selecionada."},
        {113, "Todas modifica\xE7\xF5" "es ser\xE3o perdidas.\nDeseja realmente sair sem salvar ?"},
        {114, "Deseja excluir a configura\xE7\xE3o de comunica\xE7\xE3o ?"},
        {115, "A configura\xE7\xE3o foi exclu\xED" "da."},
        {116, "Endere\xE7o remoto deve ser preenchido."},
        {117, "ASCII/EBCDIC, por favor escolha um tipo."},
        {118, "Deseja cancelar as altera\xE7\xF5" "es ?"},
        {119, "Endere\xE7o IP inv\xE1lido."},
        {120, "Porta TCP inv\xE1lida. (Valor m\xE1ximo: 65535)"},
        {121, "Dados do Roteador secund\xE1rio inconsistentes."},
        {122, "Por favor indique o c\xF3" "digo TEF no Gateway."},
        {123, "Deseja sair sem salvar as altera\xE7\xF5" "es ?"},
        {124, "Digite o c\xF3" "digo TEF definido no Gateway."},
        {125, "Deseja excluir as configura\xE7\xF5" "es de interface PDV/Korvo ?"},
        {126, "Defina o diret\xF3rio para os arquivos PDV/Korvo."},
        {127, "Defina o diret\xF3rio para os arquivos Korvo/PDV."},
        {128, "Defina o nome base dos arquivos."},
        {129, "Diret\xF3rio para os arquivos PDV/Korvo n\xE3o \xE9 v\xE1lido."},
        {130, "Diret\xF3rio para os arquivos Korvo/PDV n\xE3o \xE9 v\xE1lido."},
        {131, "Selecionar o diret\xF3rio: [PDV/Korvo]"},
        {132, "Selecionar o diret\xF3rio: [Korvo/PDV]"},
        {133, "O tamanho do \"caminho\" \xE9 inv\xE1lido."},
        {135, "A interface Host %d est\xE1 sendo usada pelo m\xF3" "dulo [%s] e n\xE3o pode ser exclu\xED" "da."},
        {136, "Interface Host %d - %s"},
        {137, "Deseja excluir todos Host\xB4s ?"},
        {138, "A opera\xE7\xE3o foi abortada, tente excluir uma interface por vez."},
        {139, "A lista de Host\xB4s foi exclu\xED" "da."},
        {140, "Identifica\xE7\xE3o de Loja inv\xE1lido."},
        {141, "Deseja excluir a configura\xE7\xE3o de Loja ?"},
        {193, "Comunica\xE7\xE3o"},
        {201, "Preambulo: "},
        {207, "Loja"},
        {219, "Sim"},
        {220, "N\xE3o"},
        {224, "Sub-Rede 01"},
        {225, "Sub-Rede 02"},
        {256, "Configura\xE7\xE3o Geral"},
        {262, "n\xE3o compat\xEDvel"},
        {264, "Prim\xE1rio: Endere\xE7o - "},
        {265, "/Porta - "},
        {266, "Prim\xE1rio: Porta - "},
        {267, "Secund\xE1rio: Endere\xE7o - "},
        {268, "Secund\xE1rio: Porta - "},
        {269, "FormatTam: Tipo - "},
        {270, "/Tam - "},
        {271, "FormatTam: Tam - "},
        {272, "ConfPorta: "},
        {273, "CodTef: "},
        {274, "EndLocal: "},
        {275, "EndRemoto - "},
        {276, "UserData - "},
        {277, "/UserData - "},
        {278, "EnviaEndLoc: "},
        {279, "CPlaca: "},
        {280, "/Comunica\xE7\xE3o/"},
        {281, "/Comunica\xE7\xE3o/ - Op\xE7\xE3o Exclus\xE3o"},
        {282, "[ Anterior ] "},
        {283, "[ Posterior ] "},
        {284, "Individual;"},
        {285, "Padr\xE3o;"},
        {286, "Binario (HL)"},
        {287, "Binario (LH)"},
        {288, "TipoComunic: "},
        {289, "TipoMsg: "},
        {290, "PDV/Korvo: "},
        {291, "Korvo/PDV: "},
        {292, "NomeBase: "},
        {293, "Interface PDV/Korvo"},
        {294, "Interface PDV/Korvo - Op\xE7\xE3o Exclus\xE3o"},
        {295, "Arquivo Korvo"},
        {296, "Outro tipo de Arquivo"},
        {297, "Codificada"},
        {298, "N\xE3o codificada (Laborat\xF3rio)"},
        {299, "InterHost "},
        {300, ": N\xE3o Configurada;"},
        {301, "Interface Korvo/Host"},
        {302, "Interface Korvo/Host - Op\xE7\xE3o Exclus\xE3o"},
        {303, "Loja - Op\xE7\xE3o Exclus\xE3o"},
        {304, "[ Anterior ]Ident: "},
        {305, "[ Posterior ]Ident: "},
        {306, "Usu\xE1rio.....:"},
        {307, "Fonte.......:"},
        {308, "Execut\xE1vel..:"},
        {309, "ERRO: Est\xE1 faltando um arquivo de seguran\xE7" "a. [C\xD3" "DIGO ERRO:%d]"},
        {310, "ERRO: Falha ao tentar abrir o arquivo. [%s] [C\xD3" "DIGO ERRO:%d]"},
        {311, "Memseal n\xE3o foi montado."},
        {552, "N\xE3o foi poss\xEDvel realizar essa opera\xE7\xE3o."},
        {675, "A opera\xE7\xE3o foi abortada, a interface Host %d est\xE1 sendo usada pelo m\xF3" "dulo [%s]."},
        {683, "IncluiTamanhoNoTamanhoTotal: "},
        {689, "O arquivo Linkset.bin precisa estar atualizado para ser realizada altera\xE7\xF5" "es na configura\xE7\xE3o desse m\xF3" "dulo."},
        {690, "N\xE3o foi poss\xEDvel gerar o arquivo tempor\xE1rio no diret\xF3rio [%s]"},
        {691, "Sem Tamanho"},
        {692, "Arquivo de certifica\xE7\xE3o"},
        {693, "Digite o endere\xE7o IP ou o Host prim\xE1rio."},
        {694, "Digite o endere\xE7o IP ou o Host secund\xE1rio."},
        {695, "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host prim\xE1rio."},
        {696, "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host secund\xE1rio."},
        {697, "Endere\xE7o IP ou Host inv\xE1lido."},
        {698, "Arquivo de certifica\xE7\xE3o inv\xE1lido."},
        {699, "ArqCert: "},
        {700, "Selecione o arquivo de certifica\xE7\xE3o"},
        {701, "Todos os arquivos"},
        {702, "Interface Host j\xE1 configurada."},
        {707, "Configura\xE7\xE3o Espec\xED" "fica"},
        {711, "N\xE3o h\xE1 Canal Compartilhado configurado."},
        {712, "As configura\xE7\xF5" "es \x93Korvo-GW\x94 e/ou \x94Pranoxa\x94 afetar\xE3o TODOS os m\xF3" "dulos que utilizam Interface Host TCP/IP Direto.\n\nTOTAL de m\xF3" "dulos afetados =  %d \n\nDeseja realmente continuar com esta opera\xE7\xE3o?"},
        {717, "Carga de Tabelas"},
        {718, "Transa\xE7\xF5" "es de Vendas"},
        {745, "O arquivo CfKorvo.exe precisa estar atualizado para ser realizada altera\xE7\xF5" "es na configura\xE7\xE3o desse m\xF3" "dulo. (vers\xE3o m\xEDnima: 2.0.0.23)"},
    };
    for (const Caso& c : casos) {
        ASSERT_NE(TextoPadraoMensagem(c.numero), nullptr) << c.numero;
        EXPECT_STREQ(TextoPadraoMensagem(c.numero), c.texto) << c.numero;
    }
}

TEST_F(Linkset, CarregaMsgAppliesTheLanguageFile) {
    const std::string idioma = raiz_ / "config/ING_CfKorvo.ini";
    zvtest::put_file(raiz_ / "config/TabTraducao.ini", "[CfKorvo]\nNomeArqTraducao=" + idioma + "\n");
    CarregaMsg();  // the file named does not exist: the defaults stay
    EXPECT_EQ(Msg(8), "ATEN\xC7\xC3O");
    zvtest::put_file(idioma, "[TabTraducao]\nMsgAtencao=ATENCI\xD3N\nMsgErro=\n"
                             "MsgERROFalhaAbrirArq=No se pudo abrir [%s] %s %d (%d)\n");
    CarregaMsg();
    const char* texto = nullptr;
    LeMensagens(&texto, 8);
    ASSERT_NE(texto, nullptr);
    EXPECT_STREQ(texto, "ATENCI\xD3N");
    EXPECT_EQ(Msg(9), TextoPadraoMensagem(9));  // an empty value keeps the text
    // A translated format with more conversions than arguments cannot read beyond them.
    EXPECT_EQ(FormataMsg(310, {"a.bin", "-2"}), "No se pudo abrir [a.bin] -2  ()");
    // A number outside the table gives an empty text.
    for (int numero : {0, -1, 746, 100000}) {
        texto = nullptr;
        LeMensagens(&texto, numero);
        ASSERT_NE(texto, nullptr);
        EXPECT_STREQ(texto, "");
    }
    LeMensagens(nullptr, 8);
}

TEST(LinksetMensagens, FormataMsgAlignsAsTheFormatsAsk) {
    EXPECT_EQ(FormataMsg(81, {"10.0.0.1", "3000"}), "IP Pri: 10.0.0.1         Porta Tcp: 3000");
    EXPECT_EQ(FormataMsg(309, {"-1000"}),
              "ERRO: Est\xE1 faltando um arquivo de seguran\xE7" "a. [C\xD3" "DIGO ERRO:-1000]");
}

}  // namespace
