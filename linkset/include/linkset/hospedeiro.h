// The protocol between the library and the configurator host: the module descriptor the host
// builds its menu from, the host record it hands over and the callback through which the
// library's forms report to it (layouts in linkset/linkset2.h).
//
// Library-wide state: the copy of the host record and HostInformado. Until the host record is
// received the forms see a zeroed record (network 0, IF 0, no preamble, operator level 0) and
// NotificaHost sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "linkset/linkset2.h"

class TComunicacao;

// True once CallBackInformacoes received a host record; false at load.
extern bool HostInformado;

// Set when, at the registration of the forms, a form class of one of the five names was already
// registered in the process (reported to the host in the module descriptor).
extern bool JaRegistrado;

// The library's copy of the host record (all zero before CallBackInformacoes).
const TInformacoesHost& InformacoesHost();

// Fills the LINKSET_TAMANHO_DESCRITOR bytes of the module descriptor: the Spanish captions of
// menu entries 1, 4, 5 and 6 when config/TabTraducao.ini names an existing language file, the
// Spanish about text only when that file is called "ESP_CfKorvo.ini"; the word at 325 from
// JaRegistrado.
void PreencheInformacoesModulo(uint8_t* descritor);

// Sets HostInformado, then copies the record (a second call replaces the copy).
void GuardaInformacoesHost(const TInformacoesHost& registro);

// Calls the host's callback with (0, codigo, texto) when HostInformado is set, indice is 0 and
// the host gave a callback; otherwise does nothing.
void NotificaHost(int indice, int codigo, const std::string& texto);

// Back to the state at load: no host record (tests; the library's unloading).
void EsqueceHost();

// The host-mode start of the host-interface, PDV-interface and store forms: host callback 100
// and 1 with empty texts, then a model of <root>/config/comunic.cnf from the host record
// (network, IF, character set, preamble, web-service options, MascaraTipos, flag byte), the file
// created with its default records when it is missing. The model is not loaded; dono is the
// model's owner window (opaque here).
std::unique_ptr<TComunicacao> CriaModeloDoHost(void* dono);
