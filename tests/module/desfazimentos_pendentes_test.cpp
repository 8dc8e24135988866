// Pending reversals of vessa_pendencias.dat against the journal and the fake Vessa host.
#include "module/desfazimentos_pendentes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "module/acerta_pendencia.h"
#include "module/empresa_modulo.h"
#include "reversao_fixture.h"
#include "runtime/filesys.h"
#include "runtime/inifile.h"
#include "stores/journal_io.h"
#include "support/child_process.h"
#include "support/journal_support.h"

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
    // The section of the record's entry: one from outside ("<company>_<NSU>"), or the module's
    // own ("<company>_<NSU>_<MMDD>").
    static std::string secao(const RegistroTrn& r, bool propria = false) {
        return std::string(r.Empresa) + "_" + r.Nsu + (propria ? "_" + std::string(r.Data) : "");
    }
    static std::string entrada(const RegistroTrn& r, int envios, int64_t tempo,
                               bool propria = false) {
        return "[" + secao(r, propria) + "]\nDATA_KORVO=" + r.Data +
               "\nNRO_ENVIOS=" + std::to_string(envios) +
               "\nTM_ULT_TRANSM=" + std::to_string(tempo) + "\n";
    }
    int32_t valor(const RegistroTrn& r, const char* chave, bool propria = false) const {
        return ZV_InifileGetInt(secao(r, propria).c_str(), chave, -1,
                                BK_KorvoPath("/korvo/./config/vessa/vessa_pendencias.dat"));
    }
    static bool existe(const RegistroTrn& r, bool propria = false) {
        char chaves[256] = {};
        return BK_IniGetString(secao(r, propria).c_str(), nullptr, "", chaves, sizeof chaves,
                               BK_KorvoPath("/korvo/./config/vessa/vessa_pendencias.dat")) > 0;
    }
    static void passada() {
        std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
        VarreTabPend(buffer.data());
        drena_fila_host();
    }

    // Counts the renames that put the file in place (each write's one), while it lives.
    class ContaTrocas {
      public:
        ContaTrocas() {
            trocas_ = 0;
            original_ = ZV_FileSyscalls()->rename;
            ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
                const int rc = ZV_FileSyscallsDefault()->rename(de, para, flags);
                if (rc == 0 && std::filesystem::path(para).filename() == "vessa_pendencias.dat")
                    ++trocas_;
                return rc;
            };
        }
        ~ContaTrocas() { ZV_FileSyscalls()->rename = original_; }
        ContaTrocas(const ContaTrocas&) = delete;
        ContaTrocas& operator=(const ContaTrocas&) = delete;
        int trocas() const { return trocas_.load(); }

      private:
        static inline std::atomic<int> trocas_{0};
        decltype(ZV_FileSyscalls()->rename) original_;
    };

    std::string arquivo_;
};

// The value of the key in the section as a program reading the file by position takes it: the
// section's first, second and third lines after its header are DATA_KORVO, NRO_ENVIOS and
// TM_ULT_TRANSM, each value behind as many characters as "<key>=" has, up to the line's end.
std::string por_posicao(const std::string& texto, const std::string& secao, int linha) {
    const char* chaves[] = {"DATA_KORVO=", "NRO_ENVIOS=", "TM_ULT_TRANSM="};
    size_t at = texto.find("[" + secao + "]");
    if (at == std::string::npos) return "<no section>";
    for (int i = 0; i <= linha; ++i) at = texto.find('\n', at) + 1;
    const size_t fim = texto.find_first_of("\r\n", at);
    const std::string l = texto.substr(at, fim - at);
    return l.size() < std::strlen(chaves[linha]) ? "" : l.substr(std::strlen(chaves[linha]));
}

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

