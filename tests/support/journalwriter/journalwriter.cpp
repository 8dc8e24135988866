// Journal load for tests and benchmarks.
#include "support/journalwriter/journalwriter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "framework/korvo_path.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "runtime/thread.h"
#include "stores/journal_config.h"
#include "stores/journal_record.h"

extern char** environ;

namespace journalwriter {

namespace {

// splitmix64: a small generator whose whole state is its seed.
uint64_t proximo(uint64_t& estado) {
    uint64_t z = (estado += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Fills in 8-byte steps and copies only the low part of the last value when tamanho is not a
// multiple of 8: for tamanho 13 the second step copies 5 bytes. Values are copied in host byte
// order.
void preenche(uint8_t* bytes, size_t tamanho, uint64_t& estado) {
    for (size_t i = 0; i < tamanho; i += 8) {
        const uint64_t valor = proximo(estado);
        const size_t n = tamanho - i < 8 ? tamanho - i : 8;
        std::memcpy(bytes + i, &valor, n);
    }
}

// The identity text starts right after the 9 bytes that MontaRegistros clears for the company
// code.
constexpr int32_t kOffsetIdentidade = TRN_OFFSET_EMPRESA + 9;

// Per-thread input and output of escritor. carga and relata are shared by all threads and only
// read. inseridos and resultado are written only by their own thread and read by ExecutaCarga
// after the join.
struct EstadoThread {
    const Carga* carga;
    const std::function<void(const Relato&)>* relata;
    uint32_t thread;
    uint64_t inseridos;
    int32_t resultado;
};

// Inserts until por_thread inserts are done (no limit when it is 0), parar is set, or an insert
// fails. A failure ends only this thread and is kept in resultado. The return value is always 0,
// because the outcome travels in the EstadoThread.
int32_t escritor(void* argumento) {
    auto* estado = static_cast<EstadoThread*>(argumento);
    const Carga& carga = *estado->carga;
    auto registros = std::make_unique<Registros>();
    for (uint32_t contador = 0;
         carga.por_thread == 0 || contador < carga.por_thread; ++contador) {
        if (carga.parar != nullptr && carga.parar->load(std::memory_order_relaxed)) break;
        const Identidade identidade{carga.semente, estado->thread, contador};
        // With registros_feitos_uma_vez, the records built for counter 0 are reused for every
        // later insert; otherwise each counter gets its own payload.
        if (contador == 0 || !carga.registros_feitos_uma_vez)
            MontaRegistros(carga.empresa.c_str(), identidade, registros.get());
        // Four entries pair a field code with a pointer into the main record; the fifth is left
        // all-zero.
        CampoLog campos[5] = {};
        for (int i = 0; i < 4; ++i)
            campos[i] = {kCodigosCampos[i], registros->principal + kOffsetsCampos[i]};
        const int32_t result =
            ZV_LogInsereCacheV(carga.empresa.c_str(), nullptr, registros->principal,
                               registros->complementar, carga.data, 0, campos);
        if (result != ZV_OK) {
            std::fprintf(stderr, "journalwriter: insert %u of thread %u failed with %d\n",
                         contador, estado->thread, result);
            estado->resultado = result;
            break;
        }
        ++estado->inseridos;
        // With an empty relata, nothing is reported and no checksum is computed. The callback runs
        // on this writer thread, so several threads may call it at once.
        if (*estado->relata) {
            Relato relato;
            // The NSU is the first 6 bytes of the main record as they stand after the insert call;
            // MontaRegistros left them zero.
            relato.nsu.assign(reinterpret_cast<const char*>(registros->principal), 6);
            relato.checksum = ChecksumCarga(*registros);
            relato.identidade = identidade;
            (*estado->relata)(relato);
        }
    }
    return 0;
}

}  // namespace

// Changes into the product root first; if that fails, its error is returned and no log is defined.
int32_t PreparaJournal(const char* root) {
    int32_t result = BK_KorvoPathChdir(root);
    if (result != ZV_OK) return result;
    DefinicaoLog definicao;
    PreencheDefinicaoLogTrn(&definicao);
    return DefineLog(&definicao, sizeof(definicao));
}

// Replaces any earlier config/korvo.ini with a single section, with CRLF line ends. The result of
// the directory creation is ignored, so a failure there shows only as a false return from the
// stream.
bool DefineEspelho(const std::string& root, int espelho) {
    ZV_DirCreate((root + "/config").c_str(), 1);
    std::ofstream ini(root + "/config/korvo.ini", std::ios::trunc);
    ini << "[EspelhoLog]\r\nGeraEspelhoLog=" << espelho << "\r\n";
    return static_cast<bool>(ini.flush());
}

// Builds the same two records for the same company and identity every time, so a reader can
// rebuild what a writer inserted. The seed mixes the identity: semente 1, thread 2 and contador 3
// give 0x100000000 ^ 0x2000000 ^ 3 = 0x102000003. The complementary record continues the stream
// where the main record stopped.
void MontaRegistros(const char* empresa, const Identidade& identidade, Registros* registros) {
    uint64_t estado = (static_cast<uint64_t>(identidade.semente) << 32) ^
                      (static_cast<uint64_t>(identidade.thread) << 24) ^ identidade.contador;
    preenche(registros->principal, sizeof(registros->principal), estado);
    preenche(registros->complementar, sizeof(registros->complementar), estado);
    std::memset(registros->principal, 0, kInicioCarga);
    char* texto = reinterpret_cast<char*>(registros->principal);
    // Clearing 9 bytes and copying at most 8 keeps the company code NUL-terminated, even when it
    // has 8 or more characters.
    std::memset(texto + TRN_OFFSET_EMPRESA, 0, 9);
    std::strncpy(texto + TRN_OFFSET_EMPRESA, empresa, 8);
    // The text is "jw:" plus 8 hex digits, ":", 4 digits, ":" and 10 digits, 27 characters in all,
    // so with the NUL it takes 28 bytes.
    std::snprintf(texto + kOffsetIdentidade, 28, "jw:%08" PRIx32 ":%04" PRIu32 ":%010" PRIu32,
                  identidade.semente, identidade.thread, identidade.contador);
    // The scrambled field holds a card number, as in the module's records: digits from the
    // generator and a NUL.
    uint8_t* cartao = registros->principal + TRN_OFFSET_EMBARALHA;
    // Each generated byte becomes a digit by its value mod 10: 0xA7 (167) gives '7'.
    for (int32_t i = 0; i < TRN_TAM_EMBARALHA - 1; ++i)
        cartao[i] = static_cast<uint8_t>('0' + cartao[i] % 10);
    cartao[TRN_TAM_EMBARALHA - 1] = 0;
}

// 32-bit FNV-1a over the bytes from kInicioCarga to the end of the main record, then over the
// whole complementary record. The header before kInicioCarga is left out.
uint32_t ChecksumCarga(const Registros& registros) {
    uint32_t hash = 2166136261u;
    auto mistura = [&hash](const uint8_t* bytes, size_t tamanho) {
        for (size_t i = 0; i < tamanho; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    };
    mistura(registros.principal + kInicioCarga, sizeof(registros.principal) - kInicioCarga);
    mistura(registros.complementar, sizeof(registros.complementar));
    return hash;
}

// Returns an empty string when the read records match; otherwise it returns one "; "-ended message
// per difference. The expected records are rebuilt with MontaRegistros and compared from
// kInicioCarga onward, the same range ChecksumCarga covers.
std::string ConfereRegistros(const Registros& lidos, const char* empresa, const char* nsu,
                             const Identidade& identidade) {
    std::ostringstream erro;
    const auto* principal = reinterpret_cast<const char*>(lidos.principal);
    // Compares 7 bytes, so the NUL after a 6-character nsu must also be in the record.
    if (std::strncmp(principal, nsu, 7) != 0)
        erro << "NSU field '" << std::string(principal, strnlen(principal, 7)) << "'; ";
    uint32_t indice = 0;
    ZV_GetLe32(&indice, lidos.principal + TRN_OFFSET_INDICE_COMPL);
    if (indice == 0)
        erro << "no complementary index; ";
    auto esperados = std::make_unique<Registros>();
    MontaRegistros(empresa, identidade, esperados.get());
    const size_t carga = sizeof(lidos.principal) - kInicioCarga;
    if (std::memcmp(lidos.principal + kInicioCarga, esperados->principal + kInicioCarga, carga))
        erro << "main record differs (holds '"
             << std::string(principal + kOffsetIdentidade, strnlen(principal + kOffsetIdentidade, 27))
             << "'); ";
    if (std::memcmp(lidos.complementar, esperados->complementar, sizeof(lidos.complementar)))
        erro << "complementary record differs; ";
    return erro.str();
}

// A line is at most 49 characters: the 6-character NSU, 8 hex digits, three decimals of up to 10
// digits each, four spaces and the newline. Example: "000123 1a2b3c4d 1 0 5\n".
std::string FormataRelato(const Relato& relato) {
    char linha[80];
    std::snprintf(linha, sizeof(linha), "%s %08" PRIx32 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n",
                  relato.nsu.c_str(), relato.checksum, relato.identidade.semente,
                  relato.identidade.thread, relato.identidade.contador);
    return linha;
}

// Appends each parsed line to relatos. Only newline-ended lines are read, so a last line cut short
// by a killed writer is ignored. A malformed line makes the function return false, and the lines
// before it stay appended.
bool LeRelatos(const std::string& texto, std::vector<Relato>* relatos) {
    size_t inicio = 0;
    for (size_t fim; (fim = texto.find('\n', inicio)) != std::string::npos; inicio = fim + 1) {
        const std::string linha = texto.substr(inicio, fim - inicio);
        char nsu[8] = {};
        Relato relato;
        int consumidos = 0;
        // %n gives how much of the line was parsed; comparing it with the line length rejects
        // trailing text after the counter.
        if (std::sscanf(linha.c_str(), "%7s %" SCNx32 " %" SCNu32 " %" SCNu32 " %" SCNu32 "%n",
                        nsu, &relato.checksum, &relato.identidade.semente,
                        &relato.identidade.thread, &relato.identidade.contador,
                        &consumidos) != 5 ||
            static_cast<size_t>(consumidos) != linha.size() || std::strlen(nsu) != 6) {
            return false;
        }
        relato.nsu = nsu;
        relatos->push_back(relato);
    }
    return true;
}

// Starts every thread before joining any. estados is sized before the first start, so the pointers
// handed to the threads never move. The first error found wins, and start failures are found
// before insert failures. inseridos gets the total even when an error is returned.
int32_t ExecutaCarga(const Carga& carga, const std::function<void(const Relato&)>& relata,
                     uint64_t* inseridos) {
    std::vector<EstadoThread> estados(carga.threads);
    std::vector<ZV_THREAD*> threads(carga.threads, nullptr);
    int32_t resultado = ZV_OK;
    for (uint32_t i = 0; i < carga.threads; ++i) {
        estados[i] = EstadoThread{&carga, &relata, i, 0, ZV_OK};
        const int32_t result = ZV_ThreadInit(&threads[i], escritor, &estados[i], nullptr);
        if (result != ZV_OK && resultado == ZV_OK) resultado = result;
    }
    uint64_t total = 0;
    for (uint32_t i = 0; i < carga.threads; ++i) {
        // A thread whose start failed keeps its null handle and is not joined, and its count stays
        // 0.
        if (threads[i] != nullptr) ZV_ThreadJoin(&threads[i], nullptr);
        total += estados[i].inseridos;
        if (estados[i].resultado != ZV_OK && resultado == ZV_OK) resultado = estados[i].resultado;
    }
    if (inseridos != nullptr) *inseridos = total;
    return resultado;
}

// Kills the child before waiting, so the wait ends, then reaps it and closes both pipe ends.
Processo::~Processo() {
    Mata();
    Espera();
    FechaEntrada();
    if (saida_ >= 0) close(saida_);
}

// Fails while a child is running. The spawn actions dup2 the child's pipe ends onto its standard
// input and output. The parent then closes those ends, so the child sees end of input after
// FechaEntrada and LeLinha sees end of output once the child exits. programa is used as a path,
// not searched for.
bool Processo::Inicia(const std::string& programa, const std::vector<std::string>& argumentos) {
    int para_filho[2], do_filho[2];
    if (pid_ > 0 || pipe2(para_filho, O_CLOEXEC) != 0) return false;
    if (pipe2(do_filho, O_CLOEXEC) != 0) {
        close(para_filho[0]);
        close(para_filho[1]);
        return false;
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, para_filho[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&acoes, do_filho[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(programa.c_str())};
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int erro = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    close(para_filho[0]);
    close(do_filho[1]);
    entrada_ = para_filho[1];
    saida_ = do_filho[0];
    if (erro != 0) pid_ = -1;
    return erro == 0;
}

// Reads 256-byte blocks into lido_ until a newline arrives. Bytes after that newline stay buffered
// for the next call. End of output or a read error gives an empty string.
std::string Processo::LeLinha() {
    for (;;) {
        const size_t fim = lido_.find('\n');
        if (fim != std::string::npos) {
            std::string linha = lido_.substr(0, fim);
            lido_.erase(0, fim + 1);
            return linha;
        }
        char bloco[256];
        const ssize_t n = saida_ >= 0 ? read(saida_, bloco, sizeof(bloco)) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        lido_.append(bloco, static_cast<size_t>(n));
    }
}

// Makes a single write; a partial write counts as failure.
bool Processo::Envia(const std::string& texto) {
    return entrada_ >= 0 &&
           write(entrada_, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size());
}

void Processo::FechaEntrada() {
    if (entrada_ >= 0) close(entrada_);
    entrada_ = -1;
}

// Polls without blocking. Once the child is reaped, status_ holds its status and pid_ becomes -1,
// so Espera returns that status without waiting.
bool Processo::Vivo() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

int Processo::Espera() {
    if (pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
    return status_;
}

// Only sends the signal; Vivo, Espera or the destructor reaps the child.
void Processo::Mata() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

}  // namespace journalwriter
