// Module journal interface: the plain calls by which a transaction module defines its journal,
// inserts, reads and rewrites records, scans and searches, without filling the full argument
// lists of the journal's operations (journal_config.h, journal_record.h, journal_search.h).
//
// Each call forwards to one journal operation with fixed values for the arguments it leaves
// out (no establishment, flags 0, today for a NULL date) and returns its result unchanged, except
// DefineLogModulo, which also writes an error text, and the search reads and rewrites, whose
// results are mapped: 0 stays 0, ZV_FINISHED (no company left) becomes 2, any other code 1.
// The layer keeps no state of its own.
#pragma once

#include <cstdint>

#include "stores/journal_config.h"
#include "stores/journal_record.h"
#include "stores/journal_search.h"

// ---- Definition -------------------------------------------------------------------------------

// DefineLog (definicao, tamanho). On failure, when erro is given, writes into it (at most 256
// bytes) "Erro '<name of the code>' na definicao da Log deste modulo"; on success an empty text.
int32_t DefineLogModulo(const DefinicaoLog* definicao, int32_t tamanho, char* erro);

// DefineLog with a definition of these fields, flags 0 and every other field 0.
int32_t DefineLogModuloSimples(const char* extensao, int32_t tam_registro,
                               const char* extensao_compl, int32_t tam_registro_compl,
                               int32_t offset_indice_compl, TemComplementarLog tem_compl,
                               int32_t rede);
// The same with the scrambled fields of the main and the complementary record.
int32_t DefineLogModuloEmbaralhado(const char* extensao, int32_t tam_registro,
                                   const char* extensao_compl, int32_t tam_registro_compl,
                                   int32_t offset_indice_compl, TemComplementarLog tem_compl,
                                   int32_t rede, int32_t offset_embaralha, int32_t tam_embaralha,
                                   int32_t offset_embaralha_compl, int32_t tam_embaralha_compl);
// The same with the five key fields (company, network, undo key, cancel key, undo type).
int32_t DefineLogModuloChaves(const char* extensao, int32_t tam_registro,
                              const char* extensao_compl, int32_t tam_registro_compl,
                              int32_t offset_indice_compl, TemComplementarLog tem_compl,
                              int32_t rede, int32_t offset_embaralha, int32_t tam_embaralha,
                              int32_t offset_embaralha_compl, int32_t tam_embaralha_compl,
                              int32_t offset_empresa, int32_t tam_empresa, int32_t offset_rede,
                              int32_t tam_rede, int32_t offset_desfaz, int32_t tam_desfaz,
                              int32_t offset_cancel, int32_t tam_cancel,
                              int32_t offset_tipo_desfaz, int32_t tam_tipo_desfaz);

// DefineModo500KPadrao (1 when modo is nonzero, else 0).
int32_t DefineModo500KLogModulo(int32_t modo);

// ---- Export list ------------------------------------------------------------------------------

// The mirror log carries the whole complementary record.
int32_t ExportaComplementarLogModulo();
// The mirror log carries the first n bytes of the complementary record.
int32_t ExportaInicioComplementarLogModulo(int32_t n);
// ZV_LogDefineExportacao: n, then pairs (int32_t offset, int32_t length) ended by an offset of 0.
int32_t DefineExportacaoLogModulo(int32_t n, ...);
// ZV_LogDefineExportacaoV.
int32_t DefineExportacaoLogModuloV(int32_t n, const PedacoExportacao* pedacos);

// ---- Records ----------------------------------------------------------------------------------

// ZV_LogInsereCache without establishment and with flags 0; the further arguments are the
// field list: pairs (int32_t code, void* destination) ended by the code 0.
int32_t LogModuloInsere(const char* empresa, void* registro, void* complementar,
                        const char* data, ...);
int32_t LogModuloInsereFlags(const char* empresa, void* registro, void* complementar,
                             const char* data, uint32_t flags, ...);
int32_t LogModuloInsereEstab(const char* empresa, const char* estabelecimento, void* registro,
                             void* complementar, const char* data, ...);
