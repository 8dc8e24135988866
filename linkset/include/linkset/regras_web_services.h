// TRegrasWebServices, the Web Services page of the communication settings form without its
// widgets: the module INI of one IF, <root>/config/<IF>/Comunic.ini (TKorvoIni, module
// "<IF>\Comunic": the URLs scrambled and in hexadecimal, the proxy, the certificate flags), and
// the IF's two certificate lists. The form Tf_Comunicacao (linkset_qt/fcomunicacao.h) copies its
// page into TPaginaWeb, forwards its buttons here and shows what comes back; boxes and questions
// go through DialogosLinkset, change-log entries through the TEvtLogLinkset given.
//
// Certificate lists: the main list has the suffix "" and the logon list the suffix "logon". Each
// has a saved set, <root>/config/<IF>/certificado<suffix>, read by the transaction module, and in
// each window a working copy of its own, <window folder>/<IF>/certificado<suffix> (TJanelaWeb),
// that the page lists and edits until Salvar; the save applies to the set as it stands then only
// what that window added and removed. The operations taking a suffix act only for those two;
// another suffix does nothing.
//
// Run as root on a product root another account owns, every file operation here is that
// account's (TComoDonoDaRaiz), and every folder is reached from the product root's descriptor
// without following a link; an older form's certificate folder is taken only inside the root.
// Every path is looked up case-blind first (ZV_PathFull), so that a folder the transaction
// module made as "config/vessa" is the one written for the IF "Vessa". Folders are made
// owner-only (0700); a certificate copied from a set keeps its mode, one the operator picks is
// made 0600, since it may hold a private key.
// "tmp" is shared with the group: the working copies are used only inside the window's own
// folder, whose name nobody can guess (TJanelaWeb, PreparaTrabalho), and a saved set is replaced whole, never deleted before its
// replacement is in place (SubstituiConjunto), so the transaction module never finds it missing
// in between.
// The IF name becomes a folder name: without one (NomeIF refuses a name that could leave its
// folder) nothing is read, written or deleted.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"

class TEvtLogLinkset;

// One window of the Web Services page, kept by its form for the window's life: the module INI
// as the page last read it, and the window's private working folder with what the window did to
// each certificate list since it copied the saved set there.
class TJanelaWeb {
  public:
    TJanelaWeb() = default;
    // Removes the working folder and everything in it (as the product root's owner), then lets
    // its lock go.
    ~TJanelaWeb();
    TJanelaWeb(const TJanelaWeb&) = delete;
    TJanelaWeb& operator=(const TJanelaWeb&) = delete;

    // The working folder, "<root>/tmp/~web-" and 12 random letters and digits, made owner-only
    // as the product root's owner on the first call, and locked (flock on its descriptor) from
    // before it is used until the window ends. Before making it, the folders of that pattern in
    // tmp that are ours and whose lock nobody holds (a window that ended without removing its
    // own) are removed; a held one, another user's or any other name is left alone. Empty, with
    // the failing call's code in causa, when it cannot be made.
    std::string Pasta(int32_t& causa);

    // The module INI as the page last read it: what a save merges against. None before a load.
    std::optional<TIniLido> IniLido;

    // What the window did to one list since it copied the saved set into its working copy. A
    // pick or a removal applies only to the file the window saw: Base keeps the content of each
    // file as copied (the SHA-256 of its bytes), which the save compares with the set as it
    // stands then.
    struct TLista {
        std::map<std::string, std::string> Base;  // the saved set's files as copied: digests
        std::set<std::string> Incluidos;  // picked: added, or replacing one of Base
        std::set<std::string> Excluidos;  // of Base, removed
    };
    // By "<IF>/certificado<suffix>"; a list without an entry has no working copy yet.
    std::map<std::string, TLista> Listas;

    static constexpr const char* kPrefixo = "~web-";

  private:
    std::string raiz_;
    std::string nome_;
    int fd_ = -1;
};

