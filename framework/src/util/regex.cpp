// Small regular expressions: the compiler to byte code and the matcher.
#include "framework/regex.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

constexpr const char* kNoClosingBracket = "No closing bracket";
constexpr const char* kUnbalanced = "Unbalanced brackets";
constexpr const char* kNoClosingSet = "No closing ']' bracket";
constexpr const char* kCodeOverflow = "RE is too long (code overflow)";
constexpr const char* kDataOverflow = "RE is too long (data overflow)";
constexpr const char* kJumpTooBig = "Jump offset is too big";
constexpr const char* kNothingToRepeat = "Nothing to repeat";

// Characters that end a run of plain characters.
constexpr const char* kMeta = "|.^$*+?()[\\";

// Size in bytes of each instruction, opcode included.
int instruction_size(uint8_t op) {
    switch (op) {
        case BK_RE_BRANCH:
        case BK_RE_EXACT:
        case BK_RE_ANYOF:
        case BK_RE_ANYBUT:
            return 3;
        case BK_RE_OPEN:
        case BK_RE_CLOSE:
        case BK_RE_STAR:
        case BK_RE_PLUS:
        case BK_RE_STARQ:
        case BK_RE_PLUSQ:
        case BK_RE_QUEST:
            return 2;
        default:
            return 1;
    }
}

// ASCII white space, as the C library's isspace in the C locale.
bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Instruction of a class escape letter, or 0 when the letter is not one.
uint8_t class_of(char letter) {
    switch (letter) {
        case 's': return BK_RE_SPACE;
        case 'S': return BK_RE_NONSPACE;
        case 'd': return BK_RE_DIGIT;
        default: return 0;
    }
}

// Byte meant by a one-character escape that is not a class.
uint8_t escaped_byte(char letter) {
    switch (letter) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '0': return 0;
        default: return static_cast<uint8_t>(letter);
    }
}

class Compiler {
  public:
    Compiler(BK_REGEX& re, const char* pattern) : re_(re), p_(pattern) {}

    void run() {
        if (p_[0] == '^') re_.anchored = 1;
        emit(BK_RE_OPEN);
        emit(0);
        level(false);
        emit(BK_RE_CLOSE);
        emit(0);
        emit(BK_RE_END);
    }

  private:
    void fail(const char* text) { re_.error_string = text; }

    void emit(uint8_t byte) {
        if (re_.code_size >= BK_REGEX_CODE_SIZE) {
            fail(kCodeOverflow);
            return;
        }
        re_.code[re_.code_size++] = byte;
    }

    void store(uint8_t byte) {
        if (re_.data_size >= BK_REGEX_DATA_SIZE) {
            fail(kDataOverflow);
            return;
        }
        re_.data[re_.data_size++] = byte;
    }

    // Opens a gap of n bytes at position at; false (code overflow) when there is no room.
    bool insert(int32_t at, int32_t n) {
        if (re_.code_size + n > BK_REGEX_CODE_SIZE) {
            fail(kCodeOverflow);
            return false;
        }
        std::memmove(re_.code + at + n, re_.code + at, static_cast<size_t>(re_.code_size - at));
        re_.code_size += n;
        return true;
    }

    // Stores the relative jump from the instruction at base to target in code[slot].
    void set_jump(int32_t base, int32_t slot, int32_t target) {
        const int32_t offset = target - base;
        if (offset >= 256) fail(kJumpTooBig);
        if (slot < re_.code_size) re_.code[slot] = static_cast<uint8_t>(offset);
    }

    void emit_exact(uint8_t byte) {
        const int32_t at = re_.data_size;
        store(byte);
        emit(BK_RE_EXACT);
        emit(static_cast<uint8_t>(at));
        emit(1);
    }

    // Ends the pending alternative of a BRANCH at branch: its END, then the jump past it.
    void close_branch(int32_t branch) {
        emit(BK_RE_END);
        set_jump(branch, branch + 2, re_.code_size);
    }

