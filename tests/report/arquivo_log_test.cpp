#include "report/arquivo_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "falhas_arquivo.h"
#include "registro_builder.h"
#include "report/arvore_log.h"
#include "report/decodificadores.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/fsidentity.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_hex.h"

namespace {

using reporttest::HostAtivo;
using reporttest::RegistroBuilder;

// A journal record as the switch's modules write it, field by field (card left in the clear,
// as the listing leaves it after the restore).
const char* const kRegistroDourado =
    "70 64 76 5f 30 30 30 31 00"     // 0   terminal "pdv_0001" NUL
    "23"                             // 9   brand mark '#'
    "0c 00"                          // 10  brand code 12, LE16
    "33 32 30 30 31 35 00"           // 12  switch NSU "320015" NUL
    "30 30 30 30 30 30 31 32 33 34"  // 19  host NSU "0000001234"
    "04"                             // 29  state 4
    "30"                             // 30  transaction code 0x30
    "30 30 33 30 30 30 00"           // 31  processing code "003000" NUL
    "30 30"                          // 38  response "00"
    "00 00 00 00 00 00 00 00 00 00"  // 40  zero
    "31 33 34 35 30 32 00"           // 50  time "134502" NUL
    "34 31 31 31 31 31 31 31 31 31 31 31 31 31 31 31"  // 57 card "4111111111111111"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00"     // 103 zero
    "30 30 30 30 30 30 30 31 32 33 34 35 36"  // 112 amount "0000000123456"
    "00 00 00 00 00"                 // 125 zero
    "30 33 00"                       // 130 instalments "03" NUL
    "41 31 42 32 43 33"              // 133 authorisation "A1B2C3"
    "00"                             // 139 zero
    "05"                             // 140 network 5
    "31 32 33 31 00"                 // 141 launch date "1231" NUL
    "00"                             // 146 zero
    "30 30 30 30 30 30 34 33 32 31"  // 147 cancelled document "0000004321"
    "00 00 00 00 00 00 00 00 00 00 00 00"  // 157 zero
    "45 53 54 41 42 30 30 30 30 30 30 30 30 30 31 00"  // 169 establishment "ESTAB0000000001"
    "65 6d 70 30 30 30 30 31 00"     // 185 company "emp00001" NUL
    "30 35 00"                       // 194 entry mode "05", 196 launch-date kind 0
    "00 00 00 00"                    // 197 zero
    "31 33 34 35 31 30 00"           // 201 second time "134510" NUL
    "00 00 00 00 00 00";             // 208 zero

TEST(RegistroLog, GoldenRecordDecodesFieldByField) {
    HostAtivo ativo;
    const std::vector<uint8_t> bytes = testhex::Bytes(kRegistroDourado);
    ASSERT_EQ(bytes.size(), TAM_REGISTRO_LOG);

    // The builder lays the same fields at the same offsets.
    const RegistroBuilder registro = RegistroBuilder()
        .Terminal("pdv_0001").Byte(9, '#').U16(10, 12).NsuKorvo("320015")
        .Texto(19, "0000001234").Estado(4).Transacao(0x30).Texto(31, "003000").Resposta("00")
        .Hora("134502").Cartao("4111111111111111").Valor("0000000123456").Texto(130, "03")
        .Texto(133, "A1B2C3").Rede(5).Texto(141, "1231").Texto(147, "0000004321")
        .Texto(169, "ESTAB0000000001").Empresa("emp00001").Texto(194, "05")
        .Texto(201, "134510");
    EXPECT_EQ(testhex::Text(registro.Bytes().data(), TAM_REGISTRO_LOG),
              testhex::Text(bytes.data(), bytes.size()));

    std::copy(bytes.begin(), bytes.end(), Relatorio().registro.begin());
    LimpaCamposRegistro();
    EXPECT_EQ(RedeEfetiva(), 5);
    EXPECT_EQ(EstadoRegistro(), 4);
    EXPECT_TRUE(DecodificaTerminal());
    EXPECT_TRUE(DecodificaNsuKorvo());
    EXPECT_TRUE(DecodificaNsuHost());
    EXPECT_TRUE(DecodificaCodigoResposta());
    EXPECT_TRUE(DecodificaHora());
    EXPECT_TRUE(DecodificaSegundaHora());
    EXPECT_TRUE(DecodificaCodigoProcessamento());
    EXPECT_TRUE(DecodificaCartao());
    EXPECT_TRUE(DecodificaParcelas());
    EXPECT_TRUE(DecodificaCodigoAutorizacao());
    EXPECT_TRUE(DecodificaDataLancamento());
    EXPECT_TRUE(DecodificaDocumentoCancelado());
    EXPECT_TRUE(DecodificaEstabelecimento());
    EXPECT_TRUE(DecodificaEmpresa());
    const auto& c = Relatorio().campos;
    EXPECT_EQ(c[COL_TERMINAL], "PDV_0001");
    EXPECT_EQ(c[COL_NSUKORVO], "320015");
    EXPECT_EQ(c[COL_NSUHOST], "0000001234");
    EXPECT_EQ(c[COL_CODRESP], "00");
    EXPECT_EQ(c[COL_HORA], "13:45:02");
    EXPECT_EQ(Relatorio().segunda_hora, "13:45:10");
    EXPECT_EQ(c[COL_CODPROCES], "003000");
    EXPECT_EQ(c[COL_CARTAO], "411111******1111");
    EXPECT_EQ(c[COL_NUMPARCELAS], "03");
    EXPECT_EQ(c[COL_CODAUTORIZ], "A1B2C3");
    EXPECT_EQ(c[COL_DATALANCA], "31/12");
    EXPECT_EQ(c[COL_DOCCANCEL], "0000004321");
    EXPECT_EQ(c[COL_ESTAB], "ESTAB0000000001");
    EXPECT_EQ(c[COL_EMPRESA], "EMP00001");
    EXPECT_EQ(CampoTexto(REG_VALOR, 13), "0000000123456");
    EXPECT_EQ(Relatorio().copias.terminal, "PDV_0001");
    EXPECT_EQ(Relatorio().copias.parcelas, "03");
}

TEST(RegistroLog, NsuGivesTheRecordIndex) {
    struct Caso {
        const char* nsu;
        int64_t indice;
    };
    const Caso casos[] = {
        {"320015", 10015}, {"940001", 30001}, {"010001", 1}, {"310000", 0}, {"629999", 19999},
        {"930001", 20001}, {"990002", 80002}, {"12345", -1}, {"12a456", -1}, {"", -1},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(IndiceRegistroNsu(c.nsu), c.indice) << c.nsu;
        EXPECT_EQ(PosicaoRegistroNsu(c.nsu, 214), c.indice < 0 ? -1 : c.indice * 214) << c.nsu;
    }
}

TEST(RegistroLog, FileMaskMatchesCaseBlind) {
    struct Caso {
        const char* nome;
        bool casa;
    };
    const Caso casos[] = {
        {"log_1212.dat", true}, {"LOG_1212.DAT", true}, {"log_1212.005", true},
        {"LOG_1212.265", true}, {"log_1212.125", true}, {"log_1212.3xx", false},
        {"ext_1212.005", false}, {"log_1212.txt", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(EhNomeArquivoLog(c.nome), c.casa) << c.nome;
}

class ArquivoLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        salva_pausa_ = ArquivoLog::pausa;
        ArquivoLog::pausa = [](int32_t ms) { pausas_.push_back(ms); };
        pausas_.clear();
    }
    void TearDown() override { ArquivoLog::pausa = salva_pausa_; }

    // A header record: date, version text and, when given, the record size at 39.
    static std::string Cabecalho(uint32_t tamanho) {
        RegistroBuilder cabecalho;
        cabecalho.Texto(0, "12/12/26").Texto(9, "0200");
        cabecalho.Byte(39, tamanho & 0xFF).Byte(40, (tamanho >> 8) & 0xFF);
        return cabecalho.Texto();
    }

    zvtest::TempDir pasta_;
    static inline std::vector<int32_t> pausas_;
    void (*salva_pausa_)(int32_t) = nullptr;
};

TEST_F(ArquivoLogTest, ReadsWholeRecordsOnlyAndFindsTheFileCaseBlind) {
    mkdir((pasta_ / "log").c_str(), 0700);
    const std::string um = RegistroBuilder().NsuKorvo("000001").Texto();
    zvtest::put_file(pasta_ / "log/log_1212.dat", Cabecalho(0) + um + um.substr(0, 100));
    auto arquivo = ArquivoLog::Abre(pasta_ / "LOG/LOG_1212.DAT", false, nullptr);
    ASSERT_NE(arquivo, nullptr);
    EXPECT_TRUE(pausas_.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arquivo->Cabecalho().data()), 8),
              "12/12/26");
    uint8_t buffer[TAM_REGISTRO_LOG];
    EXPECT_TRUE(arquivo->LeRegistro(buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 12), "000001");
    EXPECT_FALSE(arquivo->LeRegistro(buffer));  // 100 bytes left: no record
    EXPECT_FALSE(arquivo->Posiciona(-1));
}

