// korvessa with the journal's chronological skip on: the program as a process of its own on a
// copy of the sample product root, the fake Vessa host on loopback over TLS, the PDV side
// through the PDV peer, the back office's decisions through libpaylnk as relkorvo sends them,
// and the states read from the journal as relkorvo reads them (no lock, nothing written).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/provisioning.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "paylnk/paylnk.h"
#include "cenario_korvessa.h"
#include "processo_korvessa.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "stores/journal_config.h"
#include "stores/journal_record.h"
#include "stores/log_modulo.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;
using korvessatest::Bytes;
using korvessatest::codigo;
using korvessatest::espera;
using korvessatest::kEmpresa;
using korvessatest::kEspera;
using korvessatest::kTerminal;
constexpr int64_t kAvancoDoRelogio = 1200;  // s between the two runs' calendar clocks

// The chronological skip on the real program. The first run sells; the day's files then stay
// idle past the skip's interval, and the second run's first journal operation skips: the day's
// next NSUs follow the time of day, well above the first run's records.
class SkipCronico : public ::testing::Test, protected korvessatest::Cenario {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepara());
        zvtest::put_file(root_ / "config/conflog.ini",
                         "[Log]\nTipoLog=1\n[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                         "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    }
    void TearDown() override { encerra(); }

    // The fake host over TLS on a port the system picks, comunic.ini pointing korvessa at it,
    // or on the port of an earlier host.
    void inicia_host_na(uint16_t porta = 0) {
        ASSERT_NO_FATAL_FAILURE(inicia_host(false, porta));
        if (porta == 0) aponta_comunic(host_->url(), ca_.caFolder);
    }
    // korvessa with its calendar clock, time(), desvio seconds from the machine's (the
    // clockshift library).
    void inicia_com_desvio(int64_t desvio) {
        desvio_ = desvio;
        relogio_movido_ = true;
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    }

    // The record's state as relkorvo reads it (no lock, nothing written: this process's locking
    // reads are a writer's, and would skip themselves once the day is idle); -1 when not found.
    static int estado(const RegistroTrn& r) {
        std::array<uint8_t, TRN_TAM_REGISTRO> registro{};
        return ZV_LogLeSemTrava(r.Empresa, nullptr, registro.data(), r.Nsu, r.Data) == ZV_OK
                   ? int{registro[TRN_OFFSET_ESTADO]}
                   : -1;
    }
    bool espera_estado_sem_trava(const RegistroTrn& r, int esperado) {
        return espera([&] { return estado(r) == esperado; }, kEspera);
    }
    std::vector<std::string> arquivos_retry() const {
        std::vector<std::string> lista;
        const fs::path pasta = root_ / "tmp/265/retry";
        if (!fs::exists(pasta)) return lista;
        for (const auto& e : fs::directory_iterator(pasta))
            if (e.path().extension() == ".mr") lista.push_back(e.path().string());
        return lista;
    }
    // The LOG day file of the company's journal, and its base index (the header's LE32 at 35).
    fs::path dia_log() const {
        for (const auto& e : fs::directory_iterator(root_ / ("log/empresas/" + std::string(kEmpresa))))
            if (e.path().filename().string().rfind("LOG_", 0) == 0) return e.path();
        return {};
    }
    uint32_t base_do_dia() const {
        const std::string bytes = zvtest::file_bytes(dia_log());
        uint32_t base = 0;
        if (bytes.size() >= 39) ZV_GetLe32(&base, bytes.data() + 35);
        return base;
    }
    // The NSU offset of the day's 500K file: the digits of its header's text at 17 (an NSU is
    // its record's index plus the offset).
    uint32_t offset_do_dia() const {
        const std::string bytes = zvtest::file_bytes(dia_log());
        uint32_t offset = 0;
        for (size_t i = 17; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
            offset = offset * 10 + static_cast<uint32_t>(bytes[i] - '0');
        return offset;
    }
};

// Sets the modification time of the company's day files (not their lock files) to quando.
void envelhece_dia(const fs::path& pasta, int64_t quando) {
    const struct timespec tempos[2] = {{static_cast<time_t>(quando), 0},
                                       {static_cast<time_t>(quando), 0}};
    for (const auto& e : fs::directory_iterator(pasta)) {
        if (e.is_regular_file() && e.path().filename().string().rfind(".trava", 0) != 0) {
            ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), tempos, 0), 0) << e.path();
        }
    }
}