    void level(bool inner) {
        const int32_t level_start = re_.code_size;
        int32_t last_piece = re_.code_size;
        int32_t branch = -1;
        // A quantifier needs a piece right before it: not the start of a level or of an
        // alternative, not another quantifier.
        bool repeatable = false;
        while (*p_ != '\0') {
            const char c = *p_++;
            const bool after_piece = repeatable;
            repeatable = c != '|' && c != '*' && c != '+' && c != '?';
            switch (c) {
                case '(': {
                    const int32_t n = ++re_.num_caps;
                    last_piece = re_.code_size;
                    emit(BK_RE_OPEN);
                    emit(static_cast<uint8_t>(n));
                    level(true);
                    if (*p_ == ')')
                        ++p_;
                    else
                        fail(kNoClosingBracket);
                    emit(BK_RE_CLOSE);
                    emit(static_cast<uint8_t>(n));
                    break;
                }
                case ')':
                    if (inner) {
                        --p_;
                        if (branch >= 0) close_branch(branch);
                        return;
                    }
                    fail(kUnbalanced);
                    break;
                case '|':
                    if (branch >= 0) close_branch(branch);
                    emit(BK_RE_END);
                    if (insert(level_start, 3)) {
                        re_.code[level_start] = BK_RE_BRANCH;
                        re_.code[level_start + 2] = 0;
                        set_jump(level_start, level_start + 1, re_.code_size);
                        branch = level_start;
                    }
                    last_piece = re_.code_size;
                    break;
                case '*':
                case '+':
                case '?':
                    if (after_piece)
                        quantify(c, last_piece);
                    else
                        fail(kNothingToRepeat);
                    break;
                case '[':
                    last_piece = re_.code_size;
                    set();
                    break;
                case '\\': {
                    last_piece = re_.code_size;
                    if (*p_ == '\0') {  // a trailing backslash stands for itself
                        emit_exact('\\');
                        break;
                    }
                    const char e = *p_++;
                    if (const uint8_t op = class_of(e))
                        emit(op);
                    else
                        emit_exact(escaped_byte(e));
                    break;
                }
                case '.':
                    last_piece = re_.code_size;
                    emit(BK_RE_ANY);
                    break;
                case '^':
                    last_piece = re_.code_size;
                    emit(BK_RE_BOL);
                    break;
                case '$':
                    last_piece = re_.code_size;
                    emit(BK_RE_EOL);
                    break;
                default: {
                    last_piece = re_.code_size;
                    const int32_t at = re_.data_size;
                    int32_t count = 1;
                    store(static_cast<uint8_t>(c));
                    while (*p_ != '\0' && std::strchr(kMeta, *p_) == nullptr) {
                        store(static_cast<uint8_t>(*p_++));
                        ++count;
                    }
                    emit(BK_RE_EXACT);
                    emit(static_cast<uint8_t>(at));
                    emit(static_cast<uint8_t>(count));
                    break;
                }
            }
        }
        if (branch >= 0) close_branch(branch);  // an inner level's caller reports the ')'
    }

    // Puts the quantifier c in front of the piece that starts at last_piece (updated when the
    // piece is split off a longer run of plain characters).
    void quantify(char c, int32_t& last_piece) {
        if (last_piece + 2 < re_.code_size && re_.code[last_piece] == BK_RE_EXACT &&
            re_.code[last_piece + 2] > 1) {
            const uint8_t count = --re_.code[last_piece + 2];
            const uint8_t at = static_cast<uint8_t>(re_.code[last_piece + 1] + count);
            last_piece = re_.code_size;
            emit(BK_RE_EXACT);
            emit(at);
            emit(1);
        }
        uint8_t op = BK_RE_QUEST;
        if (c == '*' || c == '+') {
            const bool lazy = *p_ == '?';
            if (lazy) ++p_;
            op = c == '*' ? (lazy ? BK_RE_STARQ : BK_RE_STAR) : (lazy ? BK_RE_PLUSQ : BK_RE_PLUS);
        }
        emit(BK_RE_END);
        if (!insert(last_piece, 2)) return;
        re_.code[last_piece] = op;
        set_jump(last_piece, last_piece + 1, re_.code_size);
    }