// A day file larger than the largest day a journal holds (1 000 000 slots of 214 bytes) is
// refused before anything is read: a sparse file the service makes of 3 GiB or 1 TiB leaves no
// image, and its memory is never asked for; one of a day's size is read whole.
TEST_F(ArquivoLogTest, AFileLargerThanADayIsRefusedBeforeItIsRead) {
    EXPECT_EQ(TAM_MAXIMO_DIA_LOG, int64_t{214000000});
    struct Caso {
        int64_t tamanho;
        bool recusado;
    } casos[] = {{3 * TAM_REGISTRO_LOG, false},
                 {TAM_MAXIMO_DIA_LOG + 1, true},
                 {int64_t{3} << 30, true},
                 {int64_t{1} << 40, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tamanho);
        const std::string caminho = pasta_ / "log_1212.dat";
        zvtest::put_file(caminho, Cabecalho(0));
        ASSERT_EQ(truncate(caminho.c_str(), c.tamanho), 0);
        auto arquivo = ArquivoLog::Abre(caminho, false, nullptr);
        ASSERT_NE(arquivo, nullptr);
        BytesImagem bytes;
        EXPECT_EQ(arquivo->LeImagem(bytes), !c.recusado);
        EXPECT_EQ(arquivo->GrandeDemais(), c.recusado);
        EXPECT_EQ(bytes.size(), c.recusado ? 0u : static_cast<size_t>(c.tamanho));
        EXPECT_FALSE(arquivo->FalhouLeitura());
    }
}

