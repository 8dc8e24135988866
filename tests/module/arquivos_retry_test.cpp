// The module's retry files: the header's bytes and the file's name, the enciphered message,
// the schedule of attempts and cycles, the scanner's answers, expiry, the limit of waiting
// files and a restart.
#include "module/arquivos_retry.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "framework/dataprotect.h"
#include "runtime/inifile.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"
#include "support/test_hex.h"
#include "support/child_process.h"
#include "support/disk_log.h"
#include "support/product_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the fake resend callback was handed, and what it answers.
struct Reenvio {
    std::string empresa;
    Bytes mensagem;
    uint16_t restantes;
};

std::mutex g_mutex;
std::vector<Reenvio> g_reenvios;
std::vector<std::pair<std::string, int32_t>> g_erros;  // (NSU, code)
std::vector<int32_t> g_pausas;
std::atomic<int32_t> g_resposta{1};
std::atomic<bool> g_solta{false};

int32_t reenvio_falso(uint8_t* mensagem, uint32_t tamanho, const CabecalhoRetry* c,
                      uint16_t restantes) {
    std::lock_guard<std::mutex> trava(g_mutex);
    g_reenvios.push_back({c->Id.Empresa, Bytes(mensagem, mensagem + tamanho), restantes});
    return g_resposta.load();
}

std::vector<std::string> g_textos_erro;

void erro_falso(const IdentificacaoRetry* id, const char* texto, int32_t codigo) {
    std::lock_guard<std::mutex> trava(g_mutex);
    g_erros.emplace_back(id->Nsu, codigo);
    g_textos_erro.emplace_back(texto != nullptr ? texto : "");
}

// The scanner's own 10-second pause holds the thread until the test ends, so only the test
// scans; the other pauses are recorded and return at once.
void pausa_falsa(int32_t ms) {
    if (ms == 10000) {
        while (!g_solta.load()) ZV_Sleep(5);
        return;
    }
    std::lock_guard<std::mutex> trava(g_mutex);
    g_pausas.push_back(ms);
}

Bytes le_arquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An fsync for SyscallsPatch: that of a folder fails with EIO, that of a file is made.
int fsync_de_pasta_falha(int fd) {
    struct stat estado {};
    if (fstat(fd, &estado) == 0 && S_ISDIR(estado.st_mode)) {
        errno = EIO;
        return -1;
    }
    return ZV_FileSyscallsDefault()->fsync(fd);
}

class ArquivosRetry : public ::testing::Test {
  protected:
    void SetUp() override {
        dez_horas_ = zvtest::local_time(2026, 3, 3, 10, 0, 0);
        clock_.set(dez_horas_);
        g_reenvios.clear();
        g_erros.clear();
        g_textos_erro.clear();
        g_pausas.clear();
        g_resposta = 1;
        g_solta = false;
        pausa_anterior_ = DefinePausaRetry(pausa_falsa);
        ASSERT_EQ(ZV_MutexCreate(&trava_reenvio_, 0), 0);
        pasta_ = root_ / "tmp/265/retry";
    }
    void TearDown() override {
        para();
        DefinePausaRetry(pausa_anterior_);
        ZV_MutexDestroy(&trava_reenvio_);
    }

    void inicia() {
        g_solta = false;
        ASSERT_EQ(InicializaRetry(265, trava_reenvio_, reenvio_falso, erro_falso), 1);
    }
    void para() {
        g_solta = true;
        EncerraRetry();
    }

    void parametros(const std::string& texto) {
        mkdir((root_ / "config").c_str(), 0700);
        std::ofstream(root_ / "config/rudozovu.ini") << "[265]\n" << texto;
        ZV_InifileCacheClear();
    }

    static RegistroRetry registro(const char* nsu = "000123") {
        RegistroRetry r{};
        std::strcpy(r.Empresa, "EMP00001");
        std::strcpy(r.Nsu, nsu);
        std::strcpy(r.Data, "0303");
        return r;
    }

