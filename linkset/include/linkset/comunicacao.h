// TComunicacao, the in-memory model of comunic.cnf seen from one (network, IF) pair, with the
// record types of the file, the confcom.ini routines of an IF and the text summary of a network.
//
// comunic.cnf: a little-endian 16-bit header word (written as 312, never checked on reading),
// then records of 130 bytes: a 16-bit type and a 128-byte payload. Records are decoded and
// encoded field by field; the model keeps the file's records as they are (types it does not read
// included) and rewrites the whole file from them. At most 2017 records: a longer file is
// refused at load and an operation that would append beyond it returns false and writes
// nothing. Type 9 marks a deleted record in memory and is never written.
//
// Texts are Windows-1252 bytes. A model runs on its caller's thread; every write of the file is
// a change of the settings (TTransacaoArquivos), under its lock. A model remembers the records
// as it read them, so a write applies only what this model changed since to the file as it
// stands under the lock (Grava): two windows never undo each other's save.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linkset/korvoini.h"
#include "ui/perfil.h"

// ---- The file -------------------------------------------------------------------------------

inline constexpr uint16_t kCabecalhoComunic = 312;
inline constexpr size_t kTamanhoRegistro = 130;
inline constexpr size_t kTamanhoDados = 128;
inline constexpr size_t kMaximoRegistros = 2017;

// Record type codes.
enum TTipoRegComunic : uint16_t {
    TR_INTERFACE_HOST = 0,
    TR_REDE = 1,
    TR_IF = 2,
    TR_INTERFACE_PDV = 3,
    TR_LOJA = 5,
    TR_PALAVRA_6 = 6,
    TR_PALAVRA_7 = 7,
    TR_PALAVRA_8 = 8,
    TR_EXCLUIDO = 9,
};

// One record: its type and its 128 payload bytes as they stand in the file.
struct TRegComunic {
    uint16_t TipoRegistro = 0;
    std::array<uint8_t, kTamanhoDados> Dados{};

    bool operator==(const TRegComunic&) const = default;
};

// Host-interface kinds and the value of an empty kind.
enum TTipoInterfaceHost : uint16_t {
    TI_SSL = 1,
    TI_EICON = 2,
    TI_ROTEADOR_KORVO = 3,
    TI_ROTEADOR_CYCLADES = 4,
    TI_NET_OPEN = 5,
    TI_TCPIP_DIRETO = 6,
    TI_RBP = 7,
    TI_ROTEADOR_ALIGERA = 8,
    TI_NENHUMA = 10,
};
inline constexpr uint16_t kSemValor = 0xFFFF;

// Size-field formats of a TCP/IP or SSL network.
enum TFormatoTamanho : uint8_t {
    FT_BINARIO_HL = 0,
    FT_BINARIO_LH = 1,
    FT_ASCII = 2,
    FT_BCD = 3,
    FT_SEM_TAMANHO = 127,
};

// Payload of type 0 (12 bytes).
struct TRegInterfaceHost {
    uint16_t Numero = kSemValor;  // 0..9; 0xFFFF for an empty table entry
    uint16_t Classe = 0;          // 0 for X.25 kinds, else 2
    uint16_t Tipo = 0;            // kind minus 1
    uint16_t Reservado1 = 0;      // 0xFFFF in the records the library appends
    uint16_t Reservado2 = 0;
    uint16_t Reservado3 = 0;

    static TRegInterfaceHost Le(const uint8_t* dados);
    void Escreve(uint8_t* dados) const;
};

// X.25 variant of a network entry (class 1).
struct TRegRedeX25 {
    uint16_t TamUserData = 0;
    std::array<uint8_t, 16> UserData{};
    uint16_t EnviaEndLocal = 0;
    std::array<char, 16> EnderecoRemoto{};
    std::array<char, 16> EnderecoLocal{};
};

