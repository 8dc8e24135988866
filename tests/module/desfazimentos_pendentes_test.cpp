// Pending reversals of vessa_pendencias.dat against the journal and the fake Vessa host.
#include "module/desfazimentos_pendentes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/korvo_path.h"
#include "module/empresa_modulo.h"
#include "reversao_fixture.h"
#include "runtime/inifile.h"

namespace {

using namespace revtest;
using revtest::RetryDoModulo;

constexpr uint16_t kCompra = 48;

class Pendencias : public ReversaoFixture {
  protected:
    void SetUp() override {
        ReversaoFixture::SetUp();
        if (HasFatalFailure()) return;
        arquivo_ = root_ / "config/vessa/vessa_pendencias.dat";
    }

    void escreve(const std::string& texto) {
        std::ofstream(arquivo_) << texto;
        ZV_InifileCacheClear();
    }
    static std::string entrada(const RegistroTrn& r, int envios, int64_t tempo) {
        return "[" + std::string(r.Empresa) + "_" + r.Nsu + "]\nDATA_KORVO=" + r.Data +
               "\nNRO_ENVIOS=" + std::to_string(envios) +
               "\nTM_ULT_TRANSM=" + std::to_string(tempo) + "\n";
    }
    int32_t valor(const RegistroTrn& r, const char* chave) const {
        const std::string secao = std::string(r.Empresa) + "_" + r.Nsu;
        return ZV_InifileGetInt(secao.c_str(), chave, -1,
                                BK_KorvoPath("/korvo/./config/vessa/vessa_pendencias.dat"));
    }
    static void passada() {
        std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
        VarreTabPend(buffer.data());
        drena_fila_host();
    }

    std::string arquivo_;
};

TEST_F(Pendencias, AnEntryWrittenAtTimeZeroIsSentAtTheFirstPass) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve(entrada(r, 0, 0));
    static std::vector<int32_t> pausas;
    static std::atomic<size_t> pedidos_na_primeira{0};
    static vessatest::VessaHost* host = nullptr;
    pausas.clear();
    host = &host_;
    const PausaPendencias anterior = DefinePausaPendencias([](int32_t ms) {
        if (!pausas.empty() && pausas.size() == 1) {
            pedidos_na_primeira = host->requests().size();
            DefineFimPendencias(true);
        }
        pausas.push_back(ms);
    });
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    TrataPendencias(nullptr);
    DefinePausaPendencias(anterior);
    DefineFimPendencias(false);
    EXPECT_EQ(pausas, (std::vector<int32_t>{30000, 5000}));
    EXPECT_EQ(pedidos_na_primeira.load(), 1u);
    EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);  // the host took it
    drena_fila_host();
}

// One pass over one due entry, by the record's state and the host's answer.
TEST_F(Pendencias, APassSettlesADueEntryByTheHostsAnswer) {
    vessatest::Reply aprovada;
    vessatest::Reply negada;  // the mended decline: a failed send
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    vessatest::Reply tech;
    tech.rspn = "TECH";
    vessatest::Reply fechada;
    fechada.close = true;
    struct Caso {
        const char* nome;
        uint8_t estado;
        vessatest::Reply resposta;
        int envios_antes;
        bool enviado;
        bool fica;
        int envios_depois;
    };
    const Caso casos[] = {
        // Reversals still owed (put here when the retry folder was full, or from outside).
        {"taken", TRN_ESTADO_COMPRA_ESTORNADA, aprovada, 0, true, false, 0},
        {"declined", TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, negada, 0, true, true, 1},
        {"answered TECH", TRN_ESTADO_ESTORNADA_NA_PARTIDA, tech, 1, true, true, 2},
        {"no answer", TRN_ESTADO_COMPRA_ESTORNADA, fechada, 2, true, true, 3},
        {"reversed at the start", TRN_ESTADO_ESTORNADA_NA_PARTIDA, aprovada, 0, true, false, 0},
        {"pending not confirmed", TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, aprovada, 0, true, false, 0},
        // Records that owe no reversal: the entry goes unsent.
        {"awaiting confirmation", TRN_ESTADO_APROVADA, aprovada, 0, false, false, 0},
        {"confirmed", TRN_ESTADO_FINALIZADA, aprovada, 0, false, false, 0},
        {"reversal taken from 91", TRN_ESTADO_FALHA, aprovada, 1, false, false, 0},
        {"reversal taken from 89", TRN_ESTADO_DESFEITA, aprovada, 1, false, false, 0},
        {"pending confirmed", TRN_ESTADO_PENDENTE_CONFIRMADA, aprovada, 0, false, false, 0},
        {"reversal taken from 90", TRN_ESTADO_PENDENTE_ESTORNADA, aprovada, 2, false, false, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, caso.estado);
        escreve(entrada(r, caso.envios_antes, 0));
        if (caso.enviado) host_.push(caso.resposta);
        const size_t antes = pedidos_host("/Cancellation");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.enviado ? 1u : 0u);
        EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), caso.fica ? 1 : 0);
        if (caso.fica) {
            EXPECT_EQ(valor(r, "NRO_ENVIOS"), caso.envios_depois);
            EXPECT_EQ(valor(r, "TM_ULT_TRANSM"), static_cast<int32_t>(BK_Time64()));
        }
    }
}

