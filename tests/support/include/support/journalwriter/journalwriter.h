// Journal load for tests and benchmarks: the transaction module's journal set up in a product
// root, records whose payload is derived from a seed and a counter (so a reader can tell an
// intact record from a damaged or foreign one), and writer threads that insert them in a loop.
//
// The tool of the same name runs the writers in a process of its own and prints one line for
// each insert that returned success, so a parent (a test, a benchmark) knows exactly which
// records the journal accepted, even when the process is killed in the middle of its work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "stores/trn_record.h"

namespace journalwriter {

// The transaction module's four fields that the journal fills with every insert: the NSU at
// offset 0, MMDD at 12, the year at 7 and the time at 17, each followed by a NUL.
constexpr int32_t kCodigosCampos[4] = {2, 4, 12, 10};
constexpr int32_t kOffsetsCampos[4] = {0, 12, 7, 17};

// The first byte of the main record that belongs to the caller: the journal fills the fields
// above and keeps the complementary index at 24 to 27.
constexpr int32_t kInicioCarga = 28;

// The identity of one inserted record: whose writer made it and its number in that writer.
struct Identidade {
    uint32_t semente = 0;
    uint32_t thread = 0;
    uint32_t contador = 0;
};

// A record pair of the transaction module.
struct Registros {
    uint8_t principal[TRN_TAM_REGISTRO];
    uint8_t complementar[TRN_TAM_COMPLEMENTAR];
};

// Makes root the product root (the current directory) and defines the transaction module's
// journal there. 0 or the failing step's code.
int32_t PreparaJournal(const char* root);

// Writes the config/korvo.ini of the product root root with [EspelhoLog] GeraEspelhoLog set to
// espelho (0 or 1). true when written.
bool DefineEspelho(const std::string& root, int espelho);

// Fills the pair of identity: the fields the journal fills stay zero, the company code (at most
// 8 characters, NUL-padded) at its offset, a readable identity text, a 19-digit card number in
// the scrambled field and, in every other byte, bytes of a generator seeded by the identity.
void MontaRegistros(const char* empresa, const Identidade& identidade, Registros* registros);

// FNV-1a over the caller's bytes of the pair: the main record from kInicioCarga, then the
// complementary record.
uint32_t ChecksumCarga(const Registros& registros);

// Checks a pair read back for nsu against identity: the NSU field, the caller's bytes of both
// records and the complementary index. An empty text when intact, else what differs.
std::string ConfereRegistros(const Registros& lidos, const char* empresa, const char* nsu,
                             const Identidade& identidade);

// One insert as the writer reports it: "<nsu> <checksum, 8 hex digits> <seed> <thread>
// <counter>" and a newline.
struct Relato {
    std::string nsu;
    uint32_t checksum = 0;
    Identidade identidade;
};
std::string FormataRelato(const Relato& relato);
// The complete lines of texto (a line cut short by a kill is ignored). false, with the
// lines read so far, when a complete line does not parse.
bool LeRelatos(const std::string& texto, std::vector<Relato>* relatos);

// What the writers do.
struct Carga {
    std::string empresa;          // company of every insert
    const char* data = nullptr;   // MMDD of the journal day, NULL for today
    uint32_t semente = 1;
    uint32_t threads = 1;
    uint64_t por_thread = 0;      // inserts of each thread; 0 = until parar is set
    const std::atomic<bool>* parar = nullptr;  // stops every writer at its next insert
    // Each thread makes its records once, for its first insert, and inserts the same bytes
    // again after it (a benchmark's writer: making a record is not the journal's work). The
    // records then no longer hold their own identity, so reports cannot be checked.
    bool registros_feitos_uma_vez = false;
};

// Runs carga.threads runtime threads that each insert records of identity (semente, thread,
// 0, 1, 2 ...) for carga.empresa until they have done carga.por_thread or *carga.parar is set;
// after each insert that returned 0 calls relata (from the writer's thread; calls of several
// threads may overlap; an empty relata skips the reports and their checksums). A thread stops
// at its first failed insert. *inseridos (when given) receives the inserts that succeeded.
// 0 when every thread finished without failure, else the first failed insert's code (or the
// thread start's).
int32_t ExecutaCarga(const Carga& carga, const std::function<void(const Relato&)>& relata,
                     uint64_t* inseridos);

// A child process started with fork+exec (posix_spawn), whose standard input and output are
// pipes of the parent; never a forked copy of a multi-threaded parent that goes on running.
class Processo {
public:
    Processo() = default;
    ~Processo();  // kills and reaps a child still running, closes the pipes
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    // Starts programa with argumentos (argv[0] is programa). false when it could not start.
    bool Inicia(const std::string& programa, const std::vector<std::string>& argumentos);
    // The next line of the child's output without its newline; "" once the output has ended.
    std::string LeLinha();
    // Writes texto to the child's input. false when it could not.
    bool Envia(const std::string& texto);
    void FechaEntrada();
    // True while the child runs (not yet reaped).
    bool Vivo();
    // Waits for the end of the child and returns its wait status (-1 when there is none).
    int Espera();
    void Mata();

private:
    pid_t pid_ = -1;
    int entrada_ = -1;
    int saida_ = -1;
    int status_ = -1;
    std::string lido_;
};

}  // namespace journalwriter
