#include "support/testca.h"

#include <mbedtls/asn1write.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/dhm.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace testca {
namespace {

struct Rng {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    Rng() {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
    }
    ~Rng() {
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    int Seed() {
        static const char kPers[] = "korvo test ca";
        return mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                     reinterpret_cast<const unsigned char*>(kPers),
                                     sizeof kPers - 1);
    }
};

struct Key {
    mbedtls_pk_context pk;
    Key() { mbedtls_pk_init(&pk); }
    ~Key() { mbedtls_pk_free(&pk); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

struct Writer {
    mbedtls_x509write_cert crt;
    mbedtls_mpi serial;
    Writer() {
        mbedtls_x509write_crt_init(&crt);
        mbedtls_mpi_init(&serial);
    }
    ~Writer() {
        mbedtls_mpi_free(&serial);
        mbedtls_x509write_crt_free(&crt);
    }
};

int WriteFile(const std::string& path, const unsigned char* text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return errno;
    const std::string bytes(reinterpret_cast<const char*>(text));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (std::fclose(file) == 0 && ok) ? 0 : EIO;
}

int MakeKey(Rng& rng, Key& key, const std::string& path) {
    int rc = mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
    if (rc == 0) {
        rc = mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key.pk),
                                 mbedtls_ctr_drbg_random, &rng.drbg);
    }
    if (rc != 0) return rc;
    std::vector<unsigned char> pem(4096);
    rc = mbedtls_pk_write_key_pem(&key.pk, pem.data(), pem.size());
    return rc != 0 ? rc : WriteFile(path, pem.data());
}

// "YYYYMMDDhhmmss" of now plus the given days, in UTC.
std::string Stamp(int days) {
    const time_t when = std::time(nullptr) + static_cast<time_t>(days) * 86400;
    struct tm parts;
    gmtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

// The subjectAltName value: dNSName "localhost" and iPAddress 127.0.0.1, written back to front
// as the ASN.1 writer works.
int HostAltNames(mbedtls_x509write_cert* crt) {
    unsigned char der[64];
    unsigned char* p = der + sizeof der;
    static const unsigned char kLoopback[] = {127, 0, 0, 1};
    static const char kName[] = "localhost";
    size_t length = 0;
    int rc = 0;
    auto add = [&](int written) {
        if (written < 0) rc = written;
        else length += static_cast<size_t>(written);
    };
    size_t entry = 0;
    add(mbedtls_asn1_write_raw_buffer(&p, der, kLoopback, sizeof kLoopback));
    entry = length;
    add(mbedtls_asn1_write_len(&p, der, entry));
    add(mbedtls_asn1_write_tag(&p, der, MBEDTLS_ASN1_CONTEXT_SPECIFIC | 7));
    const size_t before = length;
    add(mbedtls_asn1_write_raw_buffer(&p, der, reinterpret_cast<const unsigned char*>(kName),
                                      sizeof kName - 1));
    entry = length - before;
    add(mbedtls_asn1_write_len(&p, der, entry));
    add(mbedtls_asn1_write_tag(&p, der, MBEDTLS_ASN1_CONTEXT_SPECIFIC | 2));
    add(mbedtls_asn1_write_len(&p, der, length));
    add(mbedtls_asn1_write_tag(&p, der, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
    if (rc != 0) return rc;
    return mbedtls_x509write_crt_set_extension(crt, MBEDTLS_OID_SUBJECT_ALT_NAME,
                                               MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0,
                                               p, length);
}

struct Cert {
    const char* subject;
    const char* issuer;
    Key* subjectKey;
    Key* issuerKey;
    bool ca;
    bool host;
    int serial;
};

int MakeCert(Rng& rng, const Cert& c, const std::string& path) {
    Writer w;
    mbedtls_x509write_crt_set_version(&w.crt, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&w.crt, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&w.crt, &c.subjectKey->pk);
    mbedtls_x509write_crt_set_issuer_key(&w.crt, &c.issuerKey->pk);
    int rc = mbedtls_mpi_lset(&w.serial, c.serial);
    if (rc == 0) rc = mbedtls_x509write_crt_set_serial(&w.crt, &w.serial);
    if (rc == 0) rc = mbedtls_x509write_crt_set_subject_name(&w.crt, c.subject);
    if (rc == 0) rc = mbedtls_x509write_crt_set_issuer_name(&w.crt, c.issuer);
    if (rc == 0) {
        rc = mbedtls_x509write_crt_set_validity(&w.crt, Stamp(-1).c_str(), Stamp(3650).c_str());
    }
    if (rc == 0) rc = mbedtls_x509write_crt_set_basic_constraints(&w.crt, c.ca ? 1 : 0, -1);
    if (rc == 0) rc = mbedtls_x509write_crt_set_subject_key_identifier(&w.crt);
    if (rc == 0) rc = mbedtls_x509write_crt_set_authority_key_identifier(&w.crt);
    if (rc == 0) {
        const unsigned int usage =
            c.ca ? (MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN)
                 : (MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_AGREEMENT);
        rc = mbedtls_x509write_crt_set_key_usage(&w.crt, usage);
    }
    if (rc == 0 && c.host) rc = HostAltNames(&w.crt);
    if (rc != 0) return rc;
    std::vector<unsigned char> pem(4096);
    rc = mbedtls_x509write_crt_pem(&w.crt, pem.data(), pem.size(), mbedtls_ctr_drbg_random,
                                   &rng.drbg);
    return rc != 0 ? rc : WriteFile(path, pem.data());
}

// DHParameter ::= SEQUENCE { prime INTEGER, base INTEGER } of the RFC 7919 ffdhe2048 group.
int MakeDhParams(const std::string& path) {
    static const unsigned char kPrime[] = MBEDTLS_DHM_RFC7919_FFDHE2048_P_BIN;
    static const unsigned char kBase[] = MBEDTLS_DHM_RFC7919_FFDHE2048_G_BIN;
    mbedtls_mpi prime, base;
    mbedtls_mpi_init(&prime);
    mbedtls_mpi_init(&base);
    unsigned char der[600];
    unsigned char* p = der + sizeof der;
    size_t length = 0;
    int rc = mbedtls_mpi_read_binary(&prime, kPrime, sizeof kPrime);
    if (rc == 0) rc = mbedtls_mpi_read_binary(&base, kBase, sizeof kBase);
    auto add = [&](int written) {
        if (rc != 0) return;
        if (written < 0) rc = written;
        else length += static_cast<size_t>(written);
    };
    add(mbedtls_asn1_write_mpi(&p, der, &base));
    add(mbedtls_asn1_write_mpi(&p, der, &prime));
    add(mbedtls_asn1_write_len(&p, der, length));
    add(mbedtls_asn1_write_tag(&p, der, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE));
    mbedtls_mpi_free(&base);
    mbedtls_mpi_free(&prime);
    if (rc != 0) return rc;
    unsigned char pem[1024];
    size_t written = 0;
    rc = mbedtls_pem_write_buffer("-----BEGIN DH PARAMETERS-----\n",
                                  "-----END DH PARAMETERS-----\n", p, length, pem, sizeof pem,
                                  &written);
    return rc != 0 ? rc : WriteFile(path, pem);
}

// The paths of the material in dir.
Files PathsIn(const std::string& dir) {
    Files f;
    f.caFolder = dir + "/ca";
    f.caCert = f.caFolder + "/ca.crt";
    f.hostCert = dir + "/host.crt";
    f.hostKey = dir + "/host.key";
    f.clientCert = dir + "/client.crt";
    f.clientKey = dir + "/client.key";
    f.otherCaCert = dir + "/other-ca.crt";
    f.otherHostCert = dir + "/other-host.crt";
    f.otherHostKey = dir + "/other-host.key";
    f.dhParams = dir + "/dhparams.pem";
    return f;
}

bool NotEmptyFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int Make(const std::string& dir, Files* files) {
    const Files f = PathsIn(dir);
    if (mkdir(f.caFolder.c_str(), 0700) != 0 && errno != EEXIST) return errno;

    Rng rng;
    int rc = rng.Seed();
    Key caKey, hostKey, clientKey, otherCaKey, otherHostKey;
    const std::string caKeyPath = dir + "/ca.key", otherCaKeyPath = dir + "/other-ca.key";
    if (rc == 0) rc = MakeKey(rng, caKey, caKeyPath);
    if (rc == 0) rc = MakeKey(rng, hostKey, f.hostKey);
    if (rc == 0) rc = MakeKey(rng, clientKey, f.clientKey);
    if (rc == 0) rc = MakeKey(rng, otherCaKey, otherCaKeyPath);
    if (rc == 0) rc = MakeKey(rng, otherHostKey, f.otherHostKey);

    static const char kCa[] = "CN=Korvo Test CA,O=Korvo Test,C=BR";
    static const char kOtherCa[] = "CN=Unrelated Test CA,O=Elsewhere,C=BR";
    static const char kHost[] = "CN=localhost,O=Korvo Test,C=BR";
    const Cert certs[] = {
        {kCa, kCa, &caKey, &caKey, true, false, 1},
        {kHost, kCa, &hostKey, &caKey, false, true, 2},
        {"CN=Korvo Test Client,O=Korvo Test,C=BR", kCa, &clientKey, &caKey, false, false, 3},
        {kOtherCa, kOtherCa, &otherCaKey, &otherCaKey, true, false, 1},
        {kHost, kOtherCa, &otherHostKey, &otherCaKey, false, true, 2},
    };
    const std::string paths[] = {f.caCert, f.hostCert, f.clientCert, f.otherCaCert,
                                 f.otherHostCert};
    for (size_t i = 0; rc == 0 && i < std::size(certs); ++i) rc = MakeCert(rng, certs[i], paths[i]);
    if (rc == 0) rc = MakeDhParams(f.dhParams);
    if (rc == 0) *files = f;
    return rc;
}

int Keep(const std::string& dir, Files* files) {
    const Files f = PathsIn(dir);
    for (const std::string* path : {&f.caCert, &f.hostCert, &f.hostKey, &f.clientCert,
                                    &f.clientKey, &f.otherCaCert, &f.otherHostCert,
                                    &f.otherHostKey, &f.dhParams}) {
        if (!NotEmptyFile(*path)) return Make(dir, files);
    }
    *files = f;
    return 0;
}

}  // namespace testca