TEST_F(Pendencias, AnEntryIsDueAnHourAfterItsLastSend) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve(entrada(r, 1, BK_Time64() - 3600));
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    clock_.advance(1);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
}

TEST_F(Pendencias, AfterTheThirdFailedSendTheEntryGoesAndTheRecordIsGivenUp) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve(entrada(r, 2, 0));
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    host_.push(negada);
    passada();
    EXPECT_EQ(valor(r, "NRO_ENVIOS"), 3);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
    fwtest::SinkRecording mensagens;
    passada();  // within the hour: no further send
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
    EXPECT_TRUE(emptest::registrou("Desfazimento abandonado: [Empresa EMP00001 | NSU " +
                                   std::string(r.Nsu) + " | Data 0303 | Valor 15,00]"));
}

// A reversal the retry folder could not take is not given up sooner than a retry file would be
// while the host stays out of reach: as many sends, the cycle interval between cycles and the
// company's operator time-out between the attempts of one cycle, and the give-up after the last,
// which the message file reports with the company, NSU and amount.
TEST_F(Pendencias, AnEntryIsRetriedAsLongAsARetryFileWouldBe) {
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    const uint32_t curto = IntervaloCurtoRetry(&empresa);
    LiberaCopiaEmpresa(&empresa);
    struct Caso {
        const char* nome;
        const char* rudozovu;
        std::vector<uint32_t> esperas;  // before each send, from the entry's addition
    };
    const Caso casos[] = {
        {"the defaults: 3 cycles of 1 attempt, an hour apart", "", {3600, 3600, 3600}},
        {"2 cycles of 2 attempts, 2 minutes apart",
         "NumTentativas=2\nNumCiclos=2\nNumMin=2\n",
         {120, curto, 120, curto}},
        {"1 cycle of 5 attempts",
         "NumTentativas=5\nNumCiclos=1\n",
         {3600, curto, curto, curto, curto}},
    };
    vessatest::Reply fechada;
    fechada.close = true;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        zvtest::put_file(root_ / "config/rudozovu.ini", std::string("[265]\n") + caso.rudozovu);
        ZV_InifileCacheClear();
        RetryDoModulo retry;
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
        // As the module adds it when the folder is full: the first send one wait later.
        AdicionaPendencia(r.Empresa, r.Nsu, r.Data, BK_Time64());
        const size_t antes = pedidos_host("/Cancellation");
        for (size_t i = 0; i < caso.esperas.size(); ++i) {
            SCOPED_TRACE(i);
            clock_.advance(caso.esperas[i]);
            passada();
            EXPECT_EQ(pedidos_host("/Cancellation") - antes, i);
            host_.push(fechada);
            clock_.advance(1);
            passada();
            EXPECT_EQ(pedidos_host("/Cancellation") - antes, i + 1);
            EXPECT_EQ(valor(r, "NRO_ENVIOS"), static_cast<int32_t>(i + 1));
        }
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
        fwtest::SinkRecording mensagens;
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.esperas.size());
        EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
        EXPECT_TRUE(emptest::registrou("Desfazimento abandonado: [Empresa EMP00001 | NSU " +
                                       std::string(r.Nsu) + " | Data 0303 | Valor 15,00]"));
    }
}