// TCP/IP and SSL variant of a network entry (classes 2, 3 and 9).
struct TRegRedeTcpIp {
    std::array<char, 16> EnderecoPrimario{};
    uint16_t PortaPrimaria = 0;
    std::array<char, 16> EnderecoSecundario{};
    uint16_t PortaSecundaria = 0;
    uint8_t FormatoTamanho = 0;
    uint8_t TamanhoCampo = 0;
};

// Payload of type 1 (62 bytes): the common head and the 52 bytes of the variant, read through
// X25() or TcpIp() by the class of the network's host interface.
struct TRegRede {
    int16_t Codigo = 255;  // 255 for an empty table entry
    uint16_t InterfaceHost = 0;
    uint16_t CanalPlaca = 0;
    uint16_t Reservado = 0;
    uint16_t TipoDados = 255;
    std::array<uint8_t, 52> Variante{};

    TRegRedeX25 X25() const;
    void DefineX25(const TRegRedeX25& x25);
    TRegRedeTcpIp TcpIp() const;
    void DefineTcpIp(const TRegRedeTcpIp& tcpip);

    static TRegRede Le(const uint8_t* dados);
    void Escreve(uint8_t* dados) const;
};

// Payload of type 2 (12 bytes).
struct TRegIF {
    uint16_t CodigoIF = kSemValor;  // 0xFFFF for an empty table entry
    uint16_t CodigoRede = 0;        // 0xFFFF when bound to no network
    uint16_t TemPreambulo = 0;
    std::array<char, 5> Preambulo{};
    uint8_t Reserva = 0;

    static TRegIF Le(const uint8_t* dados);
    void Escreve(uint8_t* dados) const;
};

// Payload of type 3 (106 bytes). The paths hold at most 50 characters.
struct TRegInterfacePDV {
    uint16_t TipoComunicacaoPdv = 0;  // 0 TCP/IP, 1 switch file, 2 other file; 99 deletes
    std::string ArquivoPdvKorvo;
    std::string ArquivoKorvoPdv;
    uint16_t TipoMensagem = 0;

    static TRegInterfacePDV Le(const uint8_t* dados);
    // False when a path is longer than 50 characters (nothing written then).
    bool Escreve(uint8_t* dados) const;
};
inline constexpr size_t kMaximoCaminhoPdv = 50;

// Payload of type 5: the 4-character store code, a NUL and a zero byte.
using TRegLoja = std::array<uint8_t, 6>;

// ---- The summary ----------------------------------------------------------------------------

// The settings of one network as MontaResumo shows them; every field empty or zero unless the
// network's class fills it.
struct TResumoComunicacao {
    int32_t Classe = 0;
    int32_t TipoDados = 0;
    std::string TituloResumo;
    // X.25
    std::string EnderecoRemoto;
    std::string UserData;  // hexadecimal text
    std::string EnderecoLocal;
    int32_t EnviaEndLocal = 0;
    int32_t CanalPlaca = 0;
    // TCP/IP and SSL
    std::string EnderecoPrimario;  // the 16 bytes of the field, zero bytes included
    int32_t PortaPrimaria = 0;
    std::string EnderecoSecundario;
    int32_t PortaSecundaria = 0;
    int32_t FormatoTamanho = 0;  // direct TCP/IP and SSL
    int32_t TamanhoCampo = 0;
};

// ---- The settings pages ---------------------------------------------------------------------

// The values of the X.25 page of the settings form, as its controls hold them.
struct TPaginaX25 {
    std::string UserData;  // EditUserData, hexadecimal digits
    std::string EnderecoRemoto;
    std::string EnderecoLocal;
    bool EnviaEndLocal = false;
    bool Canal0 = false;
    bool Canal1 = false;
    int ConjuntoCaracteres = 0;  // item of RadioGroupX25AE (read by GravaX25 only)
};

// The size-format radios and size edits shared by the TCP/IP and SSL pages.
struct TFormatoPagina {
    bool SemTamanho = false;  // SSL page only
    bool BinarioHL = false;
    bool BinarioLH = false;
    bool Ascii = false;
    std::string TamAscii;
    bool Bcd = false;
    std::string TamBcd;
};