// One pass over one due entry, by its kind, the record's state and the host's answer.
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
        bool propria;
        uint8_t estado;
        vessatest::Reply resposta;
        int envios_antes;
        bool enviado;
        bool fica;
        int envios_depois;
    };
    const Caso casos[] = {
        // From outside: a finished sale is reversed.
        {"outside, confirmed", false, TRN_ESTADO_FINALIZADA, aprovada, 0, true, false, 0},
        {"outside, confirmed, declined", false, TRN_ESTADO_FINALIZADA, negada, 0, true, true, 1},
        {"outside, failed", false, TRN_ESTADO_FALHA, aprovada, 1, true, false, 0},
        {"outside, undone", false, TRN_ESTADO_DESFEITA, tech, 1, true, true, 2},
        {"outside, pending confirmed", false, TRN_ESTADO_PENDENTE_CONFIRMADA, fechada, 2, true,
         true, 3},
        {"outside, pending reversed", false, TRN_ESTADO_PENDENTE_ESTORNADA, aprovada, 0, true,
         false, 0},
        // From outside (or the module's of before its entries carried the day): a reversal
        // still owed.
        {"outside, not confirmed", false, TRN_ESTADO_COMPRA_ESTORNADA, aprovada, 0, true, false,
         0},
        {"outside, pending not confirmed", false, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, negada, 0,
         true, true, 1},
        {"outside, reversed at the start", false, TRN_ESTADO_ESTORNADA_NA_PARTIDA, aprovada, 0,
         true, false, 0},
        // From outside, other states: the entry goes unsent.
        {"outside, awaiting confirmation", false, TRN_ESTADO_APROVADA, aprovada, 0, false, false,
         0},
        {"outside, given up", false, TRN_ESTADO_ESTORNO_DESISTIDO, aprovada, 0, false, false, 0},
        // The module's own: only a reversal still owed is sent.
        {"own, not confirmed", true, TRN_ESTADO_COMPRA_ESTORNADA, aprovada, 0, true, false, 0},
        {"own, pending not confirmed", true, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, negada, 0, true,
         true, 1},
        {"own, answered TECH", true, TRN_ESTADO_ESTORNADA_NA_PARTIDA, tech, 1, true, true, 2},
        {"own, no answer", true, TRN_ESTADO_COMPRA_ESTORNADA, fechada, 2, true, true, 3},
        {"own, confirmed", true, TRN_ESTADO_FINALIZADA, aprovada, 0, false, false, 0},
        {"own, reversal taken from 91", true, TRN_ESTADO_FALHA, aprovada, 1, false, false, 0},
        {"own, reversal taken from 89", true, TRN_ESTADO_DESFEITA, aprovada, 1, false, false, 0},
        {"own, reversal taken from 90", true, TRN_ESTADO_PENDENTE_ESTORNADA, aprovada, 2, false,
         false, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, caso.estado);
        escreve(entrada(r, caso.envios_antes, 0, caso.propria));
        if (caso.enviado) host_.push(caso.resposta);
        const size_t antes = pedidos_host("/Cancellation");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.enviado ? 1u : 0u);
        EXPECT_EQ(existe(r, caso.propria), caso.fica);
        if (caso.fica) {
            EXPECT_EQ(valor(r, "NRO_ENVIOS", caso.propria), caso.envios_depois);
            EXPECT_EQ(valor(r, "TM_ULT_TRANSM", caso.propria), static_cast<int32_t>(BK_Time64()));
        }
        // A send the host took settles what the record owed at once (the entry goes), before
        // the host-reply worker comes to the answer.
        EXPECT_EQ(le(r).Estado, caso.fica ? caso.estado : EstadoEstornoTomado(caso.estado));
    }
}

// An entry written from outside for a confirmed sale, as an installation writes it: resent a
// minute after each failed send, given up after the third with the record set to 86; another
// one is taken by the host at its second send and goes.
TEST_F(Pendencias, AnOutsideEntryReversesAConfirmedSaleUpToThreeTimesAMinuteApart) {
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    const RegistroTrn desistida = insere(kCompra, TRN_ESTADO_FINALIZADA);
    const RegistroTrn tomada = insere(kCompra, TRN_ESTADO_FINALIZADA, "2500");
    escreve(entrada(desistida, 0, 0) + entrada(tomada, 0, 0));
    host_.push(negada);
    host_.push(negada);
    host_.push(negada);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    EXPECT_EQ(valor(desistida, "NRO_ENVIOS"), 1);
    EXPECT_EQ(valor(tomada, "NRO_ENVIOS"), 1);
    clock_.advance(60);  // not more than a minute: nothing is due
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    clock_.advance(1);
    vessatest::Reply aprovada;
    aprovada.forAmount = "2500";
    host_.push(aprovada);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 4u);
    EXPECT_FALSE(existe(tomada));
    EXPECT_EQ(le(tomada).Estado, TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(valor(desistida, "NRO_ENVIOS"), 2);
    clock_.advance(61);
    host_.push(negada);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 5u);
    EXPECT_EQ(valor(desistida, "NRO_ENVIOS"), 3);
    EXPECT_EQ(le(desistida).Estado, TRN_ESTADO_FINALIZADA);
    clock_.advance(61);
    fwtest::SinkRecording mensagens;
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 5u);
    EXPECT_FALSE(existe(desistida));
    EXPECT_EQ(le(desistida).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
    EXPECT_TRUE(emptest::registrou("Desfazimento abandonado: [Empresa EMP00001 | NSU " +
                                   std::string(desistida.Nsu) + " | Data 0303 | Valor 15,00]"));
}

// An owed reversal the module recorded in its own entry keeps one sender: an entry from outside
// for the same record goes unsent, and once the host took the reversal neither is sent again.
TEST_F(Pendencias, AnOwnEntryIsTheOneSenderOfAnOwedReversal) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    for (const bool propria_antes : {true, false}) {
        SCOPED_TRACE(propria_antes);
        escreve(entrada(r, 0, 0, propria_antes) + entrada(r, 0, 0, !propria_antes));
        const size_t antes = pedidos_host("/Cancellation");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
        EXPECT_FALSE(existe(r, true));
        EXPECT_FALSE(existe(r));
    }
    // The host-reply worker's part settles the record; an own entry left sends nothing.
    escreve(entrada(r, 0, 0, true));
    RegistroTrn desfeita = le(r);
    desfeita.Estado = TRN_ESTADO_DESFEITA;
    grava(desfeita);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    EXPECT_FALSE(existe(r, true));
}

