// Certificate material of the web-service library's TLS: a CA chain loaded from a folder, a
// client certificate with its private key, and the credentials of a TLS server (certificate,
// key, Diffie-Hellman parameters, optional CA chain for client certificates).
//
// Result codes: 0; WS_ERR_MEMORY; a TLS library code e as e - 1000 (below -1000). Every failure
// to read a file is logged as "Falha (<code>) na carga do arquivo <file>" with the library's
// code and the file or folder that failed. Private keys are read without a password.
#pragma once

#include <cstddef>
#include <cstdint>

struct mbedtls_x509_crt;
struct WS_CLIENT_CERT;   // a certificate chain and its private key
struct WS_TLS_SERVER;    // credentials of a TLS server

// Largest certificate file read (a bundle of every public CA is a few hundred kilobytes).
constexpr size_t WS_CERT_FILE_MAX = size_t{4} << 20;

// Loads the certificate files of folder (PEM, several to a file, or DER) into a new chain. The
// folder is walked by its descriptor: each entry other than a sub-folder is opened beside it
// without following a link and read whole through that descriptor, and a file whose bytes are
// not certificates (WS_CertCheck), or that is no regular file or cannot be read, is logged at
// level 0 under "HTTP-SRV" as "Falha (<code>) na carga do arquivo <folder>/<name>" and left out;
// the rest serve. Success when at least one certificate was loaded. Else nothing is kept and
// the result is -1000 - the number of files left out, or, for a folder that holds no file or
// cannot be opened (logged the same way, naming the folder), the library's file failure - 1000.
// The caller owns *chain (WS_FreeCaCert; the program keeps it for its whole life).
int32_t WS_LoadCaCert(const char* folder, mbedtls_x509_crt** chain);
void WS_FreeCaCert(mbedtls_x509_crt* chain);

// Whether length bytes are certificates as the chain above reads a file of them: text holding
// PEM "CERTIFICATE" blocks, every one of which parses, or one DER certificate. 0 when they are;
// else the library's code - 1000 (below -1000), or -1000 - the number of PEM blocks that did not
// parse. The one check of a certificate file, for the transport and for the settings program.
int32_t WS_CertCheck(const void* bytes, size_t length);

// Loads a certificate file and its key file. A failure is logged at level 7 under "HTTP-CLI".
// The caller owns *cert (WS_FreeClientCert).
int32_t WS_LoadClientCert(const char* cert_file, const char* key_file, WS_CLIENT_CERT** cert);
void WS_FreeClientCert(WS_CLIENT_CERT* cert);

// Loads the credentials of a TLS server: the certificate file, the CA file when ca_file is not
// empty (clients must then present a certificate that chains to it), the key file and the DH
// parameters file, and seeds a random generator. A failure is logged at level 7 under
// "HTTP-SRV". The caller owns *server (WS_TlsServerDestroy).
int32_t WS_TlsServerCreate(const char* cert_file, const char* key_file, const char* dh_file,
                           const char* ca_file, WS_TLS_SERVER** server);
void WS_TlsServerDestroy(WS_TLS_SERVER* server);
