// Certificate material from files, the cipher suites the server role offers and the TLS
// library's debug output.
#include "transport/wscerts.h"

#include <mbedtls/cipher.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <mbedtls/x509_crt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/certificado_der.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "log_capture.h"
#include "transport/wscodes.h"
#include "transport/wstls.h"

namespace {

// Each test gets fresh CA material from testca::Make in its own temporary folder, and log_
// captures the log lines, so failures are checked by the file they name.
class Material : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(testca::Make(dir_.path(), &files_), 0); }

    // A folder holding the given files (name, bytes).
    std::string Folder(const std::string& name,
                       std::initializer_list<std::pair<std::string, std::string>> entries) {
        // mkdir must succeed, so each folder name can be used only once per test.
        const std::string folder = dir_ / name;
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (const auto& [file, bytes] : entries) zvtest::put_file(folder + "/" + file, bytes);
        return folder;
    }

    zvtest::TempDir dir_;
    testca::Files files_;
    logcap::Capture log_;
};

// A text that looks like a certificate and is none: 62 bytes.
const std::string kFakePem =
    "-----BEGIN CERTIFICATE-----\nAAAAAAA\n-----END CERTIFICATE-----\n";
const std::string kJunk = std::string("\x00\x01\xfe\xff\x30\x82\x10\x00 junk", 14);

