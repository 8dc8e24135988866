// The library's service routines: the product root, names from Linkset.bin, text and key
// checks, file search and copy, the backup rotation of comunic.cnf, the operator-rights rule and
// the copy of confcom.ini sections; and the library-wide state they share (product root,
// dialogs, backup flag).
//
// Texts are Windows-1252 bytes. Everything runs on the caller's thread, one call at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "linkset/korvoini.h"
#include "runtime/fsidentity.h"
#include "runtime/path.h"
#include "ui/dialogs.h"

struct stat;

// ---- Library-wide state ----------------------------------------------------------------------

// The product root of the library: ObtemDiretorioRaiz of the running program, worked out on
// first use. DefineDiretorioRaiz replaces it (the library's start; tests).
const std::string& DiretorioRaiz();
void DefineDiretorioRaiz(std::string raiz);

// Every settings file the library reads (through the INI reader) is opened beneath the product
// root, as its owner, a regular file only: a link, a FIFO or another file that is no regular
// file there reads as an empty file, never followed nor waited on. TomaLeiturasRecusadas gives
// the files so refused since its last call, each once; MostraLeiturasRecusadas shows one box
// naming them (nothing when there are none), after which the form still opens.
std::vector<std::string> TomaLeiturasRecusadas();
void MostraLeiturasRecusadas();

// The status of the entry at caminho (below the product root, or any other path, taken below
// its own folder), looked at beneath the root as its owner (ZV_RootStat on DiretorioRaiz()): a
// link is told as a link, never followed; a mount point another account made on the way or at
// the name answers ZV_EXDEV, nothing on it asked. Fields by mask as ZV_PathStat.
int32_t EstadoNaRaiz(const std::string& caminho, ZV_STAT* estado, uint32_t mascara);
// Whether something is at caminho, so looked at: a link or a mount point there (or a link or a
// mount on the way) is something, which every reader of the library then refuses; nothing on a
// mount is asked and no link followed.
bool ExisteNaRaiz(const std::string& caminho);
// What the kernel says now of the entry nome of the folder open at pasta, looked at beneath it
// (ZV_StatBeneath: a link described, never followed; a mount point ZV_EXDEV, nothing on it
// asked); where the system refuses openat2, as ZV_StatNoOpenat2 looks at it. Result codes as
// ZV_StatBeneath's.
int32_t EstadoAbaixo(int pasta, const std::string& nome, struct stat* estado);

// For its life, the calling thread does its file work on the product root as the root's owner
// when it runs as root and another account owns the root (ZV_FsIdentityScope on DiretorioRaiz():
// fsuid, fsgid and groups the owner's; see docs/settings.md): the kernel refuses what the owner
// could not do, and what the thread makes is the owner's. Loads and saves (the change and its
// journal, the web-services migration, the working copies in tmp/<IF>, the change log) run
// inside one; nested ones act as the outermost.
class TComoDonoDaRaiz : public ZV_FsIdentityScope {
  public:
    TComoDonoDaRaiz() : ZV_FsIdentityScope(DiretorioRaiz().c_str()) {}
};

// The dialogs every box of the library goes through: the ones DefineDialogosLinkset installed
// (tests; nullptr removes them), else the library's default. The default is DialogosTexto
// (ui/dialogos_texto.h: standard error, no choosers) until the Qt layer, when it is linked in,
// makes Qt's message boxes the default (DefineDialogosPadraoLinkset; nullptr restores
// DialogosTexto).
Dialogs& DialogosLinkset();
void DefineDialogosLinkset(Dialogs* dialogos);
void DefineDialogosPadraoLinkset(Dialogs* dialogos);
// A box of the library's forms: captioned with message 8 ("ATENÇÃO"), with an OK button.
void MostraCaixa(const std::string& texto, IconeDialogo icone = IconeDialogo::Nenhum);

// A path a chooser gave (the file system's bytes of its names), or the text of a field that
// takes a path or a name as the user sees it (UTF-8), as the Windows-1252 text a setting stores
// it in, into *texto. A text the code page cannot write (a letter outside it) would be stored
// as another path: it is refused with the box of NomeParaTexto (ui/nome_texto.h), captioned as
// MostraCaixa's, naming it; false.
bool CaminhoEscolhidoParaTexto(const std::string& caminho, std::string* texto);

