/*
 * Exercises the company-record store: building a default record, encoding it into its 689-byte
 * file image, and writing, reading, listing, counting, deleting and printing records held in a
 * folder under an eight-character code. Most tests share a fixture that gives each test a fresh
 * temporary folder and captures trace records. Of those records it keeps only the ones whose
 * context is "vozudurov" as the messages the store logged. The provisioning settings are loaded
 * once for the suite before any test runs, so every encoded record uses the same values. The last
 * test works outside the fixture and reads records through LeEmpresaCnfSimples under a product
 * root.
 */
#include "stores/company_record.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::TempDir;

// The provisioning settings with their shipped values, loaded once from a file of their own.
class CompanyRecordTest : public testing::Test {
protected:
    // Runs once for the whole suite, before any fixture is built, so every test encodes with the
    // same provisioning values; a failed load stops the suite's setup.
    static void SetUpTestSuite() {
        TempDir settings;
        ASSERT_EQ(ZV_ProvisionLoad((settings / "provisioning.ini").c_str()), ZV_OK);
    }

    // A file of the folder with the given bytes.
    void put(const std::string& name, const std::string& bytes) {
        // Overwrites any file of that name in the test's own folder, so each test starts from
        // exactly the bytes it puts there.
        zvtest::put_file(dir_ / name, bytes);
    }
    // Reads the whole file back as raw bytes, so comparisons see every byte, zeros included.
    std::string bytes_of(const std::string& name) { return zvtest::file_bytes(dir_ / name); }

    // The messages that the calls logged.
    std::vector<std::string> messages() const {
        // Records from any other context are skipped, so tests compare against only the store's
        // own messages, in the order they were logged.
        std::vector<std::string> out;
        for (const auto& r : capture_.records)
            if (r.context == "vozudurov") out.push_back(r.message);
        return out;
    }

    TempDir dir_;
    zvtest::TraceCapture capture_;
};

// The golden bytes of the default record, written out field by field.
std::string golden_default_record() {
    // Any offset that is not set below stays zero, just as in the encoded default record.
    std::string r(689, '\0');
    // Stores value little-endian: for 272 (0x0110), offset 0 gets 0x10 and offset 1 gets 0x01.
    auto u16 = [&r](size_t offset, uint16_t value) {
        r[offset] = static_cast<char>(value & 0xFF);
        r[offset + 1] = static_cast<char>(value >> 8);
    };
    // Overwrites value.size() bytes in place and adds no terminator, so the image stays 689 bytes
    // long.
    auto text = [&r](size_t offset, const std::string& value) { r.replace(offset, value.size(), value); };
    // Offsets 2 and 3 stay zero; the round-trip test shows they hold num_trx_local.
    u16(0, 272);
    text(4, "90902424");
    // Offset 16 is the operator timeout, which the round-trip test moves from 30 to 45.
    u16(16, 30);
    text(18, "33493EC9");
    // Offset 26 holds entrada_pan, the byte that later tests read back after changing it.
    u16(26, 50);
    // "90902424" through the shop-password scrambler with the shipped mask 0x5A and addend 0xC3.
    text(28, std::string("\x26\x0B\x2D\x00\x2B\x1A\x31\x00", 8));
    text(36, std::string("\x01\x01\x00\x11", 4));
    text(88, "30");
    u16(98, 49);
    // Ten 15-character codes at a 16-byte stride, from offset 100 up to 259, each followed by the
    // zero byte the image started with.
    for (size_t i = 0; i < 10; ++i) text(100 + 16 * i, "000000000000000");
    u16(512, 3);
    u16(514, 30);
    // Offset 516 is parcela_debito_vista, which the round-trip test sets to -3.
    r[516] = 1;
    r[517] = 1;
    return r;
}

// A new handle with the default record and the given code.
BK_InfoEmpresa* default_handle(const char* code) {
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void; the handle is returned even when a step fails.
    BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
    EXPECT_NE(handle, nullptr);
    BK_InfoEmpresaPadrao(handle);
    EXPECT_NE(handle->registro, nullptr);
    EXPECT_EQ(BK_InfoEmpresaAtribuiCodigo(handle, code), BK_EMPRESA_OK);
    return handle;
}

