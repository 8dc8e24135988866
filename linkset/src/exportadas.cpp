// The exported entry points that show no form (those that do are in
// linkset/qt/exportadas_formularios.cpp). Each runs its work inside a guard, so no exception
// reaches the caller: a failure gives -100 (nothing, for those without a result). Range and
// existence checks come before any model is built and show nothing. None of them needs Qt.
#include "linkset/linkset2.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/exportadas.h"
#include "linkset/hospedeiro.h"
#include "linkset/janelas.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/vcomunicacao.h"
#include "runtime/errors.h"
#include "runtime/path.h"

namespace {

// Versao hands the host this number unchanged.
constexpr int16_t kVersaoInterface = 209;
// The code a guarded work gives when it throws (ExecutaEntrada), or a change gives when it did not
// reach the file (resultado_mudanca). PegaConfigComunic turns it into 0.
constexpr int16_t kFalha = -100;
// Cap on the characters taken from a C text argument, on the summary PegaConfiguracao returns and
// on each name PegaListaRedeIF lists.
constexpr size_t kMaximoTexto = 255;

// A length-prefixed text: one length byte, then the characters; null gives an empty text.
std::string prefixado(const uint8_t* valor) {
    if (valor == nullptr) return {};
    // valor[0] gives 0..255 characters, read from valor+1 with no NUL looked for: bytes
    // {3,'a','b','c'} give "abc".
    return std::string(reinterpret_cast<const char*>(valor + 1), valor[0]);
}

std::string apara(const std::string& valor) {
    const size_t inicio = valor.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    return valor.substr(inicio, valor.find_last_not_of(' ') - inicio + 1);
}

// Valid only when TextoParaInteiro's value falls in 1..65535, both ends included.
bool porta_valida(const std::string& porta) {
    return NaFaixa(TComunicacao::TextoParaInteiro(porta), 1, 65535);
}

// The result of an entry point's change of comunic.cnf: 1 done, 0 when there was nothing to do
// (nothing to remove, no room), and the failure code when the model could not load the file or
// its save failed (another change holds the lock, a write refused): the caller must not read a
// change that never reached the file as one that had nothing to do.
int16_t resultado_mudanca(const TComunicacao& modelo, bool feita) {
    if (modelo.FalhaCarga().Codigo != ZV_OK || modelo.FalhaGravacao().Codigo != ZV_OK)
        return kFalha;
    return feita ? 1 : 0;
}

}  // namespace

// Any exception, standard or not, becomes kFalha, so nothing thrown by the work crosses back to
// the host. Entry points without a result call it and drop the code.
int16_t ExecutaEntrada(const std::function<int16_t()>& trabalho) noexcept {
    try {
        return trabalho();
    } catch (...) {
        return kFalha;
    }
}

// Keeps the low 16 bits as a signed value: 0x0001000A gives 10, and -1 (0xFFFFFFFF) stays -1.
int16_t NumeroDoArgumento(int argumento) { return static_cast<int16_t>(argumento & 0xFFFF); }

// Both bounds are inclusive.
bool NaFaixa(int valor, int minimo, int maximo) { return valor >= minimo && valor <= maximo; }

std::string TextoDoArgumento(const char* valor) {
    if (valor == nullptr) return {};
    // Stops at the first NUL or after kMaximoTexto bytes, so no more than 255 bytes of an argument
    // are ever read.
    return std::string(valor, strnlen(valor, kMaximoTexto));
}

bool ArquivoExiste(const char* caminho) {
    // A null path counts as missing, so the entry points return -1 for it before any model exists.
    return caminho != nullptr && ExisteNaRaiz(caminho);
}

// Looks for Linkset.bin beside the running executable. A program path with no "/" uses the current
// folder ".".
bool LinksetBinDoHospedeiro() {
    const std::string programa = TEvtLogLinkset::ExecutavelAtual();
    const size_t barra = programa.find_last_of('/');
    const std::string pasta = barra == std::string::npos ? "." : programa.substr(0, barra);
    return ZV_PathExists((pasta + "/Linkset.bin").c_str()) != 0;
}

// Message 4 with the suffix in parentheses after it. A null suffix gives empty parentheses.
std::string TituloJanela(const char* sufixo) {
    return Msg(4) + " (" + TextoDoArgumento(sufixo) + ")";
}

