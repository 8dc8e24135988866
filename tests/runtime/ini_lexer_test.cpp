/*
 * Tests ZV_IniParseFile, the line lexer, by feeding it text through StringReader and recording
 * every reported line in a Collector. StringReader can hand the text over whole, in fixed chunks,
 * in random chunks or not at all. parse() joins the two and returns the result code with the
 * recorded lines, which tests compare as Seen records holding the kind, the section, subsection,
 * key, value and line spans, and the break text. Flags choose whether comment, blank and bad lines
 * are reported, whether quotes are kept, whether braces open subsections, and how a FINISHED
 * result from the callback is treated. Several tests check that chunking, refills and long names
 * change nothing.
 */
#include "runtime/ini_lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace {

// Reader over a string that delivers at most chunk bytes per call (0: everything at once).
struct StringReader {
    // base comes first so the parser's pointer to it can be cast back to the whole reader.
    ZV_INI_READER base;
    std::string data;
    size_t chunk = 0;
    size_t position = 0;
    std::mt19937* random_chunks = nullptr;
    int32_t fail_with = ZV_OK;

    // Each call gives the smallest of the room offered, the bytes left, chunk when set, and a
    // random 1 to 700 when random_chunks is set. It returns FINISHED on the call that delivers the
    // last byte, so the parser must still use that call's bytes; empty data gives FINISHED with a
    // count of 0.
    static int32_t read(ZV_INI_READER* self, uint32_t* count, char* buffer, uint32_t size) {
        auto* r = reinterpret_cast<StringReader*>(self);
        // A set failure is returned before any byte is delivered.
        if (r->fail_with != ZV_OK) return r->fail_with;
        size_t n = std::min<size_t>(size, r->data.size() - r->position);
        if (r->chunk != 0) n = std::min(n, r->chunk);
        if (r->random_chunks != nullptr) n = std::min<size_t>(n, 1 + (*r->random_chunks)() % 700);
        std::memcpy(buffer, r->data.data() + r->position, n);
        r->position += n;
        *count = static_cast<uint32_t>(n);
        return r->position == r->data.size() ? ZV_FINISHED : ZV_OK;
    }
};

// What a callback saw of one line.
struct Seen {
    // Kinds seen in the tables: 0 section, 1 key, 2 comment or blank line, 3 end, 4 bad line.
    int32_t kind;
    std::string section, subsection, key, value, line, line_break;
    bool operator==(const Seen&) const = default;
};

// Spans are pointer and length pairs, not NUL-terminated, so the length bounds the copy.
std::string text_of(const ZV_INI_SPAN& span) { return std::string(span.text, span.length); }

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.kind << " [" << s.section << "] {" << s.subsection << "} '" << s.key
               << "'='" << s.value << "' line='" << s.line << "' break=" << s.line_break.size()
               << "}";
}

struct Collector {
    ZV_INI_CALLBACK base;
    std::vector<Seen> lines;
    // Result to give for the n-th key line (index into key lines), else 0.
    int stop_at_key = -1;
    int32_t stop_result = ZV_FINISHED;
    int keys = 0;

    // Spans are copied at once, since they point into the parser's buffer, which a later refill
    // may overwrite.
    static int32_t on_line(ZV_INI_CALLBACK* self, ZV_INI_LINE* line) {
        auto* c = reinterpret_cast<Collector*>(self);
        c->lines.push_back({line->kind, text_of(line->section), text_of(line->subsection),
                            text_of(line->key), text_of(line->value), text_of(line->line),
                            std::string(line->break_text, line->break_length)});
        // Only key lines are counted; the post-increment makes stop_at_key a zero-based index, so
        // 0 stops on the first key.
        if (line->kind == ZV_INILINE_KEY && c->keys++ == c->stop_at_key) return c->stop_result;
        return ZV_OK;
    }
};

struct Parse {
    int32_t result;
    std::vector<Seen> lines;
};

Parse parse(const std::string& text, uint32_t flags, size_t chunk = 0, int stop_at_key = -1,
            int32_t stop_result = ZV_FINISHED) {
    StringReader reader{{StringReader::read}, text, chunk};
    // Aggregate order is base, lines, stop_at_key, stop_result; keys starts at 0.
    Collector collector{{Collector::on_line}, {}, stop_at_key, stop_result};
    int32_t rc = ZV_IniParseFile(&reader.base, &collector.base, "x.ini", flags);
    return {rc, collector.lines};
}

