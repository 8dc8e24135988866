// The exported entry points as other programs meet them: liblinkset2.so loaded by name and every
// export called through dlsym; and the configurator host stand-in cfkorvo-sim run as a child
// process from the APLIC.WIN folder of a product root of its own, where the library finds
// Linkset.bin (or not) and its product root.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/secureini.h"
#include "linkset/comunicacao.h"
#include "linkset/linkset2.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "abre_linkset2.h"
#include "cnf_registros.h"
#include "raiz_linkset.h"

namespace {

using namespace cnftest;

// ---- The library loaded by name -------------------------------------------------------------

struct Exportadas {
    void* lib = AbreLinkset2();
    ~Exportadas() {
        if (lib != nullptr) dlclose(lib);
    }
    template <typename F>
    F f(const char* nome) {
        void* endereco = dlsym(lib, nome);
        EXPECT_NE(endereco, nullptr) << nome;
        return reinterpret_cast<F>(endereco);
    }
    int16_t Versao() { return f<int16_t (*)()>("Versao")(); }
    int16_t ConfigComunicKorvo(const char* sufixo, const char* preambulo) {
        return f<int16_t (*)(QWidget*, const char*, const char*, int32_t)>("ConfigComunicKorvo")(
            nullptr, sufixo, preambulo, 0);
    }
    int16_t ConfigComunic(const std::string& caminho, int rede, int if_) {
        return f<int16_t (*)(QWidget*, const char*, const char*, int, int, int)>("ConfigComunic")(
            nullptr, "t", caminho.c_str(), rede, if_, 0);
    }
    int16_t ConfigComunicEx(const std::string& caminho, int rede, int if_) {
        return f<int16_t (*)(QWidget*, const char*, const char*, int, int, int, const char*)>(
            "ConfigComunicEx")(nullptr, "t", caminho.c_str(), rede, if_, 0, "PRE");
    }
    int16_t PegaConfigComunic(const std::string& caminho, int rede, int if_, char* texto) {
        return f<int16_t (*)(QWidget*, const char*, int, int, char*)>("PegaConfigComunic")(
            nullptr, caminho.c_str(), rede, if_, texto);
    }
    int16_t VComunic(const std::string& caminho) {
        return f<int16_t (*)(QWidget*, const char*, const char*)>("VComunic")(nullptr, "V",
                                                                             caminho.c_str());
    }
    int16_t GravarConfigComunic(const std::string& caminho, int rede, int if_,
                                const std::vector<std::string>& textos, int tamanho) {
        std::vector<std::vector<uint8_t>> p;
        for (const std::string& t : textos) {
            p.emplace_back(1, static_cast<uint8_t>(t.size()));
            p.back().insert(p.back().end(), t.begin(), t.end());
        }
        return f<int16_t (*)(QWidget*, const char*, int, int, const uint8_t*, const uint8_t*,
                             const uint8_t*, const uint8_t*, const uint8_t*, int32_t)>(
            "GravarConfigComunic")(nullptr, caminho.c_str(), rede, if_, p[0].data(), p[1].data(),
                                   p[2].data(), p[3].data(), p[4].data(), tamanho);
    }
    int16_t ExcluirConfigComunic(const std::string& caminho, int rede, int if_) {
        return f<int16_t (*)(QWidget*, const char*, int, int)>("ExcluirConfigComunic")(
            nullptr, caminho.c_str(), rede, if_);
    }
    int16_t IncluirRegistroIf(const std::string& caminho, int if_) {
        return f<int16_t (*)(QWidget*, const char*, int)>("IncluirRegistroIf")(
            nullptr, caminho.c_str(), if_);
    }
    int16_t IncluirRegistroRedeIf(const std::string& caminho, int rede, int if_) {
        return f<int16_t (*)(QWidget*, const char*, int, int)>("IncluirRegistroRedeIf")(
            nullptr, caminho.c_str(), rede, if_);
    }
    int16_t VerificaCriaArquivoDefault(const std::string& caminho, int if_) {
        return f<int16_t (*)(QWidget*, const char*, int)>("VerificaCriaArquivoDefault")(
            nullptr, caminho.c_str(), if_);
    }
    int16_t CopiarRegistroIf(const std::string& caminho, int ro, int io, int rd, int id) {
        return f<int16_t (*)(QWidget*, const char*, int, int, int, int, int, int)>(
            "CopiarRegistroIf")(nullptr, caminho.c_str(), ro, io, 0, rd, id, -1);
    }
    int16_t PegaListaRedeIF(const std::string& caminho, char* saida, int32_t tamanho) {
        return f<int16_t (*)(QWidget*, const char*, char*, int32_t)>("PegaListaRedeIF")(
            nullptr, caminho.c_str(), saida, tamanho);
    }
};

// The default file (PDV interface, word 7, store), optionally with a direct TCP/IP host
// interface 1.
std::string arquivo_padrao(bool com_tcpip_direto) {
    std::string bytes = le16(312) + registro(3) + registro(7, le16(1)) + registro(5);
    if (com_tcpip_direto) bytes += registro(0, interface_host(1, 6));
    return bytes;
}

ino_t inode(const std::string& caminho) {
    struct stat estado {};
    return stat(caminho.c_str(), &estado) == 0 ? estado.st_ino : 0;
}

class Exportacao : public ::testing::Test {
  protected:
    void SetUp() override {
        UsaIniDireto();
        ASSERT_NE(lib_.lib, nullptr) << dlerror();
    }
    std::string cnf() const { return pasta_ / "comunic.cnf"; }

