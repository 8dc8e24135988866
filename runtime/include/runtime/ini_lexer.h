// INI lexer and parser.
//
// A streaming scanner over INI text: it pulls bytes from a reader into one fixed 4,096-byte
// buffer on the parse's stack, classifies each line, cuts it into spans that point into that
// buffer and hands one line record per line to a line callback. A line with its line break
// reads when it holds at most 4,088 bytes, whatever came before it: the names of the current
// section and subsection, which outlive their lines, are copied out of the buffer into storage
// of the parse's own when the buffer needs their room. It unescapes nothing and allocates
// nothing; spans are valid only during the callback that receives them. Bytes are the file's
// own (Windows-1252): nothing is converted.
#pragma once

#include <cstdint>

// A piece of text inside the lexer buffer (or its copy of a section name), not NUL-terminated. An unset span has length 0 and
// points at the sentinel past the buffer's data, which reads as empty text.
struct ZV_INI_SPAN {
    uint32_t length;
    const char* text;
};

// Line kinds.
enum : int32_t {
    ZV_INILINE_SECTION = 0,  // [name], or {name} under ZV_INIPARSE_BRACES
    ZV_INILINE_KEY = 1,      // key=value
    ZV_INILINE_COMMENT = 2,  // first non-blank byte ';', or an empty or all-blank line
    ZV_INILINE_END = 3,      // end of input, delivered once and last
    ZV_INILINE_BAD = 4,      // any other line
};

// The line record handed to the line callback.
struct ZV_INI_LINE {
    const char* path;        // the path given to the parse, passed through
    ZV_INI_SPAN section;     // current section (last valid [name] line)
    ZV_INI_SPAN subsection;  // current subsection ({name}, ZV_INIPARSE_BRACES only)
    ZV_INI_SPAN key;         // key of a key line, else unset
    ZV_INI_SPAN value;       // value of a key line, else unset
    ZV_INI_SPAN line;        // the whole line without its line break
    uint32_t break_length;   // length of the file's line break (1 or 2)
    const char* break_text;  // the file's line break: "\r\n", "\n" or "\r"
    int32_t kind;            // ZV_INILINE_*
};

// Parse flags.
enum : uint32_t {
    ZV_INIPARSE_BRACES = 0x01,           // {name} lines are subsection lines
    ZV_INIPARSE_FINISH_BUFFER = 0x02,    // after a stop, still report the lines already buffered
    ZV_INIPARSE_IGNORE_FINISHED = 0x04,  // a callback's ZV_FINISHED does not stop the parse
    ZV_INIPARSE_COMMENTS = 0x08,         // report comment and blank lines
    ZV_INIPARSE_KEEP_QUOTES = 0x10,      // values keep their enclosing quotes
    ZV_INIPARSE_BAD_LINES = 0x20,        // report bad lines
};

// Reader record: its first member is the read function, the rest belongs to the reader. The
// function stores the number of bytes delivered into buffer (at most size) in *count and
// returns 0 (bytes delivered, possibly none: none means end of input), ZV_FINISHED (the source
// is exhausted; the bytes of this call still count) or a failure code that ends the parse.
struct ZV_INI_READER;
typedef int32_t (*ZV_IniReadFn)(ZV_INI_READER* reader, uint32_t* count, char* buffer,
                                uint32_t size);
struct ZV_INI_READER {
    ZV_IniReadFn read;
};

// The empty input: delivers nothing and returns ZV_FINISHED.
int32_t ZV_IniReaderEmpty(ZV_INI_READER* reader, uint32_t* count, char* buffer, uint32_t size);

// Line callback record: its first member is the callback, the rest belongs to the caller.
// Results: 0, ZV_ENODATA and ZV_EILSEQ go on with the next line; ZV_FINISHED asks to stop (see
// the flags); any other code aborts the parse, which returns it without the end call.
struct ZV_INI_CALLBACK;
typedef int32_t (*ZV_IniLineFn)(ZV_INI_CALLBACK* self, ZV_INI_LINE* line);
struct ZV_INI_CALLBACK {
    ZV_IniLineFn function;
};

// Parses everything reader delivers (null: the empty input) and reports the lines to
// callback in file order, then the end line once. Returns the end call's result; a reader
// failure or a line too long for the buffer (more than 4,088 bytes with its line break:
// ZV_EILSEQ) ends the parse without the end call.
int32_t ZV_IniParseFile(ZV_INI_READER* reader, ZV_INI_CALLBACK* callback, const char* path,
                        uint32_t flags);

// Callback of ZV_InifileParse: (line record, user data).
typedef int32_t (*ZV_InifileParseFn)(ZV_INI_LINE* line, void* user);

// Parses the file at path (opened for reading an existing file, no layer) with
// ZV_IniParseFile. Returns the open failure unchanged (ZV_ENOENT for a missing file), else the
// parse result, or, when the parse succeeded, the result of closing the file.
int32_t ZV_InifileParse(ZV_InifileParseFn callback, void* user, const char* path,
                        uint32_t flags);
