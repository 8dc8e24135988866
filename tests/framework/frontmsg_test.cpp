#include "framework/frontmsg.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
