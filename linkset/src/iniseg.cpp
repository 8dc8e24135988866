// TIniSeg: secure INI files read through the auxiliary library libmemseal.so.
#include "linkset/iniseg.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/errors.h"
#include "runtime/sealedlib.h"

void (*TIniSeg::DepoisDeCarregar)(void* modulo) = nullptr;

namespace {

// The name the reader's memory bears (/proc/<pid>/maps shows "/memfd:libmemseal.so").
constexpr const char* kNomeMemoria = "libmemseal.so";

// Size of the buffers handed to LerArquivoVar; the value read is cut to 255 characters.
constexpr size_t kTamanhoBuffer = kMemsealMaxValor + 1;
constexpr size_t kMaxValorLido = 255;

template <typename Funcao>
bool liga(void* modulo, const char* nome, Funcao& funcao) {
    funcao = reinterpret_cast<Funcao>(dlsym(modulo, nome));
    return funcao != nullptr;
}

}  // namespace

bool TIniSeg::CarregaBiblioteca() {
    // From sealed memory, never from a file: a file in the product root (its tmp folder, or one
    // made as its owner) could be patched by that account, and this process, root's too, would
    // run the patch.
    const int32_t rc =
        ZV_LibraryLoadSealed(kNomeMemoria, BibliotecaMemseal(), RTLD_NOW | RTLD_LOCAL, &modulo_);
    if (rc != ZV_OK && rc != ZV_ELIBBAD) {
        DialogosLinkset().MostraErro(Msg(8),
                                     FormataMsg(690, {std::string("memfd:") + kNomeMemoria}));
        return false;
    }
    const bool ligada = modulo_ != nullptr && liga(modulo_, "Memseal", memseal_) &&
                        liga(modulo_, "OpMem", op_mem_) &&
                        liga(modulo_, "AbrirArquivo", abrir_arquivo_) &&
                        liga(modulo_, "FecharArquivo", fechar_arquivo_) &&
                        liga(modulo_, "LerArquivoVar", ler_arquivo_var_) &&
                        liga(modulo_, "LerArquivoSecs", ler_arquivo_secs_) &&
                        liga(modulo_, "EscreverArquivoVar", escrever_arquivo_var_);
    if (!ligada) {
        Descarrega();
        throw std::runtime_error(Msg(311));
    }
    if (DepoisDeCarregar != nullptr) DepoisDeCarregar(modulo_);
    return true;
}

void TIniSeg::Descarrega() {
    if (modulo_ != nullptr) dlclose(modulo_);
    modulo_ = nullptr;
    abrir_arquivo_ = nullptr;
    fechar_arquivo_ = nullptr;
    ler_arquivo_var_ = nullptr;
}

TIniSeg::TIniSeg(const std::string& arquivo, const std::string& senha)
    : arquivo_(arquivo), senha_(senha) {
    if (CarregaBiblioteca()) {
        ZV_STAT estado{};
        const int32_t olhado = EstadoNaRaiz(arquivo_, &estado, ZV_STAT_TYPE);
        const bool abre = olhado == ZV_ENOENT || (olhado == ZV_OK && estado.type == ZV_STAT_TYPE_FILE);
        handle_ = abre ? abrir_arquivo_(arquivo_.c_str(), senha_.c_str()) : kIniSegIlegivel;
    }
    if (handle_ >= 0) return;
    DialogosLinkset().Bipe();
    if (handle_ == kIniSegSemBiblioteca)
        DialogosLinkset().Informa(Msg(8), FormataMsg(309, {std::to_string(handle_)}));
    else
        DialogosLinkset().Informa(Msg(8), FormataMsg(310, {arquivo_, std::to_string(handle_)}));
}

TIniSeg::~TIniSeg() {
    if (fechar_arquivo_ != nullptr && handle_ >= 0) fechar_arquivo_(handle_);
    Descarrega();
    std::fill(senha_.begin(), senha_.end(), '\0');
}

void TIniSeg::LeValor(const std::string& secao, const std::string& chave, std::string& saida,
                      const std::string& padrao) {
    saida.clear();
    if (handle_ < 0 || ler_arquivo_var_ == nullptr) return;
    // Arguments over the buffer sizes the library was made for.
    char buf_secao[kTamanhoBuffer] = {}, buf_chave[kTamanhoBuffer] = {},
         buf_padrao[kTamanhoBuffer] = {}, resultado[kTamanhoBuffer] = {};
    std::strncpy(buf_secao, secao.c_str(), kTamanhoBuffer - 1);
    std::strncpy(buf_chave, chave.c_str(), kTamanhoBuffer - 1);
    std::strncpy(buf_padrao, padrao.c_str(), kTamanhoBuffer - 1);
    ler_arquivo_var_(handle_, buf_secao, buf_chave, resultado, buf_padrao);
    saida.assign(resultado, strnlen(resultado, kMaxValorLido));
}