    int32_t adiciona(const Bytes& mensagem, const char* nsu = "000123", int32_t forcado = 0) {
        RegistroRetry r = registro(nsu);
        char texto[TAM_TEXTO_RETRY];
        return AdicionaRetry(mensagem.data(), static_cast<uint32_t>(mensagem.size()), &r, forcado,
                             texto);
    }

    std::string arquivo(const char* nsu = "000123") const {
        return pasta_ + "/EMP00001_" + nsu + "_0303.mr";
    }
    CabecalhoRetry cabecalho(const char* nsu = "000123") const {
        const Bytes bytes = le_arquivo(arquivo(nsu));
        CabecalhoRetry c{};
        EXPECT_GE(bytes.size(), size_t{TAM_CABECALHO_RETRY});
        if (bytes.size() >= TAM_CABECALHO_RETRY) DesserializaCabecalhoRetry(bytes.data(), &c);
        return c;
    }

    zvtest::ProductRoot root_{{.chdir = true, .provisioned = true, .clock = int64_t{0}}};
    zvtest::FixedClock& clock_ = root_.clock();
    int64_t dez_horas_ = 0;
    ZV_MUTEX* trava_reenvio_ = nullptr;
    PausaRetry pausa_anterior_ = nullptr;
    std::string pasta_;
};

TEST_F(ArquivosRetry, HeaderBytesAreGolden) {
    CabecalhoRetry c{};
    std::strcpy(c.Id.Empresa, "EMP00001");
    std::strcpy(c.Id.Nsu, "000123");
    std::strcpy(c.Id.Data, "0303");
    c.IntervaloCurto = 0x0102;
    c.IntervaloCiclo = 3600;
    c.TentativasCiclo = 2;
    c.TentativasRestantes = 6;
    c.ProximaTentativa = 0x11223344;
    c.TamanhoMensagem = 1;
    uint8_t bytes[TAM_CABECALHO_RETRY];
    SerializaCabecalhoRetry(&c, bytes);
    const Bytes esperado = testhex::Bytes(
        "454d503030303031 00 303030313233 00 30333033 00"
        "0201 100e 0200 0600 44332211 01000000" +
        std::string(80, '0'));
    EXPECT_EQ(Bytes(bytes, bytes + sizeof bytes), esperado);

    CabecalhoRetry lido{};
    DesserializaCabecalhoRetry(bytes, &lido);
    EXPECT_STREQ(lido.Id.Empresa, "EMP00001");
    EXPECT_STREQ(lido.Id.Nsu, "000123");
    EXPECT_STREQ(lido.Id.Data, "0303");
    EXPECT_EQ(lido.IntervaloCurto, 0x0102);
    EXPECT_EQ(lido.ProximaTentativa, 0x11223344u);
}