// True once a backup of comunic.cnf was made since the library was loaded.
extern bool BackupFeito;

// The password of the secure network list: setting "linkset" of section "secure-ini" of
// etc/provisioning.ini under the product root, default "90902424".
std::string SenhaLinksetBin();

// ---- Services ----------------------------------------------------------------------------------

// The product root: key "raiz" of section "config" of "CfKorvo.ini" in the folder of the host
// program (found case-blind), default "/Korvo"; every "\" of the value becomes "/" and a
// trailing "/" is dropped.
std::string ObtemDiretorioRaiz(const std::string& programa);

// The path of "Linkset.bin" in the current folder as it is on disk (found case-blind); empty
// when there is none.
std::string ArquivoLinksetBin();

// The name of network (tipo 0) or IF (else) codigo as "Linkset.bin" in the current folder lists
// it: empty when there is no such file, when the code is above the maximum or when its name is
// "#". Throws as ObtemNomeRedeIF.
std::string LeNomeLinksetBin(int codigo, int tipo);

// The name of network (tipo 0) or IF (else) codigo from "Linkset.bin" in the current folder
// (found case-blind): empty when there is no such file, when the code is above "MaximoRedes"
// / "MaximoIFS" of [GERAL] or when its name is "#"; else LimpaNome then RetiraAcentos, with
// "TICKET ACCOR SERVICE" (in any case) given as "Edenred" and "BANRISUL" as "Vero". Throws
// std::runtime_error when the file exists but its maximum is not a number (it could not be
// opened).
std::string ObtemNomeRedeIF(int codigo, int tipo);

// True when texto is a dotted-quad address: digits and exactly three dots, parts of 1 to 3
// digits, each at most 255, the first not beginning with "0", the others beginning with "0"
// only when their value is 0.
bool ValidaEnderecoIP(const std::string& texto);

// Operator levels 2 and 4 are restricted: level 2 may do only operation 0; level 4 may not do
// operation 1 (changes). Operation 4 is a deletion.
bool PermissaoOperador(int operacao, int nivel);
// PermissaoOperador; when refused, an error box with message 30 captioned with message 16.
bool VerificaPermissao(int operacao, int nivel);

// texto without "(", ")", ",", "-", ".", "/", ":", "\", trimmed of blanks.
std::string LimpaNome(const std::string& texto);
// Each of the Windows-1252 letters àâêôûãõáéíóúçü and their capitals replaced by its plain
// letter; every other byte is kept.
std::string RetiraAcentos(const std::string& texto);
// texto without blanks.
std::string RetiraBrancos(const std::string& texto);
// texto without the blanks and tabs around it.
std::string Apara(const std::string& texto);
// texto with the ASCII letters in upper case.
std::string Maiusculas(std::string texto);
// texto with the ASCII letters in lower case.
std::string Minusculas(std::string texto);
// The decimal value of texto (optional sign, digits, blanks around), 0 when it is not one or
// does not fit.
int32_t TextoParaInteiroLib(const std::string& texto);
// numero in decimal, right-aligned in largura with the padding blanks turned into "0".
std::string NumeroComZeros(int32_t numero, int largura);
// Trims buffer; returns the text before its first ";" and leaves the text after it in buffer;
// without ";" returns the whole text and empties buffer.
std::string RetiraItemLista(std::string& buffer);
// The characters of texto up to the first NUL, the first parada or quantidade characters,
// whichever comes first.
std::string CopiaAteCaractere(const char* texto, char parada, int quantidade);
// Keeps digits and the control keys 8, 9, 10, 13 and 27; any other key becomes 0 (dropped).
char FiltraTeclaNumerica(char tecla);
// Appends to lista the full path of every file (not folder) in the folder of mascara whose name
// matches mascara's name pattern ("*" and "?") and whose extension, lower-cased, equals the
// mask's (or the mask's extension is ".*"); with recursivo, the sub-folders too, with the same
// pattern.
void ProcuraArquivos(const std::string& mascara, bool recursivo, std::vector<std::string>& lista);
// The creation time of the file (the runtime's file layer: birth time where the file system
// keeps one, else the status-change time), in seconds since the epoch; 0 when it does not exist.
time_t DataCriacaoArquivo(const std::string& caminho);
// Whose file CopiaArquivo copies.
enum class OrigemCopia : uint8_t {
    // A file under the product root, whose folders the group shares: origem is opened without
    // following a symbolic link and must be a regular file of this user or of root with one
    // link (for root, also one of the sole owner of its folder, the service in its folders), so
    // a member cannot have another file copied in its place.
    DaRaiz,
    // A file the person at the keyboard chose in a file dialog: any regular file they may read,
    // a link followed.
    EscolhidaNoDialogo,
};
// Copies the whole file origem to destino through a new file beside destino, flushed to the
// disk, that then replaces it; the copy gets origem's permission bits within mascara_modo (0600
// keeps a private key private) and destino's owner and group (a new one: its folder's,
// ZV_DescriptorTakeOwner), so that a copy root makes in the service's folders is the service's.
// True on success; on failure (origem missing or refused as tipo says, or the copy not written
// whole and flushed: a full disk or quota at a write, the flush or the close) destino is untouched,
// the partial copy removed, and errno says why (EACCES for an origem refused as tipo says).
bool CopiaArquivo(const std::string& origem, const std::string& destino,
                  uint32_t mascara_modo = 0777, OrigemCopia tipo = OrigemCopia::DaRaiz);