    Exportadas lib_;
    zvtest::TempDir pasta_;
};

TEST_F(Exportacao, VersionAndTheCallsThatShowNothing) {
    EXPECT_EQ(lib_.Versao(), 209);
    EXPECT_EQ(lib_.ConfigComunicKorvo("sufixo", "PRE"), 0);
    zvtest::put_file(cnf(), arquivo_padrao(false));
    // Out of range: refused before any model or window (no display here).
    EXPECT_EQ(lib_.ConfigComunic(cnf(), 999, 1), -2);
    EXPECT_EQ(lib_.ConfigComunic(cnf(), 1, -1), -2);
    EXPECT_EQ(lib_.ConfigComunicEx(cnf(), 1, 999), -2);
    // Only the low 16 bits of a number count: 0x10001 is network 1, 0x103E7 is 999.
    EXPECT_EQ(lib_.ConfigComunic(cnf(), 0x103E7, 1), -2);
    EXPECT_EQ(lib_.VComunic(pasta_ / "falta.cnf"), -1);
    // No Linkset.bin beside the test program.
    EXPECT_EQ(lib_.VComunic(cnf()), -2);
    char lista[64];
    EXPECT_EQ(lib_.PegaListaRedeIF(pasta_ / "falta.cnf", lista, sizeof lista), -1);
    EXPECT_EQ(lib_.PegaListaRedeIF(cnf(), lista, sizeof lista), -2);

    std::vector<uint8_t> descritor(LINKSET_TAMANHO_DESCRITOR, 0xAA);
    lib_.f<void (*)(void*)>("ObtemInformacoes")(descritor.data());
    EXPECT_STREQ(reinterpret_cast<const char*>(descritor.data()), "2.1.2.12");
    EXPECT_EQ(descritor.back(), 0);
    TInformacoesHost host{};
    lib_.f<void (*)(const TInformacoesHost*)>("CallBackInformacoes")(&host);
    lib_.f<void (*)()>("CarregaMsg")();
}

TEST_F(Exportacao, GravarConfigComunicChecksThenStoresTheAddresses) {
    const struct Caso {
        const char* nome;
        bool com_tcpip_direto;
        int rede;
        std::vector<std::string> textos;  // address, port, address 2, port 2, size format
        int16_t resultado;
    } casos[] = {
        {"port 0", true, 10, {"10.0.0.1", "0", "", "", "HL"}, -5},
        {"bad address", true, 10, {"10.0.0.01", "3000", "", "", "HL"}, -4},
        {"blank secondary", true, 10, {"10.0.0.1", "3000", "  ", "", "HL"}, -6},
        {"bad secondary", true, 10, {"10.0.0.1", "3000", "1.2.3", "", "HL"}, -6},
        {"bad secondary port", true, 10, {"10.0.0.1", "3000", "10.0.0.2", "70000", "HL"}, -7},
        {"later failure wins", true, 10, {"1.2", "0", "", "", "HL"}, -5},
        {"no direct TCP/IP", false, 10, {"10.0.0.1", "3000", "", "", "HL"}, -3},
        {"network 999", true, 999, {"10.0.0.1", "3000", "", "", "HL"}, -2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::put_file(cnf(), arquivo_padrao(c.com_tcpip_direto));
        const std::string antes = zvtest::file_bytes(cnf());
        EXPECT_EQ(lib_.GravarConfigComunic(cnf(), c.rede, 20, c.textos, 4), c.resultado);
        EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    }
    EXPECT_EQ(lib_.GravarConfigComunic(pasta_ / "falta.cnf", 10, 20,
                                       {"10.0.0.1", "3000", "", "", "HL"}, 4),
              -1);

    zvtest::put_file(cnf(), arquivo_padrao(true));
    ASSERT_EQ(lib_.GravarConfigComunic(cnf(), 10, 20,
                                       {"10.0.0.1", "3000", "10.0.0.2", "3001", "ASCII"}, 0x104),
              0);
    TComunicacao modelo(nullptr, 0, 20, 10, "", cnf(), "");
    ASSERT_TRUE(modelo.Carrega());
    const TRegRede& rede = modelo.TabRedes[10];
    EXPECT_EQ(rede.Codigo, 10);
    EXPECT_EQ(rede.InterfaceHost, 1);
    const TRegRedeTcpIp t = rede.TcpIp();
    EXPECT_STREQ(t.EnderecoPrimario.data(), "10.0.0.1");
    EXPECT_EQ(t.PortaPrimaria, 3000);
    EXPECT_STREQ(t.EnderecoSecundario.data(), "10.0.0.2");
    EXPECT_EQ(t.PortaSecundaria, 3001);
    EXPECT_EQ(t.FormatoTamanho, FT_ASCII);
    EXPECT_EQ(t.TamanhoCampo, 4);  // the low byte of the size length
    EXPECT_EQ(modelo.TabIFs[20].CodigoRede, 10);
}

TEST_F(Exportacao, RecordCallsAndTheirRanges) {
    zvtest::put_file(cnf(), arquivo_padrao(true));
    // Nothing to remove: 0, and the file is not rewritten (same file, not a replacement).
    const ino_t antes = inode(cnf());
    EXPECT_EQ(lib_.ExcluirConfigComunic(cnf(), 5, 6), 0);
    EXPECT_EQ(inode(cnf()), antes);
    EXPECT_EQ(lib_.ExcluirConfigComunic(cnf(), -2, 6), -2);
    EXPECT_EQ(lib_.ExcluirConfigComunic(cnf(), 5, 999), -2);
    EXPECT_EQ(lib_.ExcluirConfigComunic(pasta_ / "falta.cnf", 5, 6), -1);

    EXPECT_EQ(lib_.IncluirRegistroIf(cnf(), 999), -2);
    EXPECT_EQ(lib_.IncluirRegistroIf(cnf(), 7), 1);
    EXPECT_EQ(lib_.IncluirRegistroRedeIf(cnf(), 999, 7), -3);
    EXPECT_EQ(lib_.IncluirRegistroRedeIf(cnf(), 5, 999), -2);
    EXPECT_EQ(lib_.IncluirRegistroRedeIf(pasta_ / "falta.cnf", 5, 6), -1);
    EXPECT_EQ(lib_.CopiarRegistroIf(cnf(), 5, 6, 999, 6), -2);
    EXPECT_EQ(lib_.CopiarRegistroIf(pasta_ / "falta.cnf", 5, 6, 7, 8), -1);
    EXPECT_EQ(lib_.ExcluirConfigComunic(cnf(), -1, 7), 1);  // the IF's records only

    // An existing file: 2 before any range check; a new one: the IF's range first.
    EXPECT_EQ(lib_.VerificaCriaArquivoDefault(cnf(), 5000), 2);
    EXPECT_EQ(lib_.VerificaCriaArquivoDefault(pasta_ / "novo.cnf", 5000), -1);
    EXPECT_EQ(lib_.VerificaCriaArquivoDefault(pasta_ / "novo.cnf", 5), 1);
    EXPECT_EQ(zvtest::file_bytes(pasta_ / "novo.cnf"), arquivo_padrao(false));
}

TEST_F(Exportacao, PegaConfigComunicAccentsAndRange) {
    zvtest::put_file(cnf(), arquivo_padrao(false));
    char texto[256];
    const struct {
        char primeiro;
        const char* esperado;
    } casos[] = {{'x', "Sem configura\347\343o"}, {'@', "Sem configuracao"}};
    for (const auto& c : casos) {
        std::memset(texto, 0x7F, sizeof texto);
        texto[0] = c.primeiro;
        EXPECT_EQ(lib_.PegaConfigComunic(cnf(), 1, 1, texto),
                  static_cast<int16_t>(std::strlen(c.esperado)));
        EXPECT_STREQ(texto, c.esperado);
    }
    // Outside the model's tables: 0 and the buffer untouched.
    for (int rede : {1000, -1}) {
        std::memset(texto, 0x7F, sizeof texto);
        EXPECT_EQ(lib_.PegaConfigComunic(cnf(), rede, 1, texto), 0);
        EXPECT_EQ(texto[0], 0x7F);
    }
    // A file that cannot be loaded: an empty text.
    std::memset(texto, 0x7F, sizeof texto);
    EXPECT_EQ(lib_.PegaConfigComunic(pasta_ / "falta.cnf", 1, 1, texto), 0);
    EXPECT_EQ(texto[0], '\0');
}

// The library's code linked in: a failure inside the work (the disk refuses the write) gives
// -100, and the file stays whole.
TEST(ExportacaoFalha, AFailureInsideTheWorkGivesMinus100) {
    UsaIniDireto();
    zvtest::TempDir pasta;
    const std::string cnf = pasta / "comunic.cnf";
    zvtest::put_file(cnf, arquivo_padrao(true));
    const std::string antes = zvtest::file_bytes(cnf);
    const uint8_t ip[] = "\x08" "10.0.0.1", porta[] = "\x04" "3000", vazio[] = "\x00",
                  formato[] = "\x02" "HL";
    ZV_FILE_SYSCALLS* sys = ZV_FileSyscalls();
    sys->write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const int16_t resultado =
        GravarConfigComunic(nullptr, cnf.c_str(), 10, 20, ip, porta, vazio, vazio, formato, 2);
    sys->write = ZV_FileSyscallsDefault()->write;
    EXPECT_EQ(resultado, -100);
    EXPECT_EQ(zvtest::file_bytes(cnf), antes);
}

// AtualizaIFViaBiblioteca adds or removes an IF's records in the comunic.cnf of the host
// program's product root as the library's own entry points do, when Linkset.bin is in the
// current folder, and answers the write that failed.
TEST(AtualizaIF, IncludesAndRemovesThroughTheEntryPoints) {
    UsaIniDireto();
    zvtest::TempDir raiz;
    zvtest::CwdGuard cwd;
    mkdir((raiz / "APLIC.WIN").c_str(), 0700);
    mkdir((raiz / "config").c_str(), 0700);
    zvtest::put_file(raiz / "APLIC.WIN/CfKorvo.ini", "[config]\nraiz=" + raiz.path() + "\n");
    const std::string programa = raiz / "APLIC.WIN/cfkorvo";
    const std::string cnf = raiz / "config/comunic.cnf";
    ASSERT_EQ(chdir((raiz / "APLIC.WIN").c_str()), 0);

    // no Linkset.bin here: nothing
    EXPECT_EQ(AtualizaIFViaBiblioteca(programa, 5, 7, 0).Codigo, ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(cnf), "");
    zvtest::put_file(raiz / "APLIC.WIN/Linkset.bin", "x");
    EXPECT_EQ(AtualizaIFViaBiblioteca(programa, 5, 7, 2).Codigo, ZV_OK);  // no such operation
    EXPECT_EQ(zvtest::file_bytes(cnf), "");

    // A comunic.cnf that cannot be made is the answer, file and cause.
    {
        zvtest::ArquivoSomenteLeitura protegido(cnf);
        const TFalhaGravacao falha = AtualizaIFViaBiblioteca(programa, 5, 7, 0);
        EXPECT_NE(falha.Codigo, ZV_OK);
        EXPECT_EQ(falha.Arquivo, cnf);
    }
    EXPECT_FALSE(std::filesystem::exists(cnf));

    // creates the file, then adds IF 7
    EXPECT_EQ(AtualizaIFViaBiblioteca(programa, 5, 7, 0).Codigo, ZV_OK);
    TComunicacao incluido(nullptr, 0, 7, 0, "", cnf, "");
    ASSERT_TRUE(incluido.Carrega());
    EXPECT_EQ(incluido.TabIFs[7].CodigoIF, 7);

    // Adding and removing in a comunic.cnf that refuses its rewrite: the file and the cause.
    const std::string antes = zvtest::file_bytes(cnf);
    for (int operacao : {0, 1}) {
        SCOPED_TRACE(operacao);
        zvtest::ArquivoSomenteLeitura protegido(cnf);
        const TFalhaGravacao falha = AtualizaIFViaBiblioteca(programa, -1, 7, operacao);
        EXPECT_NE(falha.Codigo, ZV_OK);
        EXPECT_EQ(falha.Arquivo, cnf);
        EXPECT_EQ(zvtest::file_bytes(cnf), antes);
    }

    EXPECT_EQ(AtualizaIFViaBiblioteca(programa, -1, 7, 1).Codigo, ZV_OK);
    TComunicacao excluido(nullptr, 0, 7, 0, "", cnf, "");
    ASSERT_TRUE(excluido.Carrega());
    EXPECT_EQ(excluido.TabIFs[7].CodigoIF, kSemValor);
    // Nothing left to remove is no failure.
    EXPECT_EQ(AtualizaIFViaBiblioteca(programa, -1, 7, 1).Codigo, ZV_OK);
}

// ---- cfkorvo-sim in a product root ----------------------------------------------------------

constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=2\nMaximoIFS=1\n"
    "[REDES]\n001=Rede Um\n002=Rede Dois\n"
    "[IFS]\n001=IF Um\n";

struct Execucao {
    int codigo = -1;
    std::string saida, erro;
};


// ---- The entry points inside the change's lock ------------------------------------------------

// The entry points that change this root's comunic.cnf while another process's change holds the
// change's lock (a forked child, its store 9999 staged, waiting on a pipe): each is refused as a
// form's save is, writing nothing, and answers -100 (a failure during the work), never 0, which
// its caller reads as "nothing to remove" or "not added"; the other change then goes in whole,
// and each call made again adds its own change to it.
class EntradaComTrava : public RaizLinkset {};

TEST_F(EntradaComTrava, AnEntryPointNeverWritesWhileAnotherChangeHoldsTheLock) {
    grava_cnf({registro(0, interface_host(1, 6)),
               registro(1, rede_tcpip(5, 1, 0, "10.0.0.1", 80, "", 0, 1, 2)),
               registro(2, if_rede(6, 5)), registro(5, "1111"), registro(7, le16(1))});
    const std::string caminho = cnf();
    int avisa[2], solta[2];
    ASSERT_EQ(pipe(avisa), 0);
    ASSERT_EQ(pipe(solta), 0);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        close(avisa[0]);
        close(solta[1]);  // a parent that ends early ends the wait
        TComunicacao outro(nullptr, 0, 1, 1, "", caminho, "T");
        if (!outro.Carrega()) _exit(2);
        const bool gravou = outro.GravaTudoOuNada([&] {
            char c = 1;
            return outro.GravaLoja("9999") && write(avisa[1], &c, 1) == 1 && read(solta[0], &c, 1) >= 0;
        });
        _exit(gravou ? 0 : 3);
    }
    close(avisa[1]);
    close(solta[0]);
    zvtest::HeldChild guarda(solta[1], filho);
    char c = 0;
    ASSERT_EQ(read(avisa[0], &c, 1), 1);
    close(avisa[0]);

    const auto prefixado = [](const std::string& t) {
        std::vector<uint8_t> p(1, static_cast<uint8_t>(t.size()));
        p.insert(p.end(), t.begin(), t.end());
        return p;
    };
    const std::vector<std::vector<uint8_t>> enderecos = {prefixado("10.0.0.2"), prefixado("81"),
                                                         prefixado(""), prefixado(""), prefixado("LH")};
    struct Caso {
        const char* nome;
        std::function<int16_t()> chamada;
        int16_t recusada;
        int16_t feita;
    };
    const char* arquivo = caminho.c_str();
    const std::vector<Caso> casos = {
        {"IncluirRegistroIf", [&] { return IncluirRegistroIf(nullptr, arquivo, 7); }, -100, 1},
        {"IncluirRegistroRedeIf", [&] { return IncluirRegistroRedeIf(nullptr, arquivo, 5, 8); }, -100, 1},
        {"CopiarRegistroIf", [&] { return CopiarRegistroIf(nullptr, arquivo, 5, 6, 0, 9, 9, -1); }, -100, 1},
        {"GravarConfigComunic",
         [&] {
             return GravarConfigComunic(nullptr, arquivo, 5, 6, enderecos[0].data(), enderecos[1].data(),
                                        enderecos[2].data(), enderecos[3].data(), enderecos[4].data(), 2);
         },
         -100, 0},
        {"ExcluirConfigComunic", [&] { return ExcluirConfigComunic(nullptr, arquivo, -1, 6); }, -100, 1},
        // A pair with no records has nothing to remove, lock or no lock.
        {"ExcluirConfigComunic of nothing",
         [&] { return ExcluirConfigComunic(nullptr, arquivo, 300, 300); }, 0, 0},
    };
    const std::string antes = zvtest::file_bytes(caminho);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(caso.chamada(), caso.recusada);
        EXPECT_EQ(zvtest::file_bytes(caminho), antes);
    }

