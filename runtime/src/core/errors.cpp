// Result codes: their names, the errno and Windows mappings, system texts and error providers.
#include "runtime/errors.h"

#include <cerrno>
#include <cstring>

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

// Turns each constant into a {value, spelled name} pair, so ZV_ErrorName returns the constant's
// own name and has_code can tell which values are known codes.
#define ZV_NAME(sym) {sym, #sym}
constexpr CodeName kNames[] = {
    ZV_NAME(ZV_EPERM), ZV_NAME(ZV_ENOENT), ZV_NAME(ZV_ESRCH), ZV_NAME(ZV_EINTR), ZV_NAME(ZV_EIO),
    ZV_NAME(ZV_ENXIO), ZV_NAME(ZV_E2BIG), ZV_NAME(ZV_ENOEXEC), ZV_NAME(ZV_EBADF),
    ZV_NAME(ZV_ECHILD), ZV_NAME(ZV_EAGAIN), ZV_NAME(ZV_ENOMEM), ZV_NAME(ZV_EACCES),
    ZV_NAME(ZV_EFAULT), ZV_NAME(ZV_ENOTBLK), ZV_NAME(ZV_EBUSY), ZV_NAME(ZV_EEXIST),
    ZV_NAME(ZV_EXDEV), ZV_NAME(ZV_ENODEV), ZV_NAME(ZV_ENOTDIR), ZV_NAME(ZV_EISDIR),
    ZV_NAME(ZV_EINVAL), ZV_NAME(ZV_ENFILE), ZV_NAME(ZV_EMFILE), ZV_NAME(ZV_ENOTTY),
    ZV_NAME(ZV_ETXTBSY), ZV_NAME(ZV_EFBIG), ZV_NAME(ZV_ENOSPC), ZV_NAME(ZV_ESPIPE),
    ZV_NAME(ZV_EROFS), ZV_NAME(ZV_EMLINK), ZV_NAME(ZV_EPIPE), ZV_NAME(ZV_EDOM),
    ZV_NAME(ZV_ERANGE), ZV_NAME(ZV_EDEADLK), ZV_NAME(ZV_ENAMETOOLONG), ZV_NAME(ZV_ENOLCK),
    ZV_NAME(ZV_ENOSYS), ZV_NAME(ZV_ENOTEMPTY), ZV_NAME(ZV_ELOOP), ZV_NAME(ZV_ENOMSG),
    ZV_NAME(ZV_EIDRM), ZV_NAME(ZV_ECHRNG), ZV_NAME(ZV_EL2NSYNC), ZV_NAME(ZV_EL3HLT),
    ZV_NAME(ZV_EL3RST), ZV_NAME(ZV_ELNRNG), ZV_NAME(ZV_EUNATCH), ZV_NAME(ZV_ENOCSI),
    ZV_NAME(ZV_EL2HLT), ZV_NAME(ZV_EBADE), ZV_NAME(ZV_EBADR), ZV_NAME(ZV_EXFULL),
    ZV_NAME(ZV_ENOANO), ZV_NAME(ZV_EBADRQC), ZV_NAME(ZV_EBADSLT), ZV_NAME(ZV_EBFONT),
    ZV_NAME(ZV_ENOSTR), ZV_NAME(ZV_ENODATA), ZV_NAME(ZV_ETIME), ZV_NAME(ZV_ENOSR),
    ZV_NAME(ZV_ENONET), ZV_NAME(ZV_ENOPKG), ZV_NAME(ZV_EREMOTE), ZV_NAME(ZV_ENOLINK),
    ZV_NAME(ZV_EADV), ZV_NAME(ZV_ESRMNT), ZV_NAME(ZV_ECOMM), ZV_NAME(ZV_EPROTO),
    ZV_NAME(ZV_EMULTIHOP), ZV_NAME(ZV_EDOTDOT), ZV_NAME(ZV_EBADMSG), ZV_NAME(ZV_EOVERFLOW),
    ZV_NAME(ZV_ENOTUNIQ), ZV_NAME(ZV_EBADFD), ZV_NAME(ZV_EREMCHG), ZV_NAME(ZV_ELIBACC),
    ZV_NAME(ZV_ELIBBAD), ZV_NAME(ZV_ELIBSCN), ZV_NAME(ZV_ELIBMAX), ZV_NAME(ZV_ELIBEXEC),
    ZV_NAME(ZV_EILSEQ), ZV_NAME(ZV_ERESTART), ZV_NAME(ZV_ESTRPIPE), ZV_NAME(ZV_EUSERS),
    ZV_NAME(ZV_ENOTSOCK), ZV_NAME(ZV_EDESTADDRREQ), ZV_NAME(ZV_EMSGSIZE),
    ZV_NAME(ZV_EPROTOTYPE), ZV_NAME(ZV_ENOPROTOOPT), ZV_NAME(ZV_EPROTONOSUPPORT),
    ZV_NAME(ZV_ESOCKTNOSUPPORT), ZV_NAME(ZV_EOPNOTSUPP), ZV_NAME(ZV_EPFNOSUPPORT),
    ZV_NAME(ZV_EAFNOSUPPORT), ZV_NAME(ZV_EADDRINUSE), ZV_NAME(ZV_EADDRNOTAVAIL),
    ZV_NAME(ZV_ENETDOWN), ZV_NAME(ZV_ENETUNREACH), ZV_NAME(ZV_ENETRESET),
    ZV_NAME(ZV_ECONNABORTED), ZV_NAME(ZV_ECONNRESET), ZV_NAME(ZV_ENOBUFS), ZV_NAME(ZV_EISCONN),
    ZV_NAME(ZV_ENOTCONN), ZV_NAME(ZV_ESHUTDOWN), ZV_NAME(ZV_ETOOMANYREFS),
    ZV_NAME(ZV_ETIMEDOUT), ZV_NAME(ZV_ECONNREFUSED), ZV_NAME(ZV_EHOSTDOWN),
    ZV_NAME(ZV_EHOSTUNREACH), ZV_NAME(ZV_EALREADY), ZV_NAME(ZV_EINPROGRESS),
    ZV_NAME(ZV_ESTALE), ZV_NAME(ZV_EUCLEAN), ZV_NAME(ZV_ENOTNAM), ZV_NAME(ZV_ENAVAIL),
    ZV_NAME(ZV_EISNAM), ZV_NAME(ZV_EREMOTEIO), ZV_NAME(ZV_EDQUOT),
    ZV_NAME(ZV_FINISHED), ZV_NAME(ZV_ERROR_BUFFER_POSITION), ZV_NAME(ZV_CONTINUE),
    ZV_NAME(ZV_NOTFOUND), ZV_NAME(ZV_NEGREQUEST), ZV_NAME(ZV_ECOSMIC), ZV_NAME(ZV_EINTEGRITY),
    ZV_NAME(ZV_ABANDONED), ZV_NAME(ZV_ERROR_SHARING_VIOLATION), ZV_NAME(ZV_WSANOTINITIALISED),
    ZV_NAME(ZV_EAI_GENERIC), ZV_NAME(ZV_EAI_BADFLAGS), ZV_NAME(ZV_EAI_NONAME),
    ZV_NAME(ZV_EAI_AGAIN), ZV_NAME(ZV_EAI_FAIL), ZV_NAME(ZV_EAI_NODATA), ZV_NAME(ZV_EAI_FAMILY),
    ZV_NAME(ZV_EAI_SOCKTYPE), ZV_NAME(ZV_EAI_SERVICE), ZV_NAME(ZV_EAI_ADDRFAMILY),
    ZV_NAME(ZV_EAI_OVERFLOW), ZV_NAME(ZV_ERROR_GENERIC_SOCKET), ZV_NAME(ZV_ERROR_GENERIC),
};
#undef ZV_NAME

