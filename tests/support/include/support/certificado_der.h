// The DER form of a certificate, for tests of what takes certificates in either form.
#pragma once

#include <mbedtls/x509_crt.h>

#include <string>

namespace zvtest {

// The DER bytes of the first certificate of a PEM text; empty when it holds none.
inline std::string der_of(const std::string& pem) {
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    std::string der;
    if (mbedtls_x509_crt_parse(&crt, reinterpret_cast<const unsigned char*>(pem.c_str()),
                               pem.size() + 1) == 0)
        der.assign(reinterpret_cast<const char*>(crt.raw.p), crt.raw.len);
    mbedtls_x509_crt_free(&crt);
    return der;
}

}  // namespace zvtest
