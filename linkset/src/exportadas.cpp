// The exported entry points. Each one runs its work inside a guard, so no exception reaches the
// caller: a failure gives -100 (nothing, for those without a result).
#include "linkset/linkset2.h"

#include <mutex>

#include "linkset/biblioteca.h"
#include "linkset/mensagens.h"

namespace {

constexpr int16_t kVersaoInterface = 209;
constexpr int16_t kFalha = -100;

// The library's start, once, before the first entry point's work.
void inicia() {
    static std::once_flag uma_vez;
    std::call_once(uma_vez, IniciaBiblioteca);
}

// Starts the library when needed, runs trabalho and returns its result; any exception gives
// -100.
template <typename Trabalho>
int16_t protegido(Trabalho trabalho) noexcept {
    try {
        inicia();
        return trabalho();
    } catch (...) {
        return kFalha;
    }
}

}  // namespace

int16_t Versao() { return kVersaoInterface; }

int16_t ConfigComunicKorvo(QWidget*, const char*, const char*, int32_t) {
    return protegido([] { return kFalha; });
}

int16_t ConfigComunic(QWidget*, const char*, const char*, int16_t, int16_t, int16_t) {
    return protegido([] { return kFalha; });
}

int16_t ConfigComunicEx(QWidget*, const char*, const char*, int16_t, int16_t, int16_t,
                        const char*) {
    return protegido([] { return kFalha; });
}

int16_t PegaConfigComunic(QWidget*, const char*, int16_t, int16_t, char*) {
    return protegido([] { return kFalha; });
}

int16_t VComunic(QWidget*, const char*, const char*) {
    return protegido([] { return kFalha; });
}

int16_t GravarConfigComunic(QWidget*, const char*, int16_t, int16_t, const uint8_t*,
                            const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                            int32_t) {
    return protegido([] { return kFalha; });
}

int16_t ExcluirConfigComunic(QWidget*, const char*, int16_t, int16_t) {
    return protegido([] { return kFalha; });
}

int16_t IncluirRegistroIf(QWidget*, const char*, int16_t) {
    return protegido([] { return kFalha; });
}

int16_t IncluirRegistroRedeIf(QWidget*, const char*, int16_t, int16_t) {
    return protegido([] { return kFalha; });
}

int16_t VerificaCriaArquivoDefault(QWidget*, const char*, int16_t) {
    return protegido([] { return kFalha; });
}

int16_t CopiarRegistroIf(QWidget*, const char*, int16_t, int16_t, int16_t, int16_t, int16_t,
                         int16_t) {
    return protegido([] { return kFalha; });
}

int16_t PegaListaRedeIF(QWidget*, const char*, char*) {
    return protegido([] { return kFalha; });
}

void CarregaMsg() {
    protegido([] {
        CarregaMensagens();
        return int16_t{0};
    });
}

// A number outside 1..745 gives an empty text rather than a read outside the table.
void LeMensagens(const char** texto, int32_t numero) {
    protegido([&] {
        if (texto != nullptr) *texto = Msg(numero).c_str();
        return int16_t{0};
    });
}

void ObtemInformacoes(void*) {
    protegido([] { return int16_t{0}; });
}

void CallBackInformacoes(const void*) {
    protegido([] { return int16_t{0}; });
}
