// Pending reversals of vessa_pendencias.dat.
#include "module/desfazimentos_pendentes.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "module/arquivos_retry.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/troca_host.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/inifile.h"
#include "runtime/ini_lexer.h"
#include "runtime/ini_rewriter.h"
#include "runtime/memory.h"
#include "runtime/path.h"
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

// Whether the pass is to end: the process's stop, or the thread's own (DefineFimPendencias).
bool fim_pedido() {
    return g_fim.load() || FimSolicitado() != 0;
}

void pausa_padrao(int32_t milissegundos) {
    while (milissegundos > 0 && !fim_pedido()) {
        const int32_t fatia = milissegundos < 100 ? milissegundos : 100;
        ZV_Sleep(fatia);
        milissegundos -= fatia;
    }
}

std::atomic<PausaPendencias> g_pausa{pausa_padrao};

// Test seam of the running program: the first pause, in milliseconds, shortened by the
// environment's KORVO_TEST_PAUSA_PENDENCIAS_MS when it holds a whole number below the default,
// so that a test of korvessa as a process need not wait out the 30 s. Anything else (none, a
// longer pause, text) leaves the default.
int32_t pausa_inicial() {
    char texto[16] = {};
    if (ZV_EnvGet(texto, sizeof texto, "KORVO_TEST_PAUSA_PENDENCIAS_MS") != ZV_OK)
        return kPausaInicial;
    int32_t pausa = 0;
    const char* fim = texto + std::strlen(texto);
    const auto [resto, erro] = std::from_chars(texto, fim, pausa);
    if (erro != std::errc{} || resto != fim || texto == fim || pausa < 0 || pausa >= kPausaInicial)
        return kPausaInicial;
    return pausa;
}

const char* arquivo() {
    return BK_KorvoPath(kArquivo);
}

// The entry keys, read by name.
enum Chave { kData, kEnvios, kTempo, kChaves };
constexpr const char* kNomesChaves[kChaves] = {kChaveData, kChaveEnvios, kChaveTempo};

// One section of the file as a pass read it: its name and the values of the entry keys (empty
// when missing; the first of a key given twice).
struct SecaoLida {
    std::string nome;
    std::string valores[kChaves];
    bool lidas[kChaves] = {};
};

// A file larger than this is no list of pending reversals the module wrote.
constexpr size_t kMaxArquivo = 4u << 20;

int32_t falha(const char* funcao, int erro) {
    return zv_failure_libc("korvessa/pendencias", funcao, erro, __FILE__, __LINE__);
}