// Win32 error ranges and the code each maps to (the classic Win32-to-errno table).
struct Win32Range {
    uint32_t first;
    uint32_t last;
    int32_t code;
};

// ZV_ErrorFromWin32 takes the first range holding the value. No two ranges overlap, so their order
// does not change a result. Example: 25 lies in 19..31 and gives ZV_EACCES, while 14 lies in none
// and gives ZV_ERROR_GENERIC.
constexpr Win32Range kWin32[] = {
    {1, 1, ZV_EINVAL},       {12, 13, ZV_EINVAL},     {87, 87, ZV_EINVAL},
    {131, 131, ZV_EINVAL},   {2, 3, ZV_ENOENT},       {15, 15, ZV_ENOENT},
    {18, 18, ZV_ENOENT},     {53, 53, ZV_ENOENT},     {67, 67, ZV_ENOENT},
    {161, 161, ZV_ENOENT},   {206, 206, ZV_ENOENT},   {4, 4, ZV_EMFILE},
    {5, 5, ZV_EACCES},       {16, 16, ZV_EACCES},     {19, 31, ZV_EACCES},
    {33, 36, ZV_EACCES},     {65, 65, ZV_EACCES},     {82, 83, ZV_EACCES},
    {108, 108, ZV_EACCES},   {132, 132, ZV_EACCES},   {158, 158, ZV_EACCES},
    {167, 167, ZV_EACCES},   {6, 6, ZV_EBADF},        {114, 114, ZV_EBADF},
    {130, 130, ZV_EBADF},    {7, 9, ZV_ENOMEM},       {1816, 1816, ZV_ENOMEM},
    {10, 10, ZV_E2BIG},      {11, 11, ZV_ENOEXEC},    {188, 202, ZV_ENOEXEC},
    {17, 17, ZV_EXDEV},      {32, 32, ZV_ERROR_SHARING_VIOLATION},
    {80, 80, ZV_EEXIST},     {183, 183, ZV_EEXIST},   {89, 89, ZV_EAGAIN},
    {164, 164, ZV_EAGAIN},   {215, 215, ZV_EAGAIN},   {104, 104, ZV_EINTR},
    {109, 109, ZV_EPIPE},    {112, 112, ZV_ENOSPC},   {121, 121, ZV_ETIMEDOUT},
    {258, 258, ZV_ETIMEDOUT}, {1460, 1460, ZV_ETIMEDOUT}, {122, 122, ZV_ENOBUFS},
    {128, 129, ZV_ECHILD},   {145, 145, ZV_ENOTEMPTY}, {998, 998, ZV_EFAULT},
};