// The values of the TCP/IP page. The *Visivel flags say which optional controls the page shows;
// the load routine keeps them and clears everything else.
struct TPaginaTcpIp {
    std::string Endereco1, Porta1, Endereco2, Porta2;
    TFormatoPagina Formato;
    bool CnfPortaVisivel = false;
    int CnfPorta = -1;  // item of RadioGroupCnfPorta: 0 "Padrão", 1 "Individual", -1 none
    std::string CodTefGw;
    bool SomaHeaderVisivel = false;
    bool SomaHeader = false;
    bool HabKorvoGW = false;
    bool Protocolo2 = false;
    bool Protocolo2Habilitado = false;  // set by the load with the gateway boxes
    int ConjuntoCaracteres = 0;         // item of RadioGroupTCPAE (GravaTcpIpTela only)
};

// The values of the SSL page.
struct TPaginaSsl {
    std::string Endereco1, Porta1, Endereco2, Porta2;  // host name or IP address, port
    TFormatoPagina Formato;
    std::string ArquivoCert;
    // The field's text as the file system names it (UTF-8), when the view has it: a path typed
    // with a character the stored text (Windows-1252) lacks is refused as the chooser refuses it.
    std::string ArquivoCertNoSistema;
    bool SomaHeaderVisivel = false;
    bool SomaHeader = false;
    int ConjuntoCaracteres = 0;  // item of RadioGroupSSLAE (GravaSsl only)
};

// The items of the host-interface combo box and the one selected (-1 for none).
struct TItensCombo {
    std::vector<std::string> Itens;
    int Selecionado = -1;
};

// ---- The model ------------------------------------------------------------------------------

// A settings INI file as a save compares it: each key (its section's and its own name in lower
// case) with the spelling of both and its value as every reader reads it (one pair of enclosing
// quotes dropped, as the INI writer adds it back); the first line of a key counts.
struct TEntradaIni {
    std::string Secao, Chave, Valor;
    bool operator==(const TEntradaIni&) const = default;
};
using TIniLido = std::map<std::pair<std::string, std::string>, TEntradaIni>;
// The keys of the INI file at caminho (none when it is missing or cannot be read).
TIniLido LeIniInteiro(const std::string& caminho);
// The merge of a settings INI file changed in a transaction: copia is arquivo's staged copy,
// base the keys as the writer read them (or showed them to be changed). Under the change's lock,
// a key the copy holds as in base while the file changed it since gets the file's value back
// (a key the file no longer has is taken out again), written so that every reader reads the
// file's value; a key the copy and the file both changed from base, differently, is a conflict
// (an absent key and an empty one count as the same value): conflitos names each ("a chave K
// da seção [S]") and
// nothing is written, false. A write of the copy that fails: false with falha. On true, gravado
// (when given) gets the copy's keys as the writer wrote them, before the put-backs.
bool MesclaIni(const std::string& arquivo, const std::string& copia, const TIniLido& base,
               std::vector<std::string>& conflitos, int32_t& falha, TIniLido* gravado);
// The cause of a save refused for what another writer changed since the form opened: "desde
// que o formulário foi aberto, outra gravação mudou <nomes, joined by ", " and a last " e ">,
// que esta também muda; nada foi gravado e as configurações foram lidas de novo".
std::string TextoMudadoDesde(const std::vector<std::string>& nomes);

class TComunicacao;

// The settings form of the current pair: shows it modally for a loaded model and returns true
// when it saved. The Qt layer, wherever it is linked in, installs its form
// (MostraFormularioComunicacao, linkset_qt/fcomunicacao.h); without one (nullptr, the state of a
// program without the Qt layer) MostraConfiguracao shows nothing and returns false.
using FormularioComunicacaoFn = bool (*)(TComunicacao& modelo);
void DefineFormularioComunicacao(FormularioComunicacaoFn formulario);

