// Records of comunic.cnf as bytes, for the suites that write their own files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cnftest {

inline std::string le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// One record of the file: type and payload, zero-padded to 128 bytes.
inline std::string registro(uint16_t tipo, const std::string& dados = {}) {
    std::string r = le16(tipo) + dados;
    r.resize(130, '\0');
    return r;
}

// A network payload of the TCP/IP variant.
inline std::string rede_tcpip(int16_t codigo, uint16_t interface, uint16_t tipo_dados,
                       const std::string& end1, uint16_t porta1, const std::string& end2,
                       uint16_t porta2, uint8_t formato, uint8_t tamanho) {
    std::string d = le16(static_cast<uint16_t>(codigo)) + le16(interface) + le16(0) + le16(0) +
                    le16(tipo_dados);
    std::string e1 = end1, e2 = end2;
    e1.resize(16, '\0');
    e2.resize(16, '\0');
    d += e1 + le16(porta1) + e2 + le16(porta2);
    d += static_cast<char>(formato);
    d += static_cast<char>(tamanho);
    return d;
}

// A host-interface payload of number n and kind k.
inline std::string interface_host(uint16_t n, uint16_t k) {
    return le16(n) + le16(k == 2 || k == 5 ? 0 : 2) + le16(static_cast<uint16_t>(k - 1)) +
           le16(0xFFFF) + le16(0) + le16(0);
}

inline std::string if_rede(uint16_t codigo_if, uint16_t rede) { return le16(codigo_if) + le16(rede); }

// A whole comunic.cnf: the header word and the records.
inline std::string cnf_bytes(const std::vector<std::string>& registros, uint16_t cabecalho = 312) {
    std::string bytes = le16(cabecalho);
    for (const std::string& r : registros) bytes += r;
    return bytes;
}

}  // namespace cnftest