TEST_F(CompanyRecordTest, DefaultRecordHasItsGoldenBytes) {
    BK_InfoEmpresa* handle = default_handle("LOJA0001");
    // The conversion returns a separate buffer that the caller frees with ZV_MemFree.
    uint8_t* image = BK_InfoEmpresaConverteGravacao(handle->registro);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 689), golden_default_record());
    ZV_MemFree(image);

    // The file written to disk must match the in-memory image byte for byte, under the name code
    // plus ".cnf".
    EXPECT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);
    EXPECT_EQ(bytes_of("LOJA0001.cnf"), golden_default_record());
    BK_InfoEmpresaLibera(handle);
}

TEST_F(CompanyRecordTest, WriteAndReadBackEveryField) {
    BK_InfoEmpresa* handle = default_handle("LOJA0002");
    BK_RegistroEmpresa& r = *handle->registro;
    // Edge values: 0xFFFF is the largest u16 value, -3 must survive a signed byte, and 63 'p's
    // fill praca_estab up to its limit.
    r.reg_oper.num_trx_local = 0x1234;
    r.reg_loj.parcela_cartao = 0xFFFF;
    r.reg_loj.lin_header = 2;
    std::memcpy(r.reg_loj.msg_header[1], "LINHA 2", 7);
    r.reg_loj.parcela_debito_vista = -3;
    r.reg_loj.nota_promissoria = 'S';
    ASSERT_EQ(BK_InfoEmpresaAtribuiCgc(handle, "12345678000199"), 0);
    ASSERT_EQ(BK_InfoEmpresaAtribuiPracaEstab(handle, std::string(63, 'p').c_str()), 0);
    BK_InfoEmpresaAtribuiTimeoutOperador(handle, 45);
    ASSERT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);

    const std::string bytes = bytes_of("LOJA0002.cnf");
    ASSERT_EQ(bytes.size(), 689u);
    // 0x1234 stored little-endian appears as 0x34 followed by 0x12.
    EXPECT_EQ(bytes.substr(2, 2), std::string("\x34\x12", 2));
    EXPECT_EQ(bytes.substr(92, 2), std::string("\xFF\xFF", 2));
    EXPECT_EQ(bytes.substr(16, 2), std::string("\x2D\x00", 2));
    EXPECT_EQ(static_cast<int8_t>(bytes[516]), -3);
    // The 14-digit CNPJ at offset 610 is followed by a zero byte inside its 15-byte field.
    EXPECT_EQ(bytes.substr(610, 15), "12345678000199" + std::string(1, '\0'));

    BK_InfoEmpresa* read = BK_InfoEmpresaAloca();
    // Reading takes the code from the name given and attaches a newly read record to the empty
    // handle.
    ASSERT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "LOJA0002", read), BK_EMPRESA_OK);
    ASSERT_NE(read->registro, nullptr);
    EXPECT_STREQ(BK_InfoEmpresaObtemCodigo(read), "LOJA0002");
    // Compares the two encoded images rather than the structs, so any padding bytes inside the
    // structs play no part.
    uint8_t* a = BK_InfoEmpresaConverteGravacao(handle->registro);
    uint8_t* b = BK_InfoEmpresaConverteGravacao(read->registro);
    EXPECT_EQ(std::memcmp(a, b, 689), 0);
    EXPECT_EQ(BK_InfoEmpresaObtemTimeoutOperador(read), 45);
    EXPECT_STREQ(BK_InfoEmpresaObtemCgc(read), "12345678000199");
    ZV_MemFree(a);
    ZV_MemFree(b);
    BK_InfoEmpresaLibera(handle);
    BK_InfoEmpresaLibera(read);
}

// Any local user who may read a company's record (0644) locks it every way flock allows and
// holds the lock: the switch still reads (and so opens for writing) the record at once.
TEST_F(CompanyRecordTest, AReadersLockDoesNotKeepTheRecordFromOpening) {
    BK_InfoEmpresa* handle = default_handle("LOJA0001");
    ASSERT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);
    const std::string path = dir_ / "LOJA0001.cnf";
    // 0755 on the folder and 0644 on the file let the group member that the child runs as reach
    // the file and open it read-only.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    for (const int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        // The child opens the record read-only and takes a non-blocking lock of the kind under
        // test, returning 0 only if both steps succeed.
        zvtest::MemberProcess reader(zvtest::group_of(dir_.path()), [&] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && flock(fd, how | LOCK_NB) == 0 ? 0 : 1;
        });
        // The store's read is tried only after the child has reported success, so it runs against
        // a record the child has locked.
        ASSERT_EQ(reader.Ready(), 0);
        EXPECT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "LOJA0001", handle), BK_EMPRESA_OK);
    }
    BK_InfoEmpresaLibera(handle);
}

