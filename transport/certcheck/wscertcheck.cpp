// The check of a certificate file's bytes (transport/wscerts.h), in a library of its own: the
// settings program links it without the rest of the web-service library.
#include <mbedtls/x509_crt.h>

#include <new>
#include <string>

#include "transport/wscerts.h"
#include "wscerts_internal.h"
#include "wstls_internal.h"

int WS_ParseCertBytes(mbedtls_x509_crt* chain, const void* bytes, size_t length) {
    // As the library reads a file: its bytes and a NUL after them, which tells PEM text (the
    // NUL ends it) from DER (whose own length ends it before the NUL).
    std::string text;
    try {
        text.assign(static_cast<const char*>(bytes), length);
    } catch (const std::bad_alloc&) {
        return MBEDTLS_ERR_X509_ALLOC_FAILED;
    }
    return mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(text.c_str()),
                                  text.size() + 1);
}

int WS_CheckCertBytes(const void* bytes, size_t length) {
    if (bytes == nullptr && length != 0) return MBEDTLS_ERR_X509_BAD_INPUT_DATA;
    mbedtls_x509_crt scratch;
    mbedtls_x509_crt_init(&scratch);
    const int rc = WS_ParseCertBytes(&scratch, bytes != nullptr ? bytes : "", length);
    mbedtls_x509_crt_free(&scratch);
    return rc;
}

int32_t WS_CertCheck(const void* bytes, size_t length) {
    const int rc = WS_CheckCertBytes(bytes, length);
    return rc == 0 ? 0 : WS_TlsCode(rc);
}
