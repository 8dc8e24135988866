// Module journal interface: plain forwarding calls over the journal's operations.
#include "stores/log_modulo.h"

#include <cstdarg>

#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

// Size of the caller's buffer that DefineLogModulo writes its message into; the caller must supply
// at least this many bytes whenever erro is not null.
constexpr size_t kTamErro = 256;

// The three-way result of the search reads and rewrites.
int32_t resultado_busca(int32_t result) {
    // Folds the journal's codes into 0 (record handled), 2 (search reached its end) or 1 (any
    // other failure), so the caller gets no specific error code back; for example, ZV_FINISHED
    // gives 2 and any other error gives 1.
    if (result == ZV_OK) return 0;
    return result == ZV_FINISHED ? 2 : 1;
}

}  // namespace

// ---- Definition -------------------------------------------------------------------------------

int32_t DefineLogModulo(const DefinicaoLog* definicao, int32_t tamanho, char* erro) {
    // tamanho is passed through unchanged, so it must be the size of the structure the caller
    // filled.
    const int32_t result = DefineLog(definicao, tamanho);
    // With a null erro only the code is returned. Otherwise the buffer always gets an answer: an
    // empty string on success, or a message naming the error.
    if (erro != nullptr) {
        if (result == ZV_OK)
            erro[0] = '\0';
        else
            ZV_StrPrintf(erro, kTamErro, "Erro '%s' na definicao da Log deste modulo",
                         ZV_ErrorName(result));
    }
    return result;
}

int32_t DefineLogModuloSimples(const char* extensao, int32_t tam_registro,
                               const char* extensao_compl, int32_t tam_registro_compl,
                               int32_t offset_indice_compl, TemComplementarLog tem_compl,
                               int32_t rede) {
    // Same definition with every scrambling offset and size set to zero.
    return DefineLogModuloEmbaralhado(extensao, tam_registro, extensao_compl,
                                      tam_registro_compl, offset_indice_compl, tem_compl, rede,
                                      0, 0, 0, 0);
}