// Whether the reversal is owed cannot be told (the record cannot be read, its company cannot be
// had): the entry stays, counted as a failed send, and runs its schedule to the end.
TEST_F(Pendencias, AnEntryWhoseRecordCannotBeReadStaysOnItsSchedule) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_FINALIZADA);
    escreve(entrada(r, 0, 0));
    // Another of the service's holders keeps the day file's lock past the (shortened) wait.
    std::string diario;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
        if (e.path().filename().string().rfind("LOG_", 0) == 0) diario = e.path().string();
    ASSERT_FALSE(diario.empty());
    auto holder = std::make_unique<zvtest::ByteZeroHolder>(diario);
    ASSERT_TRUE(holder->locked());
    const RetentativasLog curta{1, 1, 1, 1};
    const RetentativasLog anterior = DefineRetentativasLog(&curta);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    EXPECT_TRUE(existe(r));
    EXPECT_EQ(valor(r, "NRO_ENVIOS"), 1);
    // Still locked, a minute later and again: the schedule's third attempt, then the end.
    for (int i = 2; i <= 3; ++i) {
        clock_.advance(61);
        passada();
        EXPECT_EQ(valor(r, "NRO_ENVIOS"), i);
    }
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    holder.reset();
    DefineRetentativasLog(&anterior);
    clock_.advance(61);
    passada();
    EXPECT_FALSE(existe(r));
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
}

// Entries written from outside for the next NSUs before the module gives them: a purchase that
// takes such an NSU and is confirmed is reversed by none of them, whether a pass looks at the
// entries before the sales (they name no record then: each is removed, said once) or only after
// them (each went as its sale's record was inserted, said once). No pass in the minutes after
// sends a reversal.
TEST_F(Pendencias, AnOutsideEntryForAnNsuNotYetGivenReversesNoSaleThatTakesIt) {
    struct Caso {
        const char* nome;
        bool passada_antes;  // a pass looks at the entries before the sales
        const char* mensagem;
    };
    const Caso casos[] = {
        {"a pass before the sales", true, "Pendencia removida: transacao nao encontrada na log"},
        {"the sales before any pass", false, "Pendencia removida: escrita antes da transacao"},
    };
    fwtest::SinkRecording mensagens;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn ultima = insere(kCompra, TRN_ESTADO_FINALIZADA);
        std::vector<std::string> nsus;
        std::string texto;
        for (int i = 1; i <= 3; ++i) {
            char nsu[16];
            std::snprintf(nsu, sizeof nsu, "%06d", std::atoi(ultima.Nsu) + i);
            nsus.push_back(nsu);
            texto += "[" + std::string(kEmpresa) + "_" + nsu + "]\nDATA_KORVO=" + ultima.Data +
                     "\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n";
        }
        escreve(texto);
        const auto ditas = [&](const std::string& nsu) {
            return zvtest::message_count(std::string(caso.mensagem) + ": [Empresa " + kEmpresa +
                                         " | NSU " + nsu + " | Data " + ultima.Data + "]");
        };
        if (caso.passada_antes) {
            passada();
            passada();
            for (const std::string& nsu : nsus) {
                EXPECT_EQ(ExistePendencia(kEmpresa, nsu.c_str()), 0) << nsu;
                EXPECT_EQ(ditas(nsu), 1u) << nsu;
            }
        }
        std::vector<RegistroTrn> vendas;
        for (const std::string& nsu : nsus) {
            vendas.push_back(insere(kCompra, TRN_ESTADO_APROVADA));
            ASSERT_EQ(vendas.back().Nsu, nsu);
            ContextoTrn* c = contexto_de(pedido_registro(128, vendas.back()));
            TrataConfirmacaoPdv(c);
            LiberaContexto(c);
            EXPECT_EQ(le(vendas.back()).Estado, TRN_ESTADO_FINALIZADA);
        }
        for (int minuto = 0; minuto < 4; ++minuto) {
            passada();
            clock_.advance(61);
        }
        EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
        for (const RegistroTrn& venda : vendas) {
            EXPECT_EQ(le(venda).Estado, TRN_ESTADO_FINALIZADA) << venda.Nsu;
            EXPECT_EQ(ExistePendencia(kEmpresa, venda.Nsu), 0) << venda.Nsu;
            EXPECT_EQ(ditas(venda.Nsu), 1u) << venda.Nsu;
        }
    }
}

// An entry of either kind whose record the journal does not hold (its day's file has no slot for
// its NSU: one not given yet, or one of another day) is removed by the pass that finds so, and
// said; one
// whose record cannot be read for a lock held past the wait stays on its schedule (above).
TEST_F(Pendencias, AnEntryWhoseRecordIsNotInTheJournalIsRemovedByThePass) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_FINALIZADA);
    char alem[16];
    std::snprintf(alem, sizeof alem, "%06d", std::atoi(r.Nsu) + 500);
    // The NSU begins with the day of the month it was given on.
    std::string outro_dia = r.Nsu;
    outro_dia[1] = outro_dia[1] == '4' ? '5' : '4';
    struct Caso {
        const char* nome;
        std::string secao;
        std::string data;
        bool propria;
    };
    const Caso casos[] = {
        {"an NSU beyond the day's file", std::string(kEmpresa) + "_" + alem, r.Data, false},
        {"an NSU of another day of the month", std::string(kEmpresa) + "_" + outro_dia, r.Data,
         false},
        {"the module's own, beyond the file",
         std::string(kEmpresa) + "_" + alem + "_" + r.Data, r.Data, true},
    };
    fwtest::SinkRecording mensagens;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        escreve("[" + caso.secao + "]\nDATA_KORVO=" + caso.data +
                "\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
        char chaves[256] = {};
        EXPECT_EQ(BK_IniGetString(caso.secao.c_str(), nullptr, "", chaves, sizeof chaves,
                                  BK_KorvoPath("/korvo/./config/vessa/vessa_pendencias.dat")),
                  0u);
        EXPECT_TRUE(emptest::registrou("Pendencia removida: transacao nao encontrada na log: "
                                       "[Empresa " +
                                       caso.secao.substr(0, 8) + " | NSU " +
                                       caso.secao.substr(9, 6) + " | Data " + caso.data + "]"));
    }
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
}

