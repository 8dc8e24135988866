// PROVISIONAL: the values of the configurator host's record that the settings form reads, and
// the host callback, until the host-module protocol (the host record kept by
// CallBackInformacoes, HostInformado, NotificaHost) is part of this library. Then these two
// routines read that record and call NotificaHost, and DefineHostProvisorio goes.
#pragma once

#include <cstdint>
#include <string>

struct ValoresHost {
    bool Informado = false;  // a host record was received
    int16_t CodigoRede = 0;
    int16_t CodigoIF = 0;
    int16_t TipoDados = 0;
    int16_t QtdCertificados = 0;  // also the second network of the pair check
    int16_t MostraUrlsLogon = 0;  // also the second IF of the pair check
    uint16_t MascaraTipos = 0;
    uint8_t Flag = 0;
    int16_t NivelOperador = 0;
    std::string Preambulo;  // at most 6 characters
    void (*CallBack)(int indice, int codigo, const char* texto) = nullptr;
};

// The host's values (all zero before a host record was received).
const ValoresHost& ValoresDoHost();
// Calls the host's callback with (0, codigo, texto) once a host record was received.
void NotificaHostForm(int codigo, const std::string& texto);
// Replaces the host's values (nullptr: none received).
void DefineHostProvisorio(const ValoresHost* valores);
