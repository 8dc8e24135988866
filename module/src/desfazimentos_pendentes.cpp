// Pending reversals of vessa_pendencias.dat.
#include "module/desfazimentos_pendentes.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "module/arquivos_retry.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "module/troca_host.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr const char kArquivo[] = "/korvo/./config/vessa/vessa_pendencias.dat";
constexpr const char kChaveData[] = "DATA_KORVO";
constexpr const char kChaveEnvios[] = "NRO_ENVIOS";
constexpr const char kChaveTempo[] = "TM_ULT_TRANSM";
constexpr int32_t kPausaInicial = 30000;
constexpr int32_t kPausaPassada = 5000;

std::atomic<bool> g_fim{false};

void pausa_padrao(int32_t milissegundos) {
    while (milissegundos > 0 && !g_fim.load() && FimSolicitado() == 0) {
        const int32_t fatia = milissegundos < 100 ? milissegundos : 100;
        ZV_Sleep(fatia);
        milissegundos -= fatia;
    }
}

std::atomic<PausaPendencias> g_pausa{pausa_padrao};

const char* arquivo() {
    return BK_KorvoPath(kArquivo);
}

void nome_secao(const char* empresa, const char* nsu, char* secao, size_t tamanho) {
    std::snprintf(secao, tamanho, "%s_%s", empresa, nsu);
}

// TM_ULT_TRANSM of the section, in decimal.
void escreve_tempo(const char* secao, int64_t tempo) {
    char texto[24];
    std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(tempo));
    BK_IniWriteString(secao, kChaveTempo, texto, arquivo());
}

bool so_digitos(const char* texto, size_t largura) {
    if (std::strlen(texto) != largura) return false;
    for (size_t i = 0; i < largura; ++i)
        if (texto[i] < '0' || texto[i] > '9') return false;
    return true;
}

// A company code that can name a journal file: 8 characters, no separator or control byte.
bool empresa_valida(const char* empresa) {
    if (std::strlen(empresa) != 8) return false;
    for (size_t i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(empresa[i]);
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '.') return false;
    }
    return true;
}

// The value of a "key=value" line taken by position: behind as many characters as the key and
// its '=' have; empty when the line is shorter.
const char* valor_posicional(const char* linha, const char* chave) {
    const size_t pular = std::strlen(chave) + 1;
    return std::strlen(linha) >= pular ? linha + pular : "";
}

// The time of the last send as the file gives it: a decimal number, the whole value, that fits
// in 64 bits; anything else cannot be read and counts as 0, never sent.
int64_t tempo_envio(const char* texto) {
    int64_t tempo = 0;
    const char* fim = texto + std::strlen(texto);
    const auto [resto, erro] = std::from_chars(texto, fim, tempo);
    return erro == std::errc{} && resto == fim ? tempo : 0;
}

// The retry folder's schedule for the entry: the sends a retry file gets in all, and the wait
// after the entry's last send as a retry file with the same sends behind it would have.
struct Agenda {
    uint32_t envios;
    uint32_t intervalo;  // seconds
};

Agenda agenda(const EntradaPendencia& e) {
    uint16_t ciclo[2] = {};
    uint16_t tentativas[2] = {};
    LeParametrosRetry(ciclo, tentativas);
    CabecalhoRetry c{};
    c.IntervaloCiclo = ciclo[0];
    c.TentativasCiclo = tentativas[1];
    uint32_t envios = uint32_t{ciclo[1]} * tentativas[1];
    if (envios > 0xFFFF) envios = 0xFFFF;
    if (envios == 0) envios = 1;
    c.TentativasRestantes = static_cast<uint16_t>(envios > e.Envios ? envios - e.Envios : 0);
    // One attempt a cycle (the default) never waits the short interval: the company is read
    // only when a cycle has several.
    if (c.TentativasCiclo != 1) {
        EmpresaModulo empresa{};
        if (ObtemEmpresa(e.Empresa, &empresa) != 0)
            c.IntervaloCurto = IntervaloCurtoRetry(&empresa);
        LiberaCopiaEmpresa(&empresa);
    }
    return {envios, IntervaloTentativa(&c)};
}

// true when the entry is due: its last send lies more than the interval back. A time outside 0 to
// now (a damaged or hand-edited file) is due as well, so the entry is resent, counted and in the
// end given up like any other instead of waiting for ever (or overflowing the difference).
bool envio_devido(int64_t agora, int64_t ultimo, uint32_t intervalo) {
    if (ultimo < 0 || ultimo > agora) return true;
    return agora - ultimo > int64_t{intervalo};
}

bool envio_aceito(const ContextoTrn* c, int32_t resultado) {
    return resultado == 0 && EstornoTomado(&c->Registro, c->TextoResposta);
}

}  // namespace

PausaPendencias DefinePausaPendencias(PausaPendencias pausa) {
    return g_pausa.exchange(pausa != nullptr ? pausa : pausa_padrao);
}

bool DefineFimPendencias(bool fim) {
    return g_fim.exchange(fim);
}

int32_t TrataPendencias(void*) {
    std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
    g_pausa.load()(kPausaInicial);
    while (FimSolicitado() == 0 && !g_fim.load()) {
        VarreTabPend(buffer.data());
        g_pausa.load()(kPausaPassada);
    }
    return 0;
}