class TComunicacao {
  public:
    // Sets the current pair and the caller's values; reads no file. Every "\" of the path
    // becomes "/".
    TComunicacao(void* dono, int tipo_dados, int codigo_if, int codigo_rede,
                 std::string preambulo, std::string arquivo_comunic, std::string titulo);
    // The same with the web-service options of the configurator host.
    TComunicacao(void* dono, std::string label_url_logon, std::string label_url,
                 int mostra_urls_logon, int mostra_secundario, int qtd_certificados,
                 int tipo_dados, int codigo_if, int codigo_rede, std::string preambulo,
                 std::string arquivo_comunic, std::string titulo);

    // ---- Loading and writing ----
    // LimpaTabelas, LeArquivo, InterpretaRegistros; false when the file could not be read, holds
    // more than 2017 records, or anything failed. Outside a transaction a change a crash
    // interrupted is first finished or undone (RecuperaTransacao); inside one the staged file is
    // read. A change that cannot be finished, or another process's change half-way, leaves the
    // tables empty: false with FalhaCarga naming the file and the cause.
    bool Carrega();
    // What kept the last Carrega from reading the files (Codigo 0 when nothing did).
    const TFalhaGravacao& FalhaCarga() const { return falha_carga_; }
    // Empties every table and record; fills TabNomesTipo and TabNomesAlternativos.
    void LimpaTabelas();
    // Reads the whole file into the record list. False (no records) when it is missing, shorter
    // than its 2-byte header, unreadable or longer than 2017 records; the header alone, as Grava
    // writes a file without records, reads as 0 records.
    bool LeArquivo(const std::string& caminho);
    // Decodes the record list into the tables; sets the type-7 words of the list to 1; runs the
    // character-set rule. Always true.
    bool InterpretaRegistros();
    // Writes this model's changes to the file: every record not marked deleted, as a change of
    // the settings (outside a transaction Grava runs as one of its own, GravaTudoOuNada; inside
    // one it writes the staged copy; a comunic.cnf outside this product root's config/, which an
    // entry point may be given, is written alone, with the same merge). A model that read the file (Carrega, or an earlier Grava)
    // writes only what it changed since: under the change's lock it reads the file as it stands
    // now and, key by key (a host interface by its number, a network by its code, an IF by its
    // code, the PDV interface, the store and each word by their type, any other record by its
    // bytes), keeps what another writer changed and this model did not; a key both changed
    // differently since is refused (FalhaGravacao: the file, kFalhaMudouDesde and a cause naming
    // the keys), with nothing written. When the file and this model hold the same records the
    // file is this model's list, in its order. False when the file does not exist (it is never
    // created here, but by CriaArquivoPadrao) or the write failed (the previous file stays
    // whole). With IFAtual 5 it first marks the binding of IF 2 to RedeAtual deleted.
    bool Grava();
    // The one routine of every save and deletion of the settings forms: runs muda, which makes
    // its changes through this model and the other writers of the settings files, inside a
    // transaction (TTransacaoArquivos), and puts every file it changed in place at once. True
    // when muda answered true and every file holds the change; else false, with every file and
    // this model's tables as they were and the first failure kept (FalhaGravacao; none when muda
    // itself gave up). confcom.ini, as comunic.cnf (Grava), gets only what this change changed
    // in it since the model read it: a key the change writes with the value the model read
    // keeps the value another writer gave it since; a key both changed, differently, refuses
    // the change (kFalhaMudouDesde, the cause naming section and key). A change refused because
    // a key it changes was changed since this model read the files (kFalhaMudouDesde) loads them
    // again (Carrega), so the form shows them as they are and its next save starts from there. Nothing is shown or logged: the caller
    // says and logs the change only on true, and shows MostraFalhaGravacao on a failure.
    bool GravaTudoOuNada(const std::function<bool()>& muda);
    // Makes the file with GravaRegistrosPadrao's records, in one change (the file 0644, of its
    // folder's owner when made by root). A file another writer made meanwhile keeps its records
    // unless they are the default ones (Grava's refusal otherwise).
    bool CriaArquivoPadrao();
    // Empties the record list, appends a type-3, a type-7 (word 1) and a type-5 record, Grava.
    bool GravaRegistrosPadrao();