// PEM input passes only if every block parses, and text around the blocks is allowed. Failures are
// codes below -1000, among them empty input, a key, a fake block and a cut DER.
TEST_F(Material, CertCheckTakesPemAndDerCertificatesOnly) {
    ASSERT_EQ(kFakePem.size(), 62u);
    const std::string ca = zvtest::file_bytes(files_.caCert);
    const std::string other = zvtest::file_bytes(files_.otherCaCert);
    ASSERT_FALSE(zvtest::der_of(ca).empty());
    struct Case {
        const char* what;
        std::string bytes;
        bool certificate;
    } cases[] = {
        {"PEM", ca, true},
        {"two PEM blocks", ca + other, true},
        {"text around a PEM block", "the CA of the host\n" + ca + "end\n", true},
        {"DER", zvtest::der_of(ca), true},
        {"a text that looks like PEM", kFakePem, false},
        {"binary junk", kJunk, false},
        {"empty", "", false},
        {"a private key", zvtest::file_bytes(files_.hostKey), false},
        {"a good block and a bad one", ca + kFakePem, false},
        {"DER cut short", zvtest::der_of(ca).substr(0, 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t rc = WS_CertCheck(c.bytes.data(), c.bytes.size());
        if (c.certificate) EXPECT_EQ(rc, 0);
        else EXPECT_LT(rc, -1000);
    }
}

// An rc of 1 in a case stands for any code below -1000. A file with one bad block adds none of its
// blocks. A folder with no loadable file returns -1002 and names each file, while an empty or
// missing folder names the folder itself.
TEST_F(Material, CaFolderLoadsEveryCertificateFileAndNamesEachFileLeftOut) {
    const std::string ca = zvtest::file_bytes(files_.caCert);
    const std::string other = zvtest::file_bytes(files_.otherCaCert);
    struct Case {
        const char* what;
        std::string folder;
        int32_t rc;                      // 1: any code below -1000
        int certificates;
        std::vector<std::string> named;  // the files (or the folder) the log names, in any order
    } cases[] = {
        {"one CA", Folder("one", {{"ca.crt", ca}}), 0, 1, {}},
        {"two CAs in two files", Folder("two", {{"a.crt", ca}, {"b.pem", other}}), 0, 2, {}},
        {"two CAs in one file", Folder("bundle", {{"all.pem", ca + other}}), 0, 2, {}},
        {"a DER file and a PEM file",
         Folder("der", {{"a.der", zvtest::der_of(ca)}, {"b.pem", other}}), 0, 2, {}},
        {"a good file, a fake PEM and binary junk",
         Folder("mixed", {{"ca.crt", ca}, {"fake.pem", kFakePem}, {"junk.bin", kJunk}}), 0, 1,
         {"mixed/fake.pem", "mixed/junk.bin"}},
        {"a file with a bad block adds none of its good ones",
         Folder("half", {{"a.pem", ca + kFakePem}, {"b.pem", other}}), 0, 1, {"half/a.pem"}},
        {"only files that are not certificates",
         Folder("junk", {{"a.txt", "x"}, {"fake.pem", kFakePem}}), -1002, 0,
         {"junk/a.txt", "junk/fake.pem"}},
        {"an empty folder", Folder("empty", {}), 1, 0, {"empty"}},
        {"a folder that does not exist", dir_ / "missing", 1, 0, {"missing"}},
    };
    // A link to a certificate is not followed, and a FIFO holds nothing up; a sub-folder is no
    // file of the set.
    const std::string odd = Folder("odd", {{"ca.crt", ca}});
    ASSERT_EQ(symlink(files_.otherCaCert.c_str(), (odd + "/link.pem").c_str()), 0);
    ASSERT_EQ(mkfifo((odd + "/fifo.pem").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((odd + "/sub").c_str(), 0700), 0);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The link and the FIFO are each named as left out; the sub-folder is not named at all.
    all.push_back({"a link, a FIFO and a sub-folder", odd, 0, 1, {"odd/link.pem", "odd/fifo.pem"}});

    mbedtls_x509_crt* none = nullptr;
    // A null folder fails and leaves the out pointer null.
    EXPECT_LT(WS_LoadCaCert(nullptr, &none), -1000);
    EXPECT_EQ(none, nullptr);
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        log_.clear();
        mbedtls_x509_crt* chain = nullptr;
        const int32_t rc = WS_LoadCaCert(c.folder.c_str(), &chain);
        if (c.rc == 1) EXPECT_LT(rc, -1000);
        else EXPECT_EQ(rc, c.rc);
        int count = 0;
        // Counting stops at a null link or at a certificate with version 0, so an allocated head
        // that holds nothing is not counted.
        for (const mbedtls_x509_crt* crt = chain; crt != nullptr && crt->version != 0;
             crt = crt->next)
            ++count;
        EXPECT_EQ(count, c.certificates);
        // A chain comes back exactly when rc is 0, so no failure hands one back.
        EXPECT_EQ(chain == nullptr, rc != 0);
        // Each file left out is named once, at level 0, with its own code; nothing else is.
        const auto lines = log_.containing(WS_TAG_HTTP_SRV, "na carga do arquivo ");
        EXPECT_EQ(lines.size(), c.named.size());
        for (const std::string& named : c.named) {
            // Each path is matched in full under dir_: it appears once and ends the line.
            const auto of = log_.containing(WS_TAG_HTTP_SRV, "na carga do arquivo " + (dir_ / named));
            ASSERT_EQ(of.size(), 1u) << named;
            EXPECT_EQ(of[0].level, WS_LEVEL_FAILURE);
            EXPECT_EQ(of[0].text.rfind("Falha (", 0), 0u) << of[0].text;
            EXPECT_EQ(of[0].text.substr(of[0].text.size() - (dir_ / named).size()), dir_ / named);
        }
        WS_FreeCaCert(chain);
    }
}

// The certificate and the key must both load. A failure names its file under WS_TAG_HTTP_CLI at
// WS_LEVEL_PROGRESS, not at the failure level the CA folder uses.
TEST_F(Material, ClientCertificateNeedsBothFiles) {
    struct Case {
        const char* what;
        std::string cert, key;
        std::string failed;   // the file the failure names; "" for success
    } cases[] = {
        {"certificate and key", files_.clientCert, files_.clientKey, ""},
        {"missing key file", files_.clientCert, dir_ / "missing.key", dir_ / "missing.key"},
        {"key file that is a certificate", files_.clientCert, files_.clientCert, files_.clientCert},
        {"certificate file that is a key", files_.clientKey, files_.clientKey, files_.clientKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WS_CLIENT_CERT* cert = nullptr;
        const int32_t rc = WS_LoadClientCert(c.cert.c_str(), c.key.c_str(), &cert);
        if (c.failed.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(cert, nullptr);
        } else {
            EXPECT_LT(rc, -1000);
            EXPECT_EQ(cert, nullptr);
            const auto lines = log_.containing(WS_TAG_HTTP_CLI, "na carga do arquivo " + c.failed);
            ASSERT_EQ(lines.size(), 1u);
            // The code in the text is rc + 1000, so an rc of -1005 would print as -5.
            EXPECT_EQ(lines[0].text, "Falha (" + std::to_string(rc + 1000) +
                                         ") na carga do arquivo " + c.failed);
            EXPECT_EQ(lines[0].level, WS_LEVEL_PROGRESS);
        }
        WS_FreeClientCert(cert);
    }
}

// An empty CA path means no CA and still succeeds. A DH file that holds a certificate fails, and
// that file is named.
TEST_F(Material, ServerCredentialsNameTheFileThatFailed) {
    // Each case misses a file of its own name, so each log line belongs to one case.
    const std::string noCert = dir_ / "no-cert.pem", noCa = dir_ / "no-ca.pem",
                      noKey = dir_ / "no-key.pem";
    struct Case {
        const char* what;
        std::string cert, key, dh, ca;
        std::string failed;
    } cases[] = {
        {"all files", files_.hostCert, files_.hostKey, files_.dhParams, files_.caCert, ""},
        {"no CA file", files_.hostCert, files_.hostKey, files_.dhParams, "", ""},
        {"missing certificate", noCert, files_.hostKey, files_.dhParams, "", noCert},
        {"missing CA file", files_.hostCert, files_.hostKey, files_.dhParams, noCa, noCa},
        {"missing key", files_.hostCert, noKey, files_.dhParams, "", noKey},
        {"DH file that holds a certificate", files_.hostCert, files_.hostKey, files_.hostCert, "",
         files_.hostCert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WS_TLS_SERVER* server = nullptr;
        const int32_t rc = WS_TlsServerCreate(c.cert.c_str(), c.key.c_str(), c.dh.c_str(),
                                              c.ca.c_str(), &server);
        if (c.failed.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_NE(server, nullptr);
        } else {
            EXPECT_LT(rc, -1000);
            EXPECT_EQ(server, nullptr);
            EXPECT_EQ(log_.containing(WS_TAG_HTTP_SRV, "na carga do arquivo " + c.failed).size(),
                      1u);
        }
        WS_TlsServerDestroy(server);
    }
}

// The same pointer comes back on every call. The list ends with a zero after at most 511 entries,
// has no RC4, no cipher with a 2- to 8-byte block and no 3DES suite, and must include ECDHE-ECDSA
// with AES-128-GCM-SHA256.
TEST(OfferedSuites, NoRc4NoSmallBlocksAtMost511EndingWithZero) {
    const int* offered = ZV_SslOfferedCiphersuites();
    ASSERT_NE(offered, nullptr);
    EXPECT_EQ(ZV_SslOfferedCiphersuites(), offered);   // built once
    int count = 0;
    bool gcm = false;
    for (; offered[count] != 0; ++count) {
        ASSERT_LT(count, 511);
        const mbedtls_ssl_ciphersuite_t* suite = mbedtls_ssl_ciphersuite_from_id(offered[count]);
        ASSERT_NE(suite, nullptr);
        EXPECT_NE(suite->cipher, MBEDTLS_CIPHER_ARC4_128) << suite->name;
        const mbedtls_cipher_info_t* cipher = mbedtls_cipher_info_from_type(suite->cipher);
        ASSERT_NE(cipher, nullptr) << suite->name;
        EXPECT_FALSE(cipher->block_size >= 2 && cipher->block_size <= 8) << suite->name;
        EXPECT_EQ(std::string(suite->name).find("3DES"), std::string::npos) << suite->name;
        if (offered[count] == MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256) gcm = true;
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(gcm);
}

// Each library message is logged unchanged under WS_TAG_MBEDSSL. Among these cases only the
// handshake failure goes to WS_LEVEL_STARTUP; the read and flush errors and the level 2 and 3
// traces go to WS_LEVEL_DEBUG.
TEST(TlsDebugOutput, LevelsOfTheLibrarysMessages) {
    struct Case {
        int libraryLevel;
        const char* message;
        uint8_t logLevel;
    } cases[] = {
        {1, "ssl_msg.c:1: mbedtls_ssl_fetch_input() returned -76 (-0x004c)\n", WS_LEVEL_DEBUG},
        {1, "ssl_msg.c:2: mbedtls_ssl_flush_output() returned -78 (-0x004e)\n", WS_LEVEL_DEBUG},
        {1, "ssl_msg.c:3: mbedtls_ssl_read_record() returned -30672 (-0x77d0)\n", WS_LEVEL_DEBUG},
        {1, "ssl_cli.c:4: mbedtls_ssl_handshake() returned -9984 (-0x2700)\n", WS_LEVEL_STARTUP},
        {2, "ssl_tls.c:5: => handshake\n", WS_LEVEL_DEBUG},
        {3, "ssl_tls.c:6: client state: 2\n", WS_LEVEL_DEBUG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        logcap::Capture log;
        WS_TlsDebug(nullptr, c.libraryLevel, "file.c", 1, c.message);
        const auto lines = log.starting(WS_TAG_MBEDSSL, "");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.logLevel);
        EXPECT_EQ(lines[0].text, c.message);
    }
}

}  // namespace