void VarreTabPend(char* buffer) {
    std::memset(buffer, 0, TAM_BUFFER_PENDENCIAS);
    if (BK_IniGetString(nullptr, nullptr, "", buffer, TAM_BUFFER_PENDENCIAS - 1, arquivo()) == 0)
        return;
    for (const char* secao = buffer; *secao != '\0'; secao += std::strlen(secao) + 1) {
        EntradaPendencia entrada{};
        if (LeEntradaPendencia(secao, &entrada) == 0) continue;
        const Agenda a = agenda(entrada);
        if (entrada.Envios < a.envios) {
            if (envio_devido(BK_Time64(), entrada.UltimoEnvio, a.intervalo) &&
                ReenviaPendencia(&entrada) == 0)
                RemovePendencia(entrada.Empresa, entrada.Nsu);
            continue;
        }
        RemovePendencia(entrada.Empresa, entrada.Nsu);
        AbandonaEstorno(entrada.Empresa, entrada.Nsu, entrada.Data, TRN_ESTADO_ESTORNO_DESISTIDO,
                        "Erro GravaLog - VarreTabPend");
    }
}

int32_t LeEntradaPendencia(const char* secao, EntradaPendencia* entrada) {
    *entrada = EntradaPendencia{};
    if (std::strlen(secao) != 15 || secao[8] != '_') return 0;
    // Section names are case-blind, and the INI writer puts a new section's header in lower
    // case: the company code is taken as the company table and the journal key it, upper case.
    for (size_t i = 0; i < 8; ++i)
        entrada->Empresa[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(secao[i])));
    std::memcpy(entrada->Nsu, secao + 9, 6);
    // The file comes from outside: what names a journal file is checked before it is used.
    if (!empresa_valida(entrada->Empresa) || !so_digitos(entrada->Nsu, 6)) return 0;

    char linhas[1024] = {};
    ZV_InifileGetSection(secao, linhas, sizeof linhas, arquivo());
    const char* linha[3] = {"", "", ""};
    const char* p = linhas;
    for (int32_t i = 0; i < 3 && *p != '\0'; ++i) {
        linha[i] = p;
        p += std::strlen(p) + 1;
    }
    ZV_StrCopy(entrada->Data, sizeof entrada->Data, valor_posicional(linha[0], kChaveData));
    const long envios = std::strtol(valor_posicional(linha[1], kChaveEnvios), nullptr, 10);
    entrada->Envios = static_cast<uint16_t>(envios < 0 ? 0 : envios > 0xFFFF ? 0xFFFF : envios);
    entrada->UltimoEnvio = tempo_envio(valor_posicional(linha[2], kChaveTempo));
    return so_digitos(entrada->Data, 4) ? 1 : 0;
}

int32_t ReenviaPendencia(const EntradaPendencia* entrada) {
    ContextoTrn* contexto = AlocaContexto();
    if (contexto == nullptr) return 0;
    bool devido = false;
    {
        // The record as it is now, under its lock: only a reversal still owed is sent, and only
        // by this entry when no retry file carries it (a crash while a reversal moved between the
        // two may leave both; the file is the one that sends).
        TravaRegistroTrn* trava = TravaRegistro(entrada->Empresa, entrada->Data, entrada->Nsu);
        devido = LeLog(entrada->Empresa, &contexto->Registro, contexto->Complementar,
                       entrada->Nsu, entrada->Data) == 0 &&
                 DeveEstorno(&contexto->Registro) &&
                 ExisteArquivoRetry(entrada->Empresa, entrada->Nsu, entrada->Data) == 0;
        LiberaTravaRegistro(trava);
    }
    if (!devido || ObtemEmpresa(entrada->Empresa, &contexto->Empresa) == 0) {
        LiberaContexto(contexto);
        return 0;
    }
    contexto->TipoMensagem = TIPO_MSG_ESTORNO;
    contexto->Reenvio = 1;
    const int32_t resultado = EnviaRecebeMsgHost(contexto);
    // The response code and reply text are set before the context is handed to the host-reply
    // worker, which does not change them.
    if (envio_aceito(contexto, resultado))
        RemovePendencia(entrada->Empresa, entrada->Nsu);
    else
        IncrementaEnviosPendencia(entrada);
    LiberaContexto(contexto);
    return 1;
}

void IncrementaEnviosPendencia(const EntradaPendencia* entrada) {
    char secao[32];
    nome_secao(entrada->Empresa, entrada->Nsu, secao, sizeof secao);
    BK_IniWriteInt(secao, kChaveEnvios, entrada->Envios + 1, arquivo());
    escreve_tempo(secao, BK_Time64());
}

void RemovePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, secao, sizeof secao);
    BK_IniWriteString(secao, nullptr, nullptr, arquivo());
}

int32_t ExistePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, secao, sizeof secao);
    char chaves[256] = {};
    return BK_IniGetString(secao, nullptr, "", chaves, sizeof chaves, arquivo()) > 0 ? 1 : 0;
}

int32_t AdicionaPendencia(const char* empresa, const char* nsu, const char* data,
                          int64_t ultimo_envio) {
    if (ExistePendencia(empresa, nsu) != 0) return 1;
    char secao[32];
    nome_secao(empresa, nsu, secao, sizeof secao);
    // Each write reaches the disk before it returns; the first makes the entry, which a missing
    // count and time leave due at once.
    if (BK_IniWriteString(secao, kChaveData, data, arquivo()) == 0) return 0;
    BK_IniWriteString(secao, kChaveEnvios, "0", arquivo());
    escreve_tempo(secao, ultimo_envio);
    return 1;
}
