// TRegrasComunicacao, the rules of the communication settings form without its widgets: what
// each field accepts, the size-format rules of the TCP/IP and SSL pages, what the chosen host
// interface enables, the checks before the X.25, TCP/IP and SSL pages are saved, what the saves
// and the deletes write (comunic.cnf through the model, confcom.ini, the backup copy),
// sub-network 02 (the IF's second address set in confcom.ini), the shared channel's
// registration in confcom.ini, and the order of a page's save, change-log entry included. The
// form Tf_Comunicacao (linkset_qt/fcomunicacao.h) copies its fields into the value structs below,
// calls these rules and shows what they answer.
//
// Boxes go through DialogosLinkset, captioned with message 8. Texts are Windows-1252 bytes.
// Runs on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "linkset/comunicacao.h"

class TEvtLogLinkset;
class TLogComunicacao;
struct TInformacoesHost;

// ---- Values of the pages ----------------------------------------------------------------------

// An address set of the TCP/IP or SSL page as typed: two addresses and their ports.
struct TEnderecosRede {
    std::string Endereco1, Porta1, Endereco2, Porta2;
};

// The X.25 page's second address set ("Sub-Rede 02").
struct TSubRede2X25 {
    std::string EnderecoRemoto;
    std::string UserData;
};

// What a save reads from each page besides the page values: the sub-network 02 fields and
// whether the controls that a check looks at are enabled.
struct TTelaX25 {
    TPaginaX25 Pagina;
    TSubRede2X25 SubRede2;
    bool ConjuntoHabilitado = false;  // RadioGroupX25AE
};
struct TTelaTcpIp {
    TPaginaTcpIp Pagina;
    TEnderecosRede SubRede2;
    bool ConjuntoHabilitado = false;  // RadioGroupTCPAE
    bool CodTefGwHabilitado = false;  // GroupBoxCodTefGw
};
struct TTelaSsl {
    TPaginaSsl Pagina;
    TEnderecosRede SubRede2;
    bool ConjuntoHabilitado = false;  // RadioGroupSSLAE
};

// The control a refused save puts the focus on.
enum class CampoComunicacao {
    Nenhum,
    EnderecoRemoto,
    EnderecoRemotoSubRede2,
    ConjuntoCaracteres,
    Endereco1,
    Porta1,
    Endereco2,
    Porta2,
    Endereco1SubRede2,
    Porta1SubRede2,
    Endereco2SubRede2,
    Porta2SubRede2,
    CodTefGw,
    ArquivoCert,
};

// The answer of a page's checks: message 0 when the save may go on; else the message shown and
// the control to focus.
struct TRecusa {
    int Mensagem = 0;
    CampoComunicacao Campo = CampoComunicacao::Nenhum;
    bool Recusada() const { return Mensagem != 0; }
};

// ---- The save order ---------------------------------------------------------------------------

// The host-interface choice a save goes by, and where its change-log entries go.
struct TEscolhaGravacao {
    std::string Interface;          // the text of the chosen item of the host-interface list
    TEvtLogLinkset* Log = nullptr;  // the change log; none: no entry is recorded
};

// How a save of a network page ended.
enum class DesfechoGravacao {
    Recusada,       // a check refused it (its box shown): nothing written
    Mantida,        // the operator kept the IF's own settings (No to question 114): nothing written
    Registrada,     // the IF joined the shared channel: its own settings deleted, it is registered
    // stored in the model, but a confcom.ini key or comunic.cnf was not written (message 552
    // shown with the file and the cause)
    NaoConfirmada,
    Gravada,        // stored and written, the change-log entry recorded
};

// What a save answers, for the form to show.
struct TGravacao {
    DesfechoGravacao Desfecho = DesfechoGravacao::Gravada;
    TRecusa Recusa;               // Recusada: the message shown and the control to focus
    int TituloCriptoGateway = 0;  // the message GroupBoxCriptoGateway is captioned with; 0: as it is
    // TCP/IP and SSL, once stored: the kind of the chosen host interface, which the form takes as
    // its selection (the page is not loaded again).
    std::optional<int> TipoInterface;
};

// ---- Field rules ------------------------------------------------------------------------------

// The kinds of field by the keys they accept.
enum class TipoCampoComunicacao {
    EnderecoIP,    // digits, ".", control keys; modified even after a refused key
    Livre,         // any key; modified
    Numerico,      // digits, control keys; modified even after a refused key
    Hexadecimal,   // digits, "A" to "F" in either case, control keys; modified always
    Octeto,        // proxy octets 1 to 3: "." moves on; digits, control keys; modified if typed
    UltimoOcteto,  // proxy octet 4: digits, control keys; modified only when typed
    URL,           // all but the blank; modified even after the blank
};

