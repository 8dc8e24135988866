// TRegrasInterfaceHost, the rules of the host-interface form without its widgets: the list of
// the five host-interface slots (slot 4 is the shared interface) and their item texts, the
// gateway options of direct TCP/IP (section "Gateway" of confcom.ini), the checks before a save,
// the writes of comunic.cnf and confcom.ini, the deletion of the list and the change-log
// entries, with their boxes (DialogosLinkset). The form Tf_InterfaceKorvoHost
// (linkset_qt/finterfacehost.h) copies its controls into a TTelaInterfaceHost, calls these rules
// and shows what they return.
//
// A save writes the kinds of slots 0 to 4 into the model and comunic.cnf at once; the records of
// slots 5 to 9, which the form does not list but networks may use, are kept (also by the
// deletion of the list). After every write the model holds what the file holds. The change-log
// entry is built before the write and recorded only once the file was written.
#pragma once

#include <array>
#include <string>
#include <vector>

class TComunicacao;
class TEvtLogLinkset;

inline constexpr int kSlotsInterfaceHost = 5;
inline constexpr int kSlotCompartilhado = 4;

// The form's values as its controls hold them.
struct TTelaInterfaceHost {
    int Slot = -1;           // the slot selected in the list
    std::vector<int> Tipos;  // the kind chosen for each listed slot (0xFFFF: none)
    std::array<int, kSlotsInterfaceHost> TiposCarregados{};  // each slot's kind as loaded
    bool AlteradoInterface = false;  // a kind was chosen since the last load
    bool AlteradoGateway = false;    // a gateway box changed since the last load
    bool Direto = false;             // the kind "Direto" (direct TCP/IP) is checked
    bool KorvoGW = false;            // the box "Korvo-GW"
    bool Protocolo2 = false;         // the box "Pranoxa"
};

// The list as the model holds it: one item per slot, and the kind of each listed slot.
struct TListaHosts {
    std::vector<std::string> Linhas;
    std::vector<int> Tipos;  // at most kSlotsInterfaceHost; 0xFFFF for an empty slot
};

// The gateway boxes for a slot of some kind.
struct TGatewayHost {
    bool Habilitado = false;  // "Korvo-GW" can be changed: direct TCP/IP only
    bool KorvoGW = false;
    bool Protocolo2 = false;
    bool Protocolo2Habilitado = false;  // "Pranoxa" can be changed: while "Korvo-GW" is checked
};

class TRegrasInterfaceHost {
  public:
    // modelo and log belong to the caller and outlive this object; without a log (nullptr)
    // nothing is recorded.
    TRegrasInterfaceHost(TComunicacao& modelo, TEvtLogLinkset* log) : modelo_(modelo), log_(log) {}

    // The five items (PreencheListaInterfaces) and each listed slot's kind.
    TListaHosts Lista() const;
    // The item of slot after choosing kind tipo for it (0xFFFF: none, named by message 58): slot
    // 4 "Compartilhada 4 - <name>", any other message 136 with the slot and the name.
    std::string TextoItem(int slot, int tipo) const;
    // The boxes for kind tipo: for direct TCP/IP from section "Gateway" of confcom.ini
    // ("Criptografia" read as "HABILITADA" in any case; "ZurPrtl" "1" counts only with
    // "Korvo-GW"); for any other kind both unchecked and disabled. The keys as shown become
    // what a later save of them merges against (TComunicacao::TomaConfComMostrada): a key only
    // another window changed since keeps that window's value.
    TGatewayHost Gateway(int tipo) const;

    // The change-log entry of the slots whose chosen kind differs from the loaded one: for
    // "INCLUSAO" (any case) message 301, message 282 + the loaded kinds, message 283 + the chosen
    // kinds; for any other operation message 302, message 282 + the loaded kinds, message 283.
    // Each kind "InterHost <slot>: <name>;", or message 299 + slot + message 300 for none.
    // Empty when no kind differs.
    std::string MsgLog(const std::string& operacao, const TTelaInterfaceHost& tela) const;

    // The question to ask before Salva: message 712 with the number of networks on the selected
    // slot when a gateway box changed and a network uses the slot; else empty (no question).
    std::string PerguntaGateway(const TTelaInterfaceHost& tela) const;

    enum class Gravacao {
        Recusada,   // message 675 (the slot is in use) or 702 (the kind is on another slot)
        Gravada,    // comunic.cnf written; the form reloads its list
        Falhou,     // a write failed: message 552 with the file and the cause, no entry, every
                    // file as it was; the form reloads its list on the same slot
        SoGateway,  // only the gateway keys were written; the form stays as it is
    };
    // Salvar, once the operator answered PerguntaGateway. A chosen kind (or nothing flagged):
    // refused while a network uses the selected slot, or when the slot is not the shared one and
    // another slot holds the same kind; else a backup of comunic.cnf, then as one change
    // (TComunicacao::GravaTudoOuNada) the kinds and, while "Direto" is checked, the gateway keys,
    // and once both are in the "INCLUSAO" entry recorded. Only a
    // gateway box changed: the gateway keys while "Direto" is checked. Writing the keys with
    // "Korvo-GW" unchecked deletes both and unchecks tela.Protocolo2.
    Gravacao Salva(TTelaInterfaceHost& tela);

    enum class Exclusao { EmUso, Gravada, Falhou };
    // Excluir, once the operator confirmed: refused with messages 135 and 138 while a network
    // uses a listed slot; else every listed slot emptied in comunic.cnf and the deletion entry
    // recorded once written. The form then reloads its list and calls InformaExclusao.
    Exclusao Exclui(const TTelaInterfaceHost& tela);
    // After the deletion: message 139 when written, message 552 with the file and the cause
    // (TComunicacao::TextoFalhaGravacao) when the write failed.
    void InformaExclusao(Exclusao resultado) const;

  private:
    // Writes the kinds of the listed slots into comunic.cnf at once; reloads the model.
    bool GravaInterfaces(const std::vector<int>& tipos);
    // The gateway keys after the boxes; false, with the failure kept in the model
    // (FalhaGravacao), when a write failed.
    bool GravaGateway(TTelaInterfaceHost& tela) const;

    TComunicacao& modelo_;
    TEvtLogLinkset* log_;
};
