// The exported entry points of liblinkset2.so, the communication-configuration library. Other
// programs of the installation load it (dlopen) and call these by name; the configurator host
// also reads the module descriptor and hands over its host record.
//
// Conventions of every entry point:
// - plain C linkage and the platform's C calling convention; nothing else is exported;
// - texts are NUL-terminated Windows-1252 bytes, except the five address and port texts of
//   GravarConfigComunic, which are length-prefixed (one length byte, then up to 255 bytes);
// - the window handle is the caller's QWidget (null allowed): every window the call shows is
//   owned by it, and the library's previous owner is put back before the call returns;
// - network, IF and character-set numbers are passed as int, of which only the low 16 bits
//   count (read as a signed 16-bit number);
// - results are 16-bit signed; -100 means a failure during the work. No exception crosses
//   these functions.
// - Calls run on the caller's thread, one at a time (they share process-wide state).
//
// Loading the library runs the library's start (the language file, the product root, the test
// for Linkset.bin in <root>/APLIC.WIN and the registration of its form classes; linkset/
// biblioteca.h): it installs no signal handler, needs no display and runs none of the start-up
// of the programs' runtime. Unloading it unregisters its form classes.
//
// The configurator host loads the library, calls ObtemInformacoes, then CallBackInformacoes with
// its host record, and only then creates the library's forms by class name through the form
// class registry (linkset/classes.h).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
class QWidget;
#define LINKSET_EXPORTA extern "C" __attribute__((visibility("default")))
#else
typedef struct QWidget QWidget;
#define LINKSET_EXPORTA __attribute__((visibility("default")))
#endif

// ---- The module descriptor (ObtemInformacoes) ------------------------------------------------
//
// 10,460 bytes, every byte zero but these (numbers little-endian, texts NUL-terminated in their
// fields):
//   0    11   version text "2.1.2.12"
//   11   51   description: message 193 ("Comunicação")
//   62   257  about text: the maker's line, three line feeds, the module text, three line feeds
//   319  2    260 (network of the shared channel)     321  2  278 (IF of the shared channel)
//   323  2    0                                       325  2  -1 when a form class of the
//                                                            library was registered before it
//                                                            was loaded, else 0
//   327  65   empty text                              392  2  number of menu entries: 6
//   394  6x74 menu entries: caption (33 bytes), u16 1, u16 flags, 4 zero bytes, form class
//             name (33 bytes)
//   9944 439  the text " "                            10383 2 0;  10385 75 zero
#define LINKSET_TAMANHO_DESCRITOR 10460
#define LINKSET_ENTRADAS_MENU 6
#define LINKSET_TAMANHO_ENTRADA_MENU 74

// The descriptor as the host holds it: its bytes, read at the offsets above (little-endian).
typedef struct TInformacoesModulo {
    uint8_t Bytes[LINKSET_TAMANHO_DESCRITOR];
} TInformacoesModulo;

// ---- The host record (CallBackInformacoes) ---------------------------------------------------

// The host's callback: index (always 0), code (100 hint of the focused field, empty when it
// loses the focus; 1 a form was shown; 0 a form is closing) and a NUL-terminated Windows-1252
// text. Called on the host's GUI thread while a form of the library is open.
typedef void (*NotificacaoHost)(int indice, int codigo, const char* texto);

// The values the configurator host hands the library. The library keeps a copy of the whole
// record; it reads only the fields named here. Texts are Windows-1252.
typedef struct TInformacoesHost {
    uint8_t ReservadoHost[34];  // the host's own, never read
    // Labels of the URL fields and of the logon-URL fields of the Web Services page; null for
    // none. The texts must outlive the library's forms.
    const char* LabelUrl;
    const char* LabelUrlLogon;
    char Preambulo[6];  // preamble of the IF, up to 6 characters, to the first NUL
    int16_t CodigoRede;
    int16_t CodigoIF;
    int16_t TipoDados;  // character set
    // Read twice: the certificate count of the Web Services page (0 none, 1 certificate, 2 or
    // more also the logon certificate), and the network code of the settings form's
    // compatibility check.
    int16_t QtdCertificados;
    // Read twice: logon URLs shown when not 0 (Web Services page), and the IF code of the
    // settings form's compatibility check.
    int16_t MostraUrlsLogon;
    int16_t MostraSecundario;  // secondary address shown when 1
    uint16_t MascaraTipos;     // host-interface kinds offered
    uint8_t Flag;
    int16_t NivelOperador;  // 2 and 4 restrict the operator
    NotificacaoHost CallBack;  // null: no notification
    uint8_t ReservadoHostFim[40];  // the host's own, never read
} TInformacoesHost;

// The interface version: 209.
LINKSET_EXPORTA int16_t Versao();