// The values of the Web Services page, as its controls hold them.
struct TPaginaWeb {
    std::string Url, UrlSecundario, UrlLogon, UrlLogonSecundario;
    bool Proxy = false;                 // CheckBox_Proxy
    std::array<std::string, 4> ProxyIP;  // EditIP_1 to EditIP_4
    std::string ProxyPorta;             // EditPorta
    bool Certificado = false;           // CheckBoxCertificado ticked
    bool CertificadoLogon = false;      // CheckBoxCertificadoLogon ticked
    // What the page shows of the lists (for a save and a deletion; a load leaves them): whether
    // each check box is shown, and how many files each grid lists.
    bool CertificadoVisivel = false;
    bool CertificadoLogonVisivel = false;
    int ArquivosCertificado = 0;
    int ArquivosCertificadoLogon = 0;
};

// What the host's page settings (kept by the model) make of the page.
struct TAjustesWeb {
    std::string RotuloUrl;       // caption of the two URL labels
    std::string RotuloUrlLogon;  // caption of the two URL Logon labels
    bool UrlsLogon = false;      // the URL Logon fields are shown
    bool Secundario = false;     // the secondary URLs are shown
    bool Certificado = false;    // the main certificate list is shown
    bool CertificadoLogon = false;  // the logon certificate list is shown
};

class TRegrasWebServices {
  public:
    // nome_if: the trimmed IF name (NomeIF); log belongs to the caller and outlives this object
    // (nullptr: nothing is recorded); sem_nome: what a save without an IF name shows
    // (TComunicacao::TextoSemNomeIF; empty: message 689).
    // janela: the window's state (outlives this object); without one (nullptr) the page has no
    // working copy: the lists show, add and save nothing, and a save writes the module INI
    // without a merge.
    TRegrasWebServices(std::string nome_if, TEvtLogLinkset* log, std::string sem_nome = {},
                       TJanelaWeb* janela = nullptr)
        : nome_(std::move(nome_if)), log_(log), sem_nome_(std::move(sem_nome)), janela_(janela) {}

    // The trimmed name of IF codigo_if in the model; empty when it cannot name a folder
    // (TComunicacao::NomeIFAparado).
    static std::string NomeIF(const TComunicacao& modelo, int codigo_if);

    // The page settings of the model: the host's captions, else "URL:" and "URL Logon:"; the
    // URL Logon fields for a non-zero setting, the secondary URLs for exactly 1; the main list
    // for one list or more, the logon list for two or more.
    static TAjustesWeb Ajustes(const TComunicacao& modelo);

    // ---- Encoding of the URLs ----
    // Each byte as two upper-case hex digits, and back: pairs of digits in either case, an odd
    // last digit ignored; a text with a character that is not a hex digit gives "".
    static std::string conv_binario_zonado(const std::string& texto);
    static std::string conv_zonado_binario(const std::string& texto);
    // The chained text scrambler of the URLs and its reverse, in place.
    static void Codifica(std::string& texto);
    static void Decodifica(std::string& texto);

    // ---- The page ----
    // The page as the module INI holds it (every field empty without an IF name). A file of the
    // older form ("versaoconfigurador" 0 and a "Certificado" folder that decodes) first has that
    // folder's files copied into both saved sets, both flags set and "versaoconfigurador" "1",
    // once, without change-log entries; when a flag cannot be written, the box of the failed
    // write (MostraFalhaGravacao) and no "versaoconfigurador": the next load tries again.
    TPaginaWeb Carrega();