TEST_F(ArquivosRetry, FileIsNamedByTheKeyAndItsMessageDeciphersBack) {
    inicia();
    const Bytes mensagem = {99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_EQ(adiciona(mensagem), RETRY_OK);
    const std::string nome = std::filesystem::path(arquivo()).filename();
    EXPECT_EQ(nome, "EMP00001_000123_0303.mr");
    EXPECT_EQ(nome.size(), size_t{TAM_NOME_RETRY});
    EXPECT_FALSE(std::filesystem::exists(pasta_ + "/EMP00001_000123_0303.tmr"));
    EXPECT_EQ(std::filesystem::status(arquivo()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    Bytes bytes = le_arquivo(arquivo());
    ASSERT_EQ(bytes.size(), TAM_CABECALHO_RETRY + mensagem.size());
    const uint32_t proxima = static_cast<uint32_t>(dez_horas_ + 3600);
    Bytes cabecalho_esperado = testhex::Bytes(
        "454d503030303031 00 303030313233 00 30333033 00 0000 100e 0100 0300");
    for (int i = 0; i < 4; ++i) cabecalho_esperado.push_back(uint8_t(proxima >> (8 * i)));
    for (uint8_t b : {20, 0, 0, 0}) cabecalho_esperado.push_back(b);
    cabecalho_esperado.resize(TAM_CABECALHO_RETRY, 0);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + TAM_CABECALHO_RETRY), cabecalho_esperado);

    Bytes cifrada(bytes.begin() + TAM_CABECALHO_RETRY, bytes.end());
    EXPECT_NE(cifrada, mensagem);
    ASSERT_EQ(ZVCripDadosDecifraCampo(cifrada.data(), cifrada.data(),
                                      static_cast<uint32_t>(cifrada.size()), "EMP00001",
                                      "00012303", 265, '3'),
              0);
    EXPECT_EQ(cifrada, mensagem);
}

// An owed message is kept only once its name is on the disk: the folder is flushed after the
// rename, and a folder that cannot be flushed leaves no file behind and fails the call, so the
// caller keeps the message elsewhere.
TEST_F(ArquivosRetry, AFileIsKeptOnlyOnceItsNameIsOnTheDisk) {
    inicia();
    {
        zvtest::DiskLog disco(true);
        ASSERT_EQ(adiciona({1, 2, 3}), RETRY_OK);
        EXPECT_TRUE(zvtest::DiskLog::rename_synced(disco.events(),
                                                   zvtest::DiskLog::inode_of(pasta_)));
    }
    {
        zvtest::SyscallsPatch patch;
        ZV_FileSyscalls()->fsync = fsync_de_pasta_falha;
        EXPECT_EQ(adiciona({4, 5, 6}, "000124"), RETRY_ERRO_ESCRITA);
    }
    EXPECT_FALSE(std::filesystem::exists(arquivo("000124")));
    EXPECT_FALSE(std::filesystem::exists(pasta_ + "/EMP00001_000124_0303.tmr"));
    EXPECT_TRUE(std::filesystem::exists(arquivo()));
}

// A file done with stays gone after a crash, or its message would go once more: every way a
// file is removed flushes the folder after the unlink, before the call returns.
TEST_F(ArquivosRetry, ARemovalReachesTheDiskBeforeTheCallReturns) {
    using zvtest::DiskLog;
    const struct Caso {
        const char* nome;
        void (*remove)(zvtest::FixedClock& relogio, int64_t escrito);
    } casos[] = {
        {"a finished answer",
         [](zvtest::FixedClock& relogio, int64_t escrito) {
             g_resposta = 2;
             relogio.set(escrito + 3600);
             VerificaPendenciasAgora();
         }},
        {"the last attempt used up",
         [](zvtest::FixedClock& relogio, int64_t escrito) {
             g_resposta = 1;
             for (int64_t hora = 1; hora <= 3; ++hora) {
                 relogio.set(escrito + hora * 3600);
                 VerificaPendenciasAgora();
             }
         }},
        {"an expired file",
         [](zvtest::FixedClock& relogio, int64_t escrito) {
             relogio.set(escrito + 3600 + VALIDADE_RETRY);
             VerificaPendenciasAgora();
         }},
        {"RemoveRetry",
         [](zvtest::FixedClock&, int64_t) {
             EXPECT_EQ(RemoveRetry("EMP00001", "000123", "0303"), 1);
         }},
        {"DescartaRetry",
         [](zvtest::FixedClock&, int64_t) {
             EXPECT_EQ(DescartaRetry("EMP00001", "000123", "0303"), 1);
         }},
    };
    inicia();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        clock_.set(dez_horas_);
        ASSERT_EQ(adiciona({99}), RETRY_OK);
        DiskLog disco(true);
        caso.remove(clock_, dez_horas_);
        disco.mark("returned");
        EXPECT_FALSE(std::filesystem::exists(arquivo()));
        const auto eventos = disco.events();
        const long retorno = DiskLog::find(
            eventos, 0, [](const DiskLog::Event& e) { return e.kind == DiskLog::Kind::mark; });
        EXPECT_TRUE(DiskLog::folder_synced(eventos, DiskLog::Kind::unlink,
                                           DiskLog::inode_of(pasta_),
                                           static_cast<size_t>(retorno)));
    }
}

