// A test certificate authority for the TLS tests: writes, into a folder the test owns, fresh key
// material made with mbed TLS's own certificate writer, so no certificate or key is kept in the
// source tree and none can expire.
//
// What it writes (PEM files, keys on the P-256 curve, certificates valid from a day ago for ten
// years):
//   ca/ca.crt                 the test CA (a folder that holds only this file)
//   host.crt, host.key        "localhost" and 127.0.0.1 (subject CN and alternative names),
//                             issued by the test CA, for the server role
//   client.crt, client.key    a client certificate issued by the test CA
//   other-ca.crt              a second CA that has nothing to do with the first
//   other-host.crt/.key       "localhost" and 127.0.0.1 again, issued by the second CA
//   dhparams.pem              the RFC 7919 ffdhe2048 group as "DH PARAMETERS"
#pragma once

#include <string>

namespace testca {

struct Files {
    std::string caFolder;
    std::string caCert;
    std::string hostCert, hostKey;
    std::string clientCert, clientKey;
    std::string otherCaCert;
    std::string otherHostCert, otherHostKey;
    std::string dhParams;
};

// Writes the material into the existing folder dir. Returns 0, or the mbed TLS code (negative) or
// errno (positive) of the first step that failed; *files is filled on success.
int Make(const std::string& dir, Files* files);

// The material an earlier Make left in dir, kept as it is when every file of Files is there
// (a program that restarts keeps the CA its peers already trust); otherwise Make(dir, files).
int Keep(const std::string& dir, Files* files);

}  // namespace testca
