// TEvtLogLinkset through a capturing sink, and the bytes of the file sink.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "support/temp_dir.h"

namespace {

// Test sink that keeps every entry handed to it, in order, and always answers true, so a test sees
// exactly what TEvtLogLinkset produced.
class Captura : public EventSink {
  public:
    bool Escreve(const RegistroEvento& registro) override {
        registros.push_back(registro);
        return true;
    }
    std::vector<RegistroEvento> registros;
};

class EvtLog : public ::testing::Test {
  protected:
    void SetUp() override {
        RestauraMensagens();
        DefineEventSink(&captura_);
    }
    // Clears the global sink before captura_ is destroyed with the fixture, so no later code
    // writes through a pointer to a dead object.
    void TearDown() override { DefineEventSink(nullptr); }
    Captura captura_;
};

TEST_F(EvtLog, EntryTextHasUserSourceAndExecutableLinesThenTheText) {
    TEvtLogLinkset log("CfKorvo", "/opt/korvo/bin/cfkorvo");
    ASSERT_TRUE(log.Registra("Loja alterada: 0001 -> 0002", 4, 1));
    ASSERT_EQ(captura_.registros.size(), 1u);
    const RegistroEvento& r = captura_.registros[0];
    // The expected user comes from the effective uid, so the test holds for whichever account runs
    // it.
    const std::string usuario = getpwuid(geteuid())->pw_name;
    EXPECT_EQ(r.Texto, "Usu\341rio.....:" + usuario +
                           "\nFonte.......:CfKorvo\nExecut\341vel..:/opt/korvo/bin/cfkorvo\n\n"
                           "Loja alterada: 0001 -> 0002");
    // The constructor's "CfKorvo" appears only in the text; the entry's own source field is
    // "Korvo".
    EXPECT_EQ(r.Fonte, "Korvo");
    EXPECT_EQ(r.Tipo, 4);
    EXPECT_EQ(r.Categoria, 0);
    EXPECT_EQ(TEvtLogLinkset::ObtemUsuarioRede(), usuario);
}

TEST_F(EvtLog, EventIdFollowsTheSeverity) {
    const struct {
        int severidade;
        uint32_t id;
    } casos[] = {{1, 0x80000002u}, {2, 0xC0000003u}, {0, 0x40000000u}, {3, 0x40000000u}};
    TEvtLogLinkset log("T", "E");
    for (const auto& c : casos) {
        // Cleared on each pass, so index 0 is always this severity's entry.
        captura_.registros.clear();
        log.Registra("x", 4, c.severidade);
        ASSERT_EQ(captura_.registros.size(), 1u);
        EXPECT_EQ(captura_.registros[0].Id, c.id) << c.severidade;
        EXPECT_EQ(captura_.registros[0].Severidade, c.severidade);
    }
}

TEST_F(EvtLog, ExecutableOfTheRunningProgram) {
    char caminho[4096] = {};
    // readlink writes no terminator; reading at most size-1 bytes into the zeroed buffer keeps
    // one.
    ASSERT_GT(readlink("/proc/self/exe", caminho, sizeof caminho - 1), 0);
    EXPECT_EQ(TEvtLogLinkset::ExecutavelAtual(), caminho);
}

TEST(EvtLogArquivo, FileSinkBytes) {
    // UTC makes the timestamp fixed: 86400 + 3661 is one day plus 1:01:01, giving 1970-01-02
    // 01:01:01.
    setenv("TZ", "UTC", 1);
    tzset();
    RegistroEvento r;
    r.Fonte = "Korvo";
    r.Id = 0xC0000003u;
    r.Tipo = 4;
    r.Severidade = 2;
    r.Texto = "linha 1\nlinha 2\n\nfim";
    // Each text line is indented by two spaces, an empty line becomes just the indent, and a blank
    // line ends the entry.
    EXPECT_EQ(ArquivoEventSink::Formata(r, 86400 + 3661),
              "1970-01-02 01:01:01 Korvo id=0xC0000003 tipo=4 severidade=2 categoria=0\n"
              "  linha 1\n  linha 2\n  \n  fim\n\n");

    zvtest::TempDir pasta;
    ArquivoEventSink sink(pasta / "eventos.log");
    ASSERT_TRUE(sink.Escreve(r));
    ASSERT_TRUE(sink.Escreve(r));
    const std::string bytes = zvtest::file_bytes(pasta / "eventos.log");
    // Both writes land in the file, appended rather than overwritten; the timestamp has a fixed
    // width, so Formata at time 0 gives the same length.
    EXPECT_EQ(bytes.size(), 2 * ArquivoEventSink::Formata(r, 0).size());
    struct stat estado {};
    ASSERT_EQ(stat((pasta / "eventos.log").c_str(), &estado), 0);
    // Any permission bit outside 0640 makes this nonzero.
    EXPECT_EQ(estado.st_mode & 0777 & ~0640u, 0u);  // never more than 0640

    // A link in place of the file is not followed.
    ASSERT_EQ(symlink((pasta / "eventos.log").c_str(), (pasta / "elo.log").c_str()), 0);
    EXPECT_FALSE(ArquivoEventSink(pasta / "elo.log").Escreve(r));
}

}  // namespace

namespace {

// A change text's CR LF breaks its line in the file as a line feed does; a lone CR stays.
TEST(EvtLogArquivo, FileSinkTakesCrLfAsOneLineBreak) {
    setenv("TZ", "UTC", 1);
    tzset();
    RegistroEvento r;
    r.Fonte = "Korvo";
    r.Id = 0x80000002u;
    r.Tipo = 4;
    r.Severidade = 1;
    r.Texto = "Usu\341rio\n\nLoja\r\n[ Anterior ]Ident: 1234\r\n[ Posterior ]Ident: 5\r6";
    // The CR LF pairs become plain line breaks, while the lone CR in "5\r6" passes through
    // unchanged.
    EXPECT_EQ(ArquivoEventSink::Formata(r, 0),
              "1970-01-01 00:00:00 Korvo id=0x80000002 tipo=4 severidade=1 categoria=0\n"
              "  Usu\341rio\n  \n  Loja\n  [ Anterior ]Ident: 1234\n  [ Posterior ]Ident: 5\r6\n\n");
}

}  // namespace