int32_t LogModuloInsereEstabFlags(const char* empresa, const char* estabelecimento,
                                  void* registro, void* complementar, const char* data,
                                  uint32_t flags, ...);
// ZV_LogInsereCacheV with establishment (flags 0, or the given flags).
int32_t LogModuloInsereEstabV(const char* empresa, const char* estabelecimento, void* registro,
                              void* complementar, const char* data, const CampoLog* campos);
int32_t LogModuloInsereEstabFlagsV(const char* empresa, const char* estabelecimento,
                                   void* registro, void* complementar, const char* data,
                                   uint32_t flags, const CampoLog* campos);

// ZV_LogLeCache (without establishment, or with it).
int32_t LogModuloLe(const char* empresa, void* registro, void* complementar, const char* nsu,
                    const char* data);
int32_t LogModuloLeEstab(const char* empresa, const char* estabelecimento, void* registro,
                         void* complementar, const char* nsu, const char* data);
// ZV_LogLeCacheEstab of the establishment code (15 characters), without establishment.
int32_t LogModuloLeViaEstab(const char* codigo_estab, void* registro, void* complementar,
                            const char* nsu, const char* data);

// ZV_LogNsuNoArquivo without establishment.
int32_t LogModuloNsuNoArquivo(const char* empresa, const char* nsu, const char* data);

// ZV_LogGravaCache (without establishment and with flags 0 unless given).
int32_t LogModuloGrava(const char* empresa, const void* registro, const void* complementar,
                       const char* nsu, const char* data);
int32_t LogModuloGravaFlags(const char* empresa, const void* registro, const void* complementar,
                            const char* nsu, const char* data, uint32_t flags);
int32_t LogModuloGravaEstab(const char* empresa, const char* estabelecimento,
                            const void* registro, const void* complementar, const char* nsu,
                            const char* data);
int32_t LogModuloGravaEstabFlags(const char* empresa, const char* estabelecimento,
                                 const void* registro, const void* complementar,
                                 const char* nsu, const char* data, uint32_t flags);

// ZV_LogAlteraCache without establishment and with flags 0: the read, altera's change and the
// rewrite of one record in one hold of its file pair.
int32_t LogModuloAltera(const char* empresa, void* registro, void* complementar, const char* nsu,
                        const char* data, AlteraRegistroLog altera, void* argumento,
                        int32_t* resultado_grava);

// ---- Scan and search --------------------------------------------------------------------------

// ZV_LogVarreTudo of today and dias past days on the caller's thread with trata, without
// alternative callback or user buffer. The first two arguments are not used.
int32_t LogModuloVarreTudo(const void* reservado1, const void* reservado2, int32_t dias,
                           TrataRegistroVarreduraLog trata);

// ZV_LogIniciaBusca without establishment and start NSU.
int32_t LogModuloIniciaBusca(BuscaLog** busca, const char* empresa, const char* data,
                             int32_t direcao);
// ZV_LogIniciaBusca forward from nsu, without establishment.
int32_t LogModuloIniciaBuscaNsu(BuscaLog** busca, const char* empresa, const char* data,
                                const char* nsu);
// ZV_LogIniciaBusca without start NSU.
int32_t LogModuloIniciaBuscaEstab(BuscaLog** busca, const char* empresa,
                                  const char* estabelecimento, const char* data,
                                  int32_t direcao);

// ZV_LogLeBusca: 0 with a record, 2 when no company is left, 1 on any other failure.
int32_t LogModuloLeBusca(BuscaLog* busca, void* registro, void* complementar);
int32_t LogModuloLeBuscaEstab(BuscaLog* busca, void* registro, void* complementar);
// ZV_LogGravaBusca with flags 0, its result mapped as for LogModuloLeBusca.
int32_t LogModuloGravaBusca(BuscaLog* busca, const void* registro, const void* complementar);
int32_t LogModuloGravaBuscaEstab(BuscaLog* busca, const void* registro,
                                 const void* complementar);
// ZV_LogFinalizaBusca.
int32_t LogModuloFinalizaBusca(BuscaLog** busca);
int32_t LogModuloFinalizaBuscaEstab(BuscaLog** busca);
