#include "framework/frontmsg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "support/fixed_clock.h"
#include "support/sink_capture.h"

namespace {

using fwtest::Messages;

class FrontMessages : public testing::Test {
protected:
    fwtest::SinkRecording recording_;
};

TEST_F(FrontMessages, TextIsPassedOnUnchangedWithTheCallersLocation) {
    const std::string long_text(300, 'x');
    EXPECT_EQ(EscreveMensagem("ctx", "fn", "src", 9, long_text.c_str()), ZV_OK);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], long_text);  // the message file keeps the first 256
    EXPECT_TRUE(fwtest::Audits().empty());
}

TEST_F(FrontMessages, PrintMensagemCutsAt256) {
    PrintMensagem("%0300d", 7);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].size(), 256u);
    const TextoMensagem text = FormataTextoMensagem("%0500d", 1);
    EXPECT_EQ(std::string(text.text).size(), 383u);
}

TEST_F(FrontMessages, PendingTransactionMessageAtMostEvery600Seconds) {
    zvtest::FixedClock clock(0);
    const int64_t start = 40000000000;  // far beyond any earlier call
    struct Step {
        int64_t at;
        bool emits;
    };
    const Step steps[] = {{0, true}, {600, false}, {601, true}, {1000, false}, {1202, true}};
    size_t expected = 0;
    for (const auto& step : steps) {
        clock.set(start + step.at);
        EXPECT_EQ(EscreveMsgTrnPendente("123456"), ZV_OK);
        if (step.emits) ++expected;
        EXPECT_EQ(Messages().size(), expected) << "at " << step.at;
    }
    EXPECT_EQ(Messages()[0], "Existe transacao 123456 pendente.");
}


// Repeated errors through the summary, as the module tells a decision that cannot act: the text
// names the cause and the sender, and each goes to the message file (EscreveMensagemResumida).
class RepeatedErrors : public FrontMessages {
protected:
    static constexpr int64_t kStart = 41000000000;  // far beyond any earlier call
    zvtest::FixedClock clock_{kStart};

    static void Tell(const std::string& text, int32_t line = 7) {
        OrigemMensagem origin;
        EscreveMensagemResumida(MontaOrigemMensagem(&origin, "", "fn", "leitor", line),
                                text.c_str());
    }
    static std::string Kind(int sender, int cause) {
        return "Decisao sem efeito: causa " + std::to_string(cause) + ", do usuario " +
               std::to_string(1000 + sender);
    }
    // How many messages carry the text, and how many of those carry a count.
    static size_t Count(const std::string& text) {
        size_t n = 0;
        for (const std::string& m : Messages()) n += m.rfind(text, 0) == 0;
        return n;
    }
};

// 300 of one cause and sender: one message at once; the count is told once the interval is over,
// with no further occurrence needed (the main loop's tick), and the next one then goes out as a
// first again. Before the interval is over the tick tells nothing.
TEST_F(RepeatedErrors, OneCauseAndSenderIsToldOnceAnIntervalAndItsCountWhenItEnds) {
    for (int i = 0; i < 300; ++i) Tell(Kind(1, 1));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], Kind(1, 1));
    clock_.set(kStart + RESUMO_INTERVALO_S - 1);
    EXPECT_EQ(DizRepeticoesPendentes(0), 0);
    EXPECT_EQ(Messages().size(), 1u);
    clock_.set(kStart + RESUMO_INTERVALO_S);
    EXPECT_EQ(DizRepeticoesPendentes(0), 1);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1], Kind(1, 1) + " (mais 299 vezes nos 60 s anteriores)");
    EXPECT_EQ(DizRepeticoesPendentes(0), 0);
    Tell(Kind(1, 1));
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[2], Kind(1, 1));
}

// Three senders rotating 12 causes each (36 kinds, more than a table that gives way to the kind
// seen longest ago could hold): each kind is told once in the interval, and its count once the
// interval is over; none pushes another out, so no occurrence is told again.
TEST_F(RepeatedErrors, ARotationOfKindsFromThreeSendersIsToldOnceAKindWithItsCount) {
    constexpr int kSenders = 3;
    constexpr int kCauses = 12;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round)
        for (int cause = 0; cause < kCauses; ++cause)
            for (int sender = 0; sender < kSenders; ++sender) Tell(Kind(sender, cause));
    EXPECT_EQ(Messages().size(), static_cast<size_t>(kSenders * kCauses));
    clock_.set(kStart + RESUMO_INTERVALO_S);
    EXPECT_EQ(DizRepeticoesPendentes(0), kSenders * kCauses);
    ASSERT_EQ(Messages().size(), static_cast<size_t>(2 * kSenders * kCauses));
    for (int sender = 0; sender < kSenders; ++sender)
        for (int cause = 0; cause < kCauses; ++cause) {
            const std::string kind = Kind(sender, cause);
            EXPECT_EQ(Count(kind), 2u) << kind;
            EXPECT_EQ(Count(kind + " (mais " + std::to_string(kRounds - 1) +
                            " vezes nos 60 s anteriores)"),
                      1u)
                << kind;
        }
}