    close(guarda.fd);
    guarda.fd = -1;
    int estado = 0;
    guarda.child = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;

    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(caso.chamada(), caso.feita);
    }
    TComunicacao lido(nullptr, 0, 6, 5, "", caminho, "T");
    ASSERT_TRUE(lido.Carrega());
    EXPECT_EQ(lido.PegaLoja(), "9999");
    EXPECT_EQ(lido.TabIFs[7].CodigoRede, kSemValor);
    EXPECT_EQ(lido.TabIFs[8].CodigoRede, 5);
    EXPECT_EQ(lido.TabIFs[9].CodigoRede, 9);
    EXPECT_EQ(lido.TabIFs[6].CodigoIF, kSemValor);
    const TRegRedeTcpIp t = lido.TabRedes[5].TcpIp();
    EXPECT_STREQ(t.EnderecoPrimario.data(), "10.0.0.2");
    EXPECT_EQ(t.PortaPrimaria, 81);
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// The product root: APLIC.WIN holds a copy of cfkorvo-sim, CfKorvo.ini naming the root and,
// unless told, Linkset.bin; config holds comunic.cnf.
class CfKorvoSim : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::raiz_do_cfkorvo(raiz_.path(), KORVO_CFKORVO_SIM);
        zvtest::put_file(raiz_ / "config/comunic.cnf",
                         arquivo_padrao(true) + registro(1, rede_tcpip(1, 1, 0, "10.0.0.1", 3000,
                                                                       "", 0, 0, 2)));
    }
    std::string programa() const { return raiz_ / "APLIC.WIN/cfkorvo-sim"; }
    void linkset_bin() {
        std::string texto = kLinksetBin;
        BK_IniSegEmbaralha(texto.data(), static_cast<uint32_t>(texto.size()), "90902424");
        zvtest::put_file(raiz_ / "APLIC.WIN/Linkset.bin", texto);
    }
    // Runs cfkorvo-sim from APLIC.WIN on the offscreen platform.
    Execucao executa(const std::vector<std::string>& argumentos) {
        const std::string saida = raiz_ / "saida.txt", erro = raiz_ / "erro.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir((raiz_ / "APLIC.WIN").c_str()) != 0) _exit(120);
            const int o = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::vector<char*> args{const_cast<char*>(programa().c_str())};
            std::vector<std::string> copia = argumentos;
            for (std::string& a : copia) args.push_back(a.data());
            args.push_back(nullptr);
            const std::string caminho = programa();
            execv(caminho.c_str(), args.data());
            _exit(122);
        }
        Execucao r;
        int estado = 0;
        if (pid > 0 && waitpid(pid, &estado, 0) == pid && WIFEXITED(estado))
            r.codigo = WEXITSTATUS(estado);
        r.saida = zvtest::file_bytes(saida);
        r.erro = zvtest::file_bytes(erro);
        return r;
    }
    std::string cnf() const { return raiz_ / "config/comunic.cnf"; }

    zvtest::TempDir raiz_;
};