TEST_F(CompanyRecordTest, SizeAndVersionChecks) {
    const std::string golden = golden_default_record();
    struct Case {
        std::string bytes;
        int32_t expected;
        const char* message;
    };
    std::string other_version = golden;
    // Changing only the low byte turns version 272 (0x0110) into 273; BK_EmpresaCnfLer refuses it,
    // though LeEmpresaCnfSimples accepts it further down.
    other_version[0] = 0x11;
    // Files of 688 and 689 bytes are read, while 687 bytes, 690 bytes and an empty file all fail
    // with the same size message.
    const Case cases[] = {
        {golden, BK_EMPRESA_OK, nullptr},
        {golden.substr(0, 688), BK_EMPRESA_OK, nullptr},
        {golden.substr(0, 687), BK_EMPRESA_ERRO_LEITURA, "Arquivo com tamanho incorreto."},
        {golden + "x", BK_EMPRESA_ERRO_LEITURA, "Arquivo com tamanho incorreto."},
        {"", BK_EMPRESA_ERRO_LEITURA, "Arquivo com tamanho incorreto."},
        {other_version, BK_EMPRESA_ERRO_LEITURA, "Vers\xe3o de configura\xe7\xe3o diferente."},
    };
    for (const auto& c : cases) {
        // Cleared on every pass so that each case sees only its own messages.
        capture_.records.clear();
        put("EMPRESA1.cnf", c.bytes);
        BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
        // Streaming the byte count into the failure message shows which case failed.
        EXPECT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "EMPRESA1", handle), c.expected)
            << c.bytes.size();
        if (c.expected == BK_EMPRESA_OK) {
            ASSERT_NE(handle->registro, nullptr);
            EXPECT_EQ(handle->registro->versao, 272);
            // praca_estab[63] is the record's last byte, which a 688-byte file does not supply; on
            // a fresh handle it must stay zero.
            EXPECT_EQ(handle->registro->reg_estab.praca_estab[63], 0);
            EXPECT_TRUE(messages().empty());
        } else {
            EXPECT_EQ(handle->registro, nullptr);   // no partly read record stays attached
            EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        }
        BK_InfoEmpresaLibera(handle);
    }
    // The size check on its own accepts 688 and 689 and refuses 690 with a code of its own,
    // separate from the read error.
    EXPECT_EQ(BK_EmpresaCnfVerificaTamanho(688), BK_EMPRESA_OK);
    EXPECT_EQ(BK_EmpresaCnfVerificaTamanho(689), BK_EMPRESA_OK);
    EXPECT_EQ(BK_EmpresaCnfVerificaTamanho(690), BK_EMPRESA_TAMANHO_INVALIDO);
}

// Reading a 688-byte file over an existing record leaves that record's last byte as it was, here
// 'Z', instead of zeroing it.
TEST_F(CompanyRecordTest, A688ByteFileKeepsTheLastByteOfTheRecord) {
    put("EMPRESA1.cnf", golden_default_record().substr(0, 688));
    BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
    BK_InfoEmpresaPadrao(handle);
    handle->registro->reg_estab.praca_estab[63] = 'Z';
    ASSERT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "EMPRESA1", handle), BK_EMPRESA_OK);
    EXPECT_EQ(handle->registro->reg_estab.praca_estab[63], 'Z');
    BK_InfoEmpresaLibera(handle);
}