// A folder that cannot be flushed after a removal fails the removal (the file is gone all the
// same: a crash may bring it back and its message go once more, never be lost), and the next
// scan flushes the folder again until it is done.
TEST_F(ArquivosRetry, AFailedFolderFlushAfterARemovalIsReportedAndTriedAgain) {
    using zvtest::DiskLog;
    inicia();
    ASSERT_EQ(adiciona({99}, "000001"), RETRY_OK);
    ASSERT_EQ(adiciona({99}, "000002"), RETRY_OK);
    {
        zvtest::SyscallsPatch patch;
        ZV_FileSyscalls()->fsync = fsync_de_pasta_falha;
        g_resposta = 2;
        clock_.set(dez_horas_ + 3600);
        VerificaPendenciasAgora();
        EXPECT_EQ(g_reenvios.size(), 2u);
        for (const char* nsu : {"000001", "000002"}) {
            EXPECT_EQ(std::count(g_erros.begin(), g_erros.end(),
                                 std::make_pair(std::string(nsu), int32_t{RETRY_ERRO_APAGA})),
                      1)
                << nsu;
            EXPECT_FALSE(std::filesystem::exists(arquivo(nsu)));
        }
        EXPECT_EQ(QuantidadeArquivosRetry(), 0);
    }
    const auto fsyncs_da_pasta = [this](DiskLog& disco) {
        const auto eventos = disco.events();
        const uint64_t pasta = DiskLog::inode_of(pasta_);
        return std::count_if(eventos.begin(), eventos.end(), [&](const DiskLog::Event& e) {
            return e.kind == DiskLog::Kind::fsync && e.inode == pasta;
        });
    };
    {
        DiskLog disco(true);
        VerificaPendenciasAgora();
        EXPECT_EQ(fsyncs_da_pasta(disco), 1);
    }
    {
        DiskLog disco(true);
        VerificaPendenciasAgora();
        EXPECT_EQ(fsyncs_da_pasta(disco), 0);
    }
}

// The attempts of one file as the scanner meets it at each time: written at 10:00.
TEST_F(ArquivosRetry, AttemptsFollowTheCyclesOfTheSettings) {
    struct Caso {
        const char* nome;
        std::string ini;
        std::vector<std::pair<int64_t, bool>> passos;  // (seconds after 10:00, resent)
        uint16_t restantes;
    };
    const std::vector<Caso> casos = {
        {"defaults: 3 attempts an hour apart",
         "",
         {{3599, false}, {3600, true}, {7199, false}, {7200, true}, {10800, true}},
         3},
        {"2 attempts and 3 cycles: the second of a cycle at once, the next cycle an hour later",
         "NumTentativas=2\nNumCiclos=3\n",
         {{3600, true}, {3600, true}, {3601, false}, {7200, true}, {7200, true}, {10800, true},
          {10800, true}},
         6},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        para();
        std::filesystem::remove_all(pasta_);
        parametros(caso.ini);
        clock_.set(dez_horas_);
        g_reenvios.clear();
        inicia();
        ASSERT_EQ(adiciona({99}), RETRY_OK);
        EXPECT_EQ(cabecalho().TentativasRestantes, caso.restantes);
        size_t esperados = 0;
        for (const auto& [segundos, reenviado] : caso.passos) {
            clock_.set(dez_horas_ + segundos);
            VerificaPendenciasAgora();
            if (reenviado) ++esperados;
            ASSERT_EQ(g_reenvios.size(), esperados) << "at +" << segundos << " s";
        }
        // The last attempt used up: the file is gone.
        EXPECT_FALSE(std::filesystem::exists(arquivo()));
        EXPECT_EQ(QuantidadeArquivosRetry(), 0);
    }
}

TEST_F(ArquivosRetry, AForcedRetryGetsFourDaysOfCycles) {
    parametros("NumMin=60\n");
    inicia();
    RegistroRetry r = registro();
    const uint8_t mensagem = 99;
    ASSERT_EQ(AdicionaRetry(&mensagem, 1, &r, 1, nullptr), RETRY_OK);
    EXPECT_EQ(cabecalho().TentativasRestantes, 96);
}