    // ---- Record changes ----
    bool ExcluiRegistrosAtuais();
    bool ExcluiRegistroIF(int codigo_if, int codigo_rede);
    // Marks the records of the current pair deleted, writes the file and loads it again. True
    // when records were deleted and the file written.
    bool ExcluiConfiguracao();
    bool AtualizaRegistros();
    bool GravaConfiguracao();
    bool CopiaRegistro(int nova_rede, int novo_if, int tipo_dados);
    bool IncluiRegistroIF(int codigo_if, const std::string& preambulo);
    bool IncluiRegistroRedeIF(int codigo_rede, int codigo_if, const std::string& preambulo);
    bool GravaInterfaceHost(int numero, int tipo, bool mantem_outras);
    // Replaces the record of host interface numero in the record list by one of kind tipo (none
    // for 0xFFFF); the other interfaces' records stay. Writes no file (Grava does). False with
    // the old record gone when the list is full.
    bool AlteraInterfaceHost(int numero, int tipo);
    bool GravaLoja(const std::string& codigo);
    std::string PegaLoja() const;
    // False with nothing written when a path of r is longer than 50 characters.
    bool GravaInterfacePDV(const TRegInterfacePDV& r);
    TRegInterfacePDV PegaInterfacePDV() const { return InterfacePDV; }
    int GravaTcpIp(const std::string& endereco_primario, const std::string& porta_primaria,
                   int tamanho, const std::string& formato, const std::string& endereco_secundario,
                   const std::string& porta_secundaria);

    // ---- Queries ----
    static int ClasseInterface(int tipo);
    int ClasseInterfaceAtual() const;
    int TipoInterfaceHost(int numero) const;
    int TipoInterface(int numero_mais_um) const;
    int PrimeiraRedeDaInterface(int numero) const;
    int ContaRedesDaInterface(int numero) const;
    std::string NomeTipoInterface(int tipo) const;
    int InterfaceTcpIpDireto() const;
    int IFAtual() const { return IFAtual_; }
    int RedeAtual() const { return RedeAtual_; }
    std::string NomeIF(int codigo) const;
    std::string NomeRede(int codigo) const;
    std::string NomeIFAtual() const;
    // The alternate name of IF 21 or 41; empty for any other IF.
    static std::string NomeAlternativoIF(int codigo_if);
    static int TextoParaInteiro(const std::string& texto);
    // Checks the path and codes, loads, shows the form, then migrates the confcom.ini sections
    // of the IFs with an alternate name. True when the form saved.
    bool MostraConfiguracao();

