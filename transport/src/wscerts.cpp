/*
 * Loads the TLS material of the web-service library with mbedtls: a folder of CA certificate files
 * into one chain, a client certificate with its key, and a server's certificate, key, DH
 * parameters, optional CA and seeded random generator. Each loader first sets its out pointer to
 * null, then takes a record from the runtime allocator. It initializes the record's mbedtls
 * members before any parsing, so the matching free function can release a partly loaded record. On
 * failure the record is freed and the code goes through WS_TlsCode; only success hands the record
 * out.
 */
#include "transport/wscerts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "transport/wscodes.h"
#include "transport/wslog.h"
#include "wscerts_internal.h"
#include "wstls_internal.h"

namespace {

// A new zero-filled record of type T, or NULL.
template <typename T>
T* NewRecord() {
    return static_cast<T*>(ZV_MemMalloc(sizeof(T)));
}

// A file or folder name as the library may take it: NULL reads as "", which names nothing.
const char* Name(const char* file) { return file != nullptr ? file : ""; }

void LogLoadFailure(uint8_t level, const char* tag, int code, const char* file) {
    WS_Log(level, tag, "Falha (%d) na carga do arquivo %s", code, file);
}

}  // namespace

// The descriptor from ZV_DirOpenStart passes to fdopendir, which closes it with closedir. When
// fdopendir fails, it is closed here instead. Success needs at least one usable file: with three
// files and one bad, two are kept, the bad one is logged and 0 is returned.
int32_t WS_LoadCaCert(const char* folder, mbedtls_x509_crt** chain) {
    *chain = nullptr;
    folder = Name(folder);
    auto* loaded = NewRecord<mbedtls_x509_crt>();
    if (loaded == nullptr) return WS_ERR_MEMORY;
    mbedtls_x509_crt_init(loaded);
    int descriptor = -1;
    DIR* listing = nullptr;
    if (ZV_DirOpenStart(folder, &descriptor) == ZV_OK) {
        listing = fdopendir(descriptor);
        if (listing == nullptr) close(descriptor);
    }
    if (listing == nullptr) {
        LogLoadFailure(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV, MBEDTLS_ERR_X509_FILE_IO_ERROR, folder);
        WS_FreeCaCert(loaded);
        return WS_TlsCode(MBEDTLS_ERR_X509_FILE_IO_ERROR);
    }
    int32_t kept = 0;
    int32_t left_out = 0;
    std::string bytes;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Sub-folders are no files of the set; anything else is one, loaded or named.
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW means a link to a folder is not skipped but tried as a file. A
        // failed fstatat also falls through to a read.
        if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode))
            continue;
        const std::string file = std::string(folder) + "/" + entry->d_name;
        // Read through its own descriptor, then checked whole first, so a file with one bad
        // block adds none of its others.
        int rc = ZV_FileReadAt(dirfd(listing), entry->d_name, 0, WS_CERT_FILE_MAX, &bytes) == ZV_OK
                     ? WS_CheckCertBytes(bytes.data(), bytes.size())
                     : MBEDTLS_ERR_X509_FILE_IO_ERROR;
        // Parsing appends this file's certificates to the one shared chain.
        if (rc == 0) rc = WS_ParseCertBytes(loaded, bytes.data(), bytes.size());
        if (rc != 0) {
            LogLoadFailure(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV, rc, file.c_str());
            ++left_out;
            continue;
        }
        ++kept;
    }
    closedir(listing);
    if (kept == 0) {
        // Nothing usable: the files left out were each named; an empty folder is named itself.
        if (left_out == 0)
            LogLoadFailure(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV, MBEDTLS_ERR_X509_FILE_IO_ERROR,
                           folder);
        WS_FreeCaCert(loaded);
        // When files were rejected, the code is built from their count rather than from an mbedtls
        // error.
        return left_out > 0 ? WS_TlsCode(left_out) : WS_TlsCode(MBEDTLS_ERR_X509_FILE_IO_ERROR);
    }
    *chain = loaded;
    return 0;
}

void WS_FreeCaCert(mbedtls_x509_crt* chain) {
    if (chain == nullptr) return;
    mbedtls_x509_crt_free(chain);
    ZV_MemFree(chain);
}

