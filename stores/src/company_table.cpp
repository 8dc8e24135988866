// Company table: a growable array of fixed-size company records owned by the caller.
#include "stores/company_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/modroutines.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

// Slots added at each growth step, and also the initial capacity.
constexpr int32_t kGrowthStep = 2000;
constexpr const char* kModule = "tabempresa";
constexpr const char* kSource = "basico\\tabempresa";

// The size of one record; 0 until InicializaTabEmpresas sets it.
int32_t g_record_size = 0;

// Posts text as a front-end message located in function of this unit.
void report(const char* function, int32_t line, const char* text) {
    OrigemMensagem location{};
    MontaOrigemMensagem(&location, kModule, function, kSource, line);
    EscreveMensagemLocal(&location, text);
}

// Bytes of count records, or 0 when that does not fit an allocation request.
uint32_t table_bytes(int64_t count) {
    // Computed in 64 bits, so a product too large for int32 does not wrap; a size of zero or any
    // product above ZV_MEM_MAX_SIZE yields 0.
    const int64_t bytes = count * g_record_size;
    return bytes > 0 && bytes <= ZV_MEM_MAX_SIZE ? static_cast<uint32_t>(bytes) : 0;
}

}  // namespace

// Sets the one record size shared by every table of this unit, so all tables must use the same
// size. A failed allocation ends the process.
void* InicializaTabEmpresas(int32_t* count, int32_t* capacity, int32_t record_size) {
    *count = 0;
    *capacity = kGrowthStep;
    g_record_size = record_size;
    const uint32_t bytes = table_bytes(kGrowthStep);
    void* table = bytes != 0 ? ZV_MemMalloc(bytes) : nullptr;
    if (table == nullptr) {
        report("InicializaTabEmpresas", __LINE__, "Nao conseguiu alocar memoria");
        std::exit(1);
    }
    return table;
}

int AumentaMemTabEmpresaSeNecessario(int32_t index, int32_t* capacity, void** table) {
    if (g_record_size == 0) {
        report("AumentaMemTabEmpresaSeNecessario", __LINE__, "Nao inicializado");
        return 0;
    }
    // Returns 1 with no change when the index already fits. Growth is one step only, so afterwards
    // the index is covered only if it is below the old capacity plus 2000.
    if (index < *capacity) return 1;
    const int32_t grown = *capacity + kGrowthStep;
    const uint32_t bytes = table_bytes(grown);
    void* larger = bytes != 0 ? ZV_MemMalloc(bytes) : nullptr;
    if (larger == nullptr) {
        report("AumentaMemTabEmpresaSeNecessario", __LINE__, "Nao conseguiu alocar memoria");
        return 0;
    }
    // Only the old capacity's bytes are copied into the larger block.
    if (*table != nullptr) std::memcpy(larger, *table, table_bytes(*capacity));
    ZV_MemFree(*table);
    *table = larger;
    *capacity = grown;
    char text[384];
    ZV_StrPrintf(text, sizeof text, "Novo limite de empresas: %d", grown);
    report("AumentaMemTabEmpresaSeNecessario", __LINE__, text);
    return 1;
}

int AumentaTabEmpresas(int32_t index, int32_t* capacity, void** table) {
    return AumentaMemTabEmpresaSeNecessario(index, capacity, table);
}

// Keeps the records for which keep returns nonzero, in their order, and releases and zeroes the
// rest; vacated slots are zeroed too. Example: keep, drop, keep moves record 2 to slot 1, clears
// slot 2 and sets count to 2.
void CompactaTabEmpresas(TabEmpresaMantemFn keep, TabEmpresaLiberaFn release, int32_t* count,
                         void* table) {
    if (g_record_size == 0) {
        report("CompactaTabEmpresas", __LINE__, "Nao inicializado");
        return;
    }
    const int32_t in_use = *count;
    if (in_use <= 0) return;
    std::unique_ptr<bool[]> dropped(new (std::nothrow) bool[in_use]);
    // Without room for the marks, the table is left unchanged.
    if (!dropped) return;
    auto* bytes = static_cast<unsigned char*>(table);
    const size_t size = static_cast<size_t>(g_record_size);
    // Mark every record first, so the predicate sees each record where it was.
    for (int32_t i = 0; i < in_use; ++i) dropped[i] = keep(bytes + i * size) == 0;
    int32_t write = 0;
    for (int32_t i = 0; i < in_use; ++i) {
        unsigned char* record = bytes + i * size;
        if (dropped[i]) {
            if (release != nullptr) release(record);
            std::memset(record, 0, size);
            continue;
        }
        if (write != i) {
            std::memcpy(bytes + write * size, record, size);
            std::memset(record, 0, size);
        }
        ++write;
    }
    *count = write;
}

// Later calls report that the table is not initialized until InicializaTabEmpresas runs again.
void TabEmpresasResetForTest() { g_record_size = 0; }