// More kinds in one interval than the summary follows: the kinds followed stay (none evicted into
// silence), the first that finds no place is told as it is, and every other occurrence of a kind
// without a place is counted into one line once the interval is over, with the number of kinds.
// At most RESUMO_TIPOS + 1 messages in the interval, however many kinds.
TEST_F(RepeatedErrors, KindsBeyondTheTableAreCountedIntoOneLineNeverEvictedNorToldEach) {
    constexpr int kKinds = static_cast<int>(RESUMO_TIPOS) + 40;
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round)
        for (int kind = 0; kind < kKinds; ++kind) Tell(Kind(kind, 0));
    ASSERT_EQ(Messages().size(), RESUMO_TIPOS + 1);
    for (size_t kind = 0; kind <= RESUMO_TIPOS; ++kind)
        EXPECT_EQ(Messages()[kind], Kind(static_cast<int>(kind), 0));
    clock_.set(kStart + RESUMO_INTERVALO_S);
    DizRepeticoesPendentes(0);
    ASSERT_EQ(Messages().size(), 2 * RESUMO_TIPOS + 2);
    // The 40 kinds without a place: 5 x 40 occurrences, the first of them told as it is.
    EXPECT_EQ(Count("Mais 199 ocorrencias de 40 outros tipos de erro nos 60 s anteriores"), 1u);
    EXPECT_EQ(Count(Kind(0, 0) + " (mais 4 vezes nos 60 s anteriores)"), 1u);
    // The next interval: the kinds followed went idle and give way to the new ones.
    for (int kind = 0; kind < kKinds; ++kind) Tell(Kind(kind, 1));
    EXPECT_EQ(Messages().size(), 2 * RESUMO_TIPOS + 2 + RESUMO_TIPOS + 1);
}

// A process that ends tells every count owed, the interval over or not.
TEST_F(RepeatedErrors, TheEndTellsEveryCountOwedWithinTheInterval) {
    for (int i = 0; i < 5; ++i) Tell(Kind(1, 1));
    Tell(Kind(2, 2));
    clock_.set(kStart + 10);
    EXPECT_EQ(DizRepeticoesPendentes(0), 0);
    EXPECT_EQ(DizRepeticoesPendentes(1), 1);
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[2], Kind(1, 1) + " (mais 4 vezes nos 10 s anteriores)");
}

// What members cause has places of its own. Six senders rotating twelve kinds each (more than
// the whole table of the program's own kinds holds) while the program's own failure comes: that
// failure is told at once and its count once the interval is over; members' lines stay within
// their share, each sender's first kinds told with their counts and the rest counted into one
// line that names how many senders; a sender's share holds whatever another sends.
TEST_F(RepeatedErrors, MembersKindsNeverTakeThePlacesOfTheProgramsOwnFailures) {
    constexpr int kSenders = 6;
    constexpr int kCauses = 12;
    constexpr int kRounds = 5;
    const auto member = [](int sender, int cause) {
        TextoMensagem line;
        OrigemMensagem origin;
        if (ResumoRepeticaoRemetente(static_cast<uint32_t>(1000 + sender),
                                     MontaOrigemMensagem(&origin, "", "fn", "spool", 3),
                                     Kind(sender, cause).c_str(), &line, nullptr) != 0)
            EscreveMensagem("", "fn", "spool", 3, line.text);
    };
    const std::string own = "Falha na conexao com host, tentando URL de contingencia...";
    for (int round = 0; round < kRounds; ++round) {
        for (int cause = 0; cause < kCauses; ++cause)
            for (int sender = 0; sender < kSenders; ++sender) member(sender, cause);
        Tell(own, 99);
    }
    EXPECT_EQ(Count(own), 1u);
    // Members: the share of each of the first senders, and the first that found none.
    EXPECT_LE(Messages().size(), RESUMO_TIPOS_MEMBROS + 2);
    clock_.set(kStart + RESUMO_INTERVALO_S);
    DizRepeticoesPendentes(0);
    EXPECT_EQ(Count(own + " (mais " + std::to_string(kRounds - 1) + " vezes nos 60 s anteriores)"),
              1u);
    EXPECT_LE(Messages().size(), 2 * (RESUMO_TIPOS_MEMBROS + 2));
    // Every occurrence of the members' is accounted for: a kind told, its count, or the line of
    // those without a place.
    size_t accounted = 0, told = 0;
    for (const std::string& m : Messages()) {
        if (m.rfind(own, 0) == 0) continue;
        const size_t more = m.find(" (mais ");
        if (m.rfind("Mais ", 0) == 0) {
            accounted += std::stoul(m.substr(5));
            EXPECT_NE(m.find(" de " + std::to_string(kSenders) + " usuario(s) nos 60 s"),
                      std::string::npos)
                << m;
        } else if (more != std::string::npos) {
            accounted += std::stoul(m.substr(more + 7));
        } else {
            ++accounted;
            ++told;
        }
    }
    EXPECT_EQ(accounted, static_cast<size_t>(kSenders * kCauses * kRounds));
    // The members' places, in the order the kinds came, then the first without one.
    EXPECT_EQ(told, RESUMO_TIPOS_MEMBROS + 1);
    constexpr int kFollowed = static_cast<int>(RESUMO_TIPOS_MEMBROS);
    for (int k = 0; k < kSenders * kCauses; ++k) {
        const std::string kind = Kind(k % kSenders, k / kSenders);
        EXPECT_EQ(Count(kind), k < kFollowed ? 2u : k == kFollowed ? 1u : 0u) << kind;
    }
}