    // ---- confcom.ini ----
    // The path of confcom.ini beside comunic.cnf.
    std::string ArquivoConfCom() const;
    // confcom.ini as the model reads it (the file, or its staged copy when a transaction changed
    // it) and as it writes it (the file, or inside a transaction its staged copy, made then).
    PerfilIni ConfCom() const;
    PerfilIni ConfComParaGravar() const;
    // Takes the keys of section secao as confcom.ini holds them now as what this model read of
    // them: a window that shows them to be changed merges its save of them against what it
    // showed. Nothing inside a change, or for a model that never loaded.
    void TomaConfComMostrada(const std::string& secao);
    // The path of confcom.ini beside the comunic.cnf at arquivo_comunic.
    static std::string ArquivoConfComDe(const std::string& arquivo_comunic);
    // The sections of the current IF (or of IF codigo_if): code, name and alternate name for
    // IFs 21 and 41; the name for other IFs up to 281; the code from 282 on.
    std::vector<std::string> SecoesIF() const { return SecoesIF(IFAtual_); }
    std::vector<std::string> SecoesIF(int codigo_if) const;
    // The value of chave for the IF: the first section, in order, where it is not empty.
    std::string LeConfComIF(const std::string& chave) const { return LeConfComIF(IFAtual_, chave); }
    std::string LeConfComIF(int codigo_if, const std::string& chave) const;
    // The section LeConfComIF takes chave from: the first where it is not empty, else the last.
    std::string SecaoConfComIF(const std::string& chave) const {
        return SecaoConfComIF(IFAtual_, chave);
    }
    std::string SecaoConfComIF(int codigo_if, const std::string& chave) const;
    // Writes chave into every section of the IF (inside a transaction, into confcom.ini's staged
    // copy). A write that fails (a value with a line break or too long is refused by the INI
    // writer, a folder that cannot be written) is kept as the failure of the save
    // (FalhaGravacao).
    void GravaConfComIF(const std::string& chave, const std::string& valor) const {
        GravaConfComIF(IFAtual_, chave, valor);
    }
    void GravaConfComIF(int codigo_if, const std::string& chave, const std::string& valor) const;
    // Deletes chave from every section of the IF where it has a value; a failure is kept as
    // GravaConfComIF's.
    void ApagaConfComIF(const std::string& chave) const { ApagaConfComIF(IFAtual_, chave); }
    void ApagaConfComIF(int codigo_if, const std::string& chave) const;
    bool LimpaConfComTcpIp() const;
    bool LimpaConfComSsl() const;
    bool LimpaConfComCabecalho() const;
    // The encryption override of a direct TCP/IP interface for the boxes of the TCP/IP page.
    void GravaCriptografiaIF(bool gateway, bool protocolo) const {
        GravaCriptografiaIF(IFAtual_, gateway, protocolo);
    }
    void GravaCriptografiaIF(int codigo_if, bool gateway, bool protocolo) const;
    // The IF's encryption and protocol, falling back on section Gateway.
    void LeCriptografiaIF(bool& criptografia, bool& protocolo) const {
        LeCriptografiaIF(IFAtual_, criptografia, protocolo);
    }
    void LeCriptografiaIF(int codigo_if, bool& criptografia, bool& protocolo) const;
    // The port choice of a router interface: item 0 ("Padrão") with the gateway code, item 1
    // ("Individual").
    void GravaEscolhaGateway(int item, const std::string& codigo_gateway) const {
        GravaEscolhaGateway(IFAtual_, item, codigo_gateway);
    }
    void GravaEscolhaGateway(int codigo_if, int item, const std::string& codigo_gateway) const;
    // The trimmed name of IF codigo (NomeIF without the blanks around it). The name becomes a
    // folder under the product root (config/<IF>, tmp/<IF>): one that is not a safe folder name
    // (NomeDePastaSeguro: separators, "..", control characters) is refused and gives an empty
    // text, so nothing is built from it.
    std::string NomeIFAparado(int codigo) const;
    // True when IF codigo has a name that NomeIFAparado refuses.
    bool NomeIFRecusado(int codigo) const;
    // The error text for a refused IF name: it names the IF and says why nothing was done.
    std::string AvisoNomeIFRecusado(int codigo) const;
    // What a save or a delete of IF codigo without a usable name shows: AvisoNomeIFRecusado
    // when its name was refused, else message 689.
    std::string TextoSemNomeIF(int codigo) const;
    // Copies the sections of IFs 21 and 41 to the sections named by their codes, unless there,
    // as a change of the settings (inside the open one, else one of its own, confirmed only when
    // it copied something). A write that fails, or a change that cannot be had, is kept
    // (FalhaGravacao); false then.
    bool MigraSecoesConfCom(const std::string& confcom) const;