// Asks the lexer to report comment, blank and bad lines as well as sections and keys.
constexpr uint32_t kAllLines = ZV_INIPARSE_COMMENTS | ZV_INIPARSE_BAD_LINES;
// The end line carries no spans, and its break is "\r\n" when the input had no break, as the
// single-line case in FirstLineBreakFixesTheBreakText shows.
const Seen kEnd{ZV_INILINE_END, "", "", "", "", "", "\r\n"};

TEST(IniLexerTest, EmptyInputGivesOnlyTheEndLine) {
    for (uint32_t flags : {0u, kAllLines}) {
        Parse p = parse("", flags);
        EXPECT_EQ(p.result, ZV_OK);
        EXPECT_EQ(p.lines, std::vector<Seen>{kEnd});
    }
    int calls = 0;
    struct Counter {
        ZV_INI_CALLBACK base;
        int* calls;
    } counter{{[](ZV_INI_CALLBACK* self, ZV_INI_LINE* line) -> int32_t {
                  ++*reinterpret_cast<Counter*>(self)->calls;
                  // Any call other than the end line would return ZV_EIO and change the result, so
                  // ZV_OK together with one call shows a null reader gives only the end line.
                  return line->kind == ZV_INILINE_END ? 0 : ZV_EIO;
              }},
              &calls};
    EXPECT_EQ(ZV_IniParseFile(nullptr, &counter.base, nullptr, 0), ZV_OK);
    EXPECT_EQ(calls, 1);
}

// One line after "[s]": what kind and spans it gives, and the section current after it.
TEST(IniLexerTest, SingleLines) {
    struct Case {
        std::string line;
        uint32_t flags;
        Seen expected;
    };
    const Case cases[] = {
        {"Chave = \"  a b  \" ", 0, {1, "s", "", "Chave", "  a b  ", "Chave = \"  a b  \" ", "\n"}},
        {"Chave = \"  a b  \" ", ZV_INIPARSE_KEEP_QUOTES,
         {1, "s", "", "Chave", "\"  a b  \"", "Chave = \"  a b  \" ", "\n"}},
        {"k='x'", 0, {1, "s", "", "k", "x", "k='x'", "\n"}},
        {"k='x\"", 0, {1, "s", "", "k", "'x\"", "k='x\"", "\n"}},
        {"k=\"", 0, {1, "s", "", "k", "\"", "k=\"", "\n"}},
        {"k=\"\"", 0, {1, "s", "", "k", "", "k=\"\"", "\n"}},
        {"k=\"a\"b\"", 0, {1, "s", "", "k", "a\"b", "k=\"a\"b\"", "\n"}},
        {"[ a ]", 0, {0, " a ", "", "", "", "[ a ]", "\n"}},
        {"[a]b]", 0, {0, "a]b", "", "", "", "[a]b]", "\n"}},
        {"\t[a] ; note", 0, {0, "a", "", "", "", "\t[a] ; note", "\n"}},
        {"[a=b;c]", 0, {0, "a=b;c", "", "", "", "[a=b;c]", "\n"}},
        {"[a", kAllLines, {4, "", "", "", "", "[a", "\n"}},
        {"[]", kAllLines, {4, "", "", "", "", "[]", "\n"}},
        {"x=1;2", 0, {1, "s", "", "x", "1;2", "x=1;2", "\n"}},
        {"  ;x=1", kAllLines, {2, "", "", "", "", "  ;x=1", "\n"}},
        {"", kAllLines, {2, "", "", "", "", "", "\n"}},
        {" \t ", kAllLines, {2, "", "", "", "", " \t ", "\n"}},
        {"abc", kAllLines, {4, "", "", "", "", "abc", "\n"}},
        {"=v", 0, {1, "s", "", "", "v", "=v", "\n"}},
        {"a b \t= c d \t", 0, {1, "s", "", "a b", "c d", "a b \t= c d \t", "\n"}},
        {"k=", 0, {1, "s", "", "k", "", "k=", "\n"}},
        {"k =   ", 0, {1, "s", "", "k", "", "k =   ", "\n"}},
        {"k=a=b # c", 0, {1, "s", "", "k", "a=b # c", "k=a=b # c", "\n"}},
        {"\x1A  k=v", 0, {1, "s", "", "k", "v", "\x1A  k=v", "\n"}},
        {"{b}=1", 0, {1, "s", "", "{b}", "1", "{b}=1", "\n"}},
        {"{b}", kAllLines, {4, "", "", "", "", "{b}", "\n"}},
        {"{b}", ZV_INIPARSE_BRACES, {0, "s", "b", "", "", "{b}", "\n"}},
        {"{}", ZV_INIPARSE_BRACES | kAllLines, {4, "", "", "", "", "{}", "\n"}},
        {"Caf\xE9=ol\xE1", 0, {1, "s", "", "Caf\xE9", "ol\xE1", "Caf\xE9=ol\xE1", "\n"}},
    };
    for (const auto& c : cases) {
        // Framing each case between "[s]" and "after=1" gives exactly four lines: the header, the
        // case, after=1 and the end line.
        Parse p = parse("[s]\n" + c.line + "\nafter=1\n", c.flags);
        ASSERT_EQ(p.result, ZV_OK) << c.line;
        ASSERT_EQ(p.lines.size(), 4u) << c.line;
        EXPECT_EQ(p.lines[1], c.expected) << c.line;
        // Comment and bad lines do not change the section; a section line does.
        std::string section_after = c.expected.kind == ZV_INILINE_SECTION && c.line[0] != '{'
                                        ? c.expected.section
                                        : "s";
        EXPECT_EQ(p.lines[2].section, section_after) << c.line;
        EXPECT_EQ(p.lines[2].key, "after");
    }
}