// A code is valid only when it is eight characters long once an exact ".cnf" or ".CNF" suffix is
// removed; "ABCDEFGH.Cnf" keeps its suffix and fails on length. Characters are checked from the
// left, and the first bad one picks the message: in "A\xC9..." the second byte is non-printable,
// while in "a\x01..." the lowercase 'a' is reported first.
TEST_F(CompanyRecordTest, CompanyCodeCheck) {
    struct Case {
        const char* code;
        int32_t expected;
        const char* message;
    };
    static const char kLength[] = "Codigo da empresa com tamanho diferente de 8 bytes.";
    static const char kPrint[] = "Codigo da empresa com caracteres n\xe3o printaveis.";
    static const char kSpecial[] =
        "Codigo da empresa com caracteres Especiais do Windows ou Minusculos.";
    const Case cases[] = {
        {"ABCDEFGH", 0, nullptr},       {"ABCDEFG", 4, kLength},
        {"ABCDEFGHI", 4, kLength},      {"ABCDEFGH.cnf", 0, nullptr},
        {"ABCDEFGH.CNF", 0, nullptr},   {"ABCDEFGH.Cnf", 4, kLength},
        {"abcdefgh", 4, kSpecial},      {"ABC:EFGH", 4, kSpecial},
        {"ABC EFGH", 4, kPrint},        {"ABC<EFGH", 0, nullptr},
        {"ABC/EFGH", 4, kSpecial},      {"ABC\\EFGH", 4, kSpecial},
        {"../../x", 4, kLength},        {"../../xx.cnf", 4, kSpecial},
        {"", 4, kLength},               {nullptr, 4, kLength},
        {"A\xC9" "CDEFGH", 4, kPrint},  {"a\x01" "CDEFGH", 4, kSpecial},   // in order
    };
    for (const auto& c : cases) {
        capture_.records.clear();
        // The result is 0 for a valid code and 4 for a refused one; a null code is shown as
        // "(null)" only in the failure text.
        EXPECT_EQ(validaNomeEmpresa(c.code), c.expected) << (c.code ? c.code : "(null)");
        if (c.message != nullptr) {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0], c.message);
            // Each refusal logs exactly one message, from validaNomeEmpresa itself, at level 20.
            EXPECT_EQ(capture_.records.back().contexts.front().function, "validaNomeEmpresa");
            EXPECT_EQ(capture_.records.back().level, 20);
        } else {
            EXPECT_TRUE(messages().empty());
        }
    }
}

// Read, delete, code assignment and write all refuse codes that contain "../" with
// BK_EMPRESA_CODIGO_INVALIDO, and the file outside the folder must still exist afterwards.
TEST_F(CompanyRecordTest, CodesThatWouldLeaveTheFolderNeverReachTheFileSystem) {
    TempDir outside;
    const std::string victim = outside / "x.cnf";
    zvtest::put_file(victim, golden_default_record());
    // up climbs one level and enters outside's last path component, ending in x; with ".cnf" added
    // it would name victim if both temporary folders share a parent.
    const std::string up = "../" + outside.path().substr(outside.path().rfind('/') + 1) + "/x";
    BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
    EXPECT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "../../x", handle), BK_EMPRESA_CODIGO_INVALIDO);
    EXPECT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), (up + ".cnf").c_str(), handle),
              BK_EMPRESA_CODIGO_INVALIDO);
    // A refused read leaves the handle untouched: it has no record and its code is still empty.
    EXPECT_EQ(handle->registro, nullptr);
    EXPECT_STREQ(handle->codigo, "");
    EXPECT_EQ(BK_EmpresaCnfExcluir(dir_.path().c_str(), (up + ".cnf").c_str()),
              BK_EMPRESA_CODIGO_INVALIDO);
    EXPECT_EQ(BK_InfoEmpresaAtribuiCodigo(handle, "../../x"), BK_EMPRESA_CODIGO_INVALIDO);
    // A handle whose code assignment was refused cannot be written either.
    EXPECT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_CODIGO_INVALIDO);
    EXPECT_TRUE(zvtest::exists(victim));
    BK_InfoEmpresaLibera(handle);
}