TEST_F(CfKorvoSim, WithoutLinksetBinNoFormIsRegisteredAndTheCallsStillWork) {
    const Execucao classes = executa({"Classes"});
    ASSERT_EQ(classes.codigo, 0) << classes.erro;
    EXPECT_EQ(classes.erro, "ATEN\307\303O: Arquivo [.\\Linkset.bin] n\343o existe.\n");
    EXPECT_EQ(classes.saida,
              "carregada\nclasse Tf_Comunicacao 0\nclasse Tf_InterfacePDVKorvo 0\n"
              "classe Tf_Loja 0\nclasse TFormConfiguradorComunicacao 0\n"
              "classe Tf_InterfaceKorvoHost 0\nresultado 0\nfim\n");
    // The settings form's call works: a pair out of range is refused before any window (a
    // pair in range shows the settings form, which waits for its operator).
    const Execucao fora = executa({"ConfigComunic", cnf(), "999", "1", "0"});
    EXPECT_EQ(fora.codigo, 0) << fora.erro;
    EXPECT_NE(fora.saida.find("resultado -2\n"), std::string::npos) << fora.saida;
}

TEST_F(CfKorvoSim, MenuFromTheDescriptorAndTheWordOfAClassRegisteredBefore) {
    linkset_bin();
    const Execucao normal = executa({"--descritor"});
    ASSERT_EQ(normal.codigo, 0) << normal.erro;
    EXPECT_EQ(normal.saida,
              "carregada\ndescritor 0 2.1.2.12\ndescritor 11 Comunica\347\343o\n"
              "descritor 319 260\ndescritor 321 278\ndescritor 325 0\n"
              "menu 1 8000 Tf_Comunicacao Comunica\347\343o\n"
              "menu 2 0001 Tf_InterfacePDVKorvo Interface PDV/Korvo\n"
              "menu 3 0001 Tf_InterfaceKorvoHost Interface Korvo/Host\n"
              "menu 4 0001 Tf_Loja Loja\n"
              "menu 5 0001 TFormConfiguradorComunicacao Visualiza Comunica\347\343o\n"
              "menu 6 0001 Tf_Comunicacao Canal Compartilhado\nfim\n");
    const Execucao antes = executa({"--registra-antes", "Tf_Loja", "--descritor"});
    EXPECT_NE(antes.saida.find("descritor 325 -1\n"), std::string::npos) << antes.saida;
    const Execucao classes = executa({"Classes"});
    EXPECT_NE(classes.saida.find("classe TFormConfiguradorComunicacao 1\n"), std::string::npos);
}