TEST(IniLexerTest, UnreportedCommentAndBadLinesAreSkipped) {
    // With flags 0 the comment, blank, bad and "[a" lines are skipped; since "[a" opens no
    // section, k has an empty section.
    Parse p = parse(";c\n\nbad\n[a\nk=v\n", 0);
    EXPECT_EQ(p.lines, (std::vector<Seen>{{1, "", "", "k", "v", "k=v", "\n"},
                                          {3, "", "", "", "", "", "\n"}}));
}

TEST(IniLexerTest, SubsectionsUnderBraces) {
    Parse p = parse("[a]\n{b}\nk=v\n[c]\nk2=v\n", ZV_INIPARSE_BRACES);
    ASSERT_EQ(p.lines.size(), 6u);
    // The subsection from "{b}" applies to the next key and is cleared by the following "[c]".
    EXPECT_EQ(p.lines[2], (Seen{1, "a", "b", "k", "v", "k=v", "\n"}));
    EXPECT_EQ(p.lines[3], (Seen{0, "c", "", "", "", "[c]", "\n"}));
    EXPECT_EQ(p.lines[4].subsection, "");
}

TEST(IniLexerTest, FirstLineBreakFixesTheBreakText) {
    struct Case {
        std::string text;
        std::string expected_break;
    };
    const Case cases[] = {
        {"a=1\nb=2\r\nc=3\rd=4", "\n"},
        {"a=1\r\nb=2\nc=3\rd=4\n", "\r\n"},
        {"a=1\rb=2\r\nc=3\nd=4", "\r"},
        {"a=1", "\r\n"},
    };
    for (const auto& c : cases) {
        Parse p = parse(c.text, 0);
        ASSERT_EQ(p.result, ZV_OK);
        std::vector<std::string> keys;
        for (const auto& line : p.lines) {
            // The first break in the text fixes the break text for every line, the end line
            // included, while all three break kinds still split lines; text with no break gets
            // "\r\n".
            EXPECT_EQ(line.line_break, c.expected_break) << c.text;
            if (line.kind == ZV_INILINE_KEY) keys.push_back(line.key + "=" + line.value);
        }
        std::vector<std::string> expected_keys{"a=1", "b=2", "c=3", "d=4"};
        // The last case has a single key, so only "a=1" is expected there.
        expected_keys.resize(keys.size() == 1 ? 1 : 4);
        EXPECT_EQ(keys, expected_keys) << c.text;
    }
}