TEST_F(ArquivoLogTest, HeaderRecordSizeMustBe214WhenGiven) {
    struct Caso {
        uint32_t tamanho;
        bool aberto;
    };
    for (const Caso& c : {Caso{0, true}, Caso{214, true}, Caso{250, false}, Caso{120, false}}) {
        zvtest::put_file(pasta_ / "log_0101.265", Cabecalho(c.tamanho));
        EXPECT_EQ(ArquivoLog::Abre(pasta_ / "log_0101.265", false, nullptr) != nullptr, c.aberto)
            << c.tamanho;
    }
}

// A read that fails, within the header or after it, is told apart from the end of the file: the
// file still opens on a header it could not read, and FalhouLeitura says a read failed.
TEST_F(ArquivoLogTest, AReadThatFailsIsToldApartFromTheEndOfTheFile) {
    const std::string caminho = pasta_ / "log_1212.dat";
    const std::string um = RegistroBuilder().NsuKorvo("000001").Texto();
    zvtest::put_file(caminho, Cabecalho(TAM_REGISTRO_LOG) + um + um);
    constexpr int64_t R = TAM_REGISTRO_LOG;
    struct Caso {
        int64_t limite;           // the first byte whose read fails; -1: none
        bool falha_cabecalho;     // FalhouLeitura once opened
        size_t imagem;            // the bytes LeImagem gives
    };
    const Caso casos[] = {
        {0, true, 0}, {1, true, 1}, {R - 1, true, R - 1}, {R, false, R},
        {R + 7, false, R + 7}, {3 * R, false, 3 * R}, {-1, false, 3 * R},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.limite);
        if (c.limite >= 0)
            reporttest::FalhaLeituraEm("/log_1212.dat", c.limite);
        else
            reporttest::TerminaFalhas();
        auto log = ArquivoLog::Abre(caminho, false, nullptr);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->FalhouLeitura(), c.falha_cabecalho);
        BytesImagem bytes;
        // The file's end (3 records) is met by a read of 0 bytes at 3 x 214: a failure there is
        // a failure too.
        const bool falhou = c.limite >= 0;
        EXPECT_EQ(log->LeImagem(bytes), !falhou);
        EXPECT_EQ(bytes.size(), c.imagem);
        EXPECT_EQ(log->FalhouLeitura(), falhou);
    }
    reporttest::TerminaFalhas();
    // A file that ends inside its header opens on a short header, without a failure.
    zvtest::put_file(caminho, Cabecalho(0).substr(0, 100));
    auto curto = ArquivoLog::Abre(caminho, false, nullptr);
    ASSERT_NE(curto, nullptr);
    EXPECT_FALSE(curto->FalhouLeitura());
}