    // ---- The settings pages ----
    // Each load clears the page (visibility flags kept) and shows entry rede of the table with
    // the confcom.ini keys of IF codigo_if; an entry not in use or of another class shows
    // nothing (the TCP/IP page still shows the gateway boxes of the IF for an entry not in use).
    void CarregaX25(TPaginaX25& pagina, int rede, int codigo_if) const;
    void CarregaTcpIp(TPaginaTcpIp& pagina, int rede, int codigo_if) const;
    void CarregaSsl(TPaginaSsl& pagina, int rede, int codigo_if) const;
    // Each store takes the page into entry rede (host interface interface_host, the number the
    // user chose) and the model's TipoDados; the TCP/IP and SSL routines also write the
    // confcom.ini keys of IF codigo_if when it has a name. Nothing is validated here: the form
    // checks the fields first. Writes no file but confcom.ini (GravaConfiguracao does); the
    // rules run both inside one GravaTudoOuNada.
    void GravaX25(const TPaginaX25& pagina, int interface_host, int rede, int codigo_if);
    // The board channel GravaX25 leaves in entry rede: for a Net Open interface 0 when
    // "Canal 0" is checked, else 1; for any other the entry's own (0 for an entry not stored).
    int CanalGravado(const TPaginaX25& pagina, int interface_host, int rede) const;
    void GravaTcpIpTela(const TPaginaTcpIp& pagina, int interface_host, int rede, int codigo_if);
    void GravaSsl(const TPaginaSsl& pagina, int interface_host, int rede, int codigo_if);
    // The host-interface combo: "Web Services" alone for a web-services module (result 1);
    // else at most 5 items, one per configured interface whose kind MascaraTipos admits, with
    // the item of the current network's kind selected. Returns the interfaces examined.
    int PreencheComboInterfaces(TItensCombo& combo) const;
    // Five lines, interfaces 0 to 4, each "Não configurada" unless configured; returns the
    // number of configured ones.
    int PreencheListaInterfaces(std::vector<std::string>& linhas) const;
    // True when an item does not begin with "I" (the shared interface); the first such item's
    // index, 0 when none.
    static bool TemItemCompartilhado(const std::vector<std::string>& itens);
    static int IndiceItemCompartilhado(const std::vector<std::string>& itens);
    // digitos / 2 bytes packed from pairs of hexadecimal digits of texto ("A" to "F" in any
    // case; any other character counts as its low 4 bits).
    static std::string CompactaHex(const std::string& texto, int digitos);
    // True when texto is a dotted-quad address (ValidaEnderecoIP).
    static bool EnderecoIPValido(const std::string& texto);

    // ---- The summary ----
    // Fills memo with the lines of the current network and Resumo; titulo gets the first line.
    void MontaResumo(std::vector<std::string>& memo, std::string& titulo);
    // The current class; when not 0, MontaResumo and resumo = its record (else Classe 0 only).
    int PegaResumo(TResumoComunicacao& resumo);

    // ---- State ----
    int TipoDados = 0;
    std::string Preambulo;
    std::string ArquivoComunic;
    std::string Titulo;
    std::string LabelUrlLogon;
    std::string LabelUrl;
    int MostraUrlsLogon = 0;
    int MostraSecundario = 0;
    int QtdCertificados = 0;
    uint16_t MascaraTipos = 0;
    uint8_t Flag = 0;
    bool ItemCompartilhado = false;  // the settings form's combo lists the shared interface
    int Topo = 0, Esquerda = 0, Altura = 0, Largura = 0;
    void* Dono = nullptr;

    std::vector<TRegComunic> Registros;
    size_t QtdRegistros() const { return Registros.size(); }
    std::array<TRegInterfaceHost, 10> TabInterfacesHost;
    std::vector<TRegRede> TabRedes;
    std::vector<TRegIF> TabIFs;
    TRegInterfacePDV InterfacePDV;
    TRegLoja Loja{};
    std::array<uint16_t, 3> Palavras{};  // the type-6, 7 and 8 words
    std::array<std::string, 9> TabNomesTipo;
    struct NomeAlternativo {
        int CodigoIF;
        const char* Nome;
    };
    static const std::array<NomeAlternativo, 2> TabNomesAlternativos;
    TResumoComunicacao Resumo;