// The modification time of a file in seconds since 1970 (-1 when it cannot be had).
int64_t modificado(const fs::path& arquivo) {
    struct stat st {};
    return stat(arquivo.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

// Three approved purchases; the first run, its host gone, takes the PDV's non-confirmation of
// the third (89, its reversal owed in a retry file) and stops. The second run, its clock 20
// minutes on and the host still away, takes the day up; the day's files then stay idle for two
// hours, and the back office confirms the first purchase (134) and cancels the second (135)
// through libpaylnk, as relkorvo does. Taking them, korvessa skips (the header's base moves past
// the three purchases) and still settles both: the confirmation (132) and the cancellation
// (90, its reversal owed too). The host back, both owed reversals are sent once each and
// settle their purchases (134 and 6), each found by its NSU below the new base; the next
// purchase's NSU lies above it.
TEST_F(SkipCronico, DecisionsAndOwedReversalsOfRecordsBeforeTheSkipAreDone) {
    if (geteuid() != 0) GTEST_SKIP() << "a throwaway back-office account needs root";
    uid_t retaguarda = 0;
    gid_t grupo_chave = 0;
    ASSERT_TRUE(conta_da_retaguarda(&retaguarda, &grupo_chave))
        << "no throwaway account to be the back office's user";
    // The two runs' clocks 20 minutes apart on the same day: the skip moves the base by about
    // 6900 slots.
    struct tm agora {};
    const std::time_t maquina = std::time(nullptr);
    localtime_r(&maquina, &agora);
    const int64_t do_dia = agora.tm_hour * 3600 + agora.tm_min * 60 + agora.tm_sec;
    const int64_t primeiro = do_dia >= kAvancoDoRelogio + 300 ? -kAvancoDoRelogio : 0;
    const int64_t segundo = primeiro + kAvancoDoRelogio;
    if (do_dia + segundo > 86400 - 300) GTEST_SKIP() << "the second run would meet midnight";

    // The key and the decisions' spool with the key's group, as the installation gives them.
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    {
        // The switch's first masking makes the key file.
        const zvtest::SwitchRole papel;
        ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    }
    ASSERT_NO_FATAL_FAILURE(da_o_grupo_a_chave(grupo_chave));
    ASSERT_NO_FATAL_FAILURE(inicia_host_na());
    const uint16_t porta = host_->port();
    ASSERT_NO_FATAL_FAILURE(inicia_com_desvio(primeiro));
    ASSERT_NO_FATAL_FAILURE(da_o_spool_ao_grupo(grupo_chave));
    const std::string spool = root_ / "spool.265";

    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    const RegistroTrn confirmada = ultimo();
    ASSERT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
    const RegistroTrn cancelada = ultimo();
    ASSERT_EQ(codigo(envia(compra("3000"))), 0) << diagnostico();
    const RegistroTrn desfeita = ultimo();
    host_.reset();
    ASSERT_EQ(peer_->Envia(korvessatest::pedido_registro(129, desfeita)), 0);
    ASSERT_TRUE(espera_estado_sem_trava(desfeita, TRN_ESTADO_COMPRA_ESTORNADA)) << diagnostico();
    ASSERT_TRUE(espera([&] { return arquivos_retry().size() == 1; })) << diagnostico();
    para_korvessa();
    ASSERT_EQ(base_do_dia(), 0u);

    // The second run takes the day up (its start rewrites the day's headers), then the day
    // stays idle for two hours.
    const fs::path pasta = root_ / ("log/empresas/" + std::string(kEmpresa));
    const fs::path dia = dia_log();
    ASSERT_NO_FATAL_FAILURE(envelhece_dia(pasta, 0));
    ASSERT_NO_FATAL_FAILURE(inicia_com_desvio(segundo));
    ASSERT_TRUE(espera([&] { return modificado(dia) > 0; })) << diagnostico();
    ASSERT_NO_FATAL_FAILURE(
        envelhece_dia(pasta, static_cast<int64_t>(std::time(nullptr)) + segundo - 2 * 3600));

    // The back office decides, as relkorvo does; taking the decisions, korvessa skips.
    const int decidiu = decide_como(
        retaguarda, grupo_chave,
        {{uint8_t{134}, confirmada}, {uint8_t{135}, cancelada}}, true);
    ASSERT_EQ(decidiu, 0) << "1: no connection; 2: a decision not sent";
    EXPECT_TRUE(espera([&] { return zvtest::names_in(spool).empty(); })) << diagnostico();
    ASSERT_TRUE(espera([&] { return base_do_dia() != 0; })) << "no skip" << diagnostico();
    const uint32_t base = base_do_dia();
    const uint32_t offset = offset_do_dia();
    EXPECT_GT(offset + base, std::stoul(desfeita.Nsu)) << "the skip left the purchases above";
    EXPECT_TRUE(espera_estado_sem_trava(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << estado(confirmada) << diagnostico();
    EXPECT_TRUE(espera_estado_sem_trava(cancelada, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA))
        << estado(cancelada) << diagnostico();
    ASSERT_TRUE(espera([&] { return arquivos_retry().size() == 2; })) << diagnostico();

    // The host back and the retry files made due: each owed reversal is sent once and settles
    // its purchase.
    ASSERT_NO_FATAL_FAILURE(inicia_host_na(porta));
    for (const std::string& arquivo : arquivos_retry()) {
        std::string bytes = zvtest::file_bytes(arquivo);
        ASSERT_GE(bytes.size(), 77u);
        const uint32_t devido = static_cast<uint32_t>(std::time(nullptr) + segundo) - 1;
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>((devido >> (8 * i)) & 0xFF);
        zvtest::put_file(arquivo, bytes);
    }
    EXPECT_TRUE(espera([&] { return arquivos_retry().empty(); })) << diagnostico();
    EXPECT_TRUE(espera_estado_sem_trava(cancelada, TRN_ESTADO_PENDENTE_ESTORNADA))
        << estado(cancelada) << diagnostico();
    EXPECT_TRUE(espera_estado_sem_trava(desfeita, TRN_ESTADO_DESFEITA))
        << estado(desfeita) << diagnostico();
    EXPECT_EQ(pedidos_em("/Cancellation"), 2u) << diagnostico();
    EXPECT_EQ(estado(confirmada), TRN_ESTADO_PENDENTE_CONFIRMADA);

    // The day's next NSU lies above the moved base (after the opening's record that the host's
    // return brings).
    ASSERT_EQ(codigo(envia(compra("4000"))), 0) << diagnostico();
    RegistroTrn nova{};
    uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
    ASSERT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 2, &nova, complementar), 1);
    EXPECT_GT(std::stoul(nova.Nsu), offset + base);
    EXPECT_EQ(estado(nova), TRN_ESTADO_APROVADA);
    EXPECT_EQ(base_do_dia(), base);
}

}  // namespace