// What a key press in a field does: the key typed (0: swallowed), the modified mark and whether
// the focus moves on to the next proxy octet.
struct TTeclaCampo {
    char Tecla = 0;
    bool Alterado = false;
    bool Proximo = false;
};

// What the TCP/IP page enables for the chosen host interface.
struct THabilitacaoTcpIp {
    bool Formato = false;        // GroupBoxTcpIpDireto, its radios and size fields
    bool SomaHeader = false;     // GroupBoxSomaHeader and its check box shown
    bool CriptoGateway = false;  // GroupBoxCriptoGateway shown
    int TopoCriptoGateway = 198;
    bool CnfPorta = false;  // RadioGroupCnfPorta and GroupBoxCodTefGw
};

// The host-interface item chosen in the combo box, as the page switch reads it.
struct TEscolhaInterface {
    std::string Texto;     // the first 50 characters of the item
    char Primeiro = '\0';  // first character of the trimmed text before "-", upper-cased
    int Tipo = 0;          // kind of the host interface the item names (0 for an empty item)
    int Classe = 0;        // class of that kind: 1 X.25, 2 and 3 TCP/IP, 9 SSL, 0 none
    // No page can be shown for it: class 0, an empty item, or one that reads "não compatível".
    bool SemPagina = false;
    // The item is not one of the IF's own ("I..."): the pair shown is the shared channel's.
    bool Canal() const { return Primeiro != 'I'; }
};

class TRegrasComunicacao {
  public:
    static constexpr int kRedeCanal = 260;
    static constexpr int kIFCanal = 278;

    // The rules of IF codigo_if in network rede of modelo (which belongs to the caller and
    // outlives this object); usa_canal: the IF is registered on the shared channel.
    TRegrasComunicacao(TComunicacao& modelo, int codigo_if, int rede, bool usa_canal)
        : modelo_(modelo), if_(codigo_if), rede_(rede), usa_canal_(usa_canal) {}

    // ---- Field rules ----
    static TTeclaCampo FiltraTecla(TipoCampoComunicacao campo, char tecla);
    // Whether a field of that kind may hold texto, however it came in (typed, pasted, dropped,
    // read back for a save): every character is one FiltraTecla types, the control keys
    // excepted (they edit, they are no content), and a proxy octet holds no ".". An empty text
    // passes.
    static bool TextoAceito(TipoCampoComunicacao campo, const std::string& texto);
    // A TCP port: a number from 1 to 65535 (message 120 refuses any other).
    static bool PortaValida(const std::string& porta);
    // The Delete key (code 46) pressed in a proxy or URL field marks the form modified.
    static bool DeleteAltera(int codigo_tecla);
    // Leaving the ASCII radio while it is checked: the BCD size empties and the ASCII size
    // becomes "4"; true when so (the focus goes to the ASCII size). The BCD twin: the ASCII size
    // empties, the BCD size becomes "2".
    static bool SaiRadioAscii(TFormatoPagina& formato);
    static bool SaiRadioBcd(TFormatoPagina& formato);
    // Leaving a binary radio or "Sem Tamanho", or entering the low-high radio: with a binary
    // format checked both sizes empty.
    static void SaiRadioBinario(TFormatoPagina& formato);
    // Leaving the ASCII size: below 2 (not a number: 0) it becomes "4" while ASCII is checked;
    // emptied when ASCII is not. The BCD size: below 1 becomes "2"; emptied when BCD is not.
    static void SaiTamanhoAscii(TFormatoPagina& formato);
    static void SaiTamanhoBcd(TFormatoPagina& formato);
    // "Conf. Porta": the TEF gateway code is usable on "Padrão" (item 0); "Individual" (item 1)
    // empties and disables it.
    static bool CodTefGwHabilitado(int item_cnf_porta);
    // The character-set groups: "EBCDIC" (item 1) for modes 1 and 129, else "ASCII" (item 0);
    // enabled only above mode 1.
    static int ItemConjuntoCaracteres(int tipo_dados);
    static bool ConjuntoCaracteresHabilitado(int tipo_dados);