TEST(IniLexerTest, NulEndsTheInput) {
    // The NUL inside the 16 bytes ends the input, so c=3 and d=4 are never reported and the end
    // line follows b=2.
    Parse p = parse(std::string("a=1\nb=2\0c=3\nd=4\n", 16), kAllLines);
    EXPECT_EQ(p.result, ZV_OK);
    EXPECT_EQ(p.lines, (std::vector<Seen>{{1, "", "", "a", "1", "a=1", "\n"},
                                          {1, "", "", "b", "2", "b=2", "\n"},
                                          {3, "", "", "", "", "", "\n"}}));
    Parse lone = parse(std::string("a=1\n\0", 5), kAllLines);
    EXPECT_EQ(lone.lines.size(), 2u);
}

TEST(IniLexerTest, LineLengthLimits) {
    // The key line is 5,002 bytes with its break, over the limit, so the parse stops with EILSEQ
    // after reporting only the header, and makes no end call.
    std::string long_line = "k=" + std::string(4998, 'v') + "\r\n";
    Parse too_long = parse("[s]\r\n" + long_line + "z=1\r\n", 0);
    EXPECT_EQ(too_long.result, ZV_EILSEQ);
    ASSERT_EQ(too_long.lines.size(), 1u);  // the section line; no end call
    EXPECT_EQ(too_long.lines[0].kind, ZV_INILINE_SECTION);

    // A 4,000-byte line in a section whose 20-byte name is kept across refills. The lines
    // before it put it across the first refill, for every reader chunking.
    std::string section(20, 'S');
    std::string big_value(3998, 'w');
    std::string text = "[" + section + "]\r\n" + std::string(3000, ';') + "\r\n" + "k=" +
                       big_value + "\r\nz=1\r\n";
    // Chunks of 0, 1 and 7 bytes move the refill points across the header and the long line.
    for (size_t chunk : {0u, 1u, 7u}) {
        Parse p = parse(text, 0, chunk);
        ASSERT_EQ(p.result, ZV_OK) << chunk;
        ASSERT_EQ(p.lines.size(), 4u) << chunk;
        EXPECT_EQ(p.lines[1].section, section);
        EXPECT_EQ(p.lines[1].value, big_value);
        EXPECT_EQ(p.lines[2].section, section);
        EXPECT_EQ(p.lines[2].value, "1");
    }

    // Kept names take no room from the line: a line of 4,088 bytes with its break reads after
    // the longest section name, one byte more does not, whatever the name before it.
    for (size_t name : {0u, 20u, 2000u, 4080u}) {
        for (size_t chunk : {0u, 7u}) {
            SCOPED_TRACE(std::to_string(name) + "/" + std::to_string(chunk));
            const std::string head = name == 0 ? "" : "[" + std::string(name, 'H') + "]\r\n";
            const std::string filler = std::string(1000, ';') + "\r\n";
            // "k=", 4,084 bytes and the CRLF make 4,088; with kAllLines the filler line is
            // reported, so the key is third from last and z second from last, carrying the kept
            // section name.
            Parse fits = parse(head + filler + "k=" + std::string(4084, 'x') + "\r\nz=1\r\n",
                               kAllLines, chunk);
            EXPECT_EQ(fits.result, ZV_OK);
            ASSERT_EQ(fits.lines.size(), name == 0 ? 4u : 5u);
            EXPECT_EQ(fits.lines[fits.lines.size() - 3].value, std::string(4084, 'x'));
            EXPECT_EQ(fits.lines[fits.lines.size() - 2].section, std::string(name, 'H'));
            // One more byte, 4,089 with the break, is over the limit whatever name came before.
            Parse over = parse(head + filler + "k=" + std::string(4085, 'x') + "\r\n", 0, chunk);
            EXPECT_EQ(over.result, ZV_EILSEQ);
        }
    }
}

