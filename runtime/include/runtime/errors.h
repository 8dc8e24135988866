// Result codes of the runtime and everything built on it.
//
// Every operation reports one signed 32-bit result code: ZV_OK (0) for success, else a code of
// the set below. Codes 1..122 carry the Linux errno numbers with a ZV_ prefix; 301 and above are
// the runtime's own conditions.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    ZV_OK = 0,
    ZV_EPERM = 1, ZV_ENOENT = 2, ZV_ESRCH = 3, ZV_EINTR = 4, ZV_EIO = 5, ZV_ENXIO = 6,
    ZV_E2BIG = 7, ZV_ENOEXEC = 8, ZV_EBADF = 9, ZV_ECHILD = 10, ZV_EAGAIN = 11, ZV_ENOMEM = 12,
    ZV_EACCES = 13, ZV_EFAULT = 14, ZV_ENOTBLK = 15, ZV_EBUSY = 16, ZV_EEXIST = 17,
    ZV_EXDEV = 18, ZV_ENODEV = 19, ZV_ENOTDIR = 20, ZV_EISDIR = 21, ZV_EINVAL = 22,
    ZV_ENFILE = 23, ZV_EMFILE = 24, ZV_ENOTTY = 25, ZV_ETXTBSY = 26, ZV_EFBIG = 27,
    ZV_ENOSPC = 28, ZV_ESPIPE = 29, ZV_EROFS = 30, ZV_EMLINK = 31, ZV_EPIPE = 32, ZV_EDOM = 33,
    ZV_ERANGE = 34, ZV_EDEADLK = 35, ZV_ENAMETOOLONG = 36, ZV_ENOLCK = 37, ZV_ENOSYS = 38,
    ZV_ENOTEMPTY = 39, ZV_ELOOP = 40, ZV_ENOMSG = 42, ZV_EIDRM = 43, ZV_ECHRNG = 44,
    ZV_EL2NSYNC = 45, ZV_EL3HLT = 46, ZV_EL3RST = 47, ZV_ELNRNG = 48, ZV_EUNATCH = 49,
    ZV_ENOCSI = 50, ZV_EL2HLT = 51, ZV_EBADE = 52, ZV_EBADR = 53, ZV_EXFULL = 54,
    ZV_ENOANO = 55, ZV_EBADRQC = 56, ZV_EBADSLT = 57, ZV_EBFONT = 59, ZV_ENOSTR = 60,
    ZV_ENODATA = 61, ZV_ETIME = 62, ZV_ENOSR = 63, ZV_ENONET = 64, ZV_ENOPKG = 65,
    ZV_EREMOTE = 66, ZV_ENOLINK = 67, ZV_EADV = 68, ZV_ESRMNT = 69, ZV_ECOMM = 70,
    ZV_EPROTO = 71, ZV_EMULTIHOP = 72, ZV_EDOTDOT = 73, ZV_EBADMSG = 74, ZV_EOVERFLOW = 75,
    ZV_ENOTUNIQ = 76, ZV_EBADFD = 77, ZV_EREMCHG = 78, ZV_ELIBACC = 79, ZV_ELIBBAD = 80,
    ZV_ELIBSCN = 81, ZV_ELIBMAX = 82, ZV_ELIBEXEC = 83, ZV_EILSEQ = 84, ZV_ERESTART = 85,
    ZV_ESTRPIPE = 86, ZV_EUSERS = 87, ZV_ENOTSOCK = 88, ZV_EDESTADDRREQ = 89, ZV_EMSGSIZE = 90,
    ZV_EPROTOTYPE = 91, ZV_ENOPROTOOPT = 92, ZV_EPROTONOSUPPORT = 93, ZV_ESOCKTNOSUPPORT = 94,
    ZV_EOPNOTSUPP = 95, ZV_EPFNOSUPPORT = 96, ZV_EAFNOSUPPORT = 97, ZV_EADDRINUSE = 98,
    ZV_EADDRNOTAVAIL = 99, ZV_ENETDOWN = 100, ZV_ENETUNREACH = 101, ZV_ENETRESET = 102,
    ZV_ECONNABORTED = 103, ZV_ECONNRESET = 104, ZV_ENOBUFS = 105, ZV_EISCONN = 106,
    ZV_ENOTCONN = 107, ZV_ESHUTDOWN = 108, ZV_ETOOMANYREFS = 109, ZV_ETIMEDOUT = 110,
    ZV_ECONNREFUSED = 111, ZV_EHOSTDOWN = 112, ZV_EHOSTUNREACH = 113, ZV_EALREADY = 114,
    ZV_EINPROGRESS = 115, ZV_ESTALE = 116, ZV_EUCLEAN = 117, ZV_ENOTNAM = 118, ZV_ENAVAIL = 119,
    ZV_EISNAM = 120, ZV_EREMOTEIO = 121, ZV_EDQUOT = 122,

    ZV_FINISHED = 301,
    ZV_ERROR_BUFFER_POSITION = 302,
    ZV_CONTINUE = 303,
    ZV_NOTFOUND = 304,
    ZV_NEGREQUEST = 305,
    ZV_ECOSMIC = 306,
    ZV_EINTEGRITY = 307,
    ZV_ABANDONED = 401,
    ZV_ERROR_SHARING_VIOLATION = 402,
    ZV_WSANOTINITIALISED = 403,
    ZV_EAI_GENERIC = 500, ZV_EAI_BADFLAGS = 501, ZV_EAI_NONAME = 502, ZV_EAI_AGAIN = 503,
    ZV_EAI_FAIL = 504, ZV_EAI_NODATA = 505, ZV_EAI_FAMILY = 506, ZV_EAI_SOCKTYPE = 507,
    ZV_EAI_SERVICE = 508, ZV_EAI_ADDRFAMILY = 509,
    ZV_EAI_OVERFLOW = 512,
    ZV_ERROR_GENERIC_SOCKET = 1000,
    ZV_ERROR_GENERIC = 1001,
};