TEST_F(ArquivoLogTest, ThreeAttemptsThenTheMessage) {
    HostAtivo ativo;
    const std::string caminho = pasta_ / "log_1212.dat";
    EXPECT_EQ(ArquivoLog::Abre(caminho, false, &ativo.host), nullptr);
    EXPECT_EQ(pausas_, (std::vector<int32_t>{2000, 2000, 2000}));
    ASSERT_EQ(ativo.host.erros.size(), 1u);
    EXPECT_EQ(ativo.host.erros[0].first, "Relat\xF3rio de Transa\xE7\xF5" "es do Korvo");
    EXPECT_EQ(ativo.host.erros[0].second, "Problemas ao acessar o arquivo [" + caminho + "].");
}

// A path holding a name outside ASCII (UTF-8 on the file system) is named in the message as it
// is, in the message's code page.
TEST_F(ArquivoLogTest, TheMessageNamesAUtf8PathAsTheFileSystemHasIt) {
    HostAtivo ativo;
    const std::string caminho = pasta_ / "\xC3\x81rea/log_1212.dat";
    EXPECT_EQ(ArquivoLog::Abre(caminho, false, &ativo.host), nullptr);
    ASSERT_EQ(ativo.host.erros.size(), 1u);
    EXPECT_EQ(ativo.host.erros[0].second, "Problemas ao acessar o arquivo [" +
                                              std::string(pasta_ / "\xC1rea/log_1212.dat") +
                                              "].");
}

// A day file's name holding anything but a regular file is not opened, for reading nor for the
// pending maintenance's rewrite: a link (to a journal file elsewhere) is not followed, and a
// FIFO holds neither open; each ends as a file that cannot be opened.
TEST_F(ArquivoLogTest, OnlyARegularFileUnderTheNameIsOpened) {
    const std::string alvo = pasta_ / "outro.dat";
    const std::string caminho = pasta_ / "log_1212.dat";
    zvtest::put_file(alvo, Cabecalho(0) + RegistroBuilder().NsuKorvo("000001").Texto());
    struct Caso {
        const char* nome;
        int (*planta)(const std::string& alvo, const std::string& caminho);
    };
    const Caso casos[] = {
        {"link", [](const std::string& a, const std::string& c) {
             return symlink(a.c_str(), c.c_str());
         }},
        {"FIFO", [](const std::string&, const std::string& c) { return mkfifo(c.c_str(), 0640); }},
    };
    for (const Caso& c : casos) {
        for (const bool escrita : {false, true}) {
            SCOPED_TRACE(std::string(c.nome) + (escrita ? ", read-write" : ", read"));
            ::unlink(caminho.c_str());
            ASSERT_EQ(c.planta(alvo, caminho), 0) << std::strerror(errno);
            pausas_.clear();
            std::future<bool> aberto = std::async(std::launch::async, [&] {
                return ArquivoLog::Abre(caminho, escrita, nullptr) != nullptr;
            });
            if (aberto.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // Let the held open go (a writer comes and goes), so the test ends.
                const int fd = open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
                ADD_FAILURE() << "the open was held for 20 s";
            }
            EXPECT_FALSE(aberto.get());
            EXPECT_EQ(pausas_.size(), 3u);
        }
    }
}

TEST_F(ArquivoLogTest, SearchReadsBackwardsAndFormatsTheHostNsu) {
    HostAtivo ativo;
    const std::string caminho = pasta_ / "log_1212.dat";
    zvtest::put_file(caminho, Cabecalho(0) +
                                  RegistroBuilder().Texto(19, "4321").Texto() +
                                  RegistroBuilder().Rede(206).Texto(77, "000000000777").Texto() +
                                  RegistroBuilder().Codigo(284).Texto(78, "88").Texto());
    Relatorio().arquivo_busca = ArquivoLog::Abre(caminho, true, &ativo.host);
    ASSERT_NE(Relatorio().arquivo_busca, nullptr);
    ASSERT_TRUE(Relatorio().arquivo_busca->Posiciona(5 * 214));
    const char* esperados[] = {"0000000000088", "0000000000777", "0000004321", ""};
    for (const char* esperado : esperados) {
        ASSERT_TRUE(ProcuraCompraCanceladaArquivo());
        EXPECT_EQ(Relatorio().nsu_compra_procurada, esperado);
    }
    EXPECT_FALSE(ProcuraCompraCanceladaArquivo());
}

}  // namespace