// Swaps each byte found in kAcentuadas for the byte at the same index of kSimples, keeping any
// byte not in the table. It then trims every byte up to space (CR, LF and other control bytes)
// from both ends.
std::string RetiraAcentosResumo(const std::string& entrada) {
    static constexpr std::string_view kAcentuadas =
        " \343\365\341\351\355\363\372\340\350\354\362\371\344\353\357\366\374\342\352\356\364"
        "\373\347\361\303\325\301\311\315\323\332\300\310\314\322\331\304\313\317\326\334\302"
        "\312\316\324\333\307\321\252\272";
    static constexpr std::string_view kSimples =
        " aoaeiouaeiouaeiouaeioucnAOAEIOUAEIOUAEIOUAEIOUCNao";
    // The tables are paired by index. The assert stops a build where an entry is added to only one
    // of them.
    static_assert(kAcentuadas.size() == 51 && kSimples.size() == 51);
    std::string saida = entrada;
    for (char& c : saida) {
        const size_t i = kAcentuadas.find(c);
        if (i != std::string_view::npos) c = kSimples[i];
    }
    // The comparison is unsigned, so bytes above 127 are never taken as blank.
    const auto branco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto inicio = std::find_if_not(saida.begin(), saida.end(), branco);
    const auto fim = std::find_if_not(saida.rbegin(), saida.rend(), branco).base();
    // When every byte is blank, inicio is not before fim, and the result is empty.
    return inicio < fim ? std::string(inicio, fim) : std::string();
}

// Returns 1 when all checks pass; otherwise it returns the code of the last check that failed. The
// codes are -4 primary address, -5 primary port, -6 secondary address and -7 secondary port. A bad
// primary port and a bad secondary port give -7. The secondary fields may be blank.
int ValidaEnderecosTcpIp(const std::string& endereco_primario, const std::string& porta_primaria,
                         const std::string& endereco_secundario,
                         const std::string& porta_secundaria) {
    int resultado = 1;
    if (!ValidaEnderecoIP(endereco_primario)) resultado = -4;
    if (!porta_valida(porta_primaria)) resultado = -5;
    const std::string secundario = apara(endereco_secundario);
    if (!secundario.empty() && !ValidaEnderecoIP(secundario)) resultado = -6;
    const std::string porta = apara(porta_secundaria);
    if (!porta.empty() && !porta_valida(porta)) resultado = -7;
    // A secondary address of spaces only counts as invalid. This check comes last, so it gives -6
    // even over a -7.
    if (!endereco_secundario.empty() && secundario.empty()) resultado = -6;
    return resultado;
}

// Loads the model for rede and codigo_if from caminho and joins its summary lines. A failed load
// or a std::exception gives an empty text; other exceptions reach the caller's guard.
std::string PegaConfiguracao(int rede, int codigo_if, const std::string& caminho) {
    std::string resumo;
    try {
        TComunicacao modelo(nullptr, 128, codigo_if, rede, "", caminho, "");
        if (!modelo.Carrega()) {
            // A change of the settings not finished (or its journal refused) is said as the
            // form says it: the box names the file and why; the text stays empty.
            if (modelo.FalhaCarga().Codigo != ZV_OK) MostraFalhaCarga(modelo.FalhaCarga());
            return resumo;
        }
        std::vector<std::string> memo;
        std::string titulo;
        modelo.MontaResumo(memo, titulo);
        // Lines are joined with CRLF, none after the last: {"a","b"} gives "a\r\nb".
        for (size_t n = 0; n < memo.size(); ++n) resumo += (n > 0 ? "\r\n" : "") + memo[n];
        // The cut can fall inside a line or between CR and LF.
        if (resumo.size() > kMaximoTexto) resumo.resize(kMaximoTexto);
    } catch (const std::exception&) {
        resumo.clear();
    }
    return resumo;
}

int16_t Versao() { return kVersaoInterface; }

// Builds a model with no file path and with the titled window, with janela as owner while it
// lives. It returns 0 unless the constructor throws. The last argument is ignored.
int16_t ConfigComunicKorvo(QWidget* janela, const char* sufixo_titulo, const char* preambulo,
                           int32_t) {
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, -1, -1, TextoDoArgumento(preambulo), "", TituloJanela(sufixo_titulo));
        return 0;
    });
}