TEST_F(CfKorvoSim, AFormCreatedByNameNotifiesTheHostInOrder) {
    linkset_bin();
    for (const char* classe : {"TFormConfiguradorComunicacao", "Tf_Loja"}) {
        const Execucao r = executa({"--abre", classe});
        ASSERT_EQ(r.codigo, 0) << r.erro;
        const size_t menu = r.saida.find("menu 6 ");
        const size_t c100 = r.saida.find("callback 0 100 \n");
        const size_t c1 = r.saida.find("callback 0 1 \n");
        const size_t c0 = r.saida.find("callback 0 0 \n");
        ASSERT_NE(menu, std::string::npos) << r.saida;
        ASSERT_NE(c100, std::string::npos) << r.saida;
        ASSERT_NE(c1, std::string::npos) << r.saida;
        ASSERT_NE(c0, std::string::npos) << r.saida;
        EXPECT_LT(menu, c100);
        EXPECT_LT(c100, c1);
        EXPECT_LT(c1, c0);
    }
}

// The host values of a web-services module with both certificate lists reach the settings form,
// which opens on them and closes as with any other host record; the option is taken as a host
// value, never as an entry point.
TEST_F(CfKorvoSim, AWebServicesModuleWithItsCertificateCountOpensTheSettingsForm) {
    linkset_bin();
    const Execucao r = executa({"--rede", "1", "--if", "1", "--mascara", "0x100", "--certificados",
                                "2", "--abre", "Tf_Comunicacao"});
    ASSERT_EQ(r.codigo, 0) << r.erro;
    const size_t c1 = r.saida.find("callback 0 1 \n");
    const size_t c0 = r.saida.find("callback 0 0 \n");
    ASSERT_NE(c1, std::string::npos) << r.saida;
    ASSERT_NE(c0, std::string::npos) << r.saida;
    EXPECT_LT(c1, c0);
    EXPECT_EQ(r.saida.find("resultado"), std::string::npos) << r.saida;
}

