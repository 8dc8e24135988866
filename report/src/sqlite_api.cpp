/*
 * Binds the SQLite C entry points at run time: the library is opened with dlopen, and each name in
 * KORVO_SQLITE_FUNCOES is looked up with dlsym and stored in the matching slot of one static
 * ApiSqlite. GaranteSqliteApi loads on first use. CarregaSqliteApi opens the library through the
 * configured opener and throws ErroSqlite when the library or any function is missing; carregada
 * stays false, so a later call retries. DefineBibliotecaSqlite resets the table and the handle,
 * and picks the library name and opener for the next load.
 */
#include "report/sqlite_api.h"

#include <dlfcn.h>

#include <array>
#include <cfenv>

namespace {

constexpr const char* kBibliotecaPadrao = "libsqlite3.so.0";

void* AbrePadrao(const char* nome, int modo) { return dlopen(nome, modo); }

struct EstadoApi {
    ApiSqlite api;
    void* biblioteca = nullptr;  // set once; never closed while the program runs
    bool carregada = false;
    std::string nome = kBibliotecaPadrao;
    AbreBibliotecaSqlite abre = AbrePadrao;
};

EstadoApi& Estado() {
    static EstadoApi estado;
    return estado;
}

#define KORVO_SQLITE_CONTA(nome) +1
// Each listed name expands to +1, so three names give 0 +1 +1 +1 == 3; this keeps kNomes and Slots
// the same length as the list.
static_assert(0 KORVO_SQLITE_FUNCOES(KORVO_SQLITE_CONTA) == kFuncoesSqlite);
#undef KORVO_SQLITE_CONTA

constexpr std::array<const char*, kFuncoesSqlite> kNomes = {
#define KORVO_SQLITE_NOME(nome) #nome,
    KORVO_SQLITE_FUNCOES(KORVO_SQLITE_NOME)
#undef KORVO_SQLITE_NOME
};

// The address of each entry-point slot of an ApiSqlite, in binding order.
std::array<void**, kFuncoesSqlite> Slots(ApiSqlite& api) {
    return {
#define KORVO_SQLITE_SLOT(nome) reinterpret_cast<void**>(&api.nome),
        KORVO_SQLITE_FUNCOES(KORVO_SQLITE_SLOT)
#undef KORVO_SQLITE_SLOT
    };
}

// Loads the library with the floating-point environment (rounding, exception masks) restored
// afterwards: a library's start-up code may change it.
void* CarregaBiblioteca(EstadoApi& estado) {
    std::fenv_t ambiente;
    const bool salvo = std::fegetenv(&ambiente) == 0;
    // RTLD_NOW resolves all of the library's symbols at load time; RTLD_LOCAL keeps them from
    // serving libraries loaded later.
    void* biblioteca = estado.abre(estado.nome.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (salvo) std::fesetenv(&ambiente);
    return biblioteca;
}

}  // namespace

const ApiSqlite& Sqlite() { return Estado().api; }

void GaranteSqliteApi() {
    if (!Estado().carregada) CarregaSqliteApi();
}

bool BibliotecaSqliteDisponivel() {
    EstadoApi& estado = Estado();
    // A failed open leaves the handle null, so the next call tries again.
    if (estado.biblioteca == nullptr) estado.biblioteca = CarregaBiblioteca(estado);
    return estado.biblioteca != nullptr;
}

void CarregaSqliteApi() {
    EstadoApi& estado = Estado();
    if (!BibliotecaSqliteDisponivel()) throw ErroSqlite(estado.nome + " n\xE3o foi encontrado.");
    const auto slots = Slots(estado.api);
    for (size_t i = 0; i < kFuncoesSqlite; ++i) {
        void* funcao = ObtemFuncaoSqlite(kNomes[i]);
        // A missing function throws after the earlier slots are already filled, and carregada
        // stays false.
        if (funcao == nullptr)
            throw ErroSqlite(std::string("sqlite missing function ") + kNomes[i]);
        *slots[i] = funcao;
    }
    estado.carregada = true;
}

void* ObtemFuncaoSqlite(const char* nome) {
    void* biblioteca = Estado().biblioteca;
    return biblioteca == nullptr || nome == nullptr ? nullptr : dlsym(biblioteca, nome);
}

bool SqliteApiCarregada() { return Estado().carregada; }

const void* FuncaoSqliteLigada(size_t i) {
    // An index past the list gives nullptr; before loading, a slot holds whatever ApiSqlite{} put
    // there.
    return i < kFuncoesSqlite ? *Slots(Estado().api)[i] : nullptr;
}

const char* NomeFuncaoSqlite(size_t i) { return i < kFuncoesSqlite ? kNomes[i] : nullptr; }

void DefineBibliotecaSqlite(const char* nome, AbreBibliotecaSqlite abre) {
    EstadoApi& estado = Estado();
    estado.api = ApiSqlite{};
    estado.biblioteca = nullptr;
    estado.carregada = false;
    estado.nome = nome != nullptr ? nome : kBibliotecaPadrao;
    estado.abre = abre != nullptr ? abre : AbrePadrao;
}