// Counting and listing differ here. The count takes every eight-character ".cnf" name, four in
// this folder. The list also drops files that are not 688 or 689 bytes long, which removes the
// 100-byte LOJA0004.
TEST_F(CompanyRecordTest, ListingSkipsFilesOfAnotherSize) {
    const std::string golden = golden_default_record();
    put("LOJA0001.cnf", golden);
    put("LOJA0002.cnf", golden);
    put("LOJA0003.cnf", golden.substr(0, 688));
    put("LOJA0004.cnf", std::string(100, 'x'));
    put("LOJA05.cnf", golden);        // not eight characters
    put("LOJA0006.txt", golden);

    int32_t count = -1;
    EXPECT_EQ(BK_EmpresaCnfRetornaQtdEmp(dir_.path().c_str(), &count), BK_EMPRESA_OK);
    EXPECT_EQ(count, 4);   // counted without a size check

    // Mode 0 reads each record; mode 1 gives the codes without records; mode 2 leaves both empty,
    // so the set of codes collapses to the single empty string.
    for (int32_t mode : {0, 1, 2}) {
        BK_InfoEmpresa** list = nullptr;
        count = -1;
        ASSERT_EQ(BK_EmpresaCnfRetornaEmpresas(dir_.path().c_str(), &list, &count, mode),
                  BK_EMPRESA_OK);
        ASSERT_EQ(count, 3) << mode;
        std::set<std::string> codes;
        for (int32_t i = 0; i < count; ++i) {
            codes.insert(list[i]->codigo);
            EXPECT_EQ(list[i]->registro != nullptr, mode == 0) << mode;
        }
        if (mode == 2)
            EXPECT_EQ(codes, std::set<std::string>{""});
        else
            EXPECT_EQ(codes, (std::set<std::string>{"LOJA0001", "LOJA0002", "LOJA0003"}));
        // The list is freed together with its count, which frees every handle in it.
        BK_InfoEmpresaLiberaLista(list, count);
    }
}

TEST_F(CompanyRecordTest, ListingOfAnEmptyOrMissingFolder) {
    BK_InfoEmpresa** list = nullptr;
    int32_t count = -1;
    // An empty folder still yields a non-null list with zero entries, and that list must still be
    // freed.
    ASSERT_EQ(BK_EmpresaCnfRetornaEmpresas(dir_.path().c_str(), &list, &count, 0), BK_EMPRESA_OK);
    EXPECT_EQ(count, 0);
    EXPECT_NE(list, nullptr);
    BK_InfoEmpresaLiberaLista(list, count);

    const std::string missing = dir_ / "nada";
    // A missing folder gives BK_EMPRESA_ERRO_PASTA from both calls, sets the list to null and logs
    // a message.
    EXPECT_EQ(BK_EmpresaCnfRetornaQtdEmp(missing.c_str(), &count), BK_EMPRESA_ERRO_PASTA);
    EXPECT_EQ(BK_EmpresaCnfRetornaEmpresas(missing.c_str(), &list, &count, 0),
              BK_EMPRESA_ERRO_PASTA);
    EXPECT_EQ(list, nullptr);
    ASSERT_FALSE(messages().empty());
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the error code that
    // follows it can vary.
    EXPECT_EQ(messages().back().rfind("Erro ao abrir diret\xf3rio: RC = ", 0), 0u);
}

TEST_F(CompanyRecordTest, FileNamesAreFoundCaseBlind) {
    // The code and the extension are both matched ignoring case, so "loja0001.CNF" is found for
    // the code LOJA0001.
    put("loja0001.CNF", golden_default_record());
    BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
    ASSERT_EQ(BK_EmpresaCnfLer(dir_.path().c_str(), "LOJA0001", handle), BK_EMPRESA_OK);
    // Writing the same code replaces that file instead of adding a second spelling.
    handle->registro->reg_oper.entrada_pan = 7;
    ASSERT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);
    EXPECT_FALSE(zvtest::exists(dir_ / "LOJA0001.cnf"));
    // Byte 26 is the low byte of entrada_pan, so the value written as 7 shows up in the existing
    // file.
    EXPECT_EQ(bytes_of("loja0001.CNF")[26], 7);
    BK_InfoEmpresaLibera(handle);
}