// An entry point without a form needs no QApplication: with a change's journal refused (a link
// in its place) the settings cannot be read, and the box that says so goes to standard error
// instead of aborting the host.
TEST_F(CfKorvoSim, AnEntryPointWithoutAFormReportsOnStandardErrorWithoutQt) {
    linkset_bin();
    const std::string diario = raiz_ / "config/linkset.transacao";
    ASSERT_EQ(symlink((raiz_ / "nenhum").c_str(), diario.c_str()), 0);
    const Execucao r = executa({"PegaConfigComunic", cnf(), "1", "1"});
    ASSERT_EQ(r.codigo, 0) << r.erro;
    EXPECT_NE(r.saida.find("resultado "), std::string::npos) << r.saida;
    EXPECT_NE(r.saida.find("fim\n"), std::string::npos) << r.saida;
    EXPECT_EQ(r.erro.find("QApplication"), std::string::npos) << r.erro;
    EXPECT_NE(r.erro.find(diario + ": "), std::string::npos) << r.erro;
    EXPECT_NE(r.erro.find("recusado e mantido para o instalador"), std::string::npos) << r.erro;
}

TEST_F(CfKorvoSim, PegaListaRedeIFWritesBothListsOrNothing) {
    linkset_bin();
    const std::string lista = "000003|desconhecida|Rede Um|Rede Dois|000002|desconhecida|IF Um||";
    const Execucao r = executa({"PegaListaRedeIF", cnf()});
    ASSERT_EQ(r.codigo, 0) << r.erro;
    EXPECT_EQ(r.saida, "carregada\nlista " + lista + "\nresultado 7\nfim\n");
    const std::string exato = std::to_string(lista.size());
    EXPECT_NE(executa({"PegaListaRedeIF", cnf(), exato}).saida.find("resultado 7\n"),
              std::string::npos);
    const std::string curto = std::to_string(lista.size() - 1);
    EXPECT_EQ(executa({"PegaListaRedeIF", cnf(), curto}).saida,
              "carregada\nlista \nresultado -100\nfim\n");
}

}  // namespace