    // ---- Write failures ----
    // The first write of a settings file (comunic.cnf, confcom.ini) that failed since
    // LimpaFalhaGravacao: the file's path and the result code (0: none failed).
    const TFalhaGravacao& FalhaGravacao() const { return falha_; }
    void LimpaFalhaGravacao() const { falha_ = TFalhaGravacao{}; }
    // Keeps the failure of a write of arquivo unless one is kept already; codigo 0 keeps nothing.
    // Inside a transaction the failure is also the transaction's (it will not be confirmed).
    void RegistraFalhaGravacao(const std::string& arquivo, int32_t codigo) const;
    // The text of a save that failed: message 552, then the file and the cause of the kept
    // failure on a line of their own when one is kept.
    std::string TextoFalhaGravacao() const;

  private:
    // Appends a record; false when the list already holds 2017.
    bool Acrescenta(uint16_t tipo, const uint8_t* dados, size_t tamanho);
    // Appends the record of host interface numero of kind tipo; nothing for 0xFFFF.
    bool AcrescentaInterfaceHost(int numero, int tipo);
    // The current network's entry, or an empty one when the code has no slot.
    const TRegRede& RedeDoCodigo(int codigo) const;
    // Fills an IF entry's preamble from Preambulo.
    void DefinePreambulo(TRegIF& entrada) const;
    void RegraConjuntoCaracteres();

    // What GravaTudoOuNada puts back after a change that did not go through.
    struct TTabelas {
        int TipoDados;
        std::vector<TRegComunic> Registros;
        std::array<TRegInterfaceHost, 10> TabInterfacesHost;
        std::vector<TRegRede> TabRedes;
        std::vector<TRegIF> TabIFs;
        TRegInterfacePDV InterfacePDV;
        TRegLoja Loja;
        std::array<uint16_t, 3> Palavras;
        int RedeAtual, IFAtual;
        std::optional<std::vector<TRegComunic>> Lidos;
        std::optional<TIniLido> ConfComLido;
    };
    TTabelas Tabelas() const;
    void RestauraTabelas(const TTabelas& tabelas);
    // Grava's merge and write, to the staged copy inside a transaction.
    bool GravaMesclado();
    // Whether ArquivoComunic is this product root's config/comunic.cnf.
    bool DaRaiz() const;
    // GravaTudoOuNada's merge of confcom.ini's staged copy (see there); false with the failure
    // kept. gravado gets the copy's keys as the change wrote them.
    bool MesclaConfCom(std::optional<TIniLido>& gravado);
    // Keeps the failure of a save of arquivo refused for the keys (their names) both changed
    // since the load, in the model and in the open transaction.
    void RecusaMudadoDesde(const std::string& arquivo, const std::vector<std::string>& nomes);

    int RedeAtual_ = 0;
    int IFAtual_ = 0;
    // The file's records (none marked deleted) as this model last read or wrote them: what Grava
    // takes this model's changes from. None before the first Carrega: Grava writes the list
    // whole then.
    std::optional<std::vector<TRegComunic>> lidos_;
    // confcom.ini as the last Carrega read it, or as the last change of this model wrote it.
    std::optional<TIniLido> confcom_lido_;
    mutable TFalhaGravacao falha_;
    TFalhaGravacao falha_carga_;
};

// The text of a save that failed: message 552, then the file and the cause of falha on a line
// of their own when it holds one.
std::string TextoFalhaGravacao(const TFalhaGravacao& falha);
// The box of a save that failed: captioned with message 8, the text of modelo's kept failure
// (TComunicacao::TextoFalhaGravacao), or of falha.
void MostraFalhaGravacao(const TComunicacao& modelo);
void MostraFalhaGravacao(const TFalhaGravacao& falha);
// The cause in words of a read of a settings file refused as a link (ZV_ELOOP) or as no regular
// file (ZV_EACCES); empty for another code (the system's text tells it).
std::string CausaLeitura(int32_t codigo);
// The text and the box (a beep, captioned with message 8) of a load that did not read the
// files (TComunicacao::FalhaCarga): the settings were not opened, then the file and the cause.
std::string TextoFalhaCarga(const TFalhaGravacao& falha);
void MostraFalhaCarga(const TFalhaGravacao& falha);