// The file as one pass reads it, through one descriptor: opened without following a link and
// trusted only when that descriptor shows a regular file of the service's user or root that
// neither its group nor others can write, in a folder whose names only its owner (the service
// or root) can change. ZV_OK with its bytes in *texto; ZV_ENOENT when there is none; ZV_EACCES
// for a file not to be trusted (*visto: what the descriptor showed, its mode 0 for a link or a
// folder open to others); ZV_ERANGE for one too large; else the failure.
int32_t le_arquivo_do_servico(std::string* texto, struct stat* visto) {
    *visto = {};
    char achado[4096];
    if (const int32_t rc = ZV_PathFull(achado, sizeof achado, arquivo()); rc != ZV_OK) return rc;
    if (ZV_PathFolderPrivate(achado, static_cast<uint32_t>(geteuid())) == 0) return ZV_EACCES;
    const int fd = open(achado, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? ZV_EACCES : falha("open", errno);
    int32_t rc = ZV_OK;
    if (fstat(fd, visto) != 0) {
        rc = falha("fstat", errno);
    } else if (!S_ISREG(visto->st_mode) || (visto->st_uid != 0 && visto->st_uid != geteuid()) ||
               (visto->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        rc = ZV_EACCES;
    } else if (static_cast<uint64_t>(visto->st_size) > kMaxArquivo) {
        rc = ZV_ERANGE;
    }
    texto->clear();
    char bloco[8192];
    while (rc == ZV_OK) {
        const ssize_t lidos = read(fd, bloco, sizeof bloco);
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos < 0) rc = falha("read", errno);
        if (lidos <= 0) break;
        texto->append(bloco, static_cast<size_t>(lidos));
        if (texto->size() > kMaxArquivo) rc = ZV_ERANGE;
    }
    close(fd);
    if (rc != ZV_OK) texto->clear();
    return rc;
}

// What a refused file was, told once: the refusal is told again only after a pass that could
// read the file. Only the pass's thread tells it.
std::atomic<bool> g_recusa_dita{false};

void relata_recusa(int32_t rc, const struct stat& visto) {
    if (g_recusa_dita.exchange(true)) return;
    AlertaKorvessa("VarreTabPend", __LINE__,
                   "Pendencias: %s recusado (%d; dono %u, modo %04o): so um arquivo do servico "
                   "que ninguem mais grava e lido; as pendencias esperam.",
                   arquivo(), static_cast<int>(rc), static_cast<unsigned>(visto.st_uid),
                   static_cast<unsigned>(visto.st_mode & 07777));
}

// Reader of the INI lexer over text in memory.
struct LeitorTexto {
    ZV_INI_READER base;
    const std::string* texto;
    size_t posicao;

    static int32_t le(ZV_INI_READER* leitor, uint32_t* quantos, char* buffer, uint32_t tamanho) {
        auto* self = reinterpret_cast<LeitorTexto*>(leitor);
        const size_t resta = self->texto->size() - self->posicao;
        const size_t n = resta < tamanho ? resta : tamanho;
        std::memcpy(buffer, self->texto->data() + self->posicao, n);
        self->posicao += n;
        *quantos = static_cast<uint32_t>(n);
        return self->posicao == self->texto->size() ? ZV_FINISHED : ZV_OK;
    }
};

bool mesmo_nome(const ZV_INI_SPAN& span, const std::string& nome) {
    return span.length == nome.size() && strncasecmp(span.text, nome.data(), nome.size()) == 0;
}

// Collects the sections in file order by the rule the INI layer reads and rewrites the file
// with (BK_IniGetString, BK_IniWriteString): a header given again, in any case, opens no
// section of its own and its lines belong to no entry (the next rewrite drops them), so the pass
// sends, counts and gives up exactly the entries the writer keeps.
struct ColetaSecoes {
    ZV_INI_CALLBACK base;
    std::vector<SecaoLida>* secoes;
    SecaoLida* atual = nullptr;  // the section of the lines read now; NULL under a repeated header

    static int32_t linha(ZV_INI_CALLBACK* chamada, ZV_INI_LINE* l) {
        auto* self = reinterpret_cast<ColetaSecoes*>(chamada);
        if (l->kind == ZV_INILINE_SECTION) {
            self->atual = nullptr;
            if (l->section.length == 0) return ZV_OK;
            for (const SecaoLida& s : *self->secoes)
                if (mesmo_nome(l->section, s.nome)) return ZV_OK;  // a repeated header
            self->secoes->push_back({});
            self->atual = &self->secoes->back();
            self->atual->nome.assign(l->section.text, l->section.length);
            return ZV_OK;
        }
        if (l->kind != ZV_INILINE_KEY || self->atual == nullptr) return ZV_OK;
        SecaoLida* secao = self->atual;
        for (int32_t k = 0; k < kChaves; ++k) {
            if (secao->lidas[k] || !mesmo_nome(l->key, kNomesChaves[k])) continue;
            secao->valores[k].assign(l->value.text, l->value.length);
            secao->lidas[k] = true;
        }
        return ZV_OK;
    }
};

// The sections of the file as this pass may trust it; false when there is nothing to read (no
// file, or one refused and told).
bool le_secoes(std::vector<SecaoLida>* secoes) {
    std::string texto;
    struct stat visto{};
    const int32_t rc = le_arquivo_do_servico(&texto, &visto);
    if (rc == ZV_ENOENT) return false;
    if (rc != ZV_OK) {
        relata_recusa(rc, visto);
        return false;
    }
    g_recusa_dita = false;
    LeitorTexto leitor{{&LeitorTexto::le}, &texto, 0};
    ColetaSecoes coleta{{&ColetaSecoes::linha}, secoes};
    ZV_IniParseFile(&leitor.base, &coleta.base, arquivo(), 0);
    return true;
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

// The module's changes of the file, one at a time. Each is one change of one entry (its keys
// set, or its section removed) or of one record's entries, made in the INI cache with the
// file's writes deferred and then written by one rewrite of the file (a temporary renamed over
// it): a reader finds each entry as it stood before the change or after it, never part of it,
// and no other thread's write puts a change still being made on disk. A change that looks at
// the entry first (an addition, the count of a send) finds it as no other writer of the module
// leaves it between the look and the write. Taken after a record's lock; nothing but the INI
// cache's own lock is taken under it.
std::mutex g_escrita;

// One key of a change and its value.
struct Valor {
    const char* chave;
    const char* valor;
};

// Under g_escrita: the section's keys set to the values, or with none the section removed, then
// the file written once. 1 when the file holds the change; else 0, and the change is dropped
// from the cache too, so no later write carries it and a read finds the file as it is. A key
// the section has keeps its line's place and style; one it lacks goes after the section's last
// line, in the order of the keys' names (for an entry's keys, the order its readers take them
// in). An entry is added by adiciona_secao, never here.
int aplica_secao(const char* secao, std::initializer_list<Valor> valores) {
    const char* caminho = arquivo();
    ZV_InifileConfigurePath(caminho, ZV_INIFILE_OPT_WRITE, 2);
    bool feito = true;
    if (valores.size() == 0) feito = BK_IniWriteString(secao, nullptr, nullptr, caminho) != 0;
    for (const Valor& v : valores)
        feito = feito && BK_IniWriteString(secao, v.chave, v.valor, caminho) != 0;
    if (feito && ZV_InifileFlush(caminho, 1) == ZV_OK) return 1;
    ZV_InifileFlush(caminho, 2);
    return 0;
}

// Under g_escrita: 1 when the section holds keys, else 0.
int32_t existe_secao(const char* secao) {
    char chaves[256] = {};
    return BK_IniGetString(secao, nullptr, "", chaves, sizeof chaves, arquivo()) > 0 ? 1 : 0;
}

// Under g_escrita: LeEntradaPendencia.
int32_t le_entrada(const char* secao, EntradaPendencia* entrada);

// Under g_escrita: whether the entry stands in the file now, read by its section's name, with
// its day.
bool de_pe(const EntradaPendencia& e) {
    char secao[32];
    nome_secao(e, secao, sizeof secao);
    EntradaPendencia lida{};
    return le_entrada(secao, &lida) != 0 && std::strcmp(lida.Data, e.Data) == 0;
}

// Whether the entry stands in the file now, read by its section's name, with its day: one that
// the insertion of a record under its key removed sends nothing.
bool entrada_de_pe(const EntradaPendencia& e) {
    std::lock_guard<std::mutex> guarda(g_escrita);
    return de_pe(e);
}

// Under g_escrita: the entry of the section "<company>_<NSU>" when its DATA_KORVO is the day
// data: an entry made for that record (from outside, or by the module before its entries
// carried the day).
bool entrada_do_dia(const char* empresa, const char* nsu, const char* data) {
    EntradaPendencia e{};
    ZV_StrCopy(e.Empresa, sizeof e.Empresa, empresa);
    ZV_StrCopy(e.Nsu, sizeof e.Nsu, nsu);
    ZV_StrCopy(e.Data, sizeof e.Data, data);
    return de_pe(e);
}

// A time as TM_ULT_TRANSM holds it: decimal.
struct TextoTempo {
    char texto[24];
    explicit TextoTempo(int64_t tempo) {
        std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(tempo));
    }
};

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

// The time of the last send as the file gives it: a decimal number, the whole value, that fits
// in 64 bits; anything else cannot be read and counts as 0, never sent.
int64_t tempo_envio(const char* texto) {
    int64_t tempo = 0;
    const char* fim = texto + std::strlen(texto);
    const auto [resto, erro] = std::from_chars(texto, fim, tempo);
    return erro == std::errc{} && resto == fim ? tempo : 0;
}

// The entry of the section secao whose keys hold data, envios and tempo; 1 when it names a
// record (LeEntradaPendencia), else 0.
int32_t monta_entrada(const char* secao, const char* data, const char* envios, const char* tempo,
                      EntradaPendencia* entrada) {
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
    // The module's own entry holds its name's day as DATA_KORVO too.
    if (entrada->Propria != 0 && std::strcmp(data, entrada->Data) != 0) return 0;
    if (entrada->Propria == 0) ZV_StrCopy(entrada->Data, sizeof entrada->Data, data);
    const long n = std::strtol(envios, nullptr, 10);
    entrada->Envios = static_cast<uint16_t>(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
    entrada->UltimoEnvio = tempo_envio(tempo);
    return so_digitos(entrada->Data, 4) ? 1 : 0;
}

// The entry the pass takes from the section as it read it; 1 when the section is one (it names a
// record), else 0: the pass leaves it alone, and it carries no reversal.
int32_t entrada_da_secao(const SecaoLida& secao, EntradaPendencia* entrada) {
    return monta_entrada(secao.nome.c_str(), secao.valores[kData].c_str(),
                         secao.valores[kEnvios].c_str(), secao.valores[kTempo].c_str(), entrada);
}

int32_t le_entrada(const char* secao, EntradaPendencia* entrada) {
    char valores[kChaves][128];
    for (int32_t k = 0; k < kChaves; ++k)
        BK_IniGetString(secao, kNomesChaves[k], "", valores[k], sizeof valores[k], arquivo());
    return monta_entrada(secao, valores[kData], valores[kEnvios], valores[kTempo], entrada);
}

// A send of the entry begins: TM_ULT_TRANSM now, NRO_ENVIOS left as it is, when the entry still
// stands (of its day). The count waits for the send's outcome (conta_envio): a process ended
// inside the exchange leaves a send whose outcome nobody knows, which the limit does not count,
// while the time keeps the next send to its schedule. 1 when the file holds it, else 0.
int marca_envio(const EntradaPendencia& e) {
    char secao[32];
    nome_secao(e, secao, sizeof secao);
    const TextoTempo agora(BK_Time64());
    std::lock_guard<std::mutex> guarda(g_escrita);
    if (!de_pe(e)) return 0;
    return aplica_secao(secao, {{kChaveTempo, agora.texto}});
}

// A send of the entry counted: NRO_ENVIOS its sends + 1 and TM_ULT_TRANSM now, in one write,
// when the entry still stands (of its day). 1 when the file holds the count, else 0.
int conta_envio(const EntradaPendencia& e) {
    char secao[32];
    nome_secao(e, secao, sizeof secao);
    char envios[8];
    std::snprintf(envios, sizeof envios, "%d", e.Envios + 1);
    const TextoTempo agora(BK_Time64());
    std::lock_guard<std::mutex> guarda(g_escrita);
    if (!de_pe(e)) return 0;
    return aplica_secao(secao, {{kChaveEnvios, envios}, {kChaveTempo, agora.texto}});
}

// Whether the entry stands for the record of company, NSU and day data.
bool entrada_do_registro(const EntradaPendencia& e, const char* empresa, const char* nsu,
                         const char* data) {
    return strcasecmp(e.Empresa, empresa) == 0 && std::strcmp(e.Nsu, nsu) == 0 &&
           std::strcmp(e.Data, data) == 0;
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
        return ExistePendenciaPropria(e.Empresa, e.Nsu, e.Data) == 0;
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
    g_pausa.load()(pausa_inicial());
    while (!fim_pedido()) {
        VarreTabPend(buffer.data());
        g_pausa.load()(kPausaPassada);
    }
    return 0;
}

void VarreTabPend(char* /*buffer*/) {
    // Read once a pass, through the descriptor that was checked: a file that others could write
    // since the start sends nothing.
    std::vector<SecaoLida> secoes;
    if (!le_secoes(&secoes)) return;
    for (const SecaoLida& secao : secoes) {
        // The stop is looked at between entries: the pass ends within one exchange, with each
        // entry it sent for settled in the file (removed, or its send counted).
        if (fim_pedido()) return;
        EntradaPendencia entrada{};
        if (entrada_da_secao(secao, &entrada) == 0) continue;
        {
            // A send the host took earlier in this pass removed every entry of its record.
            std::lock_guard<std::mutex> guarda(g_escrita);
            if (existe_secao(secao.nome.c_str()) == 0) continue;
        }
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
    std::lock_guard<std::mutex> guarda(g_escrita);
    return le_entrada(secao, entrada);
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
    int32_t leitura = 0;
    bool envia = false;
    int32_t retido = 0;
    {
        // The record as it is now for this process (its held change), under its lock. The
        // module's own entry carries the record's reversal. The entry is looked at again once
        // the record is read: a record's insertion removes the entries written before it under
        // its key, before the record can be in a state an entry sends for.
        TravaRegistroTrn* trava = TravaRegistro(entrada->Empresa, entrada->Data, entrada->Nsu);
        leitura = LeRegistroEstorno(entrada->Empresa, entrada->Nsu, entrada->Data,
                                    &contexto->Registro, contexto->Complementar,
                                    entrada->Propria, &retido);
        envia = leitura == 0 && entrada_de_pe(*entrada) &&
                entrada_envia(*entrada, contexto->Registro);
        LiberaTravaRegistro(trava);
    }
    const bool lido = leitura == 0;
    if (!lido && RegistroAusenteLog(entrada->Empresa, entrada->Nsu, entrada->Data, leitura) != 0) {
        // No record of its key in the journal (an NSU not given yet, say): the entry stands for
        // no sale, and is never kept to match one that takes the key later.
        LiberaContexto(contexto);
        AlertaKorvessa("ReenviaPendencia", __LINE__,
                       "Pendencia removida: transacao nao encontrada na log: [Empresa %s | NSU "
                       "%s | Data %s]",
                       entrada->Empresa, entrada->Nsu, entrada->Data);
        return PENDENCIA_QUITADA;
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
    // The send's time is written in the entry before it begins: however the exchange ends (the
    // process may end inside it), the file says the entry was sent now, and the next send waits
    // for its schedule as after a send the host did not take. The send is counted once its
    // outcome is known, below: the limit counts those sends only, so a send cut by the end of
    // the process is made again, on the schedule, rather than the reversal given up (86)
    // without knowing whether the host took it. An entry gone meanwhile (its record settled) or
    // a time the file did not take sends nothing.
    if (marca_envio(*entrada) == 0) {
        LiberaContexto(contexto);
        return PENDENCIA_INCERTA;
    }
    contexto->TipoMensagem = TIPO_MSG_ESTORNO;
    contexto->Reenvio = 1;
    const int32_t resultado = EnviaRecebeMsgHost(contexto);
    // The response code and reply text are set before the context is handed to the host-reply
    // worker, which does not change them. Taken: every entry of the record goes, before the pass reaches another one of them, unless the record
    // has a held change: they then go once the state that settles the reversal is on disk.
    // An entry from outside the host took goes whether or not the record has a held change:
    // it carries no reversal the record owes, and a send the host took is never sent again.
    if (envio_aceito(contexto, resultado)) {
        if (AssentaEstornoTomado(entrada->Empresa, entrada->Nsu, entrada->Data) == 0)
            RemovePendenciasRegistro(entrada->Empresa, entrada->Nsu, entrada->Data);
        else if (entrada->Propria == 0)
            RemoveEntradaPendencia(entrada);
    }
    // The outcome is known: the send counts in the entry that still stands (one the host's
    // answer removed stays removed).
    conta_envio(*entrada);
    LiberaContexto(contexto);
    return PENDENCIA_ENVIADA;
}

void IncrementaEnviosPendencia(const EntradaPendencia* entrada) {
    conta_envio(*entrada);
}

void RemoveEntradaPendencia(const EntradaPendencia* entrada) {
    char secao[32];
    nome_secao(*entrada, secao, sizeof secao);
    std::lock_guard<std::mutex> guarda(g_escrita);
    aplica_secao(secao, {});
}

void RemovePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    std::lock_guard<std::mutex> guarda(g_escrita);
    aplica_secao(secao, {});
}

int32_t ExistePendencia(const char* empresa, const char* nsu) {
    char secao[32];
    nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
    std::lock_guard<std::mutex> guarda(g_escrita);
    return existe_secao(secao);
}

namespace {

// The rewrite that adds an entry: the file's lines as they stand, but for those under a header
// of the entry's name (a section of that name that is no entry: the entry takes its place),
// then the entry at the end, its header and its keys in the order the entry's readers take
// them, each line "<key>=<value>" from the line's start, with the file's line break.
struct NovaEntrada {
    std::string secao;
    std::string linhas[1 + kChaves];
    bool sob_o_nome = false;  // the lines read now are under a header of the entry's name

    static int32_t edita(ZV_INI_LINE* linha, ZV_INI_WRITER* w, void* contexto) {
        auto* self = static_cast<NovaEntrada*>(contexto);
        if (const int32_t rc = w->ops->learn_break(w, linha); rc != ZV_OK) return rc;
        if (linha->kind == ZV_INILINE_SECTION)
            self->sob_o_nome = mesmo_nome(linha->section, self->secao);
        if (linha->kind != ZV_INILINE_END)
            return self->sob_o_nome ? ZV_OK : w->ops->copy_line(w, linha);
        for (const std::string& texto : self->linhas) {
            ZV_INI_LINE nova = *linha;
            nova.line.text = texto.data();
            nova.line.length = static_cast<uint32_t>(texto.size());
            if (const int32_t rc = w->ops->copy_line(w, &nova); rc != ZV_OK) return rc;
        }
        return w->ops->finish(w);
    }
};

// Unless the section is an entry already: the entry DATA_KORVO = data, NRO_ENVIOS "0",
// TM_ULT_TRANSM = ultimo_envio, in that order and in one rewrite of the file (a temporary
// renamed over it). 1 when the entry is in the file (written now or before), 0 when it could
// not be written (nothing of it is).
int32_t adiciona_secao(const char* secao, const char* data, int64_t ultimo_envio) {
    std::lock_guard<std::mutex> guarda(g_escrita);
    EntradaPendencia existente{};
    if (le_entrada(secao, &existente) != 0) return 1;
    const TextoTempo tempo(ultimo_envio);
    const char* valores[kChaves] = {data, "0", tempo.texto};
    NovaEntrada nova{secao, {"[" + std::string(secao) + "]"}};
    for (int32_t k = 0; k < kChaves; ++k) {
        if (ZV_InifileCheckEntry(secao, kNomesChaves[k], valores[k]) != ZV_OK) return 0;
        nova.linhas[1 + k] = std::string(kNomesChaves[k]) + "=" + valores[k];
    }
    const char* caminho = arquivo();
    const int32_t rc = ZV_InifileRewrite(nullptr, caminho, 1, NovaEntrada::edita, &nova);
    // The INI cache reads the file again at its next use, whatever it held of it.
    ZV_InifileConfigurePath(caminho, ZV_INIFILE_OPT_WRITE, 2);
    ZV_InifileFlush(caminho, 2);
    return rc == ZV_OK ? 1 : 0;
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

namespace {

// Whether an entry of the record stands in the file as the pass takes it (entrada_da_secao):
// an entry in a file that others can write, or one the pass leaves alone (a DATA_KORVO missing
// or of another day than its name's, its keys under a repeated header), sends nothing, so it
// takes no reversal over. externa_conta: an entry "<company>_<NSU>" of the record's day counts
// too.
int32_t existe_pendencia(const char* empresa, const char* nsu, const char* data,
                         bool externa_conta) {
    std::vector<SecaoLida> secoes;
    if (!le_secoes(&secoes)) return 0;
    for (const SecaoLida& secao : secoes) {
        EntradaPendencia e{};
        if (entrada_da_secao(secao, &e) == 0 || !entrada_do_registro(e, empresa, nsu, data))
            continue;
        if (e.Propria != 0 || externa_conta) return 1;
    }
    return 0;
}

}  // namespace

int32_t ExistePendenciaRegistro(const char* empresa, const char* nsu, const char* data) {
    return existe_pendencia(empresa, nsu, data, true);
}

int32_t ExistePendenciaPropria(const char* empresa, const char* nsu, const char* data) {
    return existe_pendencia(empresa, nsu, data, false);
}

void DescartaPendenciasAnteriores(const char* empresa, const char* nsu, const char* data) {
    // No file: nothing to look at (the common case, kept to one call on the insertion's path).
    struct stat visto{};
    if (stat(arquivo(), &visto) != 0) return;
    std::vector<SecaoLida> secoes;
    if (!le_secoes(&secoes)) return;
    for (const SecaoLida& secao : secoes) {
        EntradaPendencia e{};
        if (entrada_da_secao(secao, &e) == 0 || !entrada_do_registro(e, empresa, nsu, data))
            continue;
        RemoveEntradaPendencia(&e);
        AlertaKorvessa("DescartaPendenciasAnteriores", __LINE__,
                       "Pendencia removida: escrita antes da transacao: [Empresa %s | NSU %s | "
                       "Data %s]",
                       e.Empresa, e.Nsu, e.Data);
    }
}

void RemovePendenciasRegistro(const char* empresa, const char* nsu, const char* data) {
    char secao[32];
    nome_secao(empresa, nsu, data, secao, sizeof secao);
    std::lock_guard<std::mutex> guarda(g_escrita);
    if (existe_secao(secao) != 0) aplica_secao(secao, {});
    if (entrada_do_dia(empresa, nsu, data)) {
        nome_secao(empresa, nsu, nullptr, secao, sizeof secao);
        aplica_secao(secao, {});
    }
}
