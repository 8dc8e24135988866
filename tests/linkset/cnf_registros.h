// Records of comunic.cnf as bytes, for the suites that write their own files: the builders of
// support/comunic_cnf.h under the names these suites use.
#pragma once

#include <cstdint>
#include <string>

#include "support/comunic_cnf.h"

namespace cnftest {

using zvtest::interface_host;
using zvtest::le16;
using zvtest::rede_tcpip;
using zvtest::registro;

inline std::string if_rede(uint16_t codigo_if, uint16_t rede) { return le16(codigo_if) + le16(rede); }

}  // namespace cnftest