int32_t DefineLogModuloEmbaralhado(const char* extensao, int32_t tam_registro,
                                   const char* extensao_compl, int32_t tam_registro_compl,
                                   int32_t offset_indice_compl, TemComplementarLog tem_compl,
                                   int32_t rede, int32_t offset_embaralha, int32_t tam_embaralha,
                                   int32_t offset_embaralha_compl, int32_t tam_embaralha_compl) {
    // Adds zeros for all five keys (company, network, undo, cancel, undo type), which ends the
    // chain Simples → Embaralhado → Chaves → DefineLog.
    return DefineLogModuloChaves(extensao, tam_registro, extensao_compl, tam_registro_compl,
                                 offset_indice_compl, tem_compl, rede, offset_embaralha,
                                 tam_embaralha, offset_embaralha_compl, tam_embaralha_compl, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

int32_t DefineLogModuloChaves(const char* extensao, int32_t tam_registro,
                              const char* extensao_compl, int32_t tam_registro_compl,
                              int32_t offset_indice_compl, TemComplementarLog tem_compl,
                              int32_t rede, int32_t offset_embaralha, int32_t tam_embaralha,
                              int32_t offset_embaralha_compl, int32_t tam_embaralha_compl,
                              int32_t offset_empresa, int32_t tam_empresa, int32_t offset_rede,
                              int32_t tam_rede, int32_t offset_desfaz, int32_t tam_desfaz,
                              int32_t offset_cancel, int32_t tam_cancel,
                              int32_t offset_tipo_desfaz, int32_t tam_tipo_desfaz) {
    // Value-initialized, so any field not set below is zero.
    DefinicaoLog definicao{};
    definicao.extensao = extensao;
    definicao.tam_registro = tam_registro;
    definicao.extensao_compl = extensao_compl;
    definicao.tam_registro_compl = tam_registro_compl;
    definicao.offset_indice_compl = offset_indice_compl;
    definicao.tem_compl = tem_compl;
    definicao.rede = rede;
    definicao.offset_embaralha = offset_embaralha;
    definicao.tam_embaralha = tam_embaralha;
    definicao.offset_embaralha_compl = offset_embaralha_compl;
    definicao.tam_embaralha_compl = tam_embaralha_compl;
    // Each key is an {offset, size} pair inside the record; a pair of zeros is what the shorter
    // entry points pass.
    definicao.chave_empresa = {offset_empresa, tam_empresa};
    definicao.chave_rede = {offset_rede, tam_rede};
    definicao.chave_desfaz = {offset_desfaz, tam_desfaz};
    definicao.chave_cancel = {offset_cancel, tam_cancel};
    definicao.chave_tipo_desfaz = {offset_tipo_desfaz, tam_tipo_desfaz};
    // The size lets DefineLog know how much of the structure the caller built.
    return DefineLog(&definicao, sizeof(definicao));
}

int32_t DefineModo500KLogModulo(int32_t modo) {
    // Any nonzero mode becomes 1, so only 0 and 1 ever reach the default setting.
    return DefineModo500KPadrao(modo != 0 ? 1 : 0);
}

// ---- Export list ------------------------------------------------------------------------------

int32_t ExportaComplementarLogModulo() {
    // Same call as ExportaInicioComplementarLogModulo, with n taken from the complementary record
    // size in ObtemConfiguracaoLog's current configuration.
    return ZV_LogDefineExportacao(ObtemConfiguracaoLog()->tam_registro_compl, int32_t{0});
}

int32_t ExportaInicioComplementarLogModulo(int32_t n) {
    return ZV_LogDefineExportacao(n, int32_t{0});
}

// The pieces after n are read as a variadic list. The list is valid only during this call.
int32_t DefineExportacaoLogModulo(int32_t n, ...) {
    va_list pedacos;
    va_start(pedacos, n);
    // va_end runs after the callee has used the list, as the va_list rules require.
    const int32_t result = ZV_LogDefineExportacaoArgs(n, pedacos);
    va_end(pedacos);
    return result;
}

// Array form of DefineExportacaoLogModulo, for callers that build the pieces at run time.
int32_t DefineExportacaoLogModuloV(int32_t n, const PedacoExportacao* pedacos) {
    return ZV_LogDefineExportacaoV(n, pedacos);
}

// ---- Records ----------------------------------------------------------------------------------

int32_t LogModuloInsere(const char* empresa, void* registro, void* complementar,
                        const char* data, ...) {
    // va_start anchors on data, the last named parameter; fields are forwarded with no
    // establishment and flags 0.
    va_list campos;
    va_start(campos, data);
    const int32_t result =
        ZV_LogInsereCacheArgs(empresa, nullptr, registro, complementar, data, 0, campos);
    va_end(campos);
    return result;
}

// Here the variadic fields follow flags, so va_start must anchor on flags rather than data.
int32_t LogModuloInsereFlags(const char* empresa, void* registro, void* complementar,
                             const char* data, uint32_t flags, ...) {
    va_list campos;
    va_start(campos, flags);
    const int32_t result =
        ZV_LogInsereCacheArgs(empresa, nullptr, registro, complementar, data, flags, campos);
    va_end(campos);
    return result;
}

// Like LogModuloInsere but with the establishment passed through; flags stay 0.
int32_t LogModuloInsereEstab(const char* empresa, const char* estabelecimento, void* registro,
                             void* complementar, const char* data, ...) {
    va_list campos;
    va_start(campos, data);
    const int32_t result = ZV_LogInsereCacheArgs(empresa, estabelecimento, registro,
                                                 complementar, data, 0, campos);
    va_end(campos);
    return result;
}

// Anchors on flags, which follows data in this signature.
int32_t LogModuloInsereEstabFlags(const char* empresa, const char* estabelecimento,
                                  void* registro, void* complementar, const char* data,
                                  uint32_t flags, ...) {
    va_list campos;
    va_start(campos, flags);
    const int32_t result = ZV_LogInsereCacheArgs(empresa, estabelecimento, registro,
                                                 complementar, data, flags, campos);
    va_end(campos);
    return result;
}

// Array form: fields come as a CampoLog array instead of variadic arguments, with flags 0.
int32_t LogModuloInsereEstabV(const char* empresa, const char* estabelecimento, void* registro,
                              void* complementar, const char* data, const CampoLog* campos) {
    return ZV_LogInsereCacheV(empresa, estabelecimento, registro, complementar, data, 0, campos);
}

// Array form with both an establishment and caller flags; every insert variant ends in one of the
// two ZV_LogInsereCache calls.
int32_t LogModuloInsereEstabFlagsV(const char* empresa, const char* estabelecimento,
                                   void* registro, void* complementar, const char* data,
                                   uint32_t flags, const CampoLog* campos) {
    return ZV_LogInsereCacheV(empresa, estabelecimento, registro, complementar, data, flags,
                              campos);
}

int32_t LogModuloLe(const char* empresa, void* registro, void* complementar, const char* nsu,
                    const char* data) {
    // A null establishment selects the company-only lookup, as in every non-Estab wrapper here.
    return ZV_LogLeCache(empresa, nullptr, registro, complementar, nsu, data);
}

int32_t LogModuloLeEstab(const char* empresa, const char* estabelecimento, void* registro,
                         void* complementar, const char* nsu, const char* data) {
    return ZV_LogLeCache(empresa, estabelecimento, registro, complementar, nsu, data);
}

int32_t LogModuloLeViaEstab(const char* codigo_estab, void* registro, void* complementar,
                            const char* nsu, const char* data) {
    // The establishment code goes in the first argument of the Estab lookup, and the second
    // argument is null.
    return ZV_LogLeCacheEstab(codigo_estab, nullptr, registro, complementar, nsu, data);
}

int32_t LogModuloNsuNoArquivo(const char* empresa, const char* nsu, const char* data) {
    // Checks the NSU under the company only, with no establishment.
    return ZV_LogNsuNoArquivo(empresa, nullptr, nsu, data);
}

int32_t LogModuloGrava(const char* empresa, const void* registro, const void* complementar,
                       const char* nsu, const char* data) {
    // Write-back with flags 0; the Flags variants differ only in passing the caller's flags.
    return ZV_LogGravaCache(empresa, nullptr, registro, complementar, nsu, data, 0);
}

int32_t LogModuloGravaFlags(const char* empresa, const void* registro, const void* complementar,
                            const char* nsu, const char* data, uint32_t flags) {
    return ZV_LogGravaCache(empresa, nullptr, registro, complementar, nsu, data, flags);
}

int32_t LogModuloGravaEstab(const char* empresa, const char* estabelecimento,
                            const void* registro, const void* complementar, const char* nsu,
                            const char* data) {
    return ZV_LogGravaCache(empresa, estabelecimento, registro, complementar, nsu, data, 0);
}

int32_t LogModuloGravaEstabFlags(const char* empresa, const char* estabelecimento,
                                 const void* registro, const void* complementar,
                                 const char* nsu, const char* data, uint32_t flags) {
    // Most general write form; every other Grava wrapper fills in a null establishment, flags 0,
    // or both.
    return ZV_LogGravaCache(empresa, estabelecimento, registro, complementar, nsu, data, flags);
}

int32_t LogModuloAltera(const char* empresa, void* registro, void* complementar, const char* nsu,
                        const char* data, AlteraRegistroLog altera, void* argumento,
                        int32_t* resultado_grava) {
    // The caller's altera callback receives argumento. resultado_grava is passed on so the
    // write-back code can be returned separately from this call's result.
    return ZV_LogAlteraCache(empresa, nullptr, registro, complementar, nsu, data, 0, altera,
                             argumento, resultado_grava);
}

// ---- Scan and search --------------------------------------------------------------------------

int32_t LogModuloVarreTudo(const void*, const void*, int32_t dias,
                           TrataRegistroVarreduraLog trata) {
    // Scans dias days and hands each record to trata; the last three arguments are fixed as null,
    // null and 0.
    return ZV_LogVarreTudo(dias, trata, nullptr, nullptr, 0);
}

int32_t LogModuloIniciaBusca(BuscaLog** busca, const char* empresa, const char* data,
                             int32_t direcao) {
    // Starts a search in the given direction with no establishment and no starting NSU. The handle
    // is returned through busca.
    return ZV_LogIniciaBusca(busca, empresa, nullptr, data, nullptr, direcao);
}

int32_t LogModuloIniciaBuscaNsu(BuscaLog** busca, const char* empresa, const char* data,
                                const char* nsu) {
    // A search from an NSU always runs forward (BUSCA_LOG_FRENTE).
    return ZV_LogIniciaBusca(busca, empresa, nullptr, data, nsu, BUSCA_LOG_FRENTE);
}

int32_t LogModuloIniciaBuscaEstab(BuscaLog** busca, const char* empresa,
                                  const char* estabelecimento, const char* data,
                                  int32_t direcao) {
    return ZV_LogIniciaBusca(busca, empresa, estabelecimento, data, nullptr, direcao);
}

int32_t LogModuloLeBusca(BuscaLog* busca, void* registro, void* complementar) {
    // Returns the three-way code from resultado_busca, not a ZV_ code, so loops stop on 2 and
    // treat 1 as an error.
    return resultado_busca(ZV_LogLeBusca(busca, registro, complementar));
}

int32_t LogModuloLeBuscaEstab(BuscaLog* busca, void* registro, void* complementar) {
    // Identical to LogModuloLeBusca; the establishment is fixed when the search is started.
    return LogModuloLeBusca(busca, registro, complementar);
}

int32_t LogModuloGravaBusca(BuscaLog* busca, const void* registro, const void* complementar) {
    // Rewrites the current search record with flags 0, using the same three-way result.
    return resultado_busca(ZV_LogGravaBusca(busca, registro, complementar, 0));
}

int32_t LogModuloGravaBuscaEstab(BuscaLog* busca, const void* registro,
                                 const void* complementar) {
    return LogModuloGravaBusca(busca, registro, complementar);
}

// Each search started above must be closed here or through the Estab form, which makes the same
// call.
int32_t LogModuloFinalizaBusca(BuscaLog** busca) { return ZV_LogFinalizaBusca(busca); }

int32_t LogModuloFinalizaBuscaEstab(BuscaLog** busca) { return ZV_LogFinalizaBusca(busca); }
