// TRegrasInterfacePDV, the rules of the PDV-interface form without its widgets: how the shop's
// PDV processes exchange messages with the switch (the type-3 record of comunic.cnf), the values
// the form shows, the checks before a save, the save and the delete with their boxes
// (DialogosLinkset), the folder chooser's limit and the change-log entries. The form
// Tf_InterfacePDVKorvo (linkset_qt/finterfacepdv.h) copies its controls into a
// TTelaInterfacePDV, calls these rules and shows what they return.
//
// The record's paths are Linux paths: folder, "/", base name, at most 50 characters in the
// record's 51-byte fields; a longer path is refused at save (message 133) with nothing written.
// The change-log entry is built before the write and recorded only once the file was written.
#pragma once

#include <cstddef>
#include <string>

class TComunicacao;
class TEvtLogLinkset;
struct TRegInterfacePDV;

// The form's values as its controls hold them.
struct TTelaInterfacePDV {
    int TipoComunicacao = 0;  // 0 TCP/IP, 1 the switch's files, 2 other files (-1: none chosen)
    int TipoMensagem = 0;     // 0 coded, 1 not coded (-1: none chosen)
    std::string PdvKorvo;     // the folder of the files from the PDV to the switch
    std::string KorvoPdv;     // the folder of the files from the switch to the PDV
    std::string NomeBase;     // the base name of the files
};

// The field a refused save puts the focus on.
enum class CampoPDV { Nenhum, PdvKorvo, KorvoPdv, NomeBase };

class TRegrasInterfacePDV {
  public:
    static constexpr int kTamanhoPasta = 256;  // the folder edits hold at most this
    static constexpr int kTamanhoNomeBase = 6;
    // A folder chosen in the dialog must be shorter than this.
    static constexpr size_t kLimitePastaEscolhida = 52;

    // modelo and log belong to the caller and outlive this object; without a log (nullptr)
    // nothing is recorded.
    TRegrasInterfacePDV(TComunicacao& modelo, TEvtLogLinkset* log) : modelo_(modelo), log_(log) {}

    // Loads the model from comunic.cnf and gives the stored record's values: both types, and
    // for a file type the folder of each path and the base name (file-name part of the first
    // path); for TCP/IP the three texts stay empty.
    TTelaInterfacePDV Carrega();

    // The name of a communication type (tipo "C", any case): 0 "TCP/IP", 1 message 295, 2
    // message 296; of a message type (any other tipo): 0 message 297, 1 message 298; empty for
    // any other value.
    static std::string NomeTipo(int valor, const std::string& tipo);

    // The change-log entry of what differs between the stored record and tela, each difference
    // an item of the loaded values (after message 282) and of the form's (after message 283):
    // the types by name (messages 288 and 289), the folders trimmed and compared in any case
    // (290, 291), the base name (292). For "INCLUSAO" (any case) message 293 heads it; for any
    // other operation message 294, and message 283 ends it with nothing after it. Empty when
    // nothing differs.
    std::string MsgLog(const std::string& operacao, const TTelaInterfacePDV& tela) const;

    enum class Gravacao { Recusada, Gravada, Falhou };
    struct Resultado {
        Gravacao Estado = Gravacao::Gravada;
        int Mensagem = 0;                 // Recusada: the message the form shows at Campo
        CampoPDV Campo = CampoPDV::Nenhum;
    };
    // Salvar, on the folders and the base name trimmed. For a file type the checks in order:
    // each folder not empty (messages 126, 127), the base name not empty (128) and a file name
    // (142: no "/" or "\", not "." or ".."), each path within the record's field (133), each folder
    // created with its parents (129, 130; made 0750); a refusal writes nothing, no backup
    // included. Run as root on a product root another account owns, the folders are made as that
    // account (TComoDonoDaRaiz): one below the root walked from the root's descriptor, one
    // elsewhere from its nearest existing folder, each component opened without following a
    // link (a link or a mount point on the way or at the name refuses the folder), so nothing is
    // made where the account could not make it nor through a link it laid. Then a
    // backup of comunic.cnf, the record written (paths empty for TCP/IP) and, once written, the
    // "INCLUSAO" entry recorded; a failed write shows message 552 and reloads the model from the
    // file. The form reloads afterwards.
    Resultado Salva(const TTelaInterfacePDV& tela);

    // Excluir, once the operator confirmed and the form was cleared: the record removed from
    // comunic.cnf; once written the deletion entry (the stored values against a cleared form)
    // is recorded and message 115 shown; a failed write shows message 552 and reloads the model.
    // True when written. The form reloads afterwards.
    bool Exclui();

    // The folder chooser of an edit, titled with message titulo (131 or 132) and starting in
    // the working directory: true with the trimmed folder in pasta when one shorter than
    // kLimitePastaEscolhida was chosen; a longer one beeps and shows message 133; cancelled or
    // blank gives false with nothing shown.
    static bool EscolhePasta(int titulo, std::string& pasta);

  private:
    // The record into comunic.cnf; a failure reloads the model and shows message 552.
    bool Grava(const TRegInterfacePDV& r);

    TComunicacao& modelo_;
    TEvtLogLinkset* log_;
};