// Writes the NUL-ended summary into saida and returns its length, so saida needs 256 bytes. The
// first byte of saida is read as input before it is overwritten: '@' asks for the accent-stripped
// form. Range failures and a null saida give 0.
int16_t PegaConfigComunic(QWidget* janela, const char* caminho, int rede, int if_, char* saida) {
    const int16_t r = NumeroDoArgumento(rede), i = NumeroDoArgumento(if_);
    // The tables of a model hold codes 0..999 only.
    if (!NaFaixa(r, 0, 999) || !NaFaixa(i, 0, 999) || saida == nullptr) return 0;
    const int16_t resultado = ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        std::string resumo = PegaConfiguracao(r, i, TextoDoArgumento(caminho));
        if (saida[0] == '@') resumo = RetiraAcentosResumo(resumo);
        std::memcpy(saida, resumo.data(), resumo.size());
        saida[resumo.size()] = '\0';
        return static_cast<int16_t>(resumo.size());
    });
    // A thrown failure's kFalha reads as 0, the same as an empty summary.
    return resultado < 0 ? 0 : resultado;
}

// Returns -1 when the file is missing, -2 when a code is outside 0..998, -4..-7 from
// ValidaEnderecosTcpIp and -3 when GravaTcpIp refuses. It returns kFalha when the save fails or
// something throws, and 0 once saved. The text arguments are length-prefixed.
int16_t GravarConfigComunic(QWidget* janela, const char* caminho, int rede, int if_,
                            const uint8_t* endereco_primario, const uint8_t* porta_primaria,
                            const uint8_t* endereco_secundario, const uint8_t* porta_secundaria,
                            const uint8_t* formato_tamanho, int32_t tamanho) {
    if (!ArquivoExiste(caminho)) return -1;
    const int16_t r = NumeroDoArgumento(rede), i = NumeroDoArgumento(if_);
    if (!NaFaixa(r, 0, 998) || !NaFaixa(i, 0, 998)) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, i, r, "", TextoDoArgumento(caminho), "");
        modelo.Carrega();
        const std::string primario = prefixado(endereco_primario);
        const std::string porta = prefixado(porta_primaria);
        const std::string secundario = prefixado(endereco_secundario);
        const std::string porta_sec = prefixado(porta_secundaria);
        const int validacao = ValidaEnderecosTcpIp(primario, porta, secundario, porta_sec);
        if (validacao < 0) return static_cast<int16_t>(validacao);
        // Only the low byte of tamanho is passed: 0x1234 gives 0x34.
        if (modelo.GravaTcpIp(primario, porta, tamanho & 0xFF, prefixado(formato_tamanho),
                              secundario, porta_sec) < 0)
            return -3;
        if (!modelo.GravaConfiguracao()) return kFalha;
        return 0;
    });
}

int16_t ExcluirConfigComunic(QWidget* janela, const char* caminho, int rede, int if_) {
    if (!ArquivoExiste(caminho)) return -1;
    const int16_t r = NumeroDoArgumento(rede), i = NumeroDoArgumento(if_);
    // Unlike the other entry points, this one accepts -1 as a network.
    if (!NaFaixa(r, -1, 998) || !NaFaixa(i, 0, 998)) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, i, r, "", TextoDoArgumento(caminho), "");
        modelo.Carrega();
        // Returns 1, 0 or kFalha through resultado_mudanca once the loaded model has tried the
        // removal.
        return resultado_mudanca(modelo, modelo.ExcluiConfiguracao());
    });
}

// The model is built with network 0. The result is -1, -2, or resultado_mudanca's 1, 0 or kFalha.
int16_t IncluirRegistroIf(QWidget* janela, const char* caminho, int if_) {
    if (!ArquivoExiste(caminho)) return -1;
    const int16_t i = NumeroDoArgumento(if_);
    if (!NaFaixa(i, 0, 998)) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, i, 0, "", TextoDoArgumento(caminho), "");
        modelo.Carrega();
        return resultado_mudanca(modelo, modelo.IncluiRegistroIF(i, ""));
    });
}

int16_t IncluirRegistroRedeIf(QWidget* janela, const char* caminho, int rede, int if_) {
    if (!ArquivoExiste(caminho)) return -1;
    const int16_t r = NumeroDoArgumento(rede), i = NumeroDoArgumento(if_);
    if (!NaFaixa(i, 0, 998)) return -2;
    // The IF is checked first, so a bad IF with a bad network gives -2. Only a network above 998
    // gives -3; a negative one passes here.
    if (r > 998) return -3;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, i, r, "", TextoDoArgumento(caminho), "");
        modelo.Carrega();
        return resultado_mudanca(modelo, modelo.IncluiRegistroRedeIF(r, i, ""));
    });
}

