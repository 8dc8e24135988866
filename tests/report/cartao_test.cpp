/*
 * Tests card-number handling on a fixed 20-byte field. DesembaralhaCartao undoes
 * EmbaralhaCampoRegistro and leaves unscrambled fields alone. MascaraNumeroCartao masks the middle
 * digits whether the field is scrambled or clear. The mask settings are read from two INI files,
 * with defaults when the files are absent. Campo and Texto convert between strings and these
 * arrays: Campo cuts the text and pads it with NULs, and Texto stops at the first NUL or at the
 * field's end.
 */
#include "report/cartao.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "runtime/inifile.h"
#include "runtime/scramblers.h"
#include "support/temp_dir.h"

namespace {

// The permutation test relies on this width being 20.
constexpr int32_t kCampo = 20;

// A text of 20 bytes or more fills the field with no terminating NUL.
std::array<char, kCampo> Campo(const std::string& texto) {
    std::array<char, kCampo> campo{};
    std::memcpy(campo.data(), texto.data(), std::min<size_t>(texto.size(), kCampo));
    return campo;
}

std::string Texto(const std::array<char, kCampo>& campo) {
    // strnlen keeps the read inside the field when no NUL is present.
    return std::string(campo.data(), strnlen(campo.data(), kCampo));
}

TEST(DesembaralhaCartao, UndoesTheJournalScrambler) {
    const char* cartoes[] = {"4111111111111111", "5237001234567890123", "0123456789",
                             "6062825624254001999", "9"};
    for (const char* cartao : cartoes) {
        auto campo = Campo(cartao);
        EmbaralhaCampoRegistro(campo.data(), kCampo);
        ASSERT_NE(Texto(campo), cartao);
        // The scrambled form begins with a byte in 'a'..'j'; fields starting with 'B' or 'k' in
        // the next test are left as stored.
        ASSERT_GE(campo[0], 'a');
        ASSERT_LE(campo[0], 'j');
        DesembaralhaCartao(campo.data(), kCampo);
        EXPECT_EQ(Texto(campo), cartao);
    }
}

TEST(DesembaralhaCartao, AFieldNotScrambledStaysAsStored) {
    // Digits, an uppercase start, an empty field and a leading 'k' all come back byte for byte.
    for (const char* cartao : {"4111111111111111", "B0010123", "", "k123"}) {
        auto campo = Campo(cartao);
        const auto antes = campo;
        DesembaralhaCartao(campo.data(), kCampo);
        EXPECT_EQ(campo, antes) << cartao;
    }
}

// With n = 20 the permutation exchanges only positions 1-8 with 19-12: a change of one stored
// byte shows up where the substitution puts it (that byte and the next) or at their mirror
// places, never at 0, 9, 10 or 11 unless the change is there.
TEST(DesembaralhaCartao, PermutationOfTwentyLeavesNineToElevenInPlace) {
    auto base = Campo("4111111111111111222");
    EmbaralhaCampoRegistro(base.data(), kCampo);
    auto restaurado = base;
    DesembaralhaCartao(restaurado.data(), kCampo);
    for (int32_t j : {1, 2, 3, 4, 5, 6, 7, 10, 12, 13, 14, 15, 16, 17, 18, 19}) {
        auto mudado = base;
        // Flips the low bit of one stored byte, then compares the unscrambled result with the
        // unchanged one.
        mudado[j] = static_cast<char>(mudado[j] ^ 0x01);
        DesembaralhaCartao(mudado.data(), kCampo);
        std::set<int32_t> diferentes;
        for (int32_t i = 0; i < kCampo; ++i) {
            if (mudado[i] != restaurado[i]) diferentes.insert(i);
        }
        EXPECT_FALSE(diferentes.empty()) << j;
        // A change at position 10 affects only 10 and 11: that byte and the next, with no mirror
        // place.
        if (j == 10) {
            EXPECT_EQ(diferentes, (std::set<int32_t>{10, 11}));
            continue;
        }
        for (int32_t fixo : {0, 9, 10, 11}) EXPECT_EQ(diferentes.count(fixo), 0u) << j;
        for (int32_t i : diferentes) {
            const bool nas_pontas = (i >= 1 && i <= 8) || (i >= 12 && i <= 19);
            EXPECT_TRUE(nas_pontas) << j << " " << i;
        }
    }
}

TEST(MascaraNumeroCartao, MasksTheMiddleOfLongNumbers) {
    struct Caso {
        const char* cartao;
        const char* mascarado;
    };
    // The first six and last four digits are kept, with stars between. For 11 digits this gives
    // 6+1+4; for 19 digits, 6+9+4. Ten digits or fewer stay whole.
    const Caso casos[] = {
        {"4111111111111111", "411111******1111"},
        {"41111111111", "411111*1111"},
        {"1234567890", "1234567890"},
        {"5237001234567890123", "523700*********0123"},
        {"", ""},
    };
    for (const Caso& c : casos) {
        auto embaralhado = Campo(c.cartao);
        EmbaralhaCampoRegistro(embaralhado.data(), kCampo);
        MascaraNumeroCartao(embaralhado.data(), kCampo);
        EXPECT_EQ(Texto(embaralhado), c.mascarado) << c.cartao;

        // A field stored in the clear is masked all the same.
        auto claro = Campo(c.cartao);
        MascaraNumeroCartao(claro.data(), kCampo);
        EXPECT_EQ(Texto(claro), c.mascarado) << c.cartao;
    }
}

TEST(MascaraNumeroCartao, ATextWithoutNulEndsWithItsField) {
    // Exactly 20 bytes of memory: a read past the field is caught by the address sanitizer.
    auto campo = std::make_unique<char[]>(kCampo);
    // The field is filled with 20 digits and no NUL; the result is 6 kept digits, 10 stars and 4
    // kept digits.
    std::memcpy(campo.get(), "12345678901234567890", kCampo);
    MascaraNumeroCartao(campo.get(), kCampo);
    EXPECT_EQ(std::string(campo.get(), kCampo), "123456**********7890");
}

TEST(ConfigMascaraCartao, ReadsBothFilesWithTheirDefaults) {
    zvtest::TempDir pasta;
    ZV_InifileCacheClear();
    const std::string config = pasta.path() + "/";
    // With neither file present, bloco_final is 4 and mascara_rede51 is 1.
    ConfigMascaraCartao padrao = LeConfigMascaraCartao(config);
    EXPECT_EQ(padrao.bloco_final, 4);
    EXPECT_EQ(padrao.mascara_rede51, 1);

    // korvoliberacao.ini [MascaraCartao] BlocoFinal and Hipercard.ini [Ticket] MascaraCartao
    // override the two defaults. The cache is cleared so the new files are read, and cleared again
    // afterwards so later tests do not see these values.
    zvtest::put_file(pasta / "korvoliberacao.ini", "[MascaraCartao]\nBlocoFinal=6\n");
    zvtest::put_file(pasta / "Hipercard.ini", "[Ticket]\nMascaraCartao=0\n");
    ZV_InifileCacheClear();
    const ConfigMascaraCartao lido = LeConfigMascaraCartao(config);
    EXPECT_EQ(lido.bloco_final, 6);
    EXPECT_EQ(lido.mascara_rede51, 0);
    ZV_InifileCacheClear();

    // Networks 112 and 121 always show the full card number, and 0x30 does not.
    EXPECT_TRUE(CartaoSempreCompleto(112));
    EXPECT_TRUE(CartaoSempreCompleto(121));
    EXPECT_FALSE(CartaoSempreCompleto(0x30));
}

}  // namespace
