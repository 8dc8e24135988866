/*
 * Tests how journal headers are built, checked, written and read. MontaCabecalhoLog output is
 * compared byte for byte, as lowercase hex, with two golden headers, and
 * VerificaDigestCabecalhoLog is checked against them and against single-bit changes. The file
 * tests start the file pool in SetUp before any pooled open. They then write headers with
 * GravaCabecalhoLog and read them back with LeCabecalhoLog, which must fill all 120 buffer bytes:
 * with the file's bytes on success and with zeros on failure.
 */
#include "stores/journal_header.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/file_pool.h"
#include "support/journal_support.h"

namespace {

using zvtest::JournalRoot;

// The header of the transaction module's group LOG file of 15 March 2026, normal mode, no
// offsets: date, version text, 13 zero bytes, version 1, flags 257, base 0, size 565, 57 zero
// bytes and the first 20 bytes of the SHA-512 digest of the first 100.
const char kGroupHeader[] =
    "31352f30332f32360030323030000000000000000000000000000001000000010100000000000035"
    "02000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000c9559a28b7f996d96f71c157a0f2b4813dad7082";

// The same file in 500K mode with offset 500000 (flags 0x11).
const char kHalfHeader[] =
    "31352f30332f32360030323030002323233530303030300023232301000000110000000000000035"
    "02000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000007ef8977764f43ca0ff0f6b12d8d61ff62e6fbc8e";

// Gives each byte two digits, high nibble first, so 0xC9 becomes "c9", matching the lowercase
// golden strings.
std::string hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string hex(const std::string& bytes) {
    return hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Value-initialised, so every field but the date text is zero, as the golden headers expect.
ContextoLog march_15() {
    ContextoLog contexto{};
    ZV_StrCopy(contexto.data_texto, sizeof(contexto.data_texto), "20260315");
    return contexto;
}

TEST(JournalHeader, GoldenHeaders) {
    const ContextoLog contexto = march_15();
    DefinicaoArquivoLog definicao{};
    definicao.flags = 257;
    uint8_t header[CABECALHO_LOG_TAMANHO];
    MontaCabecalhoLog(header, &contexto, &definicao, 565);
    EXPECT_EQ(hex(header, sizeof(header)), kGroupHeader);
    EXPECT_EQ(VerificaDigestCabecalhoLog(header), 1);

    // The same buffer is rebuilt with only the flags and offset changed, so any difference from
    // kHalfHeader comes from those two fields.
    definicao.flags = LOG_MODO_500K | LOG_POR_EMPRESA;
    definicao.offset_nsu = 500000;
    MontaCabecalhoLog(header, &contexto, &definicao, 565);
    EXPECT_EQ(hex(header, sizeof(header)), kHalfHeader);

    // Every byte of the first 100 is covered by the digest.
    for (int32_t i : {0, 27, 43, 99}) {
        SCOPED_TRACE(i);
        uint8_t changed[CABECALHO_LOG_TAMANHO];
        // Each case flips one bit of a fresh copy, so earlier flips never add up.
        std::memcpy(changed, header, sizeof(changed));
        changed[i] ^= 1;
        EXPECT_EQ(VerificaDigestCabecalhoLog(changed), 0);
    }
}

// Every test here opens pooled files, so the pool must be started with ZV_FilePoolStart(0) before
// each one.
class JournalHeaderFile : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        ASSERT_EQ(ZV_FilePoolStart(0), ZV_OK);
    }
    std::string path(const char* name) { return root_ / name; }
};

TEST_F(JournalHeaderFile, ShortRecordsKeepTheHeaderCutToTheirSize) {
    const ContextoLog contexto = march_15();
    DefinicaoArquivoLog definicao{};
    definicao.flags = 257;
    // The names differ only in their first letter, which picks the size: 41 for EXT, 565 for LOG.
    for (const char* name : {"EXT_0315.265", "LOG_0315.265"}) {
        // ZV_OPEN_EXISTING needs the file to be there, so an empty one is made first.
        zvtest::put_file(path(name), "");
        ZV_POOLFILE* file = nullptr;
        ASSERT_EQ(ZV_FilePoolOpen(&file, path(name).c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING,
                                  ZV_FILE_HINT_RANDOM, 1000),
                  ZV_OK);
        EXPECT_EQ(GravaCabecalhoLog(&file, &contexto, &definicao, name[0] == 'E' ? 41 : 565),
                  ZV_OK);
        // Closing before file_bytes reads the file back means the check sees what was written.
        ZV_FilePoolClose(&file);
    }
    EXPECT_EQ(hex(zvtest::file_bytes(path("LOG_0315.265"))), kGroupHeader);
    // The EXT header: the first 39 bytes, then the two low bytes of the size 41.
    EXPECT_EQ(hex(zvtest::file_bytes(path("EXT_0315.265"))),
              std::string(kGroupHeader, 78) + "2900");
}

TEST_F(JournalHeaderFile, ReadingAHeader) {
    // Turns the 240 hex digits back into 120 raw bytes; the i + 1 bound skips the terminating NUL
    // that sizeof counts.
    const std::string golden = [] {
        std::string bytes;
        for (size_t i = 0; i + 1 < sizeof(kGroupHeader); i += 2)
            bytes += static_cast<char>(std::stoi(std::string(kGroupHeader + i, 2), nullptr, 16));
        return bytes;
    }();
    std::string older = golden;
    // Overwrites the 4 bytes at offset 9 with another version text: "0100" must still be accepted
    // and "0300" refused with ZV_EBADF.
    older.replace(9, 4, "0100");
    std::string other = golden;
    other.replace(9, 4, "0300");
    struct Case {
        const char* name;
        std::string bytes;
        int32_t result;
    };
    // Filler of 565 - 120 = 445 bytes makes the file as long as the size the header records.
    const Case cases[] = {
        {"golden and a record", golden + std::string(565 - 120, 'x'), ZV_OK},
        {"version 0100", older, ZV_OK},
        {"version 0300", other, ZV_EBADF},
        {"cut at 41 bytes", golden.substr(0, 41), ZV_EIO},
        {"empty", "", ZV_EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::put_file(path("h.bin"), c.bytes);
        ZV_POOLFILE* file = nullptr;
        ASSERT_EQ(ZV_FilePoolOpen(&file, path("h.bin").c_str(),
                                  ZV_OPEN_READWRITE | ZV_OPEN_EXISTING, ZV_FILE_HINT_RANDOM, 1000),
                  ZV_OK);
        uint8_t header[CABECALHO_LOG_TAMANHO];
        // The 0x55 fill shows whether LeCabecalhoLog wrote all 120 bytes, because on every outcome
        // the test expects none of the fill to remain.
        std::memset(header, 0x55, sizeof(header));
        EXPECT_EQ(LeCabecalhoLog(&file, header), c.result);
        ZV_FilePoolClose(&file);
        if (c.result == ZV_OK)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 120), c.bytes.substr(0, 120));
        else
            EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 120), std::string(120, '\0'));
    }
}

}  // namespace