TEST_F(ArquivosRetry, ResendAnswersDecideWhatBecomesOfTheFile) {
    struct Caso {
        int32_t resposta;
        bool fica;
        bool igual;  // the file's bytes unchanged
    };
    const Caso casos[] = {{0, true, true}, {7, true, true}, {2, false, false}, {1, true, false}};
    parametros("NumCiclos=5\n");
    inicia();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.resposta);
        std::filesystem::remove(arquivo());
        clock_.set(dez_horas_);
        ASSERT_EQ(adiciona({99}), RETRY_OK);
        const Bytes antes = le_arquivo(arquivo());
        clock_.set(dez_horas_ + 3600);
        g_resposta = caso.resposta;
        VerificaPendenciasAgora();
        EXPECT_EQ(std::filesystem::exists(arquivo()), caso.fica);
        if (caso.fica) {
            EXPECT_EQ(le_arquivo(arquivo()) == antes, caso.igual);
        }
    }
}

TEST_F(ArquivosRetry, AFileMoreThanFourDaysOverdueIsDeletedWithoutResend) {
    inicia();
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    clock_.set(dez_horas_ + 3600 + VALIDADE_RETRY);
    VerificaPendenciasAgora();
    EXPECT_TRUE(g_reenvios.empty());
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    ASSERT_EQ(g_erros.size(), 1u);
    EXPECT_EQ(g_erros[0], std::make_pair(std::string("000123"), int32_t{RETRY_EXPIRADO}));
    EXPECT_EQ(QuantidadeArquivosRetry(), 0);
}