namespace {

// The host NSU as the post-pass of the cancelled purchases looks it up: HostNsuParaBusca's number
// without its leading zeros, from each network's place.
TEST(RegistroLog, TheHostNsuNumberIsTheSearchTextWithoutItsZeros) {
    const RegistroBuilder registros[] = {
        RegistroBuilder().Texto(19, "4321"),
        RegistroBuilder().Texto(19, "0000000000"),
        RegistroBuilder().Texto(19, "12 4"),
        RegistroBuilder(),
        RegistroBuilder().Rede(206).Texto(77, "000000000777"),
        RegistroBuilder().Codigo(284).Texto(78, "88"),
        RegistroBuilder().Codigo(271).Texto(REG_NSU_HOST_80, "0009"),
    };
    const char* esperados[] = {"4321", "0", "", "", "777", "88", "9"};
    for (size_t i = 0; i < std::size(registros); ++i) {
        SCOPED_TRACE(i);
        const std::string bytes = registros[i].Texto();
        const auto* registro = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(NumeroHostNsuBusca(registro), esperados[i]);
        EXPECT_EQ(NumeroHostNsuBusca(registro), NumeroSemZeros(HostNsuParaBusca(registro)));
    }
}

TEST_F(ArquivoLogTest, APublishedImageIsReadAndWrittenThrough) {
    const std::string caminho = pasta_ / "log_1212.dat";
    const std::string um = RegistroBuilder().NsuKorvo("000001").Texto();
    zvtest::put_file(caminho, Cabecalho(0) + um);
    auto lido = ArquivoLog::Abre(caminho, false, nullptr);
    ASSERT_NE(lido, nullptr);
    auto imagem = std::make_shared<ImagemArquivoLog>();
    imagem->caminho = caminho;
    ASSERT_TRUE(lido->LeImagem(imagem->bytes));
    EXPECT_EQ(imagem->bytes.size(), 2 * TAM_REGISTRO_LOG);
    ArquivoLog::PublicaImagem(imagem);

    // The file changes behind the image: readers opened on the path still see the image.
    zvtest::put_file(caminho, Cabecalho(0) + RegistroBuilder().NsuKorvo("999999").Texto());
    auto leitor = ArquivoLog::Abre(caminho, true, nullptr);
    ASSERT_NE(leitor, nullptr);
    uint8_t buffer[TAM_REGISTRO_LOG];
    ASSERT_TRUE(leitor->LeRegistro(buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 12), "000001");

    // A write goes to the file and to the image.
    const std::string dois = RegistroBuilder().NsuKorvo("000002").Texto();
    ASSERT_TRUE(leitor->Posiciona(TAM_REGISTRO_LOG));
    ASSERT_TRUE(leitor->GravaRegistro(reinterpret_cast<const uint8_t*>(dois.data())));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(imagem->bytes.data()) + TAM_REGISTRO_LOG + 12),
              "000002");
    ArquivoLog::PublicaImagem(nullptr);
    auto arquivo = ArquivoLog::Abre(caminho, false, nullptr);
    ASSERT_NE(arquivo, nullptr);
    ASSERT_TRUE(arquivo->LeRegistro(buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 12), "000002");
}

// ---- Records a writer changes while they are read -----------------------------------------

// A file of 30 records after the header, each all one byte; a writer that changes record 19
// (bytes 4066 to 4279, across the first page boundary) from 'A' to 'B' is caught in the middle
// of its write by the first read of the record's bytes: that read sees the first half new and
// the second half old. Every later read sees the record whole.
struct LeituraNoMeioDaEscrita {
    static constexpr int64_t kInicio = 19 * TAM_REGISTRO_LOG;
    static constexpr int64_t kFim = kInicio + TAM_REGISTRO_LOG;
    static inline int32_t leituras = 0;
    static inline bool sempre_rasgada = false;

