// Records of comunic.cnf as bytes, for the suites that write their own files: the builders of
// support/comunic_cnf.h under the names these suites use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/comunic_cnf.h"

namespace cnftest {

using zvtest::interface_host;
using zvtest::le16;
using zvtest::rede_tcpip;
using zvtest::registro;

inline std::string if_rede(uint16_t codigo_if, uint16_t rede) { return le16(codigo_if) + le16(rede); }

// A whole comunic.cnf: the header word and the records.
inline std::string cnf_bytes(const std::vector<std::string>& registros, uint16_t cabecalho = 312) {
    std::string bytes = le16(cabecalho);
    for (const std::string& r : registros) bytes += r;
    return bytes;
}

}  // namespace cnftest