TEST_F(Pendencias, AnOwnEntryIsDueAnHourAfterItsLastSend) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve(entrada(r, 1, BK_Time64() - 3600, true));
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    clock_.advance(1);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
}

// A reversal the retry folder cannot take is kept in the module's own entry, written while its
// first send goes to the host; a pass may read the file at any moment. The file as each write
// left it (caught at the rename that put it in place) sends nothing: the entry is not due
// before the wait after its first send, as a retry file would not be.
TEST_F(Pendencias, AnOwnEntryIsNeverDueAtOnceWhileItIsWritten) {
    RegistroTrn r = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    static std::vector<std::string>* fotos = nullptr;
    static std::string* caminho = nullptr;
    std::vector<std::string> tiradas;
    fotos = &tiradas;
    caminho = &arquivo_;
    const auto renomeia_original = ZV_FileSyscalls()->rename;
    ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
        const int rc = ZV_FileSyscallsDefault()->rename(de, para, flags);
        if (rc == 0 && std::filesystem::path(para).filename() == "vessa_pendencias.dat") {
            std::ifstream lido(*caminho);
            fotos->emplace_back(std::istreambuf_iterator<char>(lido),
                                std::istreambuf_iterator<char>());
        }
        return rc;
    };
    // The retry mechanism is not running: the reversal goes to the module's own entry.
    RegistraEstornoDevido(&r, nullptr);
    ZV_FileSyscalls()->rename = renomeia_original;
    ASSERT_TRUE(existe(r, true));
    // One rewrite puts the whole entry in.
    ASSERT_EQ(tiradas.size(), 1u);
    for (const std::string& foto : tiradas) {
        SCOPED_TRACE(foto);
        escreve(foto);
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
    }
    // Whole, it keeps the retry files' schedule: sent once the cycle's wait has passed.
    escreve(tiradas.back());
    clock_.advance(3601);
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
    clock_.advance(61);
    passada();  // no further send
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
        ASSERT_EQ(AdicionaPendenciaRegistro(r.Empresa, r.Nsu, r.Data, BK_Time64()), 1);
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
            EXPECT_EQ(valor(r, "NRO_ENVIOS", true), static_cast<int32_t>(i + 1));
        }
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
        fwtest::SinkRecording mensagens;
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.esperas.size());
        EXPECT_FALSE(existe(r, true));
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

// The file is read by the pass that acts on it, and trusted only as a file nobody but the
// service (or root) can write: a member's entry for a confirmed sale, in a file that another
// user could write after the start (made group-writable, the member's own, a link to a file of
// the member's), reverses nothing. The refusal is told once; once the file is the service's
// again its own entries are read.
TEST_F(Pendencias, AFileOthersCanWriteIsNotReadAndAMembersEntryReversesNothing) {
    const gid_t grupo = zvtest::group_of(root_.path());
    for (const std::string& pasta : {root_.path(), root_ / "config", root_ / "config/vessa"})
        ASSERT_EQ(chmod(pasta.c_str(), 0750), 0);
    const std::string alheio = root_ / "tmp/alheio.dat";
    std::filesystem::create_directories(root_ / "tmp");
    ASSERT_EQ(chmod((root_ / "tmp").c_str(), 01777), 0);
    struct Caso {
        const char* nome;
        void (*prepara)(const std::string& arquivo, const std::string& alheio);
    } casos[] = {
        {"made group-writable",
         [](const std::string& a, const std::string&) { ASSERT_EQ(chmod(a.c_str(), 0660), 0); }},
        {"the member's own file",
         [](const std::string& a, const std::string&) {
             ASSERT_EQ(chown(a.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1)), 0);
         }},
        {"a link to the member's file",
         [](const std::string& a, const std::string& outro) {
             std::filesystem::copy_file(a, outro,
                                        std::filesystem::copy_options::overwrite_existing);
             ASSERT_EQ(chown(outro.c_str(), zvtest::kMemberUid, static_cast<gid_t>(-1)), 0);
             ASSERT_EQ(chmod(outro.c_str(), 0666), 0);
             std::filesystem::remove(a);
             std::filesystem::create_symlink(outro, a);
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_FINALIZADA);
        std::filesystem::remove(arquivo_);
        escreve("");
        ASSERT_EQ(chmod(arquivo_.c_str(), 0640), 0);
        passada();  // the service's file, read: a refusal after it is told again
        caso.prepara(arquivo_, alheio);
        const std::string alvo = std::filesystem::is_symlink(arquivo_) ? alheio : arquivo_;
        ASSERT_EQ(zvtest::run_as_member(grupo, [&] {
                      std::ofstream saida(alvo, std::ios::app);
                      saida << entrada(r, 0, 0);
                      return saida.flush() ? 0 : 1;
                  }),
                  0);
        ZV_InifileCacheClear();
        fwtest::SinkRecording mensagens;
        // The member's entry carries no reversal: an owed one would get a sender of its own.
        EXPECT_EQ(ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data), 0);
        passada();
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation"), 0u);
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_FINALIZADA);
        const auto recusas = std::count_if(
            fwtest::Messages().begin(), fwtest::Messages().end(),
            [](const std::string& m) { return m.find("Pendencias: ") != std::string::npos; });
        EXPECT_EQ(recusas, 1);
        EXPECT_TRUE(emptest::registrou("vessa_pendencias.dat recusado"));
    }
    // The service's own file again: its entry is read and sent.
    const RegistroTrn devida = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    std::filesystem::remove(arquivo_);
    escreve(entrada(devida, 0, 0));
    ASSERT_EQ(chmod(arquivo_.c_str(), 0640), 0);
    EXPECT_EQ(ExistePendenciaRegistro(devida.Empresa, devida.Nsu, devida.Data), 1);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
}