    static int32_t le(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                      int64_t posicao) {
        const int32_t rc = ZV_FilePRead(arquivo, lidos, buffer, tamanho, posicao);
        const int64_t fim = posicao + static_cast<int64_t>(*lidos);
        if (rc != ZV_OK || posicao > kInicio || fim < kFim) return rc;
        auto* registro = static_cast<uint8_t*>(buffer) + (kInicio - posicao);
        const bool rasgada = sempre_rasgada ? leituras % 2 == 0 : leituras == 0;
        ++leituras;
        std::memset(registro, 'B', TAM_REGISTRO_LOG);
        if (rasgada) std::memset(registro + TAM_REGISTRO_LOG / 2, 'A', TAM_REGISTRO_LOG / 2);
        return rc;
    }
};

// Whether every record after the header in bytes is one byte repeated; the first that is not
// into *rasgado.
bool RegistrosInteiros(const uint8_t* bytes, size_t tamanho, size_t* rasgado) {
    for (size_t r = 1; (r + 1) * TAM_REGISTRO_LOG <= tamanho; ++r) {
        const uint8_t* registro = bytes + r * TAM_REGISTRO_LOG;
        for (size_t i = 1; i < TAM_REGISTRO_LOG; ++i) {
            if (registro[i] != registro[0]) {
                *rasgado = r;
                return false;
            }
        }
    }
    return true;
}

class ArquivoLogEscrito : public ArquivoLogTest {
  protected:
    void SetUp() override {
        ArquivoLogTest::SetUp();
        salva_le_ = ArquivoLog::le_arquivo;
        std::string bytes = Cabecalho(0);
        for (int r = 1; r <= 30; ++r) bytes += std::string(TAM_REGISTRO_LOG, 'A');
        zvtest::put_file(caminho_, bytes);
        LeituraNoMeioDaEscrita::leituras = 0;
        LeituraNoMeioDaEscrita::sempre_rasgada = false;
    }
    void TearDown() override {
        ArquivoLog::le_arquivo = salva_le_;
        ArquivoLogTest::TearDown();
    }
    std::string caminho_ = pasta_ / "log_1212.265";
    int32_t (*salva_le_)(ZV_FILE**, size_t*, void*, size_t, int64_t) = nullptr;
};

// The listing's image and a record read alone both come out whole: a read that met the write
// is read again until two reads agree.
TEST_F(ArquivoLogEscrito, ARecordCaughtInTheMiddleOfItsWriteIsReadAgainWhole) {
    ArquivoLog::le_arquivo = LeituraNoMeioDaEscrita::le;
    auto log = ArquivoLog::Abre(caminho_, false, nullptr);
    ASSERT_NE(log, nullptr);
    BytesImagem imagem;
    ASSERT_TRUE(log->LeImagem(imagem));
    ASSERT_EQ(imagem.size(), 31 * TAM_REGISTRO_LOG);
    size_t rasgado = 0;
    EXPECT_TRUE(RegistrosInteiros(imagem.data(), imagem.size(), &rasgado)) << rasgado;
    EXPECT_EQ(imagem[19 * TAM_REGISTRO_LOG], 'B');

    LeituraNoMeioDaEscrita::leituras = 0;
    uint8_t registro[TAM_REGISTRO_LOG];
    ASSERT_TRUE(log->Posiciona(19 * TAM_REGISTRO_LOG));
    ASSERT_TRUE(log->LeRegistro(registro));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(registro), TAM_REGISTRO_LOG),
              std::string(TAM_REGISTRO_LOG, 'B'));

    // Reads that never agree are a failed read, never a record.
    LeituraNoMeioDaEscrita::sempre_rasgada = true;
    ASSERT_TRUE(log->Posiciona(19 * TAM_REGISTRO_LOG));
    EXPECT_FALSE(log->LeRegistro(registro));
    EXPECT_FALSE(log->LeImagem(imagem));
}

