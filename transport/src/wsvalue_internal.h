// One value of a binding table's row, as the document writers and readers of the web-service
// core (XML and JSON) take it: the value a writer puts out for one element, and the store of one
// received value into the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "transport/wsbuffer.h"
#include "transport/wscodes.h"
#include "transport/wsfield.h"

namespace wsvalue {

// The text a document writer (XML or JSON) builds, growing 2 KiB at a time. Once a growth fails
// every further write is a no-operation and finish answers WS_ERR_MEMORY.
class DocumentText {
public:
    DocumentText() { buffer_.TamIncremento = 2048; }
    ~DocumentText() { WS_BufFree(&buffer_); }
    DocumentText(const DocumentText&) = delete;
    DocumentText& operator=(const DocumentText&) = delete;

    // A document is hundreds of short pieces: a piece that fits the room already allocated is
    // copied here, and only a growth goes through WS_BufAppend (which applies the limits).
    void put(std::string_view text) {
        const auto n = static_cast<uint32_t>(text.size());
        if (failed_ || n == 0) return;
        if (buffer_.TamMaximo == 0 && n <= buffer_.TamAlocado - buffer_.Tamanho) {
            std::memcpy(buffer_.Dados + buffer_.Tamanho, text.data(), n);
            buffer_.Tamanho += n;
            return;
        }
        if (!WS_BufAppend(&buffer_, text.data(), n)) failed_ = true;
    }
    bool failed() const { return failed_; }

    // The length written so far, and the return to an earlier length (a part written in vain).
    uint32_t length() const { return buffer_.Tamanho; }
    void cut(uint32_t length) {
        if (!failed_) buffer_.Tamanho = length;
    }

    // Hands the text over: WS_ERR_MEMORY when a write failed, else 0 with the NUL-terminated
    // text in *text (runtime memory the caller frees) and its length without the NUL.
    int32_t finish(char** text, int32_t* length) {
        if (!failed_ && WS_BufAppendByte(&buffer_, 0)) {
            *text = reinterpret_cast<char*>(buffer_.Dados);
            *length = static_cast<int32_t>(buffer_.Tamanho - 1);
            buffer_ = WS_BUFFER{};
            return WS_OK;
        }
        return WS_ERR_MEMORY;
    }

private:
    WS_BUFFER buffer_{};
    bool failed_ = false;
};

// What one element of a value row writes, by the row's type and member kind:
//   text row:     a text member as Text, an integer member as Integer (its digits);
//   integer row:  a text member read as a decimal 64-bit integer, an integer member, as Integer;
//   base64 row:   a bytes member as Bytes (length from its length member);
//   boolean row:  an integer member (true above 0) or a boolean member (true when not 0).
struct Scalar {
    enum class Form { Text, Integer, Bytes, Boolean };
    Form form = Form::Text;
    const char* data = nullptr;  // Text and Bytes
    size_t size = 0;             // Text and Bytes
    int64_t integer = 0;         // Integer; Boolean: 1 true, 0 false
};

// Takes the value of one element (value NULL: absent, *present false, 0). WS_ERR_MEMBER_KIND for
// a member kind the row type does not allow; WS_ERR_BASE64_LENGTH for bytes without a length (or
// with -1).
int32_t read_scalar(const WS_FIELD& row, void* value, const int32_t* length, Scalar* scalar,
                    bool* present);

// Standard base64 (padded, no line breaks) of size bytes in new runtime memory, *written its
// length; NULL when memory runs out.
char* base64_text(const void* bytes, size_t size, size_t* written);

// Stores one received value of row in record (CopiaResp): the text copied (a NUL added to a text
// without length member), an integer parsed in decimal, a boolean from exactly "true" or
// "false", base64 decoded; an array row grows by one element first; a pointer member gets new
// memory for the value, replacing an earlier one. Results: 0; WS_ERR_VALUE_SIZE (longer than the
// maximum, integer out of range), WS_ERR_VALUE, WS_ERR_TABLE, WS_ERR_MEMBER_KIND, WS_ERR_MEMORY,
// the array codes of WS_GrowArray, a base64 decoding error below WS_BASE64_CODE_BASE. Failures of
// size and value are logged under "WEBSVC".
int32_t copy_response(const WS_FIELD& row, void* record, const char* text, int32_t length);

}  // namespace wsvalue