int32_t WS_LoadClientCert(const char* cert_file, const char* key_file, WS_CLIENT_CERT** cert) {
    *cert = nullptr;
    cert_file = Name(cert_file);
    key_file = Name(key_file);
    auto* loaded = NewRecord<WS_CLIENT_CERT>();
    if (loaded == nullptr) return WS_ERR_MEMORY;
    mbedtls_x509_crt_init(&loaded->chain);
    mbedtls_pk_init(&loaded->key);
    // Tracks which file to name in the log when a parse step fails.
    const char* failed = cert_file;
    int rc = mbedtls_x509_crt_parse_file(&loaded->chain, cert_file);
    if (rc == 0) {
        failed = key_file;
        rc = mbedtls_pk_parse_keyfile(&loaded->key, key_file, nullptr);
    }
    if (rc != 0) {
        LogLoadFailure(WS_LEVEL_PROGRESS, WS_TAG_HTTP_CLI, rc, failed);
        WS_FreeClientCert(loaded);
        return WS_TlsCode(rc);
    }
    *cert = loaded;
    return 0;
}

void WS_FreeClientCert(WS_CLIENT_CERT* cert) {
    if (cert == nullptr) return;
    mbedtls_pk_free(&cert->key);
    mbedtls_x509_crt_free(&cert->chain);
    ZV_MemFree(cert);
}

int32_t WS_TlsServerCreate(const char* cert_file, const char* key_file, const char* dh_file,
                           const char* ca_file, WS_TLS_SERVER** server) {
    *server = nullptr;
    cert_file = Name(cert_file);
    key_file = Name(key_file);
    dh_file = Name(dh_file);
    ca_file = Name(ca_file);
    auto* made = NewRecord<WS_TLS_SERVER>();
    if (made == nullptr) return WS_ERR_MEMORY;
    mbedtls_x509_crt_init(&made->chain);
    mbedtls_pk_init(&made->key);
    mbedtls_dhm_init(&made->dhm);
    mbedtls_x509_crt_init(&made->ca);
    mbedtls_entropy_init(&made->entropy);
    mbedtls_ctr_drbg_init(&made->drbg);

    const char* failed = cert_file;
    int rc = mbedtls_x509_crt_parse_file(&made->chain, cert_file);
    // An empty CA name skips the CA. hasCa is set before the result is checked, but a failed parse
    // destroys the record anyway.
    if (rc == 0 && ca_file[0] != '\0') {
        failed = ca_file;
        rc = mbedtls_x509_crt_parse_file(&made->ca, ca_file);
        made->hasCa = 1;
    }
    if (rc == 0) {
        failed = key_file;
        rc = mbedtls_pk_parse_keyfile(&made->key, key_file, nullptr);
    }
    if (rc == 0) {
        failed = dh_file;
        rc = mbedtls_dhm_parse_dhmfile(&made->dhm, dh_file);
    }
    if (rc != 0) {
        LogLoadFailure(WS_LEVEL_PROGRESS, WS_TAG_HTTP_SRV, rc, failed);
    } else {
        // The generator is seeded only after every file parsed, with no personalization. A seeding
        // failure is returned but not logged.
        rc = mbedtls_ctr_drbg_seed(&made->drbg, mbedtls_entropy_func, &made->entropy, nullptr, 0);
    }
    if (rc != 0) {
        WS_TlsServerDestroy(made);
        return WS_TlsCode(rc);
    }
    *server = made;
    return 0;
}

// Frees in reverse order of initialization; this works on a partly loaded record because creation
// initializes every member before parsing.
void WS_TlsServerDestroy(WS_TLS_SERVER* server) {
    if (server == nullptr) return;
    mbedtls_ctr_drbg_free(&server->drbg);
    mbedtls_entropy_free(&server->entropy);
    mbedtls_x509_crt_free(&server->ca);
    mbedtls_dhm_free(&server->dhm);
    mbedtls_pk_free(&server->key);
    mbedtls_x509_crt_free(&server->chain);
    ZV_MemFree(server);
}
