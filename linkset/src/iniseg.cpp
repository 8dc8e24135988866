// TIniSeg: secure INI files read through the auxiliary library libmemseal.so.
#include "linkset/iniseg.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "linkset/mensagens.h"
#include "linkset/servicos.h"

std::string ArquivoTemporario;

namespace {

// The tag in the temporary file's name.
constexpr const char* kEtiqueta = "ls";

// Size of the buffers handed to LerArquivoVar; the value read is cut to 255 characters.
constexpr size_t kTamanhoBuffer = kMemsealMaxValor + 1;
constexpr size_t kMaxValorLido = 255;

// The random part of the name: four numbers 0..254, "-", two digits, "-", four numbers 0..1023,
// drawn from the kernel's generator. False when it gives nothing.
bool parte_aleatoria(std::string& parte) {
    uint16_t sorteio[10];
    if (getrandom(sorteio, sizeof sorteio, 0) != static_cast<ssize_t>(sizeof sorteio))
        return false;
    parte.clear();
    for (int i = 0; i < 4; ++i) parte += std::to_string(sorteio[i] % 255);
    parte += "-";
    for (int i = 4; i < 6; ++i) parte += std::to_string(sorteio[i] % 10);
    parte += "-";
    for (int i = 6; i < 10; ++i) parte += std::to_string(sorteio[i] % 1024);
    return true;
}

bool escreve_tudo(int descritor, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t escritos = write(descritor, bytes.data(), bytes.size());
        if (escritos < 0 && errno == EINTR) continue;
        if (escritos <= 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(escritos));
    }
    return true;
}

// Deletes the temporary file left by the last reader, when the library is unloaded.
struct LimpezaAoDescarregar {
    ~LimpezaAoDescarregar() {
        if (!ArquivoTemporario.empty()) unlink(ArquivoTemporario.c_str());
    }
} g_limpeza;

template <typename Funcao>
bool liga(void* modulo, const char* nome, Funcao& funcao) {
    funcao = reinterpret_cast<Funcao>(dlsym(modulo, nome));
    return funcao != nullptr;
}

}  // namespace

bool TIniSeg::CarregaBiblioteca() {
    const std::string pasta = DiretorioRaiz() + "/tmp";
    std::string parte;
    for (int tentativa = 0; tentativa < 8 && descritor_ < 0; ++tentativa) {
        if (!parte_aleatoria(parte)) break;
        const std::string caminho = pasta + "/~tmp-" + kEtiqueta + "-" + parte + ".tmp";
        descritor_ = open(caminho.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (descritor_ >= 0) ArquivoTemporario = temporario_ = caminho;
        else if (errno != EEXIST) break;
    }
    if (descritor_ < 0 || !escreve_tudo(descritor_, BibliotecaMemseal())) {
        Descarrega();
        DialogosLinkset().MostraErro(Msg(8), FormataMsg(690, {pasta}));
        return false;
    }
    // Loaded through the descriptor that wrote it, so the code loaded is the code written even
    // when another user of the folder swaps the name.
    const std::string pelo_descritor = "/proc/self/fd/" + std::to_string(descritor_);
    modulo_ = dlopen(pelo_descritor.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    return true;
}

void TIniSeg::Descarrega() {
    if (modulo_ != nullptr) dlclose(modulo_);
    modulo_ = nullptr;
    abrir_arquivo_ = nullptr;
    fechar_arquivo_ = nullptr;
    ler_arquivo_var_ = nullptr;
    if (descritor_ >= 0) close(descritor_);
    descritor_ = -1;
    if (!temporario_.empty()) unlink(temporario_.c_str());
    if (ArquivoTemporario == temporario_) ArquivoTemporario.clear();
    temporario_.clear();
}

TIniSeg::TIniSeg(const std::string& arquivo, const std::string& senha)
    : arquivo_(arquivo), senha_(senha) {
    if (CarregaBiblioteca()) handle_ = abrir_arquivo_(arquivo_.c_str(), senha_.c_str());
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