    void set() {
        uint8_t op = BK_RE_ANYOF;
        if (*p_ == '^') {
            op = BK_RE_ANYBUT;
            ++p_;
        }
        const int32_t at = re_.data_size;
        while (*p_ != ']') {
            if (*p_ == '\0' || (*p_ == '\\' && p_[1] == '\0')) {
                fail(kNoClosingSet);
                while (*p_ != '\0') ++p_;
                return;
            }
            char c = *p_++;
            if (c == '\\') {
                c = *p_++;
                if (const uint8_t cls = class_of(c)) {
                    store(0);
                    store(cls);
                    continue;
                }
                store(escaped_byte(c));
                continue;
            }
            store(static_cast<uint8_t>(c));
        }
        ++p_;
        emit(op);
        emit(static_cast<uint8_t>(at));
        emit(static_cast<uint8_t>(re_.data_size - at));
    }

    BK_REGEX& re_;
    const char* p_;
};

// Runs the compiled code over the subject. Without captures to record, what the code from an
// instruction reaches from a position depends on nothing else, so each such (instruction,
// position) result is worked out once and remembered: a match takes time polynomial in the
// subject's length whatever the pattern nests. Captures are then recorded in one more walk
// along the path that matched.
class Matcher {
  public:
    Matcher(const BK_REGEX& re, const uint8_t* subject, int32_t length, BK_REGEX_CAP* caps)
        : re_(re), s_(subject), n_(length), caps_(caps) {}

    // Runs the code from pc at position pos until its END. Returns the position reached, or
    // -1 when the code does not match there. Captures are written only when record is set and
    // the code matches.
    int32_t run(int32_t pc, int32_t pos, bool record) const {
        if (pc < 0 || pc >= re_.code_size) return -1;
        if (record && caps_ != nullptr) return run(pc, pos, false) < 0 ? -1 : walk(pc, pos, true);
        const uint64_t key = (static_cast<uint64_t>(pos) << kPcBits) | static_cast<uint32_t>(pc);
        if (const auto found = known_.find(key); found != known_.end()) return found->second;
        const int32_t reached = walk(pc, pos, false);
        known_.emplace(key, reached);
        return reached;
    }

  private:
    // Bits of an instruction position in a key of known_.
    static constexpr int kPcBits = 8;
    static_assert(BK_REGEX_CODE_SIZE <= (1 << kPcBits));

    // run, worked out. Every call it makes is for an instruction after pc, so the calls end.
    int32_t walk(int32_t pc, int32_t pos, bool record) const {
        for (;;) {
            if (pc < 0 || pc >= re_.code_size) return -1;
            const uint8_t op = re_.code[pc];
            if (pc + instruction_size(op) > re_.code_size) return -1;
            switch (op) {
                case BK_RE_END:
                    return pos;
                case BK_RE_BRANCH: {
                    int32_t r = run(pc + 3, pos, record);
                    if (r < 0) r = run(pc + re_.code[pc + 1], pos, record);
                    if (r < 0) return -1;
                    pos = r;
                    pc += re_.code[pc + 2];
                    continue;
                }
                case BK_RE_OPEN:
                case BK_RE_CLOSE:
                    if (record) capture(op, re_.code[pc + 1], pos);
                    pc += 2;
                    continue;
                case BK_RE_BOL:
                    if (pos != 0) return -1;
                    pc += 1;
                    continue;
                case BK_RE_EOL:
                    if (pos != n_) return -1;
                    pc += 1;
                    continue;
                case BK_RE_STAR:
                case BK_RE_PLUS:
                case BK_RE_STARQ:
                case BK_RE_PLUSQ:
                case BK_RE_QUEST:
                    pos = repeat(op, pc, pos, record);
                    if (pos < 0) return -1;
                    pc += re_.code[pc + 1];
                    continue;
                default: {
                    const int32_t next = single(pc, pos);
                    if (next < 0) return -1;
                    pos = next;
                    pc += instruction_size(op);
                    continue;
                }
            }
        }
    }

    void capture(uint8_t op, uint8_t index, int32_t pos) const {
        if (caps_ == nullptr || index > re_.num_caps) return;
        const char* at = reinterpret_cast<const char*>(s_) + pos;
        if (op == BK_RE_OPEN)
            caps_[index].ptr = at;
        else if (caps_[index].ptr != nullptr)
            caps_[index].len = static_cast<int32_t>(at - caps_[index].ptr);
    }