// A member of the group lists a day the service keeps rewriting (0640, the member may only
// read it): across many readings of the whole file, the listing's image never holds a torn
// record. The writer rewrites every record whole, alternating two bytes, each write under the
// service's lock of the file, as the switch's writers do.
TEST_F(ArquivoLogEscrito, AMembersListingNeverShowsATornRecordWhileTheServiceWrites) {
    ASSERT_EQ(chmod(pasta_.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod(caminho_.c_str(), 0640), 0);
    const std::string caminho = caminho_;
    char trava[4096];
    ASSERT_EQ(ZV_FileServiceLockPath(trava, sizeof trava, caminho.c_str()), ZV_OK);
    struct stat status {};
    ASSERT_EQ(stat(caminho.c_str(), &status), 0);
    int pronto[2];
    ASSERT_EQ(pipe(pronto), 0);
    const pid_t escritor = fork();
    if (escritor == 0) {
        // Only system calls: the service's writer, until it is ended.
        const int fd = open(caminho.c_str(), O_WRONLY | O_CLOEXEC);
        const int lock = open(trava, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || lock < 0) _exit(1);
        struct flock regiao {};
        regiao.l_whence = SEEK_SET;
        regiao.l_start = static_cast<off_t>(status.st_ino & INT64_MAX);
        regiao.l_len = 1;
        char um[TAM_REGISTRO_LOG];
        (void)!write(pronto[1], "w", 1);
        for (uint32_t volta = 0;; ++volta) {
            std::memset(um, volta % 2 == 0 ? 'B' : 'A', sizeof um);
            for (int r = 1; r <= 30; ++r) {
                regiao.l_type = F_WRLCK;
                if (fcntl(lock, F_OFD_SETLKW, &regiao) != 0) _exit(3);
                if (pwrite(fd, um, sizeof um, static_cast<off_t>(r) * TAM_REGISTRO_LOG) !=
                    static_cast<ssize_t>(sizeof um))
                    _exit(2);
                regiao.l_type = F_UNLCK;
                if (fcntl(lock, F_OFD_SETLK, &regiao) != 0) _exit(4);
            }
            // Sales come and go: the reader gets its turns between the passes.
            usleep(500);
        }
    }
    ASSERT_GT(escritor, 0);
    char w = 0;
    ASSERT_EQ(read(pronto[0], &w, 1), 1);
    close(pronto[0]);
    close(pronto[1]);
    const int leitor = zvtest::run_as_member(zvtest::group_of(pasta_.path()), [&] {
        BytesImagem imagem;
        for (int leitura = 0; leitura < 600; ++leitura) {
            auto log = ArquivoLog::Abre(caminho, false, nullptr);
            if (log == nullptr) return 1;
            // A read that never found the writer away is refused as a failed read, which is
            // sound under a writer that never stops; only a torn record shown is a fault.
            if (!log->LeImagem(imagem)) continue;
            if (imagem.size() != 31 * TAM_REGISTRO_LOG) return 2;
            size_t rasgado = 0;
            if (!RegistrosInteiros(imagem.data(), imagem.size(), &rasgado)) return 3;
        }
        return 0;
    });
    kill(escritor, SIGKILL);
    int estado = 0;
    waitpid(escritor, &estado, 0);
    EXPECT_TRUE(WIFSIGNALED(estado)) << "the writer stopped: " << WEXITSTATUS(estado);
    EXPECT_EQ(leitor, 0);
}

}  // namespace

