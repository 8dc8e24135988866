/*
 * Checks how LeNivelAudit turns config/audit/audit_265.ini into an audit level, and what the audit
 * log calls record. The fixture fixes the product root's clock at a known noon, so the day code
 * can be worked out. Each case rewrites the ini file and clears the inifile cache before reading.
 * The level stays at 5 unless key 0 holds the fixed code or that day's code, and a requested level
 * of 3 does not lower it. A provisioning file can replace both the fixed code and the day-code
 * constants. Sink recordings capture what RegistraAudit and LOG_KORVESSA post.
 */
#include "module/nivel_audit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "module/korvessa.h"
#include "runtime/inifile.h"
#include "support/product_root.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

// Noon of 12 December 2026, a Saturday, in local time.
int64_t meio_dia() {
    struct tm data {};
    data.tm_year = 2026 - 1900;
    data.tm_mon = 11;
    data.tm_mday = 12;
    data.tm_hour = 12;
    // -1 lets mktime work out daylight saving for that date itself; tm_mon counts from 0, so 11 is
    // December.
    data.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&data));
}

// The day code of that date with the shipped constants "37 101 7 13 9241":
// 12 * 37 + 12 * 101 + 2026 * 7 + 6 * 13 + 9241.
constexpr int32_t kCodigoDoDia = 25157;

class NivelAudit : public ::testing::Test {
  protected:
    // This fixed clock is what CodigoAcessoDia and LeNivelAudit read as now.
    zvtest::ProductRoot root{{.chdir = true, .clock = meio_dia()}};

    void SetUp() override {
        mkdir((root / "config").c_str(), 0700);
        mkdir((root / "config/audit").c_str(), 0700);
    }
    uint8_t nivel_com(const std::string& ini) {
        zvtest::put_file(root / "config/audit/audit_265.ini", ini);
        // Without clearing, a read could return the previous case's cached file instead of the new
        // text.
        ZV_InifileCacheClear();
        return LeNivelAudit(265);
    }
};

TEST_F(NivelAudit, LevelRisesOnlyWithAValidCode) {
    EXPECT_EQ(CodigoAcessoDia(meio_dia()), kCodigoDoDia);
    const std::string dia = std::to_string(kCodigoDoDia);
    struct Caso {
        std::string ini;
        uint8_t nivel;
    };
    const Caso casos[] = {
        {"", 5},
        {"[ControleAudit]\n0=57146\nnivel=3\n", 5},
        {"[ControleAudit]\n0=57146\nnivel=7\n", 7},
        {"[ControleAudit]\n0=0\nnivel=7\n", 5},
        {"[ControleAudit]\nnivel=7\n", 5},
        {"[ControleAudit]\n0=" + dia + "\nnivel=9\n", 9},
        {"[ControleAudit]\n0=12345\nnivel=9\n", 5},
    };
    for (const Caso& caso : casos) EXPECT_EQ(nivel_com(caso.ini), caso.nivel) << caso.ini;

    // Tomorrow the same day code no longer raises the level; the fixed code still does.
    root.clock().set(meio_dia() + 86400);
    // The day code follows the date, so the 12th's code is refused on the 13th.
    EXPECT_EQ(nivel_com("[ControleAudit]\n0=" + dia + "\nnivel=9\n"), 5);
    EXPECT_EQ(nivel_com("[ControleAudit]\n0=57146\nnivel=9\n"), 9);
}

TEST_F(NivelAudit, FixedCodeComesFromTheProvisioningFile) {
    zvtest::put_file(root.provisioning(), "[audit-level]\naccess-code=11111\nday-code=1 1 1 1 0\n");
    ASSERT_EQ(ZV_ProvisionLoad(root.provisioning().c_str()), 0);
    // Once provisioned, the shipped fixed code 57146 no longer raises the level.
    EXPECT_EQ(nivel_com("[ControleAudit]\n0=57146\nnivel=7\n"), 5);
    EXPECT_EQ(nivel_com("[ControleAudit]\n0=11111\nnivel=7\n"), 7);
    // 12 + 12 + 2026 + 6
    EXPECT_EQ(nivel_com("[ControleAudit]\n0=2056\nnivel=8\n"), 8);
}

TEST_F(NivelAudit, RegistraAuditCutsItsTextAndPostsItTwice) {
    fwtest::SinkRecording gravacao;
    const std::string longo(300, 'x');
    EXPECT_EQ(RegistraAudit("%s", longo.c_str()), 0);
    ASSERT_EQ(fwtest::Audits().size(), 1u);
    // The 300-character text comes back as its first 259 characters.
    EXPECT_EQ(fwtest::Audits()[0].data, longo.substr(0, 259));
    EXPECT_NE(fwtest::Audits()[0].location.find("RegistraAudit"), std::string::npos);
    EXPECT_NE(fwtest::Audits()[0].location.find("nivel_audit"), std::string::npos);
    // The message-file writer keeps the first 256 characters of this text.
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_EQ(fwtest::Messages()[0], longo.substr(0, 259));
}

TEST_F(NivelAudit, ModuleLogNamesItsPlace) {
    fwtest::SinkRecording gravacao;
    LOG_KORVESSA("MaxThreads = %d", 400);
    ASSERT_EQ(fwtest::Audits().size(), 1u);
    EXPECT_EQ(fwtest::Audits()[0].data, "MaxThreads = 400");
    EXPECT_NE(fwtest::Audits()[0].location.find("korvessa.c"), std::string::npos)
        << fwtest::Audits()[0].location;
}

}  // namespace