TEST_F(CompanyRecordTest, WritingWithoutARecordOrOverALongerFile) {
    BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
    ASSERT_EQ(BK_InfoEmpresaAtribuiCodigo(handle, "LOJA0001"), BK_EMPRESA_OK);
    // A handle with a code but no record is refused, a message is logged and no file is created.
    EXPECT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_ERRO_GRAVACAO);
    EXPECT_EQ(messages(), std::vector<std::string>{"Estrutura BK_InfoEmpresa n\xe3o preenchida."});
    EXPECT_FALSE(zvtest::exists(dir_ / "LOJA0001.cnf"));

    // A longer file is replaced by exactly one record, so it reads back.
    put("LOJA0001.cnf", std::string(1000, 'x'));
    BK_InfoEmpresaPadrao(handle);
    ASSERT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);
    // The 1000-byte file is replaced by exactly the 689 bytes of the default record.
    EXPECT_EQ(bytes_of("LOJA0001.cnf"), golden_default_record());
    BK_InfoEmpresaLibera(handle);
}

// Counts the directory's entries.
size_t entries(const std::string& path) { return zvtest::dir_entries(path).size(); }

// Replacement file calls that fail with a chosen errno; the test below patches in one at a time.
int fail_fsync(int) {
    errno = EIO;
    return -1;
}
ssize_t fail_write(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
int fail_rename(const char*, const char*, unsigned int) {
    errno = ENOSPC;
    return -1;
}

// A fault in fsync, write or rename each makes the write fail with BK_EMPRESA_ERRO_GRAVACAO. After
// each fault the old file keeps its bytes, it is still the folder's only entry, and the record in
// memory is unchanged. The same handle then writes successfully once the real calls are back.
TEST_F(CompanyRecordTest, AFailedWriteLeavesTheOldRecordWhole) {
    put("LOJA0001.cnf", golden_default_record());
    BK_InfoEmpresa* handle = default_handle("LOJA0001");
    handle->registro->reg_oper.entrada_pan = 99;
    struct Fault {
        const char* name;
        void (*apply)(ZV_FILE_SYSCALLS*);
    };
    const Fault faults[] = {
        {"fsync", [](ZV_FILE_SYSCALLS* s) { s->fsync = fail_fsync; }},
        {"write", [](ZV_FILE_SYSCALLS* s) { s->write = fail_write; }},
        {"rename", [](ZV_FILE_SYSCALLS* s) { s->rename = fail_rename; }},
    };
    for (const auto& fault : faults) {
        {
            // The patch lives only inside this block, so the real calls are back in place before
            // the file is checked.
            zvtest::SyscallsPatch patch;
            fault.apply(ZV_FileSyscalls());
            EXPECT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_ERRO_GRAVACAO)
                << fault.name;
        }
        EXPECT_EQ(bytes_of("LOJA0001.cnf"), golden_default_record()) << fault.name;
        EXPECT_EQ(entries(dir_.path()), 1u) << fault.name;   // no temporary file left behind
        EXPECT_EQ(handle->registro->reg_oper.entrada_pan, 99);
    }
    ASSERT_EQ(BK_EmpresaCnfGravar(dir_.path().c_str(), handle), BK_EMPRESA_OK);
    EXPECT_EQ(bytes_of("LOJA0001.cnf")[26], 99);
    EXPECT_EQ(entries(dir_.path()), 1u);
    BK_InfoEmpresaLibera(handle);
}

TEST_F(CompanyRecordTest, Delete) {
    put("LOJA0001.cnf", golden_default_record());
    EXPECT_EQ(BK_EmpresaCnfExcluir(dir_.path().c_str(), "LOJA0001"), BK_EMPRESA_OK);
    EXPECT_FALSE(zvtest::exists(dir_ / "LOJA0001.cnf"));
    // Deleting a file that is already gone fails with BK_EMPRESA_ERRO_EXCLUSAO and logs the remove
    // error.
    EXPECT_EQ(BK_EmpresaCnfExcluir(dir_.path().c_str(), "LOJA0001"), BK_EMPRESA_ERRO_EXCLUSAO);
    EXPECT_EQ(messages().back().rfind("Erro ao remover arquivo: RC = ", 0), 0u);
    // The lowercase code is refused as invalid before the folder path, trailing slash and all, is
    // used.
    EXPECT_EQ(BK_EmpresaCnfExcluir((dir_.path() + "/").c_str(), "lower123"),
              BK_EMPRESA_CODIGO_INVALIDO);
}

