#include "framework/cabecalho_pdv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// The header's wire bytes, field by field: word 0x1234, function 1, sub-code 56, terminal
// "TERM0001", routing "123", sequence 7, reserved 0xA1..0xA4, company "00000042", data length
// 0x0102; every word little-endian.
constexpr std::array<uint8_t, 30> kBytes = {
    0x34, 0x12,                                      // 0: word
    0x01,                                            // 2: function code
    0x38,                                            // 3: sub-code
    'T', 'E', 'R', 'M', '0', '0', '0', '1',          // 4: terminal
    '1', '2', '3',                                   // 12: routing digits
    0x07,                                            // 15: sequence byte
    0xA1, 0xA2, 0xA3, 0xA4,                          // 16: reserved
    '0', '0', '0', '0', '0', '0', '4', '2',          // 20: company
    0x02, 0x01,                                      // 28: data length
};

TEST(CabecalhoPdvBytes, WritesTheWireBytesOfEachField) {
    CabecalhoPdv h{};
    DefinePalavraPdv(h, 0x1234);
    h.Funcao = 1;
    h.Subcodigo = 56;
    CopiaCampoPdv(h.Terminal, "TERM0001");
    CopiaCampoPdv(h.Roteamento, "123");
    h.Sequencia = 7;
    h.Reservado[0] = 0xA1;
    h.Reservado[1] = 0xA2;
    h.Reservado[2] = 0xA3;
    h.Reservado[3] = 0xA4;
    CopiaCampoPdv(h.Empresa, "00000042");
    DefineTamanhoDadosPdv(h, 0x0102);
    std::array<uint8_t, 32> bytes{};
    bytes.fill(0xEE);
    GravaCabecalhoPdv(bytes.data(), h);
    for (size_t i = 0; i < kBytes.size(); ++i) EXPECT_EQ(bytes[i], kBytes[i]) << "offset " << i;
    EXPECT_EQ(bytes[30], 0xEE);  // nothing written past the header
    EXPECT_EQ(bytes[31], 0xEE);
}

TEST(CabecalhoPdvBytes, ReadsEachFieldFromTheWireBytes) {
    const CabecalhoPdv h = LeCabecalhoPdv(kBytes.data());
    EXPECT_EQ(PalavraPdv(h), 0x1234);
    EXPECT_EQ(h.Funcao, 1);
    EXPECT_EQ(h.Subcodigo, 56);
    EXPECT_EQ(std::string(h.Terminal, sizeof h.Terminal), "TERM0001");
    EXPECT_EQ(std::string(h.Roteamento, sizeof h.Roteamento), "123");
    EXPECT_EQ(h.Sequencia, 7);
    EXPECT_EQ(h.Reservado[0], 0xA1);
    EXPECT_EQ(h.Reservado[3], 0xA4);
    EXPECT_EQ(std::string(h.Empresa, sizeof h.Empresa), "00000042");
    EXPECT_EQ(TamanhoDadosPdv(h), 0x0102);
    // The message length counts the header and its data, within what was received.
    EXPECT_EQ(CabecalhoPdvTamanhoMensagem(kBytes.data(), 30 + 0x0102 + 5), 30u + 0x0102);
    EXPECT_EQ(CabecalhoPdvTamanhoMensagem(kBytes.data(), 40), 40u);
    EXPECT_EQ(CabecalhoPdvTamanhoMensagem(kBytes.data(), 29), 0u);
}

// A text longer than its field is cut at the field's width; a shorter one leaves the rest of the
// field as it was.
TEST(CabecalhoPdvBytes, TextFieldsAreCutAtTheirWidth) {
    CabecalhoPdv h{};
    CopiaCampoPdv(h.Terminal, "TERMINAL-LONGO");
    EXPECT_EQ(std::string(h.Terminal, sizeof h.Terminal), "TERMINAL");
    CopiaCampoPdv(h.Empresa, "123");
    EXPECT_EQ(std::string(h.Empresa, sizeof h.Empresa), std::string("123\0\0\0\0\0", 8));
}

}  // namespace