// One sender's flood of kinds takes its share only: another sender's kind coming after it is
// still told as it is, and so is the next interval's.
TEST_F(RepeatedErrors, OneSendersFloodOfKindsLeavesRoomForTheOthers) {
    const auto member = [](int sender, int cause) {
        TextoMensagem line;
        OrigemMensagem origin;
        if (ResumoRepeticaoRemetente(static_cast<uint32_t>(1000 + sender),
                                     MontaOrigemMensagem(&origin, "", "fn", "spool", 3),
                                     Kind(sender, cause).c_str(), &line, nullptr) != 0)
            EscreveMensagem("", "fn", "spool", 3, line.text);
    };
    for (int cause = 0; cause < 500; ++cause) member(1, cause);
    member(2, 0);
    EXPECT_EQ(Count(Kind(2, 0)), 1u);
    // The share and the first without a place.
    EXPECT_EQ(Messages().size(), RESUMO_TIPOS_POR_REMETENTE + 2);
    clock_.set(kStart + RESUMO_INTERVALO_S);
    DizRepeticoesPendentes(0);
    EXPECT_EQ(Count("Mais " + std::to_string(500 - RESUMO_TIPOS_POR_REMETENTE - 1) +
                    " ocorrencias de " + std::to_string(500 - RESUMO_TIPOS_POR_REMETENTE) +
                    " outros tipos de erro de 1 usuario(s) nos 60 s anteriores"),
              1u);
    for (int cause = 500; cause < 600; ++cause) member(1, cause);
    member(3, 0);
    EXPECT_EQ(Count(Kind(3, 0)), 1u);
}

// The summarised errors of the module: the audit has every occurrence's text, whatever the
// summary does with the message file, the program's own and a member's alike; a kind with a
// detail its sender chose (a company's code) is one kind whatever the detail, whose first
// message names its detail.
TEST_F(RepeatedErrors, TheAuditHasEveryOccurrenceTheMessageFileTheSummary) {
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, "", "fn", "src", 5);
    for (int i = 0; i < 50; ++i) EscreveErroResumido(&origin, "Erro InsereLog - SolicitaAbertura");
    for (int i = 0; i < 30; ++i) EscreveErroRemetente(1001, &origin, Kind(1, 1).c_str());
    for (int i = 0; i < 20; ++i)
        EscreveErroResumidoDetalhe(&origin, "Inexiste arquivo de configuracao de empresa",
                                   ("./config/LOJA" + std::to_string(9000 + i) + ".cnf").c_str());
    std::map<std::string, size_t> audited;
    for (const fwtest::RoutedAudit& a : fwtest::Audits()) ++audited[a.data];
    EXPECT_EQ(audited["Erro InsereLog - SolicitaAbertura"], 50u);
    EXPECT_EQ(audited[Kind(1, 1)], 30u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(audited["Inexiste arquivo de configuracao de empresa: ./config/LOJA" +
                          std::to_string(9000 + i) + ".cnf"],
                  1u)
            << i;
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "Erro InsereLog - SolicitaAbertura", Kind(1, 1),
                  "Inexiste arquivo de configuracao de empresa: ./config/LOJA9000.cnf"}));
    clock_.set(kStart + RESUMO_INTERVALO_S);
    EXPECT_EQ(DizRepeticoesPendentes(0), 3);
    EXPECT_EQ(Count("Erro InsereLog - SolicitaAbertura (mais 49 vezes"), 1u);
    EXPECT_EQ(Count(Kind(1, 1) + " (mais 29 vezes"), 1u);
    EXPECT_EQ(Count("Inexiste arquivo de configuracao de empresa (mais 19 vezes"), 1u);
    // The counts go to the message file only: the audit has each occurrence already.
    EXPECT_EQ(fwtest::Audits().size(), 100u);
}

}  // namespace