TEST(IniLexerTest, CallbackResults) {
    const std::string text = "a=1\nb=2\nc=3\n";
    struct Case {
        uint32_t flags;
        int32_t stop_result;
        int32_t expected_result;
        std::vector<std::string> expected_keys;
        bool end_call;
    };
    // FINISHED from the callback stops after the first key unless IGNORE_FINISHED or FINISH_BUFFER
    // is set. ENODATA and EILSEQ from the callback change nothing, while EIO ends the parse with
    // EIO and no end call.
    const Case cases[] = {
        {0, ZV_FINISHED, ZV_OK, {"a"}, true},
        {ZV_INIPARSE_IGNORE_FINISHED, ZV_FINISHED, ZV_OK, {"a", "b", "c"}, true},
        {ZV_INIPARSE_FINISH_BUFFER, ZV_FINISHED, ZV_OK, {"a", "b", "c"}, true},
        {0, ZV_ENODATA, ZV_OK, {"a", "b", "c"}, true},
        {0, ZV_EILSEQ, ZV_OK, {"a", "b", "c"}, true},
        {0, ZV_EIO, ZV_EIO, {"a"}, false},
    };
    for (const auto& c : cases) {
        Parse p = parse(text, c.flags, 0, 0, c.stop_result);
        EXPECT_EQ(p.result, c.expected_result) << c.stop_result;
        std::vector<std::string> keys;
        for (const auto& line : p.lines) {
            if (line.kind == ZV_INILINE_KEY) keys.push_back(line.key);
        }
        EXPECT_EQ(keys, c.expected_keys) << c.flags << " " << c.stop_result;
        EXPECT_EQ(!p.lines.empty() && p.lines.back().kind == ZV_INILINE_END, c.end_call);
    }

    // After a stop with FINISH_BUFFER, nothing more is read: only buffered lines are reported.
    Parse chunked = parse(text, ZV_INIPARSE_FINISH_BUFFER, 5, 0);
    std::vector<std::string> keys;
    for (const auto& line : chunked.lines) {
        if (line.kind == ZV_INILINE_KEY) keys.push_back(line.key);
    }
    EXPECT_EQ(keys, std::vector<std::string>{"a"});
    EXPECT_EQ(chunked.lines.back().kind, ZV_INILINE_END);
}

TEST(IniLexerTest, EndCallResultIsTheParseResult) {
    struct EndOnly {
        ZV_INI_CALLBACK base;
    } callback{{[](ZV_INI_CALLBACK*, ZV_INI_LINE* line) -> int32_t {
        // Returning FINISHED on the end line makes the parse itself return FINISHED.
        return line->kind == ZV_INILINE_END ? ZV_FINISHED : ZV_OK;
    }}};
    StringReader reader{{StringReader::read}, "a=1\n"};
    EXPECT_EQ(ZV_IniParseFile(&reader.base, &callback.base, nullptr, 0), ZV_FINISHED);
}

TEST(IniLexerTest, ReaderFailureEndsTheParseWithoutEndCall) {
    StringReader reader{{StringReader::read}, "a=1\n"};
    reader.fail_with = ZV_EIO;
    Collector collector{{Collector::on_line}, {}};
    // The reader fails on its first call, so no line, not even the end line, reaches the callback.
    EXPECT_EQ(ZV_IniParseFile(&reader.base, &collector.base, nullptr, 0), ZV_EIO);
    EXPECT_TRUE(collector.lines.empty());
}

// A file well beyond the buffer, with every kind of line and all three breaks, read whole, one
// byte at a time and in random chunks, gives the same lines.
TEST(IniLexerTest, ReaderChunkingDoesNotChangeTheLines) {
    std::mt19937 rng(7);
    const char* pieces[] = {"[sec%d]",  "key%d = value %d", "; comment %d", "",
                            "bad line %d", "{sub%d}", "  k%d='quoted %d'", "[ spaced %d ]"};
    const char* breaks[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        char line[64];
        // Pieces with one %d ignore the extra argument.
        std::snprintf(line, sizeof line, pieces[rng() % 8], i, i);
        text += line;
        // The first lines all end in CRLF, so the break text fixed by the first line does not
        // depend on the random draws.
        text += breaks[i < 10 ? 0 : rng() % 3];
    }
    ASSERT_GT(text.size(), 20000u);
    for (uint32_t flags : {kAllLines | ZV_INIPARSE_BRACES, 0u}) {
        Parse whole = parse(text, flags);
        ASSERT_EQ(whole.result, ZV_OK);
        Parse bytes = parse(text, flags, 1);
        EXPECT_EQ(bytes.result, ZV_OK);
        EXPECT_EQ(bytes.lines, whole.lines);

        StringReader reader{{StringReader::read}, text};
        // The random reader keeps drawing from the generator that built the text, giving chunks of
        // 1 to 700 bytes.
        reader.random_chunks = &rng;
        Collector collector{{Collector::on_line}, {}};
        EXPECT_EQ(ZV_IniParseFile(&reader.base, &collector.base, nullptr, flags), ZV_OK);
        EXPECT_EQ(collector.lines, whole.lines);
    }
}

}  // namespace