    enum class Gravacao {
        UrlRecusada,
        SemNomeIF,
        ProxyRecusado,
        PortaProxyRecusada,
        Falhou,
        MudouDesde,  // refused for a key or a certificate another window changed too: the page
                     // reads the files again
        Gravada
    };
    // Salvar: both URLs empty, or a URL with a blank: box "Digite uma URL válida!" captioned
    // with the IF name (UrlRecusada). No IF name: beep and the text given for it, else message
    // 689 (SemNomeIF). Then
    // <root>/config/<IF> is made; a proxy ticked whose four parts are mixed or do not form an
    // address: box "Digite um Endereco Proxy válido!" (ProxyRecusado); with an address, a port
    // given that is no number from 1 to 65535: box with message 120, captioned the same
    // (PortaProxyRecusada); nothing of the page stored after either box. Else the proxy (the
    // section erased when unticked or all four parts empty), the four encoded URLs, the
    // certificate flags and saved sets (SalvaCertificados), "versaoconfigurador" "1", the
    // "INCLUSAO" change-log entry of the page as given, and the IF's registration in comunic.cnf
    // (network rede) (Gravada). A list shown whose working copy is not a folder of ours (it
    // could not be prepared) saves nothing: its saved set and its setting stay, with an error
    // box (ListaProntaParaGravar). The working copies are gone afterwards: the page lists them
    // again (ListaCertificados). A write of the module INI that fails (a read-only folder, a
    // text the INI writer refuses) ends the save before its next step that changes anything
    // else (a saved set, the change log, comunic.cnf), with the box naming the file and the
    // cause (MostraFalhaGravacao): Falhou. With a window, the module INI gets only what this
    // save changed since the window read it (Carrega, or its last save): a key another window
    // changed since keeps that value, and a key both changed, differently, refuses the whole
    // save with the box "... desde que o formulário foi aberto, outra gravação mudou a chave K
    // da seção [S] ..." (TextoMudadoDesde), nothing written: MudouDesde. A certificate this
    // window removed or picked that another save changed since the window saw it refuses the
    // save the same way, naming the set's folder and "o certificado <name>" (SalvaCertificados).
    // The certificate flags follow the sets as the save leaves them, another window's files
    // included (a list shown: ticked and its set holding a file; the logon list not shown: as
    // the main one), and a save that would turn back a flag another window's save changed since
    // is refused the same way, naming the flag (GravaUsoCertificados).
    Gravacao Salva(const TPaginaWeb& pagina, int rede, int codigo_if);

    // The deletion the operator confirmed, as one change with tambem (the caller's part, such
    // as the IF's records in comunic.cnf; false gives up): the sections "Proxy" and "WEBSERVICE"
    // erased, the main saved set (and the logon one when logon_visivel) deleted; once all of it
    // is in, the "EXCLUSAO" entry and the sets' entries, both working copies deleted: true (also
    // without an IF name, when there is nothing to delete). A write refused anywhere: every file
    // and set as it was, the box naming the file and the cause, no entry, false.
    bool Exclui(bool logon_visivel, const std::function<bool()>& tambem = {});

    // ---- Certificate lists ----
    // The regular files of the window's working copy of a list, in the file system's order; the
    // working copy is made from the saved set at the window's first use of the list (its
    // folders even when the set is missing) and kept until Salvar or ResetaListaCertificados
    // (PreparaTrabalho); none, with an error box, when the working copy cannot be had.
    std::vector<std::string> ListaCertificados(const std::string& sufixo);
    // "&Incluir": the files the operator chooses (DialogosLinkset().EscolheArquivos) are read
    // with the operator's own rights (outside the product root owner's scope), each through the
    // descriptor it was opened at (a link followed, as chosen; a regular file of at most
    // WS_CERT_FILE_MAX bytes), and only those that are certificates (WS_CertCheck) are written
    // into the working copy, as its owner's, 0600; any other gets an error box captioned with
    // the IF name: "O arquivo <path> não foi incluído: <cause>." (not a regular file, too large,
    // not readable with the system's cause, or "não é um certificado (PEM ou DER)"). A file of
    // a name already there is replaced only when the operator says so; each file written is
    // recorded as this window's pick. A file not written whole and flushed (a full disk or
    // quota at a write, the flush or the close) gets the same box, "não pôde ser copiado para a
    // lista (<system's cause>)", is not recorded, leaves nothing of its copy, and the file it
    // would replace stays. True when any file was
    // chosen; false, with nothing chosen or copied, when the working copy cannot be had
    // (PreparaTrabalho).
    bool IncluiCertificados(const std::string& sufixo);
    // "&Excluir": the file arquivo of the working copy goes once the operator confirms (a file of
    // the saved set the window copied is recorded as its removal, a pick of its own is simply
    // no longer picked); true when it went.
    bool ExcluiCertificado(const std::string& sufixo, const std::string& arquivo);
    // Deletes the saved set (with its entry) and the working copy of a list.
    void ExcluiCertificados(const std::string& sufixo);
    // Deletes the window's working copy of a list and what it recorded of it (Cancelar): the
    // next listing copies the saved set as it is then.
    void ResetaListaCertificados(const std::string& sufixo);