// Symbolic name of a code ("ZV_SUCCESS" for 0, "ZV_ERROR_UNKNOWN" outside the set). Static text.
const char* ZV_ErrorName(int32_t code);

// Code of a Win32 error number, by the classic Win32-to-errno table; 0 maps to 0 and every
// unlisted number to ZV_ERROR_GENERIC. Kept for data that carries Win32 numbers.
int32_t ZV_ErrorFromWin32(uint32_t win32_error);

// Code of this platform's errno value: identity for the numbers that have a code, 0 for 0,
// ZV_ERROR_GENERIC for the rest (negative, 41, 58, above 122).
int32_t ZV_ErrorFromErrno(int errno_value);

// Text of an error number (an errno value here) from the C library, without a trailing CR LF.
// Always returns 0.
int32_t ZV_ErrorSystemText(uint32_t error, char* buffer, size_t size);

// A registered error source: (value out, value size, text out, text size) -> result code.
typedef int32_t (*ZV_ErrorProvider)(void* value, size_t value_size, char* text, size_t text_size);

// Last error of one source: 0 the C library's errno, 1 the platform's last error (errno here),
// 2 and 3 registered providers. value may be NULL, else value_size must be 4 and the raw value
// is copied; text may be NULL, else the value's text is written (at most text_size bytes).
// ZV_EINVAL for a wrong value size, ZV_ENOSYS for an unknown or unregistered source.
int32_t ZV_ErrorInfo(int source, void* value, size_t value_size, char* text, size_t text_size);

// Register (or with NULL unregister) the provider of source 2 or 3. Called at start-up only.
void ZV_ErrorSetProvider2(ZV_ErrorProvider provider);
void ZV_ErrorSetProvider3(ZV_ErrorProvider provider);