// Set by ZV_ErrorSetProvider2 and ZV_ErrorSetProvider3 and read by ZV_ErrorInfo. While a provider
// is null, its source reports ZV_ENOSYS.
ZV_ErrorProvider g_provider2 = nullptr;
ZV_ErrorProvider g_provider3 = nullptr;

// Linear scan of kNames: a value is known only if some listed constant has it.
bool has_code(int32_t code) {
    for (const auto& entry : kNames) {
        if (entry.code == code) return true;
    }
    return false;
}

// Copies the raw 32-bit value and its text to the caller's optional outputs.
int32_t report_value(uint32_t raw, void* value, size_t value_size, char* text, size_t text_size) {
    // value_size must be exactly 4. Any other size returns ZV_EINVAL before the text is written.
    if (value != nullptr) {
        if (value_size != sizeof(uint32_t)) return ZV_EINVAL;
        std::memcpy(value, &raw, sizeof raw);
    }
    // The text is optional, and its result is ignored.
    if (text != nullptr && text_size > 0) ZV_ErrorSystemText(raw, text, text_size);
    return ZV_OK;
}

}  // namespace

const char* ZV_ErrorName(int32_t code) {
    // 0 is named ZV_SUCCESS without a table entry.
    if (code == ZV_OK) return "ZV_SUCCESS";
    for (const auto& entry : kNames) {
        if (entry.code == code) return entry.name;
    }
    return "ZV_ERROR_UNKNOWN";
}

int32_t ZV_ErrorFromWin32(uint32_t win32_error) {
    // 0 means success.
    if (win32_error == 0) return ZV_OK;
    for (const auto& range : kWin32) {
        if (win32_error >= range.first && win32_error <= range.last) return range.code;
    }
    return ZV_ERROR_GENERIC;
}

int32_t ZV_ErrorFromErrno(int errno_value) {
    if (errno_value == 0) return ZV_OK;
    // The errno value is returned unchanged as the code, so ZV_E codes must share their errno
    // numbers. Negative values, values above ZV_EDQUOT and values not in kNames become
    // ZV_ERROR_GENERIC.
    if (errno_value > 0 && errno_value <= ZV_EDQUOT && has_code(errno_value)) return errno_value;
    return ZV_ERROR_GENERIC;
}

int32_t ZV_ErrorSystemText(uint32_t error, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return ZV_OK;
    char scratch[256];
    // GNU strerror_r returns the text, which may or may not live in scratch.
    const char* message = strerror_r(static_cast<int>(error), scratch, sizeof scratch);
    size_t length = std::strlen(message);
    // Cut to size - 1 so the terminator fits: size 5 with a 20-character text keeps 4.
    if (length >= size) length = size - 1;
    std::memmove(buffer, message, length);
    buffer[length] = '\0';
    // Drops a trailing CR LF pair: a 10-character text ending in \r\n is cut at index 8. A lone
    // trailing \r or \n stays.
    if (length >= 2 && buffer[length - 2] == '\r') buffer[length - 2] = '\0';
    return ZV_OK;
}

int32_t ZV_ErrorInfo(int source, void* value, size_t value_size, char* text, size_t text_size) {
    // Sources 0 and 1 read errno, 2 and 3 ask the installed providers, and any other source gets
    // ZV_ENOSYS.
    switch (source) {
        case 0:
        case 1:
            // Both the C library and the platform report through errno on Linux.
            return report_value(static_cast<uint32_t>(errno), value, value_size, text, text_size);
        case 2:
            return g_provider2 ? g_provider2(value, value_size, text, text_size) : ZV_ENOSYS;
        case 3:
            return g_provider3 ? g_provider3(value, value_size, text, text_size) : ZV_ENOSYS;
        default:
            return ZV_ENOSYS;
    }
}

void ZV_ErrorSetProvider2(ZV_ErrorProvider provider) { g_provider2 = provider; }
void ZV_ErrorSetProvider3(ZV_ErrorProvider provider) { g_provider3 = provider; }