// The keys of an entry are read by name: a key of its own between them (one that sorts between
// DATA_KORVO and NRO_ENVIOS, say) or another order changes neither the count nor the last send.
TEST_F(Pendencias, AnEntrysKeysAreReadByNameWhateverElseItHolds) {
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    const int64_t agora = BK_Time64();
    struct Caso {
        const char* nome;
        std::string corpo;  // after the section line; %D the date
        size_t envios_na_passada;
        uint8_t estado;
    } casos[] = {
        {"three sends and a key between", "DATA_KORVO=%D\nM=x\nNRO_ENVIOS=3\nTM_ULT_TRANSM=0\n",
         0, TRN_ESTADO_ESTORNO_DESISTIDO},
        {"keys in another order, sent just now",
         "TM_ULT_TRANSM=" + std::to_string(agora) + "\nNRO_ENVIOS=1\nA=1\nDATA_KORVO=%D\n", 0,
         TRN_ESTADO_FINALIZADA},
        {"one send long ago and keys of its own",
         "DATA_KORVO=%D\nLOTE=7\nNRO_ENVIOS=1\nB=2\nTM_ULT_TRANSM=0\n", 1,
         TRN_ESTADO_FINALIZADA},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_FINALIZADA);
        std::string corpo = caso.corpo;
        corpo.replace(corpo.find("%D"), 2, r.Data);
        escreve("[" + secao(r) + "]\n" + corpo);
        const size_t antes = pedidos_host("/Cancellation");
        if (caso.envios_na_passada > 0) host_.push(negada);
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.envios_na_passada);
        EXPECT_EQ(le(r).Estado, caso.estado);
        if (caso.envios_na_passada > 0) {
            EXPECT_EQ(valor(r, "NRO_ENVIOS"), 2);
        }
        EntradaPendencia e{};
        if (caso.estado == TRN_ESTADO_FINALIZADA) {
            ASSERT_EQ(LeEntradaPendencia(secao(r).c_str(), &e), 1);
            EXPECT_EQ(e.Envios, caso.envios_na_passada > 0 ? 2 : 1);
        }
        std::filesystem::remove(arquivo_);
        ZV_InifileCacheClear();
    }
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

