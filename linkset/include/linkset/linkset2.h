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
// - network, IF and character-set numbers are 16-bit;
// - results are 16-bit signed; -100 means a failure during the work. No exception crosses
//   these functions.
// - Calls run on the caller's thread, one at a time (they share process-wide state).
//
// Loading the library starts nothing: it installs no signal handler, needs no display and runs
// none of the start-up of the programs' runtime; whatever a call needs it sets up on first use.
//
// Entry points that are not built yet return -100 (those without a result do nothing).
#pragma once

#include <cstdint>

#ifdef __cplusplus
class QWidget;
#define LINKSET_EXPORTA extern "C" __attribute__((visibility("default")))
#else
typedef struct QWidget QWidget;
#define LINKSET_EXPORTA __attribute__((visibility("default")))
#endif

// The interface version: 209.
LINKSET_EXPORTA int16_t Versao();

// Builds and frees a model with the title and preamble; shows and changes nothing. 0; -100.
LINKSET_EXPORTA int16_t ConfigComunicKorvo(QWidget* janela, const char* sufixo_titulo,
                                           const char* preambulo, int32_t nao_usado);
// Shows the settings form for (rede, if) of comunic.cnf at caminho. 1 saved, 0 not; -2 rede or
// if outside 0..998; -100.
LINKSET_EXPORTA int16_t ConfigComunic(QWidget* janela, const char* sufixo_titulo,
                                      const char* caminho, int16_t rede, int16_t if_,
                                      int16_t conjunto_caracteres);
// ConfigComunic with a preamble.
LINKSET_EXPORTA int16_t ConfigComunicEx(QWidget* janela, const char* sufixo_titulo,
                                        const char* caminho, int16_t rede, int16_t if_,
                                        int16_t conjunto_caracteres, const char* preambulo);
// The configuration summary of (rede, if) into texto (at least 256 bytes; "@" as its first
// byte asks for the text without accents). The length written (0..255); 0 on failure.
LINKSET_EXPORTA int16_t PegaConfigComunic(QWidget* janela, const char* caminho, int16_t rede,
                                          int16_t if_, char* texto);
// Shows the read-only view of the configuration with that caption. 0; -1 caminho missing; -2
// Linkset.bin missing beside the host program; -100.
LINKSET_EXPORTA int16_t VComunic(QWidget* janela, const char* legenda, const char* caminho);
// Stores the direct TCP/IP addresses of (rede, if). 0 saved; -1 caminho missing; -2 out of
// range; -3 no direct TCP/IP host interface; -4 to -7 invalid address or port; -100.
LINKSET_EXPORTA int16_t GravarConfigComunic(QWidget* janela, const char* caminho, int16_t rede,
                                            int16_t if_, const uint8_t* endereco_primario,
                                            const uint8_t* porta_primaria,
                                            const uint8_t* endereco_secundario,
                                            const uint8_t* porta_secundaria,
                                            const uint8_t* formato_tamanho,
                                            int32_t tamanho);
// Removes the records of (rede, if); rede -1 removes the IF's only. 1 removed and written; 0
// nothing to remove; -1 caminho missing; -2 out of range; -100.
LINKSET_EXPORTA int16_t ExcluirConfigComunic(QWidget* janela, const char* caminho, int16_t rede,
                                             int16_t if_);
// Adds the records of an IF. 1 added and written; 0 not; -1 caminho missing; -2 if out of
// range; -100.
LINKSET_EXPORTA int16_t IncluirRegistroIf(QWidget* janela, const char* caminho, int16_t if_);
// Adds the records of (rede, if). 1; 0; -1 caminho missing; -2 if out of range; -3 rede above
// 998; -100.
LINKSET_EXPORTA int16_t IncluirRegistroRedeIf(QWidget* janela, const char* caminho,
                                              int16_t rede, int16_t if_);
// Creates the default comunic.cnf. 2 caminho exists (nothing done); 1 created; 0 failed; -1 if
// out of range; -100.
LINKSET_EXPORTA int16_t VerificaCriaArquivoDefault(QWidget* janela, const char* caminho,
                                                   int16_t if_);
// Copies the records of one (rede, if) to another; novo_conjunto -1 keeps the stored one. 1
// copied and written; 0 not; -1 caminho missing; -2 out of range; -100.
LINKSET_EXPORTA int16_t CopiarRegistroIf(QWidget* janela, const char* caminho,
                                         int16_t rede_origem, int16_t if_origem,
                                         int16_t conjunto_caracteres, int16_t rede_destino,
                                         int16_t if_destino, int16_t novo_conjunto);
// The network and IF names as NUL-terminated texts ended by an empty text. Number of texts
// written; -1 caminho missing; -2 Linkset.bin missing beside the host program; -100.
LINKSET_EXPORTA int16_t PegaListaRedeIF(QWidget* janela, const char* caminho, char* saida);

// Applies the configured language file to the message table.
LINKSET_EXPORTA void CarregaMsg();
// Points *texto at the current text of message numero (1..745); the text is the library's and
// stays valid until the library is unloaded or CarregaMsg runs again.
LINKSET_EXPORTA void LeMensagens(const char** texto, int32_t numero);
// Fills the module descriptor (10,460 bytes at descritor).
LINKSET_EXPORTA void ObtemInformacoes(void* descritor);
// Takes a copy of the host record (111 bytes at registro).
LINKSET_EXPORTA void CallBackInformacoes(const void* registro);

#undef LINKSET_EXPORTA