// Returns 2 when the file already exists, before the IF is even checked. It returns -1 for an IF
// out of range, and 1 or 0 by CriaArquivoPadrao's result. Nothing is loaded before the file is
// created.
int16_t VerificaCriaArquivoDefault(QWidget* janela, const char* caminho, int if_) {
    if (ArquivoExiste(caminho)) return 2;
    const int16_t i = NumeroDoArgumento(if_);
    if (!NaFaixa(i, 0, 998)) return -1;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, 0, i, 0, "", TextoDoArgumento(caminho), "");
        return modelo.CriaArquivoPadrao() ? 1 : 0;
    });
}

// All four network and IF codes must be in 0..998. The two character-set codes are only cut to 16
// bits. The model loads the origin, and CopiaRegistro writes the destination.
int16_t CopiarRegistroIf(QWidget* janela, const char* caminho, int rede_origem, int if_origem,
                         int conjunto_caracteres, int rede_destino, int if_destino,
                         int novo_conjunto) {
    if (!ArquivoExiste(caminho)) return -1;
    const int16_t ro = NumeroDoArgumento(rede_origem), io = NumeroDoArgumento(if_origem);
    const int16_t rd = NumeroDoArgumento(rede_destino), id = NumeroDoArgumento(if_destino);
    if (!NaFaixa(ro, 0, 998) || !NaFaixa(io, 0, 998) || !NaFaixa(rd, 0, 998) ||
        !NaFaixa(id, 0, 998))
        return -2;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        TComunicacao modelo(janela, NumeroDoArgumento(conjunto_caracteres), io, ro, "", TextoDoArgumento(caminho), "");
        modelo.Carrega();
        return resultado_mudanca(modelo, modelo.CopiaRegistro(rd, id, NumeroDoArgumento(novo_conjunto)));
    });
}

// Returns -1 when the file is missing and -2 when Linkset.bin is not beside the executable. It
// returns 0 when both lists are empty, and kFalha when the list does not fit tamanho. Otherwise it
// returns the names plus one per non-empty group.
int16_t PegaListaRedeIF(QWidget* janela, const char* caminho, char* saida, int32_t tamanho) {
    if (!ArquivoExiste(caminho)) return -1;
    if (!LinksetBinDoHospedeiro()) return -2;
    return ExecutaEntrada([&]() -> int16_t {
        DonoJanela dono(janela);
        const TVComunicacao visao(TextoDoArgumento(caminho));
        std::string lista;
        int16_t resultado = 0;
        // Each non-empty group is its count (NumeroComZeros, width 6), NUL, each name and NUL,
        // then a closing NUL. {"A","B"} then {"X"} give "000002\0A\0B\0000001\0X\0\0" and return
        // 5.
        for (int tipo : {0, 1}) {
            const std::vector<std::string> nomes = visao.ListaNomes(tipo);
            if (nomes.empty()) continue;
            if (!lista.empty()) lista.pop_back();  // starts on the NUL that closed the networks
            lista += NumeroComZeros(static_cast<int32_t>(nomes.size()), 6);
            lista += '\0';
            for (const std::string& nome : nomes) {
                lista += nome.substr(0, kMaximoTexto);
                lista += '\0';
            }
            lista += '\0';
            resultado = static_cast<int16_t>(resultado + nomes.size() + 1);
        }
        if (lista.empty()) return 0;
        // Nothing is written unless the whole list fits. The list carries its own closing NULs, so
        // nothing is added after it.
        if (saida == nullptr || tamanho < 0 || lista.size() > static_cast<size_t>(tamanho))
            return kFalha;
        std::memcpy(saida, lista.data(), lista.size());
        return resultado;
    });
}

void CarregaMsg() {
    // Anything CarregaMensagens throws is swallowed here.
    ExecutaEntrada([] {
        CarregaMensagens();
        return int16_t{0};
    });
}

// A number outside 1..745 gives an empty text rather than a read outside the table.
void LeMensagens(const char** texto, int32_t numero) {
    ExecutaEntrada([&] {
        // *texto is set only when texto is not null; otherwise the call does nothing.
        if (texto != nullptr) *texto = Msg(numero).c_str();
        return int16_t{0};
    });
}

// descritor must hold LINKSET_TAMANHO_DESCRITOR bytes, which PreencheInformacoesModulo clears and
// then fills.
void ObtemInformacoes(void* descritor) {
    ExecutaEntrada([&] {
        if (descritor != nullptr) PreencheInformacoesModulo(static_cast<uint8_t*>(descritor));
        return int16_t{0};
    });
}

// Copies the host record and marks the host as informed, which NotificaHost needs before it calls
// back.
void CallBackInformacoes(const TInformacoesHost* registro) {
    ExecutaEntrada([&] {
        if (registro != nullptr) GuardaInformacoesHost(*registro);
        return int16_t{0};
    });
}
