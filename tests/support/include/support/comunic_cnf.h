// Builders of comunic.cnf records and of a scrambled Linkset.bin for the Linkset2 tests: the
// record bytes as the file holds them (little-endian numbers, zero-padded texts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/secureini.h"
#include "support/temp_dir.h"

namespace zvtest {

inline std::string le16(uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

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

// A network payload of the X.25 variant.
inline std::string rede_x25(int16_t codigo, uint16_t interface, uint16_t canal,
                            uint16_t tipo_dados, const std::string& user_data,
                            uint16_t envia_local, const std::string& remoto,
                            const std::string& local) {
    std::string d = le16(static_cast<uint16_t>(codigo)) + le16(interface) + le16(canal) +
                    le16(0) + le16(tipo_dados);
    std::string ud = user_data, r = remoto, l = local;
    ud.resize(16, '\0');
    r.resize(16, '\0');
    l.resize(16, '\0');
    d += le16(static_cast<uint16_t>(user_data.size())) + ud + le16(envia_local) + r + l;
    return d;
}

// A host-interface payload of number n and kind k.
inline std::string interface_host(uint16_t n, uint16_t k) {
    return le16(n) + le16(k == 2 || k == 5 ? 0 : 2) + le16(static_cast<uint16_t>(k - 1)) +
           le16(0xFFFF) + le16(0) + le16(0);
}

// An IF payload binding IF codigo_if to network codigo_rede.
inline std::string registro_if(uint16_t codigo_if, uint16_t codigo_rede) {
    return le16(codigo_if) + le16(codigo_rede) + le16(0);
}

// The file: header word and records.
inline void grava_comunic(const std::string& caminho, const std::vector<std::string>& registros,
                          uint16_t cabecalho = 312) {
    std::string bytes = le16(cabecalho);
    for (const std::string& r : registros) bytes += r;
    put_file(caminho, bytes);
}

// Linkset.bin with the INI text texto, scrambled with the shipped password.
inline void grava_linkset_bin(const std::string& caminho, std::string texto) {
    BK_IniSegEmbaralha(texto.data(), static_cast<uint32_t>(texto.size()), "90902424");
    put_file(caminho, texto);
}

}  // namespace zvtest
