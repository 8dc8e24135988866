// The parse behind WS_CertCheck and WS_LoadCaCert.
#pragma once

#include <cstddef>

struct mbedtls_x509_crt;

// Adds the certificates of length bytes to chain as the library reads a file of them (PEM text
// or DER). The library's result: 0; a positive count of PEM blocks that did not parse (the
// others were added); or its failure, with nothing added.
int WS_ParseCertBytes(mbedtls_x509_crt* chain, const void* bytes, size_t length);

// The library's result of parsing length bytes so into a chain of their own, then freed: 0 when
// they are certificates (WS_CertCheck), else as above.
int WS_CheckCertBytes(const void* bytes, size_t length);