    // ---- The page switch ----
    // The first character of a trimmed text, upper-cased; 0 for an empty text.
    static char PrimeiroCaractere(const std::string& texto);
    // The host-interface number of a combo item: the last character of the trimmed text in
    // front of its first "-" (a character that is not a digit counts as 0).
    static int NumeroInterface(const std::string& texto_combo);
    // The item of the combo box: "Web Services" is kind 1; an empty text -1; else the kind of
    // the host interface the item names.
    static int TipoSelecionado(const TComunicacao& modelo, const std::string& texto_combo);
    static TEscolhaInterface Escolha(const TComunicacao& modelo, const std::string& texto_combo);
    // The TCP/IP page for kind tipo of class classe; flag: the include-size-in-total permission.
    static THabilitacaoTcpIp HabilitacaoTcpIp(int tipo, int classe, uint8_t flag);
    // The size format a loaded direct TCP/IP page shows: the stored one, or, when the entry
    // gives none the page can show (an entry of another kind of interface), the one a save then
    // stores, binary low-high.
    static void FormatoDireto(TFormatoPagina& formato);
    // The Salvar and Cancelar buttons are disabled (Excluir enabled) after the page switch: the
    // product's own IF ("KORVO") with the shared interface chosen, or any other IF on one of its
    // own interfaces or without a shared interface in the combo box.
    static bool DesabilitaGravacao(const std::string& nome_if, bool compartilhado, char primeiro);
    // Host mode: the host record's network and IF may be edited (their names equal, both below
    // 999; a web-services module; or a known pair of names). Else the message to show: 689 when
    // the second pair names the same thing above 998 (an old Linkset.bin), 745 otherwise.
    static bool AceitaParHost(const TInformacoesHost& host);
    static int MensagemParRecusado(const TInformacoesHost& host);
    // True for the pairs of network and IF names that belong together though they differ.
    static bool NomesPareados(const std::string& rede, const std::string& codigo_if);

    // ---- The IF ----
    // The trimmed name of the IF; empty when it has none or when it cannot name a folder.
    std::string NomeIF() const;
    // The name a save, a delete and the shared channel go by: the IF's when it is on the shared
    // channel, else the model's current IF's.
    std::string NomeIFGravacao() const;
    // Key HabilitaSubRede of the IF is 1 (the IF has a name).
    bool SubRedeHabilitada() const;
    // The caption of GroupBoxCriptoGateway: 707 when the IF has its own Criptografia, else 256.
    int MensagemCriptoGateway() const;

    // ---- The save order ----
    // Salvar of each page: the page's checks (the first that fails refuses); then, as one change
    // (TComunicacao::GravaTudoOuNada), the shared channel (CanalCompartilhado_GravaConfComINI),
    // which may take the save over, or the change-log text (built while the stored values are
    // still the previous ones), the stores below and comunic.cnf. A write refused anywhere
    // leaves every file as it was and shows the box naming the file and the cause
    // (MostraFalhaGravacao), with no entry; the entry is recorded once every file holds the
    // change. Boxes and the question go through DialogosLinkset.
    TGravacao SalvaX25(const TTelaX25& tela, const TEscolhaGravacao& escolha);
    TGravacao SalvaTcpIp(const TTelaTcpIp& tela, const TEscolhaGravacao& escolha);
    TGravacao SalvaSsl(const TTelaSsl& tela, const TEscolhaGravacao& escolha);

    // ---- The saves ----
    // The page's checks in order; the first that fails beeps and shows its message (IF 224's
    // X.25 page: message 552 without a beep; an IF without a usable name: 689, shown as the
    // refused name's warning when Linkset.bin names it unsafely). Nothing is written.
    TRecusa ChecaX25(const TTelaX25& tela) const;
    TRecusa ChecaTcpIp(const TTelaTcpIp& tela) const;
    TRecusa ChecaSsl(const TTelaSsl& tela) const;
    // The stores after the checks and the shared channel: sub-network 02 (which backs
    // comunic.cnf up) or the backup alone, the clean-up of the other kind's confcom.ini keys,
    // then the page into the network entry (and confcom.ini); interface_host is the number the
    // operator chose. comunic.cnf itself is written by Confirma.
    void GravaX25(const TTelaX25& tela, int interface_host);
    void GravaTcpIp(const TTelaTcpIp& tela, int interface_host);
    void GravaSsl(const TTelaSsl& tela, int interface_host);
    // The commit: the model writes comunic.cnf; a failure shows message 552 with the file and
    // its cause (TComunicacao::TextoFalhaGravacao) and answers false.
    bool Confirma();

    // ---- Sub-network 02 ----
    // (The saves and deletes above write it.) The page's second set from SubRede_02; false (s
    // untouched) when sub-network 02 is off.
    bool CarregaSubRede2X25(TSubRede2X25& s) const;
    bool CarregaSubRede2TcpIp(TEnderecosRede& s) const;

    // ---- Deleting ----
    // The IF must have a name that can name its folders: else a beep and an error box (the
    // refused name's warning or message 689); false then.
    bool PodeExcluir() const;
    // Excluir of a network page, for the model's current class, as one change: the IF's SSL
    // keys (class 9) or TCP/IP and header keys (other classes but X.25), the records of the
    // current pair and, once those are gone, sub-network 02. True when all of it was written; a
    // write refused anywhere leaves every file as it was and shows the box naming the file and
    // the cause (MostraFalhaGravacao).
    bool ExcluiRede(int classe);

