// Small regular expressions.
//
// A pattern is compiled into at most 256 bytes of byte code and 256 bytes of literal data held
// in a caller-owned BK_REGEX; a backtracking matcher runs the code over a counted subject and
// reports the whole match and the bracketed captures. Syntax: ^ $ . ( ) | * + ? (a ? after *
// or + makes it lazy), [set] and [^set] without ranges, \s \S \d, \n \r \t \0, and a backslash
// before any other character for that character. A quantifier after a run of plain characters
// applies to the last character only. Alternation is committed: once an alternative has
// matched, what follows is not retried with the other one.
#pragma once

#include <cstdint>
#include <cstdio>

enum : int32_t { BK_REGEX_CODE_SIZE = 256, BK_REGEX_DATA_SIZE = 256 };

// Instruction codes of the compiled pattern (one opcode byte, then its argument bytes).
enum : uint8_t {
    BK_RE_END = 0,       // ends the code, an alternative or a quantified piece
    BK_RE_BRANCH = 1,    // offset to the second alternative, offset past the alternation
    BK_RE_ANY = 2,       // any one character
    BK_RE_EXACT = 3,     // data offset, count: those characters
    BK_RE_ANYOF = 4,     // data offset, count: one character of the set
    BK_RE_ANYBUT = 5,    // data offset, count: one character not in the set
    BK_RE_OPEN = 6,      // capture index: the capture starts here
    BK_RE_CLOSE = 7,     // capture index: the capture ends here
    BK_RE_BOL = 8,       // start of the subject
    BK_RE_EOL = 9,       // end of the subject
    BK_RE_STAR = 10,     // offset past the piece: 0 or more, greedy
    BK_RE_PLUS = 11,     // 1 or more, greedy
    BK_RE_STARQ = 12,    // 0 or more, lazy
    BK_RE_PLUSQ = 13,    // 1 or more, lazy
    BK_RE_QUEST = 14,    // 0 or 1
    BK_RE_SPACE = 15,    // one white-space character
    BK_RE_NONSPACE = 16, // one character that is not white space
    BK_RE_DIGIT = 17,    // one decimal digit
};

// A compiled pattern. Offsets in the code are single bytes relative to the instruction.
struct BK_REGEX {
    uint8_t code[BK_REGEX_CODE_SIZE];
    uint8_t data[BK_REGEX_DATA_SIZE];
    int32_t code_size;
    int32_t data_size;
    int32_t num_caps;          // number of '(' in the pattern
    int32_t anchored;          // 1 when the pattern begins with '^'
    const char* error_string;  // NULL, or a static text saying why the pattern was refused
};

// One capture: where it starts in the subject and its length. Capture 0 is the whole match.
struct BK_REGEX_CAP {
    const char* ptr;
    int32_t len;
};

// Compiles the NUL-terminated pattern into re. Returns 1, or 0 with re->error_string set to
// the last error met: "No closing bracket", "Unbalanced brackets", "No closing ']' bracket",
// "RE is too long (code overflow)", "RE is too long (data overflow)", "Jump offset is too big".
int BK_RegexCompila(BK_REGEX* re, const char* pattern);

// Runs re over the length bytes of subject: from position 0 only when the pattern is anchored,
// else from each position 0 .. length - 1 until one matches (so an empty subject never matches
// an unanchored pattern). Returns 1 on a match, filling caps (num_caps + 1 entries) when not
// NULL; 0 otherwise, and always 0 for a pattern whose compilation failed.
int BK_RegexCasa(const BK_REGEX* re, const char* subject, int32_t length, BK_REGEX_CAP* caps);

// Writes a listing of the compiled code to stream, one instruction a line.
void BK_RegexLista(const BK_REGEX* re, FILE* stream);