TEST_F(ArquivosRetry, FilesOfAnotherNameOrLayoutAreLeftAlone) {
    inicia();
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    const Bytes nosso = le_arquivo(arquivo());
    // Another name length, and a file of the monitor retry service's layout (digest flag at 37,
    // a 16-byte trailer) under a retry file's name.
    std::filesystem::copy_file(arquivo(), pasta_ + "/EMP0001_000123_0303.mr");
    Bytes monitor = nosso;
    std::memcpy(monitor.data() + 9, "000999", 6);  // its header names it, as every retry file's
    monitor[37] = 1;
    monitor.resize(monitor.size() + 16, 0xAB);
    std::ofstream(arquivo("000999"), std::ios::binary)
        .write(reinterpret_cast<const char*>(monitor.data()), std::streamsize(monitor.size()));
    clock_.set(dez_horas_ + 3600);
    g_resposta = 2;
    VerificaPendenciasAgora();
    ASSERT_EQ(g_reenvios.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_EQ(le_arquivo(pasta_ + "/EMP0001_000123_0303.mr"), nosso);
    EXPECT_EQ(le_arquivo(arquivo("000999")), monitor);
}

// Files under a retry file's name that cannot be one are set aside once, each named once to the
// error callback, and no longer count against the limit: the zeros a crash leaves between the
// wipe and the unlink of a deletion, a file shorter than a header, a header of another key.
TEST_F(ArquivosRetry, AFileThatCannotBeARetryFileIsSetAsideOnce) {
    inicia();
    ASSERT_EQ(adiciona({99}, "000001"), RETRY_OK);
    ASSERT_EQ(adiciona({99}, "000002"), RETRY_OK);
    ASSERT_EQ(adiciona({99}, "000003"), RETRY_OK);
    ASSERT_EQ(adiciona({99}, "000004"), RETRY_OK);
    const Bytes zeros(le_arquivo(arquivo("000001")).size(), 0);
    std::ofstream(arquivo("000001"), std::ios::binary)
        .write(reinterpret_cast<const char*>(zeros.data()), std::streamsize(zeros.size()));
    std::ofstream(arquivo("000002"), std::ios::binary) << "curto";
    std::filesystem::copy_file(arquivo("000004"), arquivo("000003"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(QuantidadeArquivosRetry(), 4);

    clock_.set(dez_horas_ + 3600);
    g_resposta = 1;
    for (int passada = 0; passada < 3; ++passada) VerificaPendenciasAgora();
    for (const char* nsu : {"000001", "000002", "000003"}) {
        SCOPED_TRACE(nsu);
        EXPECT_FALSE(std::filesystem::exists(arquivo(nsu)));
        EXPECT_TRUE(std::filesystem::exists(arquivo(nsu) + ".invalido"));
        const std::string nome = std::string("/EMP00001_") + nsu + "_0303.mr.invalido";
        EXPECT_EQ(std::count_if(g_textos_erro.begin(), g_textos_erro.end(),
                                [&](const std::string& t) {
                                    return t.starts_with("Arquivo que nao e de retry posto de "
                                                         "lado: ") &&
                                           t.ends_with(nome);
                                }),
                  1)
            << ::testing::PrintToString(g_textos_erro);
    }
    EXPECT_EQ(g_textos_erro.size(), 3u);
    // The one retry file left is resent (once a pass: one attempt a cycle, all due by then).
    ASSERT_FALSE(g_reenvios.empty());
    EXPECT_EQ(QuantidadeArquivosRetry(), 1);
    EXPECT_TRUE(std::filesystem::exists(arquivo("000004")));
}

TEST_F(ArquivosRetry, NothingIsStoredWhileTheMechanismIsDown) {
    EXPECT_EQ(adiciona({99}), RETRY_INATIVO);
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
}

TEST_F(ArquivosRetry, KeysThatCannotNameAFileAreRefused) {
    inicia();
    for (const char* nsu : {"00/123", "12345", "0001234"}) {
        SCOPED_TRACE(nsu);
        EXPECT_EQ(adiciona({99}, nsu), RETRY_ERRO_CHAVE);
    }
    EXPECT_EQ(QuantidadeArquivosRetry(), 0);
}

// The limit counts the files waiting, so files the scanner or RemoveRetry deleted make room.
TEST_F(ArquivosRetry, TheLimitCountsWaitingFiles) {
    std::filesystem::create_directories(pasta_);
    const Bytes modelo(TAM_CABECALHO_RETRY, 0);
    for (int i = 0; i < LIMITE_ARQUIVOS_RETRY - 1; ++i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "/EMPRESA9_%06d_0303.mr", i);
        std::ofstream(pasta_ + nome, std::ios::binary)
            .write(reinterpret_cast<const char*>(modelo.data()), std::streamsize(modelo.size()));
    }
    inicia();
    EXPECT_EQ(QuantidadeArquivosRetry(), LIMITE_ARQUIVOS_RETRY - 1);
    EXPECT_EQ(adiciona({99}, "000001"), RETRY_OK);
    EXPECT_EQ(adiciona({99}, "000002"), RETRY_LIMITE);
    EXPECT_EQ(adiciona({99}, "000003", 1), RETRY_OK);  // forced
    EXPECT_EQ(RemoveRetry("EMP00001", "000001", "0303"), 1);
    EXPECT_EQ(adiciona({99}, "000002"), RETRY_LIMITE);
    clock_.set(dez_horas_ + 3600);
    g_resposta = 2;
    VerificaPendenciasAgora();  // resends the forced file and deletes it; drops the empty ones
    EXPECT_FALSE(std::filesystem::exists(arquivo("000003")));
    EXPECT_EQ(QuantidadeArquivosRetry(), 0);
    EXPECT_EQ(adiciona({99}, "000002"), RETRY_OK);
}

// A member moved the module's folder aside (while "tmp" was not sticky) and put a folder of its
// own in its place: an owed reversal is not written there, and no file there is listed, resent
// or deleted.
TEST_F(ArquivosRetry, AFolderThatIsNotTheServicesOwnGetsNoFileAndLosesNone) {
    inicia();
    ASSERT_EQ(rename((root_ / "tmp/265").c_str(), (root_ / "tmp/265.antes").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directories(pasta_));
    for (const char* pasta : {"tmp/265", "tmp/265/retry"})
        ASSERT_EQ(chown((root_ / pasta).c_str(), zvtest::kMemberUid, 0), 0);
    const Bytes modelo(TAM_CABECALHO_RETRY, 0);
    std::ofstream(arquivo("000777"), std::ios::binary)
        .write(reinterpret_cast<const char*>(modelo.data()), std::streamsize(modelo.size()));

    EXPECT_EQ(adiciona({99}), RETRY_ERRO_DIRETORIO);
    EXPECT_FALSE(std::filesystem::exists(arquivo()));
    EXPECT_EQ(RemoveRetry("EMP00001", "000777", "0303"), 0);
    VerificaPendenciasAgora();
    EXPECT_TRUE(std::filesystem::exists(arquivo("000777")));
    EXPECT_TRUE(g_reenvios.empty());
}

TEST_F(ArquivosRetry, AWaitingFileIsReportedAndRemoved) {
    inicia();
    EXPECT_EQ(ExisteRetryPendente("EMP00001", "000123", "0303"), 0);
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    EXPECT_EQ(ExisteRetryPendente("EMP00001", "000123", "0303"), 1);
    EXPECT_EQ(RemoveRetry("EMP00001", "000123", "0303"), 1);
    EXPECT_EQ(ExisteRetryPendente("EMP00001", "000123", "0303"), 0);
    EXPECT_EQ(RemoveRetry("EMP00001", "000123", "0303"), 0);
}

TEST_F(ArquivosRetry, FilesSurviveARestartAndAreResent) {
    inicia();
    ASSERT_EQ(adiciona({99, 42}), RETRY_OK);
    para();
    inicia();
    EXPECT_EQ(QuantidadeArquivosRetry(), 1);
    clock_.set(dez_horas_ + 3600);
    VerificaPendenciasAgora();
    ASSERT_EQ(g_reenvios.size(), 1u);
    EXPECT_EQ(g_reenvios[0].empresa, "EMP00001");
    EXPECT_EQ(g_reenvios[0].mensagem, (Bytes{99, 42}));
    EXPECT_EQ(g_reenvios[0].restantes, 3);
}

// What a run that ended owed goes once the next is up: a file it left is due at the first scan,
// whatever its next attempt says; then it keeps its own schedule. A file this run wrote waits.
TEST_F(ArquivosRetry, FilesAnEarlierRunLeftAreDueAtTheFirstScan) {
    inicia();
    ASSERT_EQ(adiciona({99}, "000001"), RETRY_OK);
    para();
    inicia();
    ASSERT_EQ(adiciona({99}, "000002"), RETRY_OK);
    VerificaPendenciasAgora();
    ASSERT_EQ(g_reenvios.size(), 1u);
    EXPECT_EQ(g_reenvios[0].restantes, 3);
    EXPECT_EQ(cabecalho("000001").TentativasRestantes, 2);
    EXPECT_EQ(cabecalho("000001").ProximaTentativa, static_cast<uint32_t>(dez_horas_ + 3600));
    VerificaPendenciasAgora();
    EXPECT_EQ(g_reenvios.size(), 1u);
    clock_.set(dez_horas_ + 3600);
    VerificaPendenciasAgora();
    EXPECT_EQ(g_reenvios.size(), 3u);
}

// An empty folder is told once, not at every scan; it is told again after a scan that found
// files. A folder removed meanwhile is made again and an empty one told no more often.
TEST_F(ArquivosRetry, AnEmptyOrMissingFolderIsToldOnce) {
    inicia();
    const auto vazios = [] {
        std::lock_guard<std::mutex> trava(g_mutex);
        return std::count_if(g_erros.begin(), g_erros.end(), [](const auto& e) {
            return e.second == RETRY_NENHUM_ARQUIVO || e.second == RETRY_ERRO_LISTAGEM;
        });
    };
    for (int i = 0; i < 3; ++i) VerificaPendenciasAgora();
    EXPECT_EQ(vazios(), 1);
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    VerificaPendenciasAgora();
    EXPECT_EQ(vazios(), 1);
    ASSERT_EQ(RemoveRetry("EMP00001", "000123", "0303"), 1);
    for (int i = 0; i < 3; ++i) VerificaPendenciasAgora();
    EXPECT_EQ(vazios(), 2);
    std::filesystem::remove_all(pasta_);
    for (int i = 0; i < 3; ++i) VerificaPendenciasAgora();
    EXPECT_EQ(vazios(), 2);
    struct stat estado {};
    ASSERT_EQ(stat(pasta_.c_str(), &estado), 0);
    EXPECT_TRUE(S_ISDIR(estado.st_mode));
    EXPECT_EQ(estado.st_mode & 07777, 0750u);
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    EXPECT_EQ(QuantidadeArquivosRetry(), 1);
}

// The file of a key without the retry lock: its presence, and its removal unless a scan holds
// the folder.
TEST_F(ArquivosRetry, AFileIsSeenAndDroppedWithoutWaitingForTheRetryLock) {
    EXPECT_EQ(ExisteArquivoRetry("EMP00001", "000123", "0303"), 0);  // not running
    inicia();
    EXPECT_EQ(ExisteArquivoRetry("EMP00001", "000123", "0303"), 0);
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    EXPECT_EQ(ExisteArquivoRetry("EMP00001", "000123", "0303"), 1);
    EXPECT_EQ(ExisteArquivoRetry("EMP00001", "00/123", "0303"), 0);
    EXPECT_EQ(QuantidadeArquivosRetry(), 1);
    EXPECT_EQ(DescartaRetry("EMP00001", "000123", "0303"), 1);
    EXPECT_EQ(ExisteArquivoRetry("EMP00001", "000123", "0303"), 0);
    EXPECT_EQ(QuantidadeArquivosRetry(), 0);
    EXPECT_EQ(DescartaRetry("EMP00001", "000123", "0303"), 0);
}

TEST_F(ArquivosRetry, TheScanPausesAfterSixResends) {
    inicia();
    for (const char* nsu : {"000001", "000002", "000003", "000004", "000005", "000006", "000007"})
        ASSERT_EQ(adiciona({99}, nsu), RETRY_OK);
    clock_.set(dez_horas_ + 3600);
    VerificaPendenciasAgora();
    EXPECT_EQ(g_reenvios.size(), 7u);
    std::vector<int32_t> longas;
    for (int32_t p : g_pausas)
        if (p > 500) longas.push_back(p);
    EXPECT_EQ(longas, std::vector<int32_t>{6000});
}

TEST_F(ArquivosRetry, ABusyResendLockIsWaitedForOutsideTheRetryLock) {
    inicia();
    ASSERT_EQ(adiciona({99}), RETRY_OK);
    clock_.set(dez_horas_ + 3600);
    ZV_MutexLock(trava_reenvio_);
    std::atomic<bool> feito{false};
    ZV_THREAD* thread = nullptr;
    ASSERT_EQ(ZV_ThreadInit(
                  &thread,
                  [](void* arg) -> int32_t {
                      VerificaPendenciasAgora();
                      static_cast<std::atomic<bool>*>(arg)->store(true);
                      return 0;
                  },
                  &feito, nullptr),
              0);
    // The scanner waits (5 s pauses, recorded) and lets RemoveRetry's lock through meanwhile.
    for (int i = 0; i < 200 && [] {
             std::lock_guard<std::mutex> t(g_mutex);
             return g_pausas.empty();
         }();
         ++i)
        ZV_Sleep(5);
    EXPECT_EQ(ExisteRetryPendente("EMP00001", "000123", "0303"), 1);
    ZV_MutexUnlock(trava_reenvio_);
    ZV_ThreadJoin(&thread, nullptr);
    EXPECT_TRUE(feito.load());
    ASSERT_EQ(g_reenvios.size(), 1u);
    std::lock_guard<std::mutex> t(g_mutex);
    EXPECT_EQ(g_pausas.front(), 5000);
}

}  // namespace