    // ---- Shared channel ----
    // The list scan of key "ifs": each entry before its ";" compared with codigo_if, both
    // upper-cased; a blank list or one of one character holds nothing; a last entry without
    // ";" is read to its end.
    static bool CanalCompartilhado_VerificaIDAtivo(const std::string& lista, const std::string& codigo_if);
    // The list without the entries equal to codigo_if, each kept entry followed by ";".
    static std::string CanalCompartilhado_RemoveConfAnterior(const std::string& lista,
                                               const std::string& codigo_if);
    // IF codigo_if is registered: its key in "CompartilhaCanalZV" is not blank and "ifs" of
    // "CompartilhaCanalZV_260" lists it. IF 278, the channel's own, never is.
    static bool CanalCompartilhado_LeConfComINI(int codigo_if);
    // The combo item is the shared interface: the first character before its "-" is there and
    // is not "I".
    static bool EscolhaCanal(const std::string& texto_combo);
    // "ifs" lists this IF.
    bool CanalRegistrado() const;
    // The IF's network has an entry of its own in comunic.cnf, which joining the channel deletes.
    bool TemRedePropria() const;
    // The shared channel's part of a save, run inside the save's change. Nothing for the
    // product's own IF ("KORVO"). An item of the IF's own: the IF leaves the channel. Both answer
    // false: the page's save follows. The shared interface: the IF joins the channel, once the
    // operator agreed to lose its own settings (question 114, asked only when it has some):
    // comunic.cnf backed up, its own settings deleted (CanalCompartilhado_ExcluiConfiguracao),
    // the IF registered. True then, with gravacao saying how it ended (Mantida; Registrada, with
    // entrada the deletion's entry to record once the change is in; NaoConfirmada when a write
    // failed): the page's save ends.
    bool CanalCompartilhado_GravaConfComINI(const TEscolhaGravacao& escolha, TGravacao& gravacao,
                                            std::string& entrada);
    // The IF joins the channel: its own settings go (SSL keys for class 9, else TCP/IP and
    // header keys; the records of the current pair and, once gone, sub-network 02). True when
    // the records were deleted, with entrada the deletion's entry made from the stored state
    // (recorded by the caller once the change is in); a key that cannot be deleted (kept as the
    // model's failure) stops it before the records.
    bool CanalCompartilhado_ExcluiConfiguracao(const TEscolhaGravacao& escolha,
                                               std::string& entrada);
    // Registers the IF: appended to "ifs", its key "0001;". The IF leaves: its key deleted, its
    // entries removed from "ifs" (confcom.ini unchanged when it was not there). A write that
    // fails is kept as the model's (TComunicacao::FalhaGravacao): the save then shows it and
    // ends NaoConfirmada, with no entry.
    void CanalRegistra() const;
    void CanalCancelaRegistro() const;

  private:
    // The order the three saves share: recusa, the page's checks' answer; toma_tipo: the form
    // takes the chosen kind as its selection; monta(log) builds the entry's text;
    // grava(interface_host) stores the page and answers whether the gateway group's caption
    // follows the IF's keys.
    template <typename Monta, typename Grava>
    TGravacao Salva(const TRecusa& recusa, const TEscolhaGravacao& escolha, bool toma_tipo,
                    Monta monta, Grava grava);
    // The change-log builder of a save over the chosen item.
    TLogComunicacao LogGravacao(const TEscolhaGravacao& escolha) const;
    // The IF has no name a save or a delete may go by: a beep and an error box with the refused
    // name's warning when Linkset.bin names it unsafely, else message 689; answers 689.
    TRecusa RecusaSemNome() const;
    // SubRede_01 and SubRede_02 of the IF from the page's address sets, after a backup of
    // comunic.cnf ("remote:user data;" for X.25; "address:port;" pairs of valid IPv4 addresses
    // for TCP/IP, empty when the first address is not one).
    void GravaSubRede2_X25(const TTelaX25& tela) const;
    void GravaSubRede2_TcpIp(const TEnderecosRede& principal, const TEnderecosRede& segunda) const;
    // Removes SubRede_01 and SubRede_02 while sub-network 02 is on.
    void ExcluiSubRede2() const;
    // The records of the current pair and, once gone, sub-network 02.
    bool ApagaRegistros();
    // The IF's confcom.ini keys of a network of class classe: SSL keys for 9, TCP/IP and header
    // keys for any other but X.25 (1).
    void LimpaConfCom(int classe) const;
    // Sub-network 02 of a TCP/IP or SSL save while it is on (which backs comunic.cnf up), else
    // the backup alone.
    void GravaSubRede2OuBackup(const TEnderecosRede& principal, const TEnderecosRede& segunda) const;

    TComunicacao& modelo_;
    int if_;
    int rede_;
    bool usa_canal_;
};