// An own entry the pass leaves alone (its DATA_KORVO missing or of another day, its keys only
// under a repeated header) sends nothing, so it carries no reversal: the reversal owed gets its
// retry file, which sends it, and a confirmation of an earlier run's purchase awaiting it finds
// no recorded reversal and confirms it.
TEST_F(Pendencias, AnOwnEntryThePassLeavesAloneCarriesNoReversal) {
    struct Caso {
        const char* nome;
        std::string texto;  // one record's own section: %S its name, %D its day
    };
    const Caso casos[] = {
        {"no DATA_KORVO", "[%S]\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n"},
        {"DATA_KORVO of another day", "[%S]\nDATA_KORVO=0202\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n"},
        {"DATA_KORVO only under a repeated header",
         "[%S]\nNRO_ENVIOS=0\n[%S]\nDATA_KORVO=%D\nTM_ULT_TRANSM=0\n"},
    };
    RetryDoModulo retry;
    EmpresaModulo empresa{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RegistroTrn devida = insere(kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
        const RegistroTrn aguardando = insere(kCompra, TRN_ESTADO_APROVADA);
        std::string texto;
        for (const RegistroTrn* r : {static_cast<const RegistroTrn*>(&devida), &aguardando}) {
            std::string uma = caso.texto;
            for (size_t at; (at = uma.find("%S")) != std::string::npos;)
                uma.replace(at, 2, secao(*r, true));
            for (size_t at; (at = uma.find("%D")) != std::string::npos;) uma.replace(at, 2, r->Data);
            texto += uma;
        }
        escreve(texto);
        EXPECT_EQ(ExistePendenciaPropria(devida.Empresa, devida.Nsu, devida.Data), 0);
        EXPECT_EQ(EstornoRegistrado(devida.Empresa, devida.Nsu, devida.Data), 0);
        EXPECT_EQ(AdicionaMecanismoRetry(99, &devida, &empresa), RETRY_OK);
        EXPECT_EQ(ExisteRetryPendente(devida.Empresa, devida.Nsu, devida.Data), 1);
        const size_t antes = pedidos_host("/Cancellation");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation"), antes);
        // The retry file sends it when due, and the host takes it.
        clock_.advance(3601);
        VerificaPendenciasAgora();
        trata_fila_host();
        EXPECT_EQ(pedidos_host("/Cancellation"), antes + 1);
        EXPECT_EQ(le(devida).Estado, TRN_ESTADO_FALHA);
        EXPECT_EQ(ExisteRetryPendente(devida.Empresa, devida.Nsu, devida.Data), 0);

        ContextoTrn* c = contexto_de(pedido_registro(128, aguardando));
        TrataConfirmacaoPdv(c);
        LiberaContexto(c);
        EXPECT_EQ(le(aguardando).Estado, TRN_ESTADO_FINALIZADA);
        EXPECT_EQ(pedidos_host("/Cancellation"), antes + 1);
        std::filesystem::remove(arquivo_);
        ZV_InifileCacheClear();
    }
    LiberaCopiaEmpresa(&empresa);
}

// A section header given twice: the pass reads the file by the rule the INI layer reads and
// rewrites it with, under which the lines of a repeated header belong to no entry (its next
// rewrite drops them). An own entry whose count sits under the repeat is sent as the writer
// keeps it (not given up unsent); one whose keys all sit under the repeat is no entry, sends
// nothing and is no record of the reversal, which then gets a carrier of its own.
TEST_F(Pendencias, ASectionHeaderGivenTwiceIsReadAsTheFilesWriterKeepsIt) {
    struct Caso {
        const char* nome;
        std::string texto;  // %S the section, %D the date
        size_t envios;
        bool entrada;  // an entry of the record stands in the file
    };
    const Caso casos[] = {
        {"the count under the repeated header",
         "[%S]\nDATA_KORVO=%D\n[OUTRA_SECAO]\nX=1\n[%S]\nNRO_ENVIOS=99\nTM_ULT_TRANSM=0\n", 1,
         true},
        {"every key under the repeated header",
         "[%S]\n[%S]\nDATA_KORVO=%D\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n", 0, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
        std::string texto = caso.texto;
        for (size_t at; (at = texto.find("%S")) != std::string::npos;)
            texto.replace(at, 2, secao(r, true));
        for (size_t at; (at = texto.find("%D")) != std::string::npos;) texto.replace(at, 2, r.Data);
        escreve(texto);
        EXPECT_EQ(ExistePendenciaPropria(r.Empresa, r.Nsu, r.Data), caso.entrada ? 1 : 0);
        const size_t antes = pedidos_host("/Cancellation");
        passada();
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.envios);
        EXPECT_NE(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
        std::filesystem::remove(arquivo_);
        ZV_InifileCacheClear();
    }
}

}  // namespace

namespace {

// An entry the module adds is written whole, by one rewrite of the file, in the layout a program
// reading the file by position takes: its header, then DATA_KORVO, NRO_ENVIOS, TM_ULT_TRANSM,
// each "<key>=<value>" from the line's start, with the file's line break; the other lines stay
// as they were, and a section of the entry's name that is no entry gives way to it. A counted
// send changes both keys in one rewrite, in their places.
TEST_F(Pendencias, AnEntryIsWrittenWholeInTheLayoutItsReadersTake) {
    const std::string agora = std::to_string(BK_Time64());
    struct Caso {
        const char* nome;
        std::string antes;  // the file before; absent when empty
        bool propria;
        int64_t ultimo_envio;
        std::string depois;
        std::string contado;  // after a counted send
    };
    const Caso casos[] = {
        {"an entry into no file", "", false, 0,
         "[EMP00001_000321]\r\nDATA_KORVO=0303\r\nNRO_ENVIOS=0\r\nTM_ULT_TRANSM=0\r\n",
         "[EMP00001_000321]\r\nDATA_KORVO=0303\r\nNRO_ENVIOS=1\r\nTM_ULT_TRANSM=" + agora +
             "\r\n"},
        {"the module's own after another program's entry",
         "[EMP00001_000111]\nDATA_KORVO=0303\nNRO_ENVIOS=1\nTM_ULT_TRANSM=5\n", true,
         BK_Time64(),
         "[EMP00001_000111]\nDATA_KORVO=0303\nNRO_ENVIOS=1\nTM_ULT_TRANSM=5\n"
         "[EMP00001_000321_0303]\nDATA_KORVO=0303\nNRO_ENVIOS=0\nTM_ULT_TRANSM=" + agora + "\n",
         "[EMP00001_000111]\nDATA_KORVO=0303\nNRO_ENVIOS=1\nTM_ULT_TRANSM=5\n"
         "[EMP00001_000321_0303]\nDATA_KORVO=0303\nNRO_ENVIOS=1\nTM_ULT_TRANSM=" + agora + "\n"},
        {"a section of its name that is no entry",
         "; lista\r\n[emp00001_000321]\r\nNRO_ENVIOS=7\r\n[OUTRA]\r\nX=1\r\n", false, 0,
         "; lista\r\n[OUTRA]\r\nX=1\r\n"
         "[EMP00001_000321]\r\nDATA_KORVO=0303\r\nNRO_ENVIOS=0\r\nTM_ULT_TRANSM=0\r\n",
         "; lista\r\n[OUTRA]\r\nX=1\r\n"
         "[EMP00001_000321]\r\nDATA_KORVO=0303\r\nNRO_ENVIOS=1\r\nTM_ULT_TRANSM=" + agora +
             "\r\n"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::filesystem::remove(arquivo_);
        if (!caso.antes.empty()) escreve(caso.antes);
        ZV_InifileCacheClear();
        {
            ContaTrocas conta;
            ASSERT_EQ(caso.propria
                          ? AdicionaPendenciaRegistro("EMP00001", "000321", "0303",
                                                      caso.ultimo_envio)
                          : AdicionaPendencia("EMP00001", "000321", "0303", caso.ultimo_envio),
                      1);
            EXPECT_EQ(conta.trocas(), 1);
        }
        EXPECT_EQ(zvtest::file_bytes(arquivo_), caso.depois);
        const std::string secao = caso.propria ? "EMP00001_000321_0303" : "EMP00001_000321";
        EntradaPendencia e{};
        ASSERT_EQ(LeEntradaPendencia(secao.c_str(), &e), 1);
        {
            ContaTrocas conta;
            IncrementaEnviosPendencia(&e);
            EXPECT_EQ(conta.trocas(), 1);
        }
        const std::string texto = zvtest::file_bytes(arquivo_);
        EXPECT_EQ(texto, caso.contado);
        EXPECT_EQ(por_posicao(texto, secao, 0), "0303");
        EXPECT_EQ(por_posicao(texto, secao, 1), "1");
        EXPECT_EQ(por_posicao(texto, secao, 2), agora);
    }
}

// A stop asked while the pass waits on a slow host ends the pass once that exchange is over:
// the entries after it are left, untouched, to the next start. The send under way had its time
// written in its entry before it began, so a start that follows a process ended inside the
// exchange sends the reversal again only on the entry's schedule: each reversal reaches the host
// once at a start. That send's outcome is unknown, so it is not counted.
TEST_F(Pendencias, AStopEndsThePassBetweenEntriesAndEachReversalIsSentOnce) {
    const RegistroTrn a = insere(kCompra, TRN_ESTADO_FINALIZADA, "1001");
    const RegistroTrn b = insere(kCompra, TRN_ESTADO_FINALIZADA, "1002");
    const RegistroTrn c = insere(kCompra, TRN_ESTADO_FINALIZADA, "1003");
    escreve(entrada(a, 0, 0) + entrada(b, 0, 0) + entrada(c, 0, 0));
    vessatest::Reply lenta;
    lenta.forPath = "/Cancellation";
    lenta.forAmount = "1001";
    lenta.hold = true;
    host_.push(lenta);
    const PausaPendencias anterior = DefinePausaPendencias([](int32_t) {});
    std::thread tarefa([] { TrataPendencias(nullptr); });
    const bool segurado = host_.waitHeld(30000);
    // The file as a start finds it should the process end now, a's reversal at the host.
    const std::string no_envio = zvtest::file_bytes(arquivo_);
    DefineFimPendencias(true);
    host_.release(true);
    tarefa.join();
    DefinePausaPendencias(anterior);
    DefineFimPendencias(false);
    drena_fila_host();
    ASSERT_TRUE(segurado);
    const auto enviados = [this](const char* valor) {
        size_t n = 0;
        for (const auto& q : host_.requests()) n += q.path == "/Cancellation" && q.amount() == valor;
        return n;
    };
    EXPECT_EQ(enviados("1001"), 1u);
    EXPECT_EQ(enviados("1002"), 0u);
    EXPECT_EQ(enviados("1003"), 0u);
    EXPECT_FALSE(existe(a));  // the host took it
    EXPECT_EQ(valor(b, "NRO_ENVIOS"), 0);
    EXPECT_EQ(valor(c, "NRO_ENVIOS"), 0);
    EXPECT_EQ(por_posicao(no_envio, secao(a), 1), "0");
    EXPECT_EQ(por_posicao(no_envio, secao(a), 2), std::to_string(BK_Time64()));

    // The start after a process that ended inside a's exchange: b and c go, a waits.
    escreve(no_envio);
    passada();
    EXPECT_EQ(enviados("1001"), 1u);
    EXPECT_EQ(enviados("1002"), 1u);
    EXPECT_EQ(enviados("1003"), 1u);
    EXPECT_EQ(valor(a, "NRO_ENVIOS"), 0);
}

// A process killed inside the last send its entry allows (the host holds the reversal) leaves a
// send whose outcome nobody knows: the next start does not give the reversal up (86) on it, nor
// send it at once, but sends it once more on the entry's schedule, and counts that send. A last
// send whose failure is known is given up as ever (AfterTheThirdFailedSend...).
TEST_F(Pendencias, AKillInsideTheLastSendMakesItAgainRatherThanGiveItUp) {
    const RegistroTrn r = insere(kCompra, TRN_ESTADO_COMPRA_ESTORNADA);
    escreve(entrada(r, 2, 0));
    vessatest::Reply segura;
    segura.forPath = "/Cancellation";
    segura.hold = true;
    host_.push(segura);
    const pid_t filho = fork();
    if (filho == 0) {
        std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
        VarreTabPend(buffer.data());
        _exit(0);
    }
    ASSERT_GT(filho, 0);
    const bool segurado = host_.waitHeld(30000);
    kill(filho, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(filho, &status, 0), filho);
    host_.release(true);
    ASSERT_TRUE(segurado);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ZV_InifileCacheClear();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(valor(r, "NRO_ENVIOS"), 2);
    EXPECT_EQ(valor(r, "TM_ULT_TRANSM"), BK_Time64());

    // The next start: not due yet, not given up.
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_TRUE(existe(r));
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
    // On its schedule the cut send is made again; its failure is known, so it counts.
    vessatest::Reply negada;
    negada.forPath = "/Cancellation";
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    host_.push(negada);
    clock_.advance(61);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    EXPECT_EQ(valor(r, "NRO_ENVIOS"), 3);
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
    clock_.advance(61);
    passada();
    EXPECT_EQ(pedidos_host("/Cancellation"), 2u);
    EXPECT_FALSE(existe(r));
    EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNO_DESISTIDO);
}

}  // namespace

namespace {

// The company in an entry's name is read one way, whatever its case (the INI layer matches names
// case-blind, and a header may be written in lower case): the running pass, a record's insertion,
// a confirmation's question and the start-up pass each take the entry as its record's. Outside
// entries: one for a finished sale is sent; one written for an NSU before the sale that takes it
// is removed at the insertion and sends nothing. The module's own entry of a purchase an earlier
// run left awaiting confirmation records its reversal: the start-up pass sets the purchase to 89
// and leaves the send to the entry, which the pass sends once.
TEST_F(Pendencias, AnEntrysCompanyIsReadOneWayWhateverItsCase) {
    const auto com_caixa = [](std::string texto, int caixa) {
        for (size_t i = 0; i < 8; ++i)
            if (caixa == 1 || (caixa == 2 && i % 2 == 0))
                texto[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(texto[i])));
        return texto;
    };
    const auto campos = [](const RegistroTrn& r) {
        return std::string("DATA_KORVO=") + r.Data + "\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n";
    };
    const auto enviados = [this](const char* valor) {
        size_t n = 0;
        for (const auto& q : host_.requests()) n += q.path == "/Cancellation" && q.amount() == valor;
        return n;
    };
    const char* nomes[] = {"upper case", "lower case", "mixed case"};
    for (int caixa = 0; caixa < 3; ++caixa) {
        SCOPED_TRACE(nomes[caixa]);
        const std::string valor = std::to_string(2001 + caixa * 10);
        const std::string valor_proprio = std::to_string(2002 + caixa * 10);
        const std::string valor_depois = std::to_string(2003 + caixa * 10);
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        const RegistroTrn vendida = insere(kCompra, TRN_ESTADO_FINALIZADA, valor.c_str());
        const RegistroTrn aguardando = insere(kCompra, TRN_ESTADO_APROVADA, valor_proprio.c_str());
        char seguinte[16];
        std::snprintf(seguinte, sizeof seguinte, "%06d", std::atoi(aguardando.Nsu) + 1);
        escreve("[" + com_caixa(secao(vendida), caixa) + "]\n" + campos(vendida) + "[" +
                com_caixa(secao(aguardando, true), caixa) + "]\n" + campos(aguardando) + "[" +
                com_caixa(std::string(kEmpresa) + "_" + seguinte, caixa) + "]\n" +
                campos(vendida));
        // What a start and a confirmation ask: the own entry records the reversal.
        EXPECT_EQ(ExistePendenciaPropria(aguardando.Empresa, aguardando.Nsu, aguardando.Data), 1);
        EXPECT_EQ(EstornoRegistrado(aguardando.Empresa, aguardando.Nsu, aguardando.Data), 1);
        EXPECT_EQ(ExistePendencia(kEmpresa, seguinte), 1);
        // The sale that takes the next NSU removes the entry written before it.
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 18));
        const RegistroTrn depois = insere(kCompra, TRN_ESTADO_FINALIZADA, valor_depois.c_str());
        ASSERT_STREQ(depois.Nsu, seguinte);
        EXPECT_EQ(ExistePendencia(kEmpresa, seguinte), 0);
        // The start-up pass: the purchase owes the reversal its own entry sends.
        DefineInicioModulo("20260303141517");
        EXPECT_EQ(Acerta_pendencia(nullptr), 0);
        DefineInicioModulo("");
        EXPECT_EQ(le(aguardando).Estado, TRN_ESTADO_COMPRA_ESTORNADA);
        EXPECT_EQ(enviados(valor_proprio.c_str()), 0u);
        // The running pass sends each entry once.
        clock_.advance(3601);
        passada();
        passada();
        EXPECT_EQ(enviados(valor.c_str()), 1u);
        EXPECT_EQ(enviados(valor_proprio.c_str()), 1u);
        EXPECT_EQ(enviados(valor_depois.c_str()), 0u);
        EXPECT_FALSE(existe(vendida));
        EXPECT_FALSE(existe(aguardando, true));
        EXPECT_EQ(le(aguardando).Estado, EstadoEstornoTomado(TRN_ESTADO_COMPRA_ESTORNADA));
        std::filesystem::remove(arquivo_);
        ZV_InifileCacheClear();
    }
}

}  // namespace
