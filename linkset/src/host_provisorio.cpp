// PROVISIONAL: the host values of the settings form until the host-module protocol is part of
// this library (see linkset/host_provisorio.h).
#include "linkset/host_provisorio.h"

namespace {

ValoresHost g_host;

}  // namespace

const ValoresHost& ValoresDoHost() { return g_host; }

void NotificaHostForm(int codigo, const std::string& texto) {
    if (g_host.Informado && g_host.CallBack != nullptr) g_host.CallBack(0, codigo, texto.c_str());
}

void DefineHostProvisorio(const ValoresHost* valores) {
    g_host = valores != nullptr ? *valores : ValoresHost{};
}
