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

}  // namespace