TEST_F(CompanyRecordTest, PrintShowsTheDefaults) {
    // With no handle, printing logs a message and returns BK_EMPRESA_SEM_HANDLE.
    EXPECT_EQ(BK_EmpresaCnfPrint(nullptr), BK_EMPRESA_SEM_HANDLE);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Erro ao printar na tela. Empresa n\xe3o informada."});
    BK_InfoEmpresa* handle = default_handle("LOJA0001");
    ASSERT_EQ(BK_InfoEmpresaAtribuiNomeEstab(handle, std::string(25, 'N').c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BK_EmpresaCnfPrint(handle), BK_EMPRESA_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    // Each field is printed as "name: value" on its own line; the header line and the empty
    // praca_estab are each followed by a blank line.
    for (const char* line :
         {"Empresa: LOJA0001\n\n", "reg_oper.timeout_operador: 30\n",
          "reg_loj.intervalo_parcelas_debito: 30\n", "reg_oper.entrada_pan: 50\n",
          "reg_loj.entrada_via_pin: 49\n", "reg_loj.num_parcelas_debito: 3\n",
          "reg_loj.data_agenda: 30\n", "reg_oper.chave_cripto: 90902424\n",
          "reg_oper.tipo_terminal: 33493EC9\n", "reg_estab.praca_estab: \n\n\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    size_t codes = 0;
    // Searching again from one past each match counts all ten indented establishment-code lines,
    // even though they are identical.
    for (size_t at = out.find("  reg_loj.codigo_estabelecimento: 000000000000000\n");
         at != std::string::npos;
         at = out.find("  reg_loj.codigo_estabelecimento: 000000000000000\n", at + 1))
        ++codes;
    EXPECT_EQ(codes, 10u);
    EXPECT_NE(out.find("reg_estab.nome_estab: " + std::string(25, 'N') + "\n"), std::string::npos);
    EXPECT_EQ(out.find("272"), std::string::npos);   // the version is not printed

    BK_InfoEmpresa* bare = BK_InfoEmpresaAloca();
    testing::internal::CaptureStdout();
    EXPECT_EQ(BK_EmpresaCnfPrint(bare), BK_EMPRESA_OK);
    // A handle without a record prints only the header, with an empty code.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Empresa: \n\n");
    BK_InfoEmpresaLibera(bare);
    BK_InfoEmpresaLibera(handle);
}

TEST_F(CompanyRecordTest, AccessorsCopyBlocksAndRefuseLongTexts) {
    BK_InfoEmpresa* handle = default_handle("LOJA0001");
    // "%015d" turns i + 1 into 15 zero-padded digits, for example 10 into "000000000000010", which
    // fills each 16-byte slot with its terminator.
    char codes[10][16] = {};
    for (int i = 0; i < 10; ++i) std::snprintf(codes[i], 16, "%015d", i + 1);
    BK_InfoEmpresaAtribuiCodigosEstab(handle, codes);
    char back[10][16] = {};
    BK_InfoEmpresaObtemCodigosEstab(handle, back);
    EXPECT_EQ(std::memcmp(codes, back, sizeof codes), 0);
    EXPECT_STREQ(handle->registro->reg_loj.codigo_estabelecimento[9], "000000000000010");

    char header[5][50] = {{"UM"}, {"DOIS"}};
    // Only the first two of the five 50-byte header lines are set; the rest start zeroed.
    BK_InfoEmpresaAtribuiMsgHeader(handle, header);
    char header_back[5][50] = {};
    BK_InfoEmpresaObtemMsgHeader(handle, header_back);
    EXPECT_STREQ(header_back[1], "DOIS");

    struct Case {
        int32_t (*set)(BK_InfoEmpresa*, const char*);
        char* (*get)(BK_InfoEmpresa*);
        size_t fits;
    };
    const Case cases[] = {
        {BK_InfoEmpresaAtribuiNomeEstab, BK_InfoEmpresaObtemNomeEstab, 25},
        {BK_InfoEmpresaAtribuiTelefoneEstab, BK_InfoEmpresaObtemTelefoneEstab, 11},
        {BK_InfoEmpresaAtribuiEnderecoEstab, BK_InfoEmpresaObtemEnderecoEstab, 30},
        {BK_InfoEmpresaAtribuiPracaEstab, BK_InfoEmpresaObtemPracaEstab, 63},
        {BK_InfoEmpresaAtribuiCgc, BK_InfoEmpresaObtemCgc, 14},
    };
    // Each text setter accepts up to fits characters. One more is refused with ZV_ERANGE and the
    // old value stays. A later short value then fully replaces the longer one.
    for (const auto& c : cases) {
        const std::string fits(c.fits, 'a');
        EXPECT_EQ(c.set(handle, fits.c_str()), 0) << c.fits;
        EXPECT_EQ(std::string(c.get(handle)), fits);
        EXPECT_EQ(c.set(handle, (fits + "b").c_str()), ZV_ERANGE) << c.fits;
        EXPECT_EQ(std::string(c.get(handle)), fits);
        EXPECT_EQ(c.set(handle, "x"), 0);
        EXPECT_STREQ(c.get(handle), "x");
    }
    BK_InfoEmpresaLibera(handle);
}

// The inputs differ only in their first byte, yet every output byte must differ, which happens
// only if each byte's result carries the bytes before it.
TEST_F(CompanyRecordTest, ShopPasswordScramblerChainsEveryByte) {
    // The scramble of each byte depends on every byte before it.
    uint8_t a[4] = {'1', '2', '3', '4'};
    uint8_t b[4] = {'0', '2', '3', '4'};
    ASSERT_EQ(BK_EmbaralhaSenhaLojista(a, 4), 0);
    ASSERT_EQ(BK_EmbaralhaSenhaLojista(b, 4), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NE(a[i], b[i]) << i;
}

// A record file image of size bytes with the given version and CNPJ.
std::string record_image(size_t size, uint16_t version, const std::string& cnpj) {
    std::string image(689, '\0');
    image[0] = static_cast<char>(version & 0xFF);
    image[1] = static_cast<char>(version >> 8);
    image.replace(610, cnpj.size(), cnpj);
    // resize cuts or pads the image to size, so 687 drops the last two bytes; a CNPJ at offset 610
    // survives any size from 624 up.
    image.resize(size, '\0');
    return image;
}

// The product root becomes the working directory, and records are looked up by code in its config
// folder.
TEST(LeEmpresaCnfSimples, ReadsTheRecordUnderTheProductRoot) {
    zvtest::ProductRoot root{{.chdir = true, .provisioned = false}};
    mkdir((root / "config").c_str(), 0700);
    zvtest::put_file(root / "config/loja0001.cnf", record_image(689, 272, "11222333000181"));
    zvtest::put_file(root / "config/LOJA0002.CNF", record_image(688, 273, "99"));
    zvtest::put_file(root / "config/loja0003.cnf", record_image(687, 272, ""));
    zvtest::put_file(root / "config/loja0004.cnf", record_image(689, 271, ""));
    // x.cnf sits at the product root, one level above config, which is where "../x" would lead if
    // it became a path.
    zvtest::put_file(root / "x.cnf", record_image(689, 272, "FORA"));

    struct Case {
        const char* code;
        int32_t expected;
        const char* cnpj;
    };
    const Case cases[] = {
        {"LOJA0001", ZV_OK, "11222333000181"},
        {"LOJA0002", ZV_OK, "99"},            // found case-blind; a version above 272 passes
        {"LOJA0003", ZV_EBADMSG, nullptr},    // fewer than 688 bytes
        {"LOJA0004", ZV_EBADMSG, nullptr},    // version below 272
        {"LOJA0009", ZV_ENOENT, nullptr},
        {"../x", ZV_EINVAL, nullptr},         // never made into a path
        {"..", ZV_EINVAL, nullptr},
        {"", ZV_EINVAL, nullptr},
    };
    for (const auto& c : cases) {
        // Zero-initialised, so a CNPJ shorter than its field compares cleanly once it is read.
        BK_RegistroEmpresa record{};
        EXPECT_EQ(LeEmpresaCnfSimples(&record, c.code), c.expected) << c.code;
        if (c.cnpj == nullptr) continue;
        // strnlen is bounded at 15 so the read stays inside cgc_estab even when it has no
        // terminator.
        EXPECT_EQ(std::string(record.reg_estab.cgc_estab, strnlen(record.reg_estab.cgc_estab, 15)),
                  c.cnpj);
    }
}

}  // namespace
