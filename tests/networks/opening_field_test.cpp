#include "networks/opening_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "stores/company_record.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::string;

// A company handle with the default record; the provisioning settings (which give the shop
// password's scrambler) with their shipped values.
class OpeningField : public testing::Test {
protected:
    static void SetUpTestSuite() {
        zvtest::TempDir settings;
        ASSERT_EQ(ZV_ProvisionLoad((settings / "provisioning.ini").c_str()), ZV_OK);
    }
    void SetUp() override {
        handle_ = BK_InfoEmpresaAloca();
        ASSERT_NE(handle_, nullptr);
        BK_InfoEmpresaPadrao(handle_);
        ASSERT_NE(handle_->registro, nullptr);
    }
    void TearDown() override { BK_InfoEmpresaLibera(handle_); }

    // The field of the record, checked for its size.
    Bytes field() {
        uint8_t out[PDV_CAMPO_ABERTURA_TAMANHO + 4];
        std::memset(out, 0xEE, sizeof out);
        int32_t size = 0;
        MontaCampoAbertura(handle_->registro, out, &size);
        EXPECT_EQ(size, 83);
        EXPECT_EQ(out[83], 0xEE);
        return Bytes(reinterpret_cast<char*>(out), 83);
    }

    zvtest::FixedClock clock_{2024, 1, 10};
    BK_InfoEmpresa* handle_ = nullptr;
};

TEST_F(OpeningField, DefaultRecordGoldenBytes) {
    // data_agenda "30": thirty days from 10 January 2024 is 9 February.
    const Bytes golden = Bytes("\x52" "C", 2) +
                         Bytes("\x26\x0B\x2D\x00\x2B\x1A\x31\x00", 8) +  // scrambled "90902424"
                         Bytes("\x01\x01\x00\x11", 4) +                  // transaction flags
                         Bytes(8, '\0') + "20240209" +                   // credit limit, date
                         Bytes(32, '\0') +                               // two empty limits
                         "0209" +                                        // agenda day
                         Bytes(6, '\0') + Bytes("\x31\x00", 2) +         // 0, 0, 0, PIN entry 49
                         Bytes("\x1E\x00", 2) +                          // operator timeout 30
                         Bytes("\x03\x00\x1E\x00", 4) +                  // 3 instalments, 30 days
                         Bytes("\x01\x01\x00", 3);
    ASSERT_EQ(golden.size(), 83u);
    EXPECT_EQ(field(), golden);
    EXPECT_EQ(Bytes(handle_->registro->reg_loj.limite_compra_cred + 8, 8), "20240209");
}

TEST_F(OpeningField, AgendaDayAndDate) {
    struct Case {
        const char* agenda;  // 4 characters, NUL-padded
        const char* mmdd;
        const char* date;
    } cases[] = {
        {"0315", "0315", "20240315"},  // four characters: the day itself
        {"0105", "0105", "20250105"},  // already past this year: next year's
        {"0110", "0110", "20240110"},  // today
        {"0\0\0\0", "0110", "20240110"},  // no days ahead
        {"365\0", "0109", "20250109"},  // 2024 is a leap year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mmdd);
        std::memcpy(handle_->registro->reg_loj.data_agenda, c.agenda, 4);
        const Bytes bytes = field();
        EXPECT_EQ(bytes.substr(2 + 60, 4), c.mmdd);
        EXPECT_EQ(bytes.substr(2 + 20, 8), c.date);
    }
}

}  // namespace
