/*
 * Exercises the module routines through their public calls: texts built from transaction codes,
 * amounts, seconds and dates; local time conversion under a changing TZ; the trace switch and
 * console output; the error exit, the Enter wait and the stop flag, which run in forked children
 * so the test process survives them; secure deletion through a patched write layer; and the work
 * queue wrappers. Tests that change environment variables put them back before they end, through
 * EnvGuard or by hand, because later tests read the same variables.
 */
#include "framework/modroutines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "framework/signalpipe.h"
#include "framework/utilities.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

// Sets or clears an environment variable for the length of a scope.
class EnvGuard {
public:
    // Saves the old value before changing it; the optional tells an unset variable from an empty
    // one, so the destructor can restore either exactly.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests here pass string
    // literals.
    const char* name_;
    std::optional<std::string> saved_;
};

// Sets only the date, in tm's offsets: Date(2024, 3, 10) gives tm_year 124, tm_mon 2, tm_mday 10,
// and every other field zero.
struct tm Date(int year, int month, int day) {
    struct tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    return date;
}

TEST(ModRoutines, TransactionTypeNames) {
    struct Case {
        int32_t sub_code;
        int32_t instalments;
        const char* name;
    };
    // Codes 48 and 57 show that instalments of 1, -3 or 9 leave the name unchanged for these rows;
    // 33 has no name of its own and gets DESCONHECIDO.
    const Case cases[] = {
        {32, 0, "DEBITO A VISTA"},          {35, 0, "CANCELAMENTO DEBITO"},
        {48, 1, "CREDITO A VISTA"},         {50, 2, "CREDITO PARCELADO"},
        {48, -3, "CREDITO A VISTA"},        {54, 0, "CANCELAMENTO CREDITO"},
        {55, 0, "CANCELAMENTO CREDITO"},    {56, 0, "CREDITO PARC JUROS"},
        {57, 9, "CREDITO PARC JUROS"},      {33, 0, "DESCONHECIDO"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(NomeTipoTransacao(c.sub_code, c.instalments), c.name) << c.sub_code;
}

TEST(ModRoutines, MoneyFormatting) {
    struct Case {
        const char* digits;
        const char* text;
    };
    // Digits are cents: the last two go after a comma, the rest take a dot every three, and
    // leading zeros drop, so 0012345678 gives 123.456,78 and an empty text gives 0,00. Thirty-one
    // significant digits make a 41-character text, which fits out[48]; a thirty-second digit makes
    // the result empty.
    const Case cases[] = {
        {"5", "0,05"},           {"45", "0,45"},          {"000", "0,00"},
        {"", "0,00"},            {"1234", "12,34"},       {"100000", "1.000,00"},
        {"123456", "1.234,56"},  {"0012345678", "123.456,78"},
        {"102030405", "1.020.304,05"},
        {"1234567890123456789012345678901", "12.345.678.901.234.567.890.123.456.789,01"},
        {"12345678901234567890123456789012", ""},  // more than 31 significant digits
    };
    for (const auto& c : cases) {
        char out[48];
        EXPECT_STREQ(FormataValorMonetario(c.digits, out), c.text) << c.digits;
    }
}

TEST(ModRoutines, SecondsAndClockTexts) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    // Hours do not wrap at 24: 90061 is 25 × 3600 + 60 + 1, giving 25:01:01; the return is the
    // length written, 8 here.
    const Case cases[] = {{0, "00:00:00"}, {3723, "01:02:03"}, {90061, "25:01:01"}};
    for (const auto& c : cases) {
        char out[16];
        EXPECT_EQ(FormataSegundosHMS(c.seconds, out), static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
    struct Parse {
        const char* text;
        int32_t seconds;
    };
    // A missing field counts as zero and a text with no digits gives 0: 1:2 is 3600 + 2 × 60 =
    // 3720; the call returns the pointer it was given.
    const Parse parses[] = {{"01:02:03", 3723}, {"1:2", 3720}, {"ab", 0}, {"25:01:01", 90061}};
    for (const auto& p : parses) {
        int32_t value = -1;
        EXPECT_EQ(ConverteHMSSegundos(&value, p.text), &value);
        EXPECT_EQ(value, p.seconds) << p.text;
    }
}

TEST(ModRoutines, MonthDayCompletion) {
    struct Case {
        const char* text;
        struct tm reference;
        int32_t result;
        int year, month, day;
    };
    // The year comes from the reference so the date lands near it: 0105 against 15 December 2023
    // moves forward to 2024, 1231 against 10 March 2024 moves back to 2023, and the reference's
    // own day keeps its year; month 13 and day 00 give ZV_EINVAL, a letter in the day ZV_EILSEQ.
    const Case cases[] = {
        {"0105", Date(2023, 12, 15), ZV_OK, 2024, 1, 5},
        {"1231", Date(2024, 3, 10), ZV_OK, 2023, 12, 31},
        {"0310", Date(2024, 3, 10), ZV_OK, 2024, 3, 10},
        {"0231", Date(2024, 3, 10), ZV_OK, 2024, 2, 31},  // not normalised
        {"1301", Date(2024, 3, 10), ZV_EINVAL, 0, 0, 0},
        {"0100", Date(2024, 3, 10), ZV_EINVAL, 0, 0, 0},
        {"AB12", Date(2024, 3, 10), ZV_EINVAL, 0, 0, 0},  // the parser's own code
        {"1A12", Date(2024, 3, 10), ZV_EILSEQ, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        struct tm out{};
        ASSERT_EQ(MontaDataMMDD(&out, c.text, &c.reference), c.result);
        char text[9];
        EXPECT_EQ(FormataDataMMDD(text, c.text, &c.reference), c.result);
        // On each failing case here the text form is eight zeros.
        if (c.result != ZV_OK) {
            EXPECT_STREQ(text, "00000000");
            continue;
        }
        EXPECT_EQ(out.tm_year + 1900, c.year);
        EXPECT_EQ(out.tm_mon + 1, c.month);
        EXPECT_EQ(out.tm_mday, c.day);
    }
    char text[9];
    const struct tm reference = Date(2023, 12, 15);
    // 0105 against December 2023 is written as YYYYMMDD with the moved year.
    FormataDataMMDD(text, "0105", &reference);
    EXPECT_STREQ(text, "20240105");
}

// A conversion asked again is answered as mktime answers it (normalised fields included), and
// a change of TZ is followed at once.
TEST(ModRoutines, LocalTimeConversionFollowsTheZone) {
    std::optional<std::string> previous;
    if (const char* tz = std::getenv("TZ")) previous = tz;
    struct tm day {};
    day.tm_year = 124;
    day.tm_mon = 0;
    day.tm_mday = 32;   // 1 February
    day.tm_hour = 12;
    day.tm_isdst = -1;
    // XXX3 is a POSIX TZ string three hours west of UTC, so 12:00 local on 1 February 2024 is
    // 15:00 UTC.
    setenv("TZ", "XXX3", 1);
    // The second round asks for the same conversion again and must get the same seconds and
    // normalised fields: tm_mday 32 of January comes back as 1 February, a Thursday (tm_wday 4).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        struct tm copy = day;
        EXPECT_EQ(BK_MkTime64(&copy), 1706799600);   // 2024-02-01 15:00 UTC
        EXPECT_EQ(copy.tm_mon, 1);
        EXPECT_EQ(copy.tm_mday, 1);
        EXPECT_EQ(copy.tm_wday, 4);
    }
    // YYY-2 is two hours east of UTC; the same fields must now give 10:00 UTC, with no answer left
    // over from the rounds above.
    setenv("TZ", "YYY-2", 1);
    struct tm copy = day;
    EXPECT_EQ(BK_MkTime64(&copy), 1706781600);        // 2024-02-01 10:00 UTC
    // TZ is put back and tzset called so later tests see the zone they started with.
    if (previous) setenv("TZ", previous->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A second broken down again is answered as before, and a change of TZ within it is followed at
// once.
TEST(ModRoutines, LocalBreakDownOfASecondFollowsTheZone) {
    std::optional<std::string> previous;
    if (const char* tz = std::getenv("TZ")) previous = tz;
    constexpr int64_t kSecond = 1706799605;  // 2024-02-01 15:00:05 UTC
    setenv("TZ", "XXX3", 1);
    // Under XXX3 the second is 12:00:05 local; both rounds must agree.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        struct tm hora {};
        ASSERT_EQ(BK_LocalTime64(kSecond, &hora), &hora);
        EXPECT_EQ(hora.tm_hour, 12);
        EXPECT_EQ(hora.tm_sec, 5);
        EXPECT_EQ(hora.tm_mday, 1);
    }
    // A remembered second still answers no place to write with NULL.
    EXPECT_EQ(BK_LocalTime64(kSecond, nullptr), nullptr);
    // Under YYY-2 the same second is 17:00:05 local.
    setenv("TZ", "YYY-2", 1);
    struct tm hora {};
    ASSERT_EQ(BK_LocalTime64(kSecond, &hora), &hora);
    EXPECT_EQ(hora.tm_hour, 17);
    EXPECT_EQ(hora.tm_min, 0);
    if (previous) setenv("TZ", previous->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(ModRoutines, FullDateValidation) {
    struct Case {
        const char* text;
        int32_t valid;
    };
    // 2024 is a leap year, so 29 February is valid in it and not in 2023; a length other than
    // eight or a non-digit fails.
    const Case cases[] = {{"20240229", 1}, {"20230229", 0}, {"20230230", 0},
                          {"2024022", 0},  {"202402290", 0}, {"2024AB01", 0}};
    for (const auto& c : cases) {
        // The 1999 date marks the output, so a failing call can be seen to leave it alone (tm_year
        // 99).
        struct tm out = Date(1999, 1, 1);
        EXPECT_EQ(ValidaDataAAAAMMDD(&out, c.text), c.valid) << c.text;
        if (c.valid) {
            // A valid date fills tm with tm_year 124, tm_mon 1 (February) and midnight.
            EXPECT_EQ(out.tm_year, 124);
            EXPECT_EQ(out.tm_mon, 1);
            EXPECT_EQ(out.tm_mday, 29);
            EXPECT_EQ(out.tm_hour, 0);
        } else {
            EXPECT_EQ(out.tm_year, 99);  // untouched
        }
    }
    // A null output makes even a valid date report 0.
    EXPECT_EQ(ValidaDataAAAAMMDD(nullptr, "20240229"), 0);
}

TEST(ModRoutines, TextRoutines) {
    // The counts stop at the given length: 00001 with length 2 gives 2, and ab  x with length 4
    // sees only ab and two blanks.
    EXPECT_EQ(ContaZerosEsquerda("000123", 6), 3);
    EXPECT_EQ(ContaZerosEsquerda("0000", 4), 4);
    EXPECT_EQ(ContaZerosEsquerda("00001", 2), 2);
    EXPECT_EQ(ContaBrancosDireita("ab  x", 4), 2);
    EXPECT_EQ(ContaBrancosDireita("    ", 4), 4);
    char out[8];
    // Only the first six characters, 000120, are used, so the result is 120; an all-zero text
    // becomes empty.
    RemoveZerosEsquerda("0001209", out, 6);
    EXPECT_STREQ(out, "120");
    RemoveZerosEsquerda("0000", out, 4);
    EXPECT_STREQ(out, "");
    // The low 16 bits, 0x5678, come back with their two bytes swapped.
    EXPECT_EQ(InverteBytes16(0x12345678), 0x7856);
}

TEST(ModRoutines, TraceSwitchAndStatusLine) {
    fwtest::SinkRecording recording;
    struct Case {
        const char* value;
        int32_t enabled;
    };
    // Only the exact text ON turns tracing on; lower case, unset, OFF and a longer text that
    // starts with ON do not.
    const Case cases[] = {{"ON", 1}, {"on", 0}, {nullptr, 0}, {"OFF", 0}, {"ONONONONON", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        EnvGuard guard("KORTRACE", c.value);
        EXPECT_EQ(TraceHabilitado(), c.enabled);
        // Cleared for each case so the size check counts this call's message alone.
        fwtest::Messages().clear();
        fwtest::StdoutCapture out;
        EXPECT_EQ(env_lin_status("Falha x"), ZV_OK);
        const std::string shown = out.Text();
        EXPECT_EQ(shown.find(">> ERRO: Falha x. Digite Enter.") != std::string::npos,
                  c.enabled == 1);
        if (c.enabled) {
            // With tracing on, the output starts with ANSI cursor moves that blank row 22 with 80
            // spaces and return to its first column before the prompt.
            EXPECT_EQ(shown.rfind("\033[22;0H" + std::string(80, ' ') + "\033[22;1H", 0), 0u);
        }
        ASSERT_EQ(fwtest::Messages().size(), 1u);  // posted whatever the switch
        EXPECT_EQ(fwtest::Messages()[0], "Falha x");
    }
}

TEST(ModRoutines, ConsoleWrites) {
    fwtest::StdoutCapture out;
    PosicionaCursor(22, 1);
    const uint8_t bytes[] = {0x01, 0xFF};
    MostraErroConsistencia("abc", 2, bytes);
    // PosicionaCursor writes the ANSI move to row 22, column 1; each byte is shown as two
    // lower-case hex digits and two spaces.
    EXPECT_EQ(out.Text(), "\033[22;1HErro Consistencia: abc\n01  ff  \n");
}

TEST(ModRoutines, ExitCodesOutsideTheTableReturn) {
    // Codes 0 and 10 return to the caller, or the test would end here; 9 exits, so it runs in a
    // child whose exit code must be 9.
    SaiComErro(0);
    SaiComErro(10);
    EXPECT_EQ(fwtest::RunInChild([] {
                  SaiComErro(9);
                  return 0;
              }),
              9);
}

TEST(ModRoutines, EnterAcceptsLineFeedOrEndOfInput) {
    for (const char* input : {"ab\ncd", "ab\rcd", "abc"}) {
        // The child's standard input becomes a pipe holding the text with its write end closed, so
        // AguardaEnter meets end of input after it; exit codes 1 and 2 mark a failed pipe setup,
        // and 0 means the wait returned.
        EXPECT_EQ(fwtest::RunInChild([input] {
                      int ends[2];
                      if (pipe(ends) != 0) return 1;
                      if (write(ends[1], input, std::strlen(input)) < 0) return 2;
                      close(ends[1]);
                      dup2(ends[0], 0);
                      AguardaEnter();
                      return 0;
                  }),
                  0)
            << input;
    }
}

TEST(ModRoutines, StopFlagFollowsStopCodes) {
    AguardaControle(10);  // no pipe here: a plain wait
    EXPECT_EQ(FimSolicitado(), 0);
    // The unnamed signal is set up in this process; each code is sent from a child, so any stop
    // flag it sets stays in that child.
    EXPECT_EQ(InicializaSinalSemNome(), ZV_OK);
    struct Case {
        int32_t code;
        int stops;
    };
    // Codes 3 and 4 set the stop flag and 5 does not; the child exits with FimSolicitado's value
    // after waiting with AguardaControle(1000), or with 10 if the signal could not be set up.
    for (const Case c : {Case{3, 1}, Case{4, 1}, Case{5, 0}}) {
        EXPECT_EQ(fwtest::RunInChild([c] {
                      if (BK_SignalInicializa("teste") != ZV_OK) return 10;
                      BK_SignalEnvia(c.code);
                      AguardaControle(1000);
                      return FimSolicitado();
                  }),
                  c.stops)
            << c.code;
    }
}

// Counts the writes of whole zero blocks that pass through the file layer.
int g_zero_blocks = 0;
// Counts a write only when it is exactly 4096 bytes, all zero, then hands it to the default file
// layer so the delete still writes for real.
ssize_t CountingWrite(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 4096 && std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; }))
        ++g_zero_blocks;
    return ZV_FileSyscallsDefault()->write(fd, data, size);
}

TEST(ModRoutines, SecureDeleteOverwritesEmptiesAndRemoves) {
    const zvtest::TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder / "retry.dat";
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        const std::string content(5000, 'k');
        ASSERT_EQ(write(fd, content.data(), content.size()), 5000);
        close(fd);
    }
    // Reset so that only the delete's writes are counted.
    g_zero_blocks = 0;
    {
        // The patch lasts only for this scope, so the access check and the second delete below use
        // the real layer.
        zvtest::SyscallsPatch patch;
        patch->write = CountingWrite;
        EXPECT_EQ(ApagaArquivoSeguro(path.c_str()), ZV_OK);
    }
    // The 5000 bytes are covered by two whole 4096-byte blocks of zeros.
    EXPECT_EQ(g_zero_blocks, 2);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(ApagaArquivoSeguro(path.c_str()), ZV_ENOENT);  // the open's code
}

// A link planted under a retry file's name, in a folder the group can write (as older versions
// left it): the file it points at keeps its bytes, the link goes.
TEST(ModRoutines, SecureDeleteOfALinkRemovesOnlyTheLink) {
    const zvtest::TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    // 01770 gives owner and group full access and sets the sticky bit.
    ASSERT_EQ(chmod(folder.path().c_str(), 01770), 0);
    const std::string victim = folder / "provisioning.ini";
    const std::string path = folder / "retry.dat";
    zvtest::put_file(victim, "keys");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    // The link gives ZV_ELOOP, yet the link is removed and the file it names keeps its bytes.
    EXPECT_EQ(ApagaArquivoSeguro(path.c_str()), ZV_ELOOP);
    EXPECT_FALSE(zvtest::exists(path));
    EXPECT_EQ(zvtest::file_bytes(victim), "keys");
    // A second name of the file: removed, the file not wiped.
    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
    // A hard link gives ZV_EACCES; the name still goes, and the file's bytes stay.
    EXPECT_EQ(ApagaArquivoSeguro(path.c_str()), ZV_EACCES);
    EXPECT_FALSE(zvtest::exists(path));
    EXPECT_EQ(zvtest::file_bytes(victim), "keys");
}

TEST(ModRoutines, WorkQueueWrappersPassResultsThrough) {
    ZV_RingQueue* queue = nullptr;
    // The queue holds one int, so a second put has no room and gives ZV_ENOBUFS until the queue is
    // resized to two.
    ASSERT_EQ(CriaFila(&queue, sizeof(int), 1, 0), ZV_OK);
    const int item = 7;
    EXPECT_EQ(ColocaFila(&queue, &item, 0), ZV_OK);
    EXPECT_EQ(ColocaFila(&queue, &item, 0), ZV_ENOBUFS);
    EXPECT_EQ(RedimensionaFila(&queue, 2), ZV_OK);
    int taken = 0;
    EXPECT_EQ(RetiraFila(&queue, &taken, 0), ZV_OK);
    EXPECT_EQ(taken, 7);
    // With no wait, taking from the empty queue gives ZV_ENOENT; after FechaFila, a take that
    // would wait 10 returns ZV_EINTR.
    EXPECT_EQ(RetiraFila(&queue, &taken, 0), ZV_ENOENT);
    EXPECT_EQ(FechaFila(&queue), ZV_OK);
    EXPECT_EQ(RetiraFila(&queue, &taken, 10), ZV_EINTR);
    // LiberaFila frees the queue and sets the caller's pointer to null.
    EXPECT_EQ(LiberaFila(&queue), ZV_OK);
    EXPECT_EQ(queue, nullptr);
}

}  // namespace