// Builds and frees a model with the title and preamble; shows and changes nothing. 0; -100.
LINKSET_EXPORTA int16_t ConfigComunicKorvo(QWidget* janela, const char* sufixo_titulo,
                                           const char* preambulo, int32_t nao_usado);
// Shows the settings form for (rede, if) of comunic.cnf at caminho. 1 saved, 0 not; -2 rede or
// if outside 0..998; -100.
LINKSET_EXPORTA int16_t ConfigComunic(QWidget* janela, const char* sufixo_titulo,
                                      const char* caminho, int rede, int if_,
                                      int conjunto_caracteres);
// ConfigComunic with a preamble.
LINKSET_EXPORTA int16_t ConfigComunicEx(QWidget* janela, const char* sufixo_titulo,
                                        const char* caminho, int rede, int if_,
                                        int conjunto_caracteres, const char* preambulo);
// The configuration summary of (rede, if) into texto (at least 256 bytes; "@" as its first
// byte asks for the text without accents). The length written (0..255); 0 on failure. A rede
// or if outside 0..999 gives 0 and leaves texto untouched.
LINKSET_EXPORTA int16_t PegaConfigComunic(QWidget* janela, const char* caminho, int rede,
                                          int if_, char* texto);
// Shows the read-only view of the configuration with that caption. 0; -1 caminho missing; -2
// Linkset.bin missing beside the host program; -100.
LINKSET_EXPORTA int16_t VComunic(QWidget* janela, const char* legenda, const char* caminho);
// Stores the direct TCP/IP addresses of (rede, if). 0 saved; -1 caminho missing; -2 out of
// range; -3 no direct TCP/IP host interface; -4 to -7 invalid address or port; -100.
LINKSET_EXPORTA int16_t GravarConfigComunic(QWidget* janela, const char* caminho, int rede,
                                            int if_, const uint8_t* endereco_primario,
                                            const uint8_t* porta_primaria,
                                            const uint8_t* endereco_secundario,
                                            const uint8_t* porta_secundaria,
                                            const uint8_t* formato_tamanho,
                                            int32_t tamanho);
// Removes the records of (rede, if); rede -1 removes the IF's only. 1 removed and written; 0
// nothing to remove; -1 caminho missing; -2 out of range; -100.
LINKSET_EXPORTA int16_t ExcluirConfigComunic(QWidget* janela, const char* caminho, int rede,
                                             int if_);
// Adds the records of an IF. 1 added and written; 0 not; -1 caminho missing; -2 if out of
// range; -100.
LINKSET_EXPORTA int16_t IncluirRegistroIf(QWidget* janela, const char* caminho, int if_);
// Adds the records of (rede, if). 1; 0; -1 caminho missing; -2 if out of range; -3 rede above
// 998; -100.
LINKSET_EXPORTA int16_t IncluirRegistroRedeIf(QWidget* janela, const char* caminho, int rede,
                                              int if_);
// Creates the default comunic.cnf. 2 caminho exists (nothing done); 1 created; 0 failed; -1 if
// out of range; -100.
LINKSET_EXPORTA int16_t VerificaCriaArquivoDefault(QWidget* janela, const char* caminho,
                                                   int if_);
// Copies the records of one (rede, if) to another; novo_conjunto -1 keeps the stored one. 1
// copied and written; 0 not; -1 caminho missing; -2 out of range; -100.
LINKSET_EXPORTA int16_t CopiarRegistroIf(QWidget* janela, const char* caminho, int rede_origem,
                                         int if_origem, int conjunto_caracteres,
                                         int rede_destino, int if_destino, int novo_conjunto);
// The network and IF names of Linkset.bin into saida (tamanho bytes): the network count as six
// digits, each name, an empty text; the same for the IFs; every text NUL-terminated. The number
// of texts written (0 with saida untouched when both lists are empty); -1 caminho missing; -2
// Linkset.bin missing beside the host program; -100, with saida untouched, when the lists do not
// fit in tamanho bytes or anything failed.
LINKSET_EXPORTA int16_t PegaListaRedeIF(QWidget* janela, const char* caminho, char* saida,
                                        int32_t tamanho);

// Applies the configured language file to the message table.
LINKSET_EXPORTA void CarregaMsg();
// Points *texto at the current text of message numero (1..745); the text is the library's and
// stays valid until the library is unloaded or CarregaMsg runs again.
LINKSET_EXPORTA void LeMensagens(const char** texto, int32_t numero);
// Fills the module descriptor (LINKSET_TAMANHO_DESCRITOR bytes at descritor).
LINKSET_EXPORTA void ObtemInformacoes(void* descritor);
// Takes a copy of the host record; the forms created afterwards read it and notify the host
// through its callback.
LINKSET_EXPORTA void CallBackInformacoes(const TInformacoesHost* registro);

#undef LINKSET_EXPORTA
