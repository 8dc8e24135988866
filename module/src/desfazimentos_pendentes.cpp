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

// "<company>_<NSU>", or with a day "<company>_<NSU>_<MMDD>" (an entry the module made for one
// record).
void nome_secao(const char* empresa, const char* nsu, const char* data, char* secao,
                size_t tamanho) {
    if (data != nullptr)
        std::snprintf(secao, tamanho, "%s_%s_%s", empresa, nsu, data);
    else
        std::snprintf(secao, tamanho, "%s_%s", empresa, nsu);
}

void nome_secao(const EntradaPendencia& e, char* secao, size_t tamanho) {
    nome_secao(e.Empresa, e.Nsu, e.Propria != 0 ? e.Data : nullptr, secao, tamanho);
}

// 1 when the section holds keys, else 0.
int32_t existe_secao(const char* secao) {
    char chaves[256] = {};
    return BK_IniGetString(secao, nullptr, "", chaves, sizeof chaves, arquivo()) > 0 ? 1 : 0;
}

// The entry of the section "<company>_<NSU>" when its DATA_KORVO is the day data: an entry made
// for that record (from outside, or by the module before its entries carried the day).
bool entrada_do_dia(const char* empresa, const char* nsu, const char* data) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    EntradaPendencia e{};
    return LeEntradaPendencia(secao, &e) != 0 && std::strcmp(e.Data, data) == 0;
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

// The schedule of an entry from outside: three sends, each more than 60 s after the last.
constexpr Agenda kAgendaExterna{3, 60};

// A finished record that an entry from outside has reversed at the host: a confirmed or failed
// transaction, one undone, a pending one confirmed or reversed.
bool estado_reversivel(uint8_t estado) {
    switch (estado) {
        case TRN_ESTADO_FINALIZADA:
        case TRN_ESTADO_FALHA:
        case TRN_ESTADO_DESFEITA:
        case TRN_ESTADO_PENDENTE_CONFIRMADA:
        case TRN_ESTADO_PENDENTE_ESTORNADA:
            return true;
        default:
            return false;
    }
}

// Whether the entry sends a reversal for its record as it is now (read under the record's
// lock). A reversal the record still owes has one sender: a retry file before an entry, the
// module's own entry of the record before one from outside. An entry from outside also
// reverses a finished record; the module's own entry only what is owed, so a reversal the host
// took is never sent again by it.
bool entrada_envia(const EntradaPendencia& e, const RegistroTrn& r) {
    if (DeveEstorno(&r)) {
        if (ExisteArquivoRetry(e.Empresa, e.Nsu, e.Data) != 0) return false;
        if (e.Propria != 0) return true;
        char secao[32];
        nome_secao(e.Empresa, e.Nsu, e.Data, secao, sizeof secao);
        return existe_secao(secao) == 0;
    }
    return e.Propria == 0 && estado_reversivel(r.Estado);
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
        const Agenda a = entrada.Propria != 0 ? agenda(entrada) : kAgendaExterna;
        if (entrada.Envios < a.envios) {
            if (envio_devido(BK_Time64(), entrada.UltimoEnvio, a.intervalo) &&
                ReenviaPendencia(&entrada) == PENDENCIA_QUITADA)
                RemoveEntradaPendencia(&entrada);
            continue;
        }
        RemoveEntradaPendencia(&entrada);
        AbandonaEstorno(entrada.Empresa, entrada.Nsu, entrada.Data, TRN_ESTADO_ESTORNO_DESISTIDO,
                        "Erro GravaLog - VarreTabPend");
    }
}

int32_t LeEntradaPendencia(const char* secao, EntradaPendencia* entrada) {
    *entrada = EntradaPendencia{};
    const size_t tamanho = std::strlen(secao);
    if ((tamanho != 15 && tamanho != 20) || secao[8] != '_') return 0;
    if (tamanho == 20) {
        // The module's own entry: its record's day is part of its name.
        if (secao[15] != '_') return 0;
        std::memcpy(entrada->Data, secao + 16, 4);
        if (!so_digitos(entrada->Data, 4)) return 0;
        entrada->Propria = 1;
    }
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
    // The module's own entry holds its name's day as DATA_KORVO too (one removed since the
    // names were listed holds nothing).
    if (entrada->Propria != 0 && std::strcmp(valor_posicional(linha[0], kChaveData),
                                             entrada->Data) != 0)
        return 0;
    if (entrada->Propria == 0)
        ZV_StrCopy(entrada->Data, sizeof entrada->Data, valor_posicional(linha[0], kChaveData));
    const long envios = std::strtol(valor_posicional(linha[1], kChaveEnvios), nullptr, 10);
    entrada->Envios = static_cast<uint16_t>(envios < 0 ? 0 : envios > 0xFFFF ? 0xFFFF : envios);
    entrada->UltimoEnvio = tempo_envio(valor_posicional(linha[2], kChaveTempo));
    return so_digitos(entrada->Data, 4) ? 1 : 0;
}