// The journal tree of a product root the service owns, read by root: a company folder swapped
// for a link into a folder only root may read gives the listing, the discovery and the opening
// nothing from there, and a day file only root may read is not read as the service; once the root
// is root's, the same day file is read. A link is never followed, whoever owns the root.
class ArvoreLogTest : public ArquivoLogTest {
  protected:
    void SetUp() override {
        ArquivoLogTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        servico_ = zvtest::free_id(1);
        raiz_ = pasta_ / "raiz";
        segredo_ = pasta_ / "segredo";
        for (const std::string& p : {raiz_, raiz_ + "/log", raiz_ + "/log/empresas",
                                     raiz_ + "/log/empresas/EMP00001",
                                     raiz_ + "/log/empresas/EMP00003"}) {
            ASSERT_EQ(mkdir(p.c_str(), 0750), 0) << p;
            ASSERT_EQ(chown(p.c_str(), servico_, servico_), 0);
        }
        ASSERT_EQ(mkdir(segredo_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((segredo_ + "/EMP00002").c_str(), 0700), 0);
        const std::string dia = Cabecalho(0) + RegistroBuilder().NsuKorvo("000001").Texto();
        zvtest::put_file(raiz_ + "/log/empresas/EMP00001/LOG_0315.dat", dia);
        ASSERT_EQ(chown((raiz_ + "/log/empresas/EMP00001/LOG_0315.dat").c_str(), servico_,
                        servico_),
                  0);
        // Root's own files: one in the folder the link leads to, one in a company's folder.
        zvtest::put_file(segredo_ + "/EMP00002/log_0315.dat", dia);
        ASSERT_EQ(chmod((segredo_ + "/EMP00002/log_0315.dat").c_str(), 0600), 0);
        zvtest::put_file(raiz_ + "/log/empresas/EMP00003/log_0315.dat", dia);
        ASSERT_EQ(chmod((raiz_ + "/log/empresas/EMP00003/log_0315.dat").c_str(), 0600), 0);
        ASSERT_EQ(symlink((segredo_ + "/EMP00002").c_str(),
                          (raiz_ + "/log/empresas/EMP00002").c_str()),
                  0);
        DefineRaizArvoreLog(raiz_ + "/");
    }
    void TearDown() override {
        DefineRaizArvoreLog("");
        ArquivoLogTest::TearDown();
    }
    bool Abre(const std::string& empresa) {
        return ArquivoLog::Abre(raiz_ + "/log/Empresas/" + empresa + "/log_0315.dat", false,
                                nullptr) != nullptr;
    }

    uid_t servico_ = 0;
    std::string raiz_;
    std::string segredo_;
};

TEST_F(ArvoreLogTest, AFolderSwappedForALinkGivesNothingAndTheOwnersRightsHold) {
    const std::string empresas = raiz_ + "/log/Empresas";
    for (const uid_t dono : {servico_, uid_t{0}}) {
        SCOPED_TRACE(dono == 0 ? "root's root" : "the service's root");
        ASSERT_EQ(chown(raiz_.c_str(), dono, dono), 0);
        // The folder names found case-blind, the link left out.
        EXPECT_EQ(ListaPastasArvoreLog(empresas),
                  (std::vector<std::string>{"EMP00001", "EMP00003"}));
        EXPECT_EQ(ListaArquivosArvoreLog(empresas + "/EMP00001", MASCARA_ARQUIVOS_LOG),
                  std::vector<std::string>{"LOG_0315.dat"});
        EXPECT_TRUE(Abre("EMP00001"));
        EXPECT_TRUE(ListaArquivosArvoreLog(empresas + "/EMP00002", MASCARA_ARQUIVOS_LOG).empty());
        EXPECT_FALSE(PastaNaArvoreLog(empresas + "/EMP00002"));
        EXPECT_FALSE(ArquivoNaArvoreLog(empresas + "/EMP00002/log_0315.dat"));
        ZV_STAT estado{};
        EXPECT_EQ(EstadoArvoreLog(empresas + "/EMP00002/log_0315.dat", &estado, ZV_STAT_MTIME),
                  ZV_ELOOP);
        EXPECT_FALSE(Abre("EMP00002"));
        // Root's 0600 file in the company's folder: read as root only.
        EXPECT_EQ(Abre("EMP00003"), dono == 0);
        ZV_FILE* arquivo = nullptr;
        EXPECT_EQ(AbreArquivoArvoreLog(&arquivo, empresas + "/EMP00003/log_0315.dat",
                                       ZV_OPEN_READ | ZV_OPEN_EXISTING),
                  dono == 0 ? ZV_OK : ZV_EACCES);
        if (arquivo != nullptr) ZV_FileClose(&arquivo);
    }
    // The identity was the call's alone.
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
}

// A FIFO the service lays at a day file's name holds neither the listing nor a look at the name
// nor the opening, and is no day file.
TEST_F(ArvoreLogTest, AFifoAtADayFilesNameHoldsNothing) {
    const std::string pasta = raiz_ + "/log/empresas/EMP00001";
    ASSERT_EQ(mkfifo((pasta + "/log_0316.dat").c_str(), 0640), 0);
    std::future<std::vector<std::string>> lida = std::async(std::launch::async, [&] {
        std::vector<std::string> vistos = ListaArquivosArvoreLog(pasta, MASCARA_ARQUIVOS_LOG);
        ZV_STAT estado{};
        if (ArquivoNaArvoreLog(pasta + "/log_0316.dat") ||
            EstadoArvoreLog(pasta + "/log_0316.dat", &estado, ZV_STAT_MTIME | ZV_STAT_TYPE) !=
                ZV_OK ||
            ArquivoLog::Abre(pasta + "/log_0316.dat", false, nullptr) != nullptr)
            vistos.push_back("held or taken");
        return vistos;
    });
    if (lida.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int fd = open((pasta + "/log_0316.dat").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        ADD_FAILURE() << "the FIFO held the read for 20 s";
    }
    EXPECT_EQ(lida.get(), std::vector<std::string>{"LOG_0315.dat"});
}