    bool in_set(int32_t at, int32_t count, uint8_t c) const {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t k = at + i;
            if (k >= BK_REGEX_DATA_SIZE) return false;
            const uint8_t b = re_.data[k];
            // The byte 0 followed by a class instruction stands for that class.
            if (b == 0 && i + 1 < count && k + 1 < BK_REGEX_DATA_SIZE &&
                re_.data[k + 1] >= BK_RE_SPACE && re_.data[k + 1] <= BK_RE_DIGIT) {
                const uint8_t cls = re_.data[k + 1];
                if ((cls == BK_RE_SPACE && is_space(c)) || (cls == BK_RE_NONSPACE && !is_space(c)) ||
                    (cls == BK_RE_DIGIT && is_digit(c)))
                    return true;
                ++i;
                continue;
            }
            if (b == c) return true;
        }
        return false;
    }

    // Matches one instruction that consumes characters; the new position or -1.
    int32_t single(int32_t pc, int32_t pos) const {
        const uint8_t op = re_.code[pc];
        if (op == BK_RE_EXACT) {
            const int32_t at = re_.code[pc + 1], count = re_.code[pc + 2];
            if (count > n_ - pos || at + count > BK_REGEX_DATA_SIZE) return -1;
            return std::memcmp(re_.data + at, s_ + pos, static_cast<size_t>(count)) == 0
                       ? pos + count
                       : -1;
        }
        if (pos >= n_) return -1;
        const uint8_t c = s_[pos];
        bool ok = false;
        switch (op) {
            case BK_RE_ANY: ok = true; break;
            case BK_RE_ANYOF: ok = c < 128 && in_set(re_.code[pc + 1], re_.code[pc + 2], c); break;
            case BK_RE_ANYBUT: ok = !in_set(re_.code[pc + 1], re_.code[pc + 2], c); break;
            case BK_RE_SPACE: ok = is_space(c); break;
            case BK_RE_NONSPACE: ok = !is_space(c); break;
            case BK_RE_DIGIT: ok = is_digit(c); break;
            default: ok = false; break;
        }
        return ok ? pos + 1 : -1;
    }

    // Runs the quantifier at pc from pos; the position the rest of the code goes on from, or -1.
    // A repetition that does not advance ends the loop, so a piece that can match the empty
    // text cannot repeat forever. The loop is first run without recording; then the captures
    // are those of the repetitions up to the position kept (a greedy loop's last position
    // where the rest matched, a lazy loop's first), and of a last empty repetition there.
    int32_t repeat(uint8_t op, int32_t pc, int32_t pos, bool record) const {
        const int32_t piece = pc + 2;
        const int32_t rest = pc + re_.code[pc + 1];
        if (op == BK_RE_QUEST) {
            const int32_t r = run(piece, pos, record);
            return r >= 0 ? r : pos;
        }
        const int32_t start = pos;
        const bool once_first = op == BK_RE_PLUS || op == BK_RE_PLUSQ;
        if (once_first) {
            pos = run(piece, pos, false);
            if (pos < 0) return -1;
        }
        const bool lazy = op == BK_RE_STARQ || op == BK_RE_PLUSQ;
        int32_t best = pos;
        int32_t repetitions = 0;  // after the first one of a plus
        int32_t kept = 0;         // repetitions up to best
        bool ends_empty = false;  // the piece matched once more without advancing
        for (;;) {
            const int32_t next = run(piece, pos, false);
            if (next < 0) break;
            if (next == pos) {
                ends_empty = true;
                break;
            }
            pos = next;
            ++repetitions;
            if (run(rest, pos, false) >= 0) {
                best = pos;
                kept = repetitions;
                if (lazy) break;
            }
        }
        const int32_t reached = lazy ? pos : best;
        const int32_t recorded = lazy ? repetitions : kept;
        if (record && caps_ != nullptr) {
            int32_t at = start;
            if (once_first) at = run(piece, at, true);
            for (int32_t i = 0; i < recorded; ++i) at = run(piece, at, true);
            if (recorded == repetitions && ends_empty) run(piece, at, true);
        }
        return reached;
    }

    const BK_REGEX& re_;
    const uint8_t* s_;
    int32_t n_;
    BK_REGEX_CAP* caps_;
    // What run reached from (position << kPcBits | instruction), captures not recorded.
    mutable std::unordered_map<uint64_t, int32_t> known_;
};

