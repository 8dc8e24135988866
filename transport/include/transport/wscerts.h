// Certificate material of the web-service library's TLS: a CA chain loaded from a folder, a
// client certificate with its private key, and the credentials of a TLS server (certificate,
// key, Diffie-Hellman parameters, optional CA chain for client certificates).
//
// Result codes: 0; WS_ERR_MEMORY; a TLS library code e as e - 1000 (below -1000). Every failure
// to read a file is logged as "Falha (<code>) na carga do arquivo <file>" with the library's
// code and the file or folder that failed. Private keys are read without a password.
#pragma once

#include <cstdint>

struct mbedtls_x509_crt;
struct WS_CLIENT_CERT;   // a certificate chain and its private key
struct WS_TLS_SERVER;    // credentials of a TLS server

// Loads every file of folder as certificates (PEM or DER, several to a file allowed) into a new
// chain. Success only when every file parsed; otherwise the failure is logged at level 0 under
// "HTTP-SRV", nothing is kept and the result is the library's code - 1000, or -1000 - the number
// of files that failed to parse. The caller owns *chain (WS_FreeCaCert; the program keeps it for
// its whole life).
int32_t WS_LoadCaCert(const char* folder, mbedtls_x509_crt** chain);
void WS_FreeCaCert(mbedtls_x509_crt* chain);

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