int32_t ReenviaPendencia(const EntradaPendencia* entrada) {
    // A record that cannot be read, a company that cannot be had or no context: whether the
    // reversal is owed cannot be told now. The entry stays, counted as a failed send, and is
    // tried again on its schedule (given up at its end like any other).
    ContextoTrn* contexto = AlocaContexto();
    if (contexto == nullptr) {
        IncrementaEnviosPendencia(entrada);
        return PENDENCIA_INCERTA;
    }
    bool lido = false;
    bool envia = false;
    int32_t retido = 0;
    {
        // The record as it is now for this process (its held change), under its lock. The
        // module's own entry carries the record's reversal.
        TravaRegistroTrn* trava = TravaRegistro(entrada->Empresa, entrada->Data, entrada->Nsu);
        lido = LeRegistroEstorno(entrada->Empresa, entrada->Nsu, entrada->Data,
                                 &contexto->Registro, contexto->Complementar, entrada->Propria,
                                 &retido) == 0;
        envia = lido && entrada_envia(*entrada, contexto->Registro);
        LiberaTravaRegistro(trava);
    }
    if (lido && !envia) {
        LiberaContexto(contexto);
        return retido != 0 ? PENDENCIA_RETIDA : PENDENCIA_QUITADA;
    }
    if (!lido || ObtemEmpresa(entrada->Empresa, &contexto->Empresa) == 0) {
        LiberaContexto(contexto);
        IncrementaEnviosPendencia(entrada);
        return PENDENCIA_INCERTA;
    }
    contexto->TipoMensagem = TIPO_MSG_ESTORNO;
    contexto->Reenvio = 1;
    const int32_t resultado = EnviaRecebeMsgHost(contexto);
    // The response code and reply text are set before the context is handed to the host-reply
    // worker, which does not change them. Taken: every entry of the record goes, before the pass
    // reaches another one of them, unless the record has a held change: they then go once the
    // state that settles the reversal is on disk.
    if (!envio_aceito(contexto, resultado))
        IncrementaEnviosPendencia(entrada);
    else if (AssentaEstornoTomado(entrada->Empresa, entrada->Nsu, entrada->Data) == 0)
        RemovePendenciasRegistro(entrada->Empresa, entrada->Nsu, entrada->Data);
    LiberaContexto(contexto);
    return PENDENCIA_ENVIADA;
}

void IncrementaEnviosPendencia(const EntradaPendencia* entrada) {
    char secao[32];
    nome_secao(*entrada, secao, sizeof secao);
    BK_IniWriteInt(secao, kChaveEnvios, entrada->Envios + 1, arquivo());
    escreve_tempo(secao, BK_Time64());
}

void RemoveEntradaPendencia(const EntradaPendencia* entrada) {
    char secao[32];
    nome_secao(*entrada, secao, sizeof secao);
    BK_IniWriteString(secao, nullptr, nullptr, arquivo());
}

void RemovePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    BK_IniWriteString(secao, nullptr, nullptr, arquivo());
}

int32_t ExistePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    return existe_secao(secao);
}

namespace {

// Unless the section exists: DATA_KORVO = data, NRO_ENVIOS "0", TM_ULT_TRANSM = ultimo_envio.
// 1 when the entry is in the file (written now or before), 0 when it could not be written.
int32_t adiciona_secao(const char* secao, const char* data, int64_t ultimo_envio) {
    if (existe_secao(secao) != 0) return 1;
    // Each write reaches the disk before it returns; the first makes the entry, which a missing
    // count and time leave due at once.
    if (BK_IniWriteString(secao, kChaveData, data, arquivo()) == 0) return 0;
    BK_IniWriteString(secao, kChaveEnvios, "0", arquivo());
    escreve_tempo(secao, ultimo_envio);
    return 1;
}

}  // namespace

int32_t AdicionaPendencia(const char* empresa, const char* nsu, const char* data,
                          int64_t ultimo_envio) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    return adiciona_secao(secao, data, ultimo_envio);
}

int32_t AdicionaPendenciaRegistro(const char* empresa, const char* nsu, const char* data,
                                  int64_t ultimo_envio) {
    char secao[32];
    nome_secao(empresa, nsu, data, secao, sizeof secao);
    return adiciona_secao(secao, data, ultimo_envio);
}

int32_t ExistePendenciaRegistro(const char* empresa, const char* nsu, const char* data) {
    char secao[32];
    nome_secao(empresa, nsu, data, secao, sizeof secao);
    return existe_secao(secao) != 0 || entrada_do_dia(empresa, nsu, data) ? 1 : 0;
}

void RemovePendenciasRegistro(const char* empresa, const char* nsu, const char* data) {
    char secao[32];
    nome_secao(empresa, nsu, data, secao, sizeof secao);
    if (existe_secao(secao) != 0) BK_IniWriteString(secao, nullptr, nullptr, arquivo());
    if (entrada_do_dia(empresa, nsu, data)) RemovePendencia(empresa, nsu);
}