const char* name_of(uint8_t op) {
    static const char* const names[] = {"END",   "BRANCH", "ANY",   "EXACT", "ANYOF",   "ANYBUT",
                                        "OPEN ", "CLOSE",  "BOL",   "EOL",   "STAR",    "PLUS",
                                        "STARQ", "PLUSQ",  "QUEST", "SPACE", "NONSPACE", "DIGIT"};
    return op < sizeof names / sizeof names[0] ? names[op] : "?";
}

void print_byte(FILE* stream, uint8_t b) {
    if (b >= 32 && b <= 126)
        std::fputc(b, stream);
    else
        std::fprintf(stream, "\\x%02x", b);
}

}  // namespace

int BK_RegexCompila(BK_REGEX* re, const char* pattern) {
    if (re == nullptr) return 0;
    re->code_size = 0;
    re->data_size = 0;
    re->num_caps = 0;
    re->anchored = 0;
    re->error_string = nullptr;
    Compiler(*re, pattern != nullptr ? pattern : "").run();
    return re->error_string == nullptr ? 1 : 0;
}

int BK_RegexCasa(const BK_REGEX* re, const char* subject, int32_t length, BK_REGEX_CAP* caps) {
    if (re == nullptr || re->error_string != nullptr || length < 0 ||
        (subject == nullptr && length > 0))
        return 0;
    const Matcher m(*re, reinterpret_cast<const uint8_t*>(subject), length, caps);
    const bool record = caps != nullptr;
    if (record)
        for (int32_t i = 0; i <= re->num_caps; ++i) caps[i] = BK_REGEX_CAP{nullptr, 0};
    if (re->anchored) return m.run(0, 0, record) >= 0 ? 1 : 0;
    for (int32_t start = 0; start < length; ++start)
        if (m.run(0, start, record) >= 0) return 1;
    return 0;
}

void BK_RegexLista(const BK_REGEX* re, FILE* stream) {
    if (re == nullptr || stream == nullptr) return;
    for (int32_t pc = 0; pc < re->code_size;) {
        const uint8_t op = re->code[pc];
        const int32_t size = instruction_size(op);
        if (pc + size > re->code_size) break;
        std::fprintf(stream, "%3d %s ", pc, name_of(op));
        switch (op) {
            case BK_RE_BRANCH:
                std::fprintf(stream, "%d %d ", pc + re->code[pc + 1], pc + re->code[pc + 2]);
                break;
            case BK_RE_OPEN:
            case BK_RE_CLOSE:
                std::fprintf(stream, "%d ", re->code[pc + 1]);
                break;
            case BK_RE_STAR:
            case BK_RE_PLUS:
            case BK_RE_STARQ:
            case BK_RE_PLUSQ:
            case BK_RE_QUEST:
                std::fprintf(stream, "%d ", pc + re->code[pc + 1]);
                break;
            case BK_RE_EXACT: {
                std::fputc('"', stream);
                for (int32_t i = 0; i < re->code[pc + 2]; ++i) {
                    const int32_t k = re->code[pc + 1] + i;
                    if (k < BK_REGEX_DATA_SIZE) print_byte(stream, re->data[k]);
                }
                std::fputc('"', stream);
                break;
            }
            case BK_RE_ANYOF:
            case BK_RE_ANYBUT: {
                const int32_t at = re->code[pc + 1], count = re->code[pc + 2];
                for (int32_t i = 0; i < count && at + i < BK_REGEX_DATA_SIZE; ++i) {
                    if (i > 0) std::fputc(',', stream);
                    const uint8_t b = re->data[at + i];
                    if (b == 0 && i + 1 < count && at + i + 1 < BK_REGEX_DATA_SIZE &&
                        re->data[at + i + 1] >= BK_RE_SPACE && re->data[at + i + 1] <= BK_RE_DIGIT) {
                        std::fputs(name_of(re->data[at + i + 1]), stream);
                        ++i;
                        continue;
                    }
                    print_byte(stream, b);
                }
                break;
            }
            default:
                break;
        }
        std::fputc('\n', stream);
        pc += size;
    }
}