// A reversal carried by a retry file is sent by that file only: an entry for the same record
// (a crash while the reversal moved between the two) goes unsent, the file stays.
TEST_F(Pendencias, AnEntryWhoseReversalHasARetryFileGoesUnsent) {
    RetryDoModulo retry;
    RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    ASSERT_EQ(AdicionaMecanismoRetry(99, &r, &empresa), RETRY_OK);
    LiberaCopiaEmpresa(&empresa);
    escreve(entrada(r, 0, 0));
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
    EXPECT_EQ(ExisteRetryPendente(r.Empresa, r.Nsu, r.Data), 1);
}

TEST_F(Pendencias, MissingLinesReadAsEmptySoTheEntryIsDueAtOnce) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve("[" + std::string(r.Empresa) + "_" + r.Nsu + "]\nDATA_KORVO=" + r.Data + "\n");
    EntradaPendencia e{};
    ASSERT_EQ(LeEntradaPendencia((std::string(r.Empresa) + "_" + r.Nsu).c_str(), &e), 1);
    EXPECT_STREQ(e.Data, r.Data);
    EXPECT_EQ(e.Envios, 0);
    EXPECT_EQ(e.UltimoEnvio, 0);
    // Such an entry is due at once.
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
}

// A send time out of range or unreadable: the entry is sent at once, counted, and given up after
// its third send like any other; an unreadable time reads as never sent.
TEST_F(Pendencias, ADamagedSendTimeIsResentAndGivenUpLikeAnyOther) {
    const std::string futuro = std::to_string(BK_Time64() + 86400);
    struct Caso {
        const char* tempo;
        int64_t lido;
    } casos[] = {
        {"-9223372036854775808", INT64_MIN},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {futuro.c_str(), BK_Time64() + 86400},
        {"99999999999999999999", 0},  // beyond 64 bits
        {"12abc", 0},
        {"abc", 0},
    };
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tempo);
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
        const std::string secao = std::string(r.Empresa) + "_" + r.Nsu;
        escreve("[" + secao + "]\nDATA_KORVO=" + r.Data + "\nNRO_ENVIOS=2\nTM_ULT_TRANSM=" +
                caso.tempo + "\n");
        EntradaPendencia e{};
        ASSERT_EQ(LeEntradaPendencia(secao.c_str(), &e), 1);
        EXPECT_EQ(e.UltimoEnvio, caso.lido);
        const size_t antes = pedidos_host("/Cancellation");
        host_.push(negada);
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation"), antes + 1);
        EXPECT_EQ(valor(r, "NRO_ENVIOS"), 3);
        passada();
        EXPECT_EQ(ExistePendencia(r.Empresa, r.Nsu), 0);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
    }
}

// The file comes from outside: names and dates that cannot name a journal record are left.
TEST_F(Pendencias, EntriesThatCannotNameARecordAreLeftAlone) {
    const char* secoes[] = {"../../x_000001", "EMP00001_00/001", "EMP00001-000001", "EMP0001_000001"};
    for (const char* secao : secoes) {
        SCOPED_TRACE(secao);
        EntradaPendencia e{};
        EXPECT_EQ(LeEntradaPendencia(secao, &e), 0);
    }
    escreve("[EMP00001_000001]\nDATA_KORVO=../\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n");
    EntradaPendencia e{};
    EXPECT_EQ(LeEntradaPendencia("EMP00001_000001", &e), 0);
    passada();
    EXPECT_EQ(ExistePendencia("EMP00001", "000001"), 1);
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
}

TEST_F(Pendencias, AddExistAndRemove) {
    EXPECT_EQ(ExistePendencia("EMP00001", "000321"), 0);
    AdicionaPendencia("EMP00001", "000321", "0303", 0);
    EXPECT_EQ(ExistePendencia("EMP00001", "000321"), 1);
    EntradaPendencia e{};
    ASSERT_EQ(LeEntradaPendencia("EMP00001_000321", &e), 1);
    EXPECT_STREQ(e.Data, "0303");
    // An existing entry is kept as it is.
    IncrementaEnviosPendencia(&e);
    AdicionaPendencia("EMP00001", "000321", "0404", 0);
    ASSERT_EQ(LeEntradaPendencia("EMP00001_000321", &e), 1);
    EXPECT_STREQ(e.Data, "0303");
    EXPECT_EQ(e.Envios, 1);
    RemovePendencia("EMP00001", "000321");
    EXPECT_EQ(ExistePendencia("EMP00001", "000321"), 0);
}

}  // namespace