// Root's cfkorvo-sim on a root another account owns, which laid a FIFO or a link to a file of
// root's outside the root (readable, holding another network 1) at comunic.cnf or confcom.ini:
// the program ends (bounded: a wait on the FIFO fails the test), never reads what the link
// names and never opens the FIFO; the outside file is left as it was.
TEST_F(CfKorvoSim, RootsProgramNeitherFollowsNorWaitsOnWhatTheOwnerLaysInTheRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t dono = zvtest::kMemberUid;
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string alheio = fora / "de-root";
    const std::string outro_cnf =
        arquivo_padrao(true) + registro(1, rede_tcpip(1, 1, 0, "10.9.9.9", 3000, "", 0, 0, 2));
    struct Caso {
        const char* nome;
        bool fifo;
    };
    for (const Caso& caso : {Caso{"config/comunic.cnf", true}, Caso{"config/comunic.cnf", false},
                             Caso{"config/confcom.ini", true}, Caso{"config/confcom.ini", false}}) {
        SCOPED_TRACE(std::string(caso.nome) + (caso.fifo ? " FIFO" : " link"));
        const bool eh_cnf = std::string(caso.nome) == "config/comunic.cnf";
        const std::string conteudo = eh_cnf ? outro_cnf : "[Geral]\nVersao=9\n";
        zvtest::put_file(alheio, conteudo);
        ASSERT_EQ(chmod(alheio.c_str(), 0644), 0);
        zvtest::put_file(cnf(), arquivo_padrao(true) + registro(1, rede_tcpip(1, 1, 0, "10.0.0.1",
                                                                              3000, "", 0, 0, 2)));
        const std::string nome = raiz_ / caso.nome;
        unlink(nome.c_str());
        if (caso.fifo)
            ASSERT_EQ(mkfifo(nome.c_str(), 0666), 0);
        else
            ASSERT_EQ(symlink(alheio.c_str(), nome.c_str()), 0);
        for (const std::string& caminho : {raiz_.path(), raiz_ / "config", cnf(), nome})
            ASSERT_EQ(lchown(caminho.c_str(), dono, dono), 0) << caminho;
        const std::string saida = raiz_ / "saida.txt";
        const int rc = zvtest::run_in_child_within([&] {
            if (chdir((raiz_ / "APLIC.WIN").c_str()) != 0) return 120;
            const int o = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) return 121;
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string caminho = programa();
            execl(caminho.c_str(), caminho.c_str(), "PegaConfigComunic", cnf().c_str(), "1",
                  "1", nullptr);
            return 122;
        });
        EXPECT_GE(rc, 0) << "the program did not end\n" << zvtest::file_bytes(saida);
        EXPECT_LT(rc, 120) << zvtest::file_bytes(saida);
        EXPECT_EQ(zvtest::file_bytes(saida).find("10.9.9.9"), std::string::npos)
            << zvtest::file_bytes(saida);
        EXPECT_EQ(zvtest::file_bytes(alheio), conteudo);
        struct stat estado {};
        ASSERT_EQ(lstat(nome.c_str(), &estado), 0);
        EXPECT_TRUE(caso.fifo ? S_ISFIFO(estado.st_mode) : S_ISLNK(estado.st_mode));
        ASSERT_EQ(unlink(nome.c_str()), 0);
    }
}