    // Test seam: called by a set's replacement outside a change after the exchange, once the
    // old set (now under the new set's name, conjunto) is listed and before its files go.
    static void (*AntesDeRemoverConjunto)(const std::string& conjunto);

  private:
    // Replaces the saved set of a list through SubstituiConjunto: for a list the window shows,
    // by the set as it stands in this change less the files the window removed, with the files
    // it picked taken from its working copy (another window's saved files stay). A file the
    // window removed or picked that another save changed since the window saw it (replaced,
    // removed, or added under that name, by content) refuses the save unless both made the same
    // change (both removed it, or both put the same content there): the change keeps the
    // failure (the set's folder, kFalhaMudouDesde, TextoMudadoDesde naming "o certificado
    // <name>" for each such file), nothing is written, false. For "logon"
    // while the logon list is not shown, by the main saved set. arquivos is how many files the
    // source's list shows: none, or nothing left, gives the entry "Não existem certificados
    // <suffix>." and no set. A working copy not of ours, or a copy that fails, keeps the old set whole, with the
    // entry "Falha ao gravar a lista de certificados <suffix>; a lista anterior foi mantida.".
    // The working copy (of ours) is deleted once the change is in. True but for the refusal.
    bool SalvaCertificados(const std::string& sufixo, bool logon_visivel, int arquivos);
    // Whether this window changed the list of sufixo since it read it: a pick or a removal, no
    // record of the list (its working copy then replaces the set whole), or the list's tick
    // (marcado) other than the setting the window read.
    bool MexeuNaLista(const std::string& sufixo, bool marcado) const;
    // Writes "certificadohabilitado<sufixo>" into the module INI of the change as the saved set
    // of sufixo stands once this change staged it: 1 when marcado and the set holds a file,
    // else the key deleted (em_uso_agora says which). Where another save changed the setting
    // since this window read it, a window that did not touch the list (mexeu) keeps that save's
    // setting, and one whose list would turn it back is refused like a key both changed (the
    // change keeps the failure: the module INI, kFalhaMudouDesde, TextoMudadoDesde naming "o
    // uso dos certificados[ <suffix>] (a chave certificadohabilitado<suffix> da seção
    // [webservice])"), nothing written: false.
    bool GravaUsoCertificados(TKorvoIni& ini, const std::string& sufixo, bool marcado, bool mexeu,
                              bool& em_uso_agora);
    // Replaces the saved set destino whole by the regular files of the folder open at origem
    // (each opened relative to it without following a link): they are copied, each with its
    // mode, into a new folder beside destino (made in destino's folder as opened from the
    // product root, each copy flushed), the folder flushed, and put in destino's place in one
    // step; the old set is then emptied through the descriptor it was opened at before the
    // exchange, never by path. A file that cannot be copied (CopiaArquivoEntre refuses one that
    // is not a regular file of ours or root's with one link, and fails one it cannot write whole
    // and flush) leaves destino as it was: false.
    // With registra, the change-log entry names the files.
    bool SubstituiConjunto(int origem, const std::string& destino, const std::string& sufixo,
                           bool registra);
    // The same from the files named, each in the folder open at its Pasta.
    struct Fonte {
        int Pasta;
        std::string Nome;
    };
    bool SubstituiConjunto(const std::vector<Fonte>& fontes, const std::string& destino,
                           const std::string& sufixo, bool registra);
    // The window's record of a list (none without a window or before its working copy is
    // prepared), and a file picked into it.
    TJanelaWeb::TLista* Lista(const std::string& sufixo) const;
    void AnotaInclusao(const std::string& sufixo, const std::string& arquivo);
    // The working copy of a list lives in the window's folder (TJanelaWeb::Pasta): its "<IF>"
    // and "<IF>/certificado<suffix>" are made owner-only (0700), one of ours that others could
    // write loses that, and another user's folder, a link or a file under either name is set
    // aside (ZV_PathSetAside's names, with a change-log entry naming its owner) while a folder
    // of ours takes the name in one step (ZV_DirPlaceOwn). False when that cannot be done, with
    // an error box saying so (also without a window, or when its folder cannot be made): the
    // page then lists, adds and saves nothing from it. The window's first use of a list copies
    // the saved set there and records its files (TJanelaWeb::TLista::Base); a file of the set
    // that cannot be copied whole (CopiaDiretorio) is the same failure, the box naming that file
    // and the cause, and the working copy is removed, so the next use tries again.
    bool PreparaTrabalho(const std::string& sufixo);
    // Whether a shown list may be saved: its working copy is a folder of ours. Else an error
    // box and the entry "Falha ao gravar a lista de certificados <suffix>; a lista anterior foi
    // mantida.": the list's saved set and its setting are left as they are.
    bool ListaProntaParaGravar(const std::string& sufixo);
    // Whether every regular file of the working copy of each list the page saves (shown, with
    // files) is a certificate (WS_CertCheck), read through its descriptor without following a
    // link. Else an error box captioned with the IF name: "As configurações não foram gravadas:
    // o arquivo <name> da lista de certificados[ <suffix>] <cause>; exclua-o da lista.", and
    // false: the save writes nothing.
    bool CertificadosAceitos(const TPaginaWeb& p);
    // Deletes every entry of pasta and pasta itself; with registra, one change-log entry names
    // them.
    void LimpaDiretorioCertificado(const std::string& pasta, bool registra,
                                   const std::string& sufixo);
    // Copies every regular file of origem into destino (made with its parents, owner-only), each
    // whole and flushed (CopiaArquivoEntre); with registra, one change-log entry names them.
    // ZV_OK (also for an origem that cannot be opened from the root); else the cause of the
    // first copy that failed (a full disk or quota, a file refused) or of destino's opening,
    // with *falhou (when given) that file's path in origem or destino, as on the disk: the
    // copies made so far stay in destino.
    int32_t CopiaDiretorio(const std::string& origem, const std::string& destino,
                           const std::string& sufixo, bool registra, std::string* falhou = nullptr);

    // The saved set and the working copy of a list.
    std::string PastaCertificados(const std::string& sufixo) const;
    std::string PastaTrabalho(const std::string& sufixo) const;

    // Runs muda as one change (GravaTudoOuNada) with the change-log entries and the working
    // copies to empty held until it is in; a failure shows the box naming the file and the
    // cause. True when the change is in.
    bool GravaJunto(const std::function<bool()>& muda);
    // Records texto in the change log; during GravaJunto's change, once that change is in.
    void Registra(const std::string& texto) const;
    // Salva's merge of the module INI's staged copy against what the window read (MesclaIni);
    // false with the failure kept in the open change. gravado gets the copy's keys as written.
    bool MesclaModulo(std::optional<TIniLido>& gravado);

    std::string nome_;
    TEvtLogLinkset* log_;
    std::string sem_nome_;
    TJanelaWeb* janela_;
    // Salva's change is being made: the entries and the working copies to empty wait for it.
    bool gravando_ = false;
    // Salva's change was refused for a key or a certificate another window changed too.
    bool mudou_desde_ = false;
    mutable std::vector<std::string> adiados_;
    std::vector<std::string> reiniciar_;
};
