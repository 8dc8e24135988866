// TLogComunicacao, the change-log texts of the communication settings form without its widgets:
// what a save or a deletion changed on the X.25, TCP/IP, SSL and Web Services pages, as one
// event-log entry (TEvtLogLinkset::RegistraAlteracao, type 4, severity 1). The form
// Tf_Comunicacao (linkset_qt/fcomunicacao.h) copies its page into the page structs and forwards
// here.
//
// A network-page entry holds the values before (message 282, "[ Anterior ] "; on the SSL page the
// fixed "[ Anterior ]") and after (message 283, "[ Posterior ] "; on the SSL page the fixed
// "[ Posterior ]") the change, each item a label and a value ending with ";". Only the items that changed are listed,
// except when the network moves between X.25 and the TCP/IP family, where both lists are whole.
// The after side is the page; the before side is the stored state: the model's summary of the
// current network (PegaResumo) and the confcom.ini keys of the IF. A network not stored yet has
// no state of either family: the TCP/IP and SSL pages are compared with the empty state, and
// the X.25 page is listed whole with an empty before list. An X.25 page with neither channel
// checked lists the channel its save stores (TComunicacao::CanalGravado). The parts of an entry are
// separated by CR LF, the change log's line break. An empty text means there is nothing to
// record.
#pragma once

#include <string>
#include <utility>

#include "linkset/comunicacao.h"

class TEvtLogLinkset;
struct TPaginaWeb;

class TLogComunicacao {
  public:
    // What the form knows of the entry's subject besides the page.
    struct Origem {
        int CodigoIF = 0;                 // the IF whose confcom.ini keys are the before side
        bool CanalCompartilhado = false;  // the form works on the shared channel
        std::string NomeIF;               // the IF name the entry begins with
        std::string Interface;            // the text of the chosen host-interface item
    };

    // modelo and log belong to the caller and outlive this object; without a log (nullptr)
    // Registra records nothing.
    TLogComunicacao(TComunicacao& modelo, Origem origem, TEvtLogLinkset* log)
        : modelo_(modelo), origem_(std::move(origem)), log_(log) {}

    // The entry of a save ("INCLUSAO", any case) or of a deletion (any other operation) of each
    // page; empty when the page changed nothing (X.25 on a stored network: when either list is
    // empty).
    std::string Monta_Msg_Log_X25(const std::string& operacao, const TPaginaX25& pagina) const;
    std::string Monta_Msg_Log_TcpIP(const std::string& operacao, const TPaginaTcpIp& pagina) const;
    std::string Monta_Msg_Log_SSL(const std::string& operacao, const TPaginaSsl& pagina) const;
    // The entry of the deletion of the current network entry, of class classe (1 X.25, 9 SSL,
    // any other TCP/IP): that class's page is the after side (an empty page: the stored state
    // alone).
    std::string TextoExclusaoRede(int classe, const TPaginaX25& x25, const TPaginaTcpIp& tcpip,
                                  const TPaginaSsl& ssl) const;
    // The Web Services entry of the trimmed IF name: for an inclusion the proxy and the four URLs
    // as typed, for a deletion the name and "/Comunicação - Opção Exclusão". Never empty.
    static std::string TextoWeb(const std::string& nome_if, const std::string& operacao,
                                const TPaginaWeb& pagina);

    // The name of a page's size-format code: 1 message 286, 2 message 287, 3 "ASCII", 4 "BCD",
    // 127 message 691; "" for any other code.
    static std::string RetornaNomeFmt(int codigo);

    // A confcom.ini key of the IF: from the section of the trimmed IF name on the shared
    // channel, else by the model's section rule (LeConfComIF).
    std::string LeChave(const std::string& chave) const;

    // Records texto (nothing for an empty text or without a log).
    void Registra(const std::string& texto) const;

  private:
    // The host-interface name of the chosen item: its text from the 19th character, trimmed.
    std::string HostEscolhido() const;

    TComunicacao& modelo_;
    Origem origem_;
    TEvtLogLinkset* log_;
};