// The same with origem a name in the folder open at pasta_origem and destino one in the folder
// open at pasta_destino (AT_FDCWD: paths as above): what it opens, makes and renames is in the
// very folders the caller checked, whatever is swapped under their paths meanwhile.
bool CopiaArquivoEntre(int pasta_origem, const std::string& origem, int pasta_destino,
                       const std::string& destino, uint32_t mascara_modo = 0777,
                       OrigemCopia tipo = OrigemCopia::DaRaiz);
// Writes dados as the file destino in the folder open at pasta_destino (AT_FDCWD: a path) with
// mode, as CopiaArquivoEntre writes its copy: a new file beside it, flushed, then in its place,
// destino's owner and group (a new one's: its folder's). True on success; on failure destino is
// untouched, the partial file removed, and errno says why.
bool GravaArquivoEntre(int pasta_destino, const std::string& destino, std::string_view dados,
                       uint32_t modo);
// Backs up raiz/config/comunic.cnf once per load of the library into raiz/Backup as
// "comunic.cnf.YYYYMMDDhhmmss" (local time), removing first the copy with the oldest creation
// time when 30 are there. The folder is made 0755 and the copies get at most 0644; a Backup
// folder of ours that the group can write loses the group's write, and a link or a folder of
// another user (not root) gets no backup; so does a comunic.cnf that CopiaArquivo refuses (a
// link, or not a regular file of this user or root with one link). Run as root on a root another
// account owns, all of it is done as that account (ZV_FsIdentityScope on raiz): the folder and
// the copies are the account's. Failures are not reported.
void BackupArquivoComunic(const std::string& raiz);
// Copies a confcom.ini section to the section named by codigo_if in decimal, unless that
// exists: from secao_nova when it exists, else from secao_antiga into both codigo_if and
// secao_nova. ZV_OK, or the result code of the first write that failed (the copy stops there).
int32_t CopiaSecaoConfcom(const std::string& ini, const std::string& secao_antiga,
                          const std::string& secao_nova, int codigo_if);
// Adds (operacao 0) or removes (1) the records of an IF in <root>/config/comunic.cnf, the root
// being that of the program at programa, as the library's own entry points do: when
// "Linkset.bin" is in the current folder, the file made with its default records when missing
// (VerificaCriaArquivoDefault), then the IF's records added (IncluirRegistroIf) or those of
// (rede, IF) removed (ExcluirConfigComunic). Any other operation does nothing. The answer is
// the first write that failed (the file and the result code; Codigo ZV_OK when none did, or
// nothing was to be done); an IF the file has no room for is ZV_ENOSPC.
TFalhaGravacao AtualizaIFViaBiblioteca(const std::string& programa, int rede, int codigo_if,
                                       int operacao);
// The same for the comunic.cnf under the product root raiz (the library's own root, when the
// caller already knows it).
TFalhaGravacao AtualizaIFNaRaiz(const std::string& raiz, int rede, int codigo_if, int operacao);
