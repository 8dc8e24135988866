// Per-company records: the "<company code>.cnf" files and the calls over them.
#include "stores/company_record.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/bklog.h"
#include "framework/korvo_path.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "framework/provisioning.h"
#include "framework/utilities.h"
#include "runtime/scramblers.h"
#include "runtime/text.h"

namespace {

constexpr const char* kContext = "vozudurov";
constexpr const char* kSource = "vozudurov\\src\\bk_empresacnf";
constexpr int32_t kLogLevel = 20;
// Longest path record_path accepts, in characters; a longer path fails before any file call is
// made.
constexpr size_t kMaxPath = 199;
constexpr const char* kPattern = "????????.cnf";

// Provisioning settings of the record's built-in values.
constexpr const char* kSection = "company-record";
// Settings read under kSection; BK_InfoEmpresaPadrao and BK_EmbaralhaSenhaLojista fail when one of
// the settings they read cannot be fetched.
constexpr const char* kDefaultKey = "default-key";
constexpr const char* kDefaultPassword = "shop-password";
constexpr const char* kScrambler = "password-scrambler";

// Logs one failure of a call (message formatted into 384 bytes).
__attribute__((format(printf, 3, 4))) void log_failure(const char* function, int32_t line,
                                                       const char* format, ...) {
    // The message is finished here, so BK_Log gets one string; the level, context and source are
    // the same for every failure of this unit.
    char message[384];
    va_list arguments;
    va_start(arguments, format);
    ZV_StrVPrintf(message, sizeof message, format, arguments);
    va_end(arguments);
    BK_Log(nullptr, kLogLevel, kContext, function, kSource, line, message);
}
// Passes the caller's line, so each log entry names the line of the failing step rather than a
// line inside log_failure.
#define LOG_FAILURE(function, ...) log_failure(function, __LINE__, __VA_ARGS__)

// ---- Field-by-field codec -----------------------------------------------------------------------

// Walks the fields of a record in file order: visit(file offset, address, width, is_u16). The
// one table of the layout, shared by the reader and the writer.
template <typename Record, typename Visit>
size_t for_each_field(Record& r, Visit visit) {
    // Running file offset: each field starts where the previous one ended, with no padding. For
    // example, versao is at 0, num_trx_local at 2 and chave_cripto at 4.
    size_t offset = 0;
    // Two-byte integers are visited with is_u16 set, so the codec can store them little-endian
    // whatever the host byte order is; their width is always 2.
    auto u16 = [&](auto& field) {
        visit(offset, &field, 2, true);
        offset += 2;
    };
    // All other fields, arrays included, are copied as raw bytes of their full sizeof, so their
    // in-memory layout is their file layout.
    auto bytes = [&](auto& field) {
        visit(offset, &field, sizeof field, false);
        offset += sizeof field;
    };
    // The order of these calls is the file format. Moving, adding or resizing a field shifts every
    // later offset and changes the total that the writer checks against BK_EMPRESA_CNF_TAMANHO.
    u16(r.versao);
    u16(r.reg_oper.num_trx_local);
    bytes(r.reg_oper.chave_cripto);
    bytes(r.reg_oper.senha_operador);
    u16(r.reg_oper.timeout_operador);
    bytes(r.reg_oper.tipo_terminal);
    u16(r.reg_oper.entrada_pan);
    bytes(r.reg_loj.senha_lojista);
    bytes(r.reg_loj.trx_habil);
    bytes(r.reg_loj.limite_compra_cred);
    bytes(r.reg_loj.limite_trans_cred);
    bytes(r.reg_loj.limite_debito);
    bytes(r.reg_loj.data_agenda);
    u16(r.reg_loj.parcela_cartao);
    u16(r.reg_loj.taxa_servico);
    u16(r.reg_loj.pre_autorizacao);
    u16(r.reg_loj.entrada_via_pin);
    bytes(r.reg_loj.codigo_estabelecimento);
    u16(r.reg_loj.lin_header);
    bytes(r.reg_loj.msg_header);
    u16(r.reg_loj.num_parcelas_debito);
    u16(r.reg_loj.intervalo_parcelas_debito);
    bytes(r.reg_loj.parcela_debito_vista);
    bytes(r.reg_loj.mes_fechado);
    bytes(r.reg_loj.nota_promissoria);
    bytes(r.reg_estab.banco);
    bytes(r.reg_estab.agencia);
    bytes(r.reg_estab.ccorrente);
    bytes(r.reg_estab.nome_estab);
    bytes(r.reg_estab.telefone_estab);
    bytes(r.reg_estab.endereco_estab);
    bytes(r.reg_estab.cgc_estab);
    bytes(r.reg_estab.praca_estab);
    // Total bytes walked, which is the record's size on file.
    return offset;
}

// ---- Paths --------------------------------------------------------------------------------------

// The record file's path: folder, a '/' unless the folder ends with one, the code's first 8
// characters and ".cnf". False when it would exceed kMaxPath characters.
bool record_path(std::string& path, const char* pasta, const char* codigo) {
    // A null folder gives a bare file name; for example, a null folder and "ABCDEFGH" give
    // "ABCDEFGH.cnf".
    path = pasta != nullptr ? pasta : "";
    // Either separator counts as already ending the folder: "cfg" becomes "cfg/", while a folder
    // ending in '\' is left as it is.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    // Only eight characters are taken, so a listed name such as "ABCDEFGH.cnf" and the code
    // "ABCDEFGH" yield the same path.
    path.append(codigo, ZV_StrLenN(codigo, 8));
    path += ".cnf";
    // The length is checked after building, so a false return still leaves the full path in path.
    return path.size() <= kMaxPath;
}

// A record allocated zero-filled (wiped on release: it holds the key field and the password).
BK_RegistroEmpresa* new_record() {
    return static_cast<BK_RegistroEmpresa*>(ZV_MemMalloc(sizeof(BK_RegistroEmpresa)));
}

// Sets registro to null, so a later free_record, BK_InfoEmpresaLibera or the null test in
// BK_EmpresaCnfLer sees no record.
void free_record(BK_InfoEmpresa* handle) {
    ZV_MemFree(handle->registro);
    handle->registro = nullptr;
}

// Copies the code's first 8 characters into the handle.
void set_code(BK_InfoEmpresa* handle, const char* codigo) {
    // At most eight bytes are copied and a NUL is put after them, so codigo must hold nine bytes.
    // A longer name such as "ABCDEFGH.cnf" is cut to its code.
    const size_t n = ZV_StrLenN(codigo, 8);
    std::memcpy(handle->codigo, codigo, n);
    handle->codigo[n] = '\0';
}

// A text setter: the text must fit the field with its NUL.
template <size_t N>
int32_t set_text(char (&field)[N], const char* texto) {
    // A null text clears the field.
    const char* text = texto != nullptr ? texto : "";
    // Counting stops at N, so n == N means there is no room for the NUL. For N = 4, "abc" fits,
    // while "abcd" returns ZV_ERANGE and leaves the field as it was.
    const size_t n = ZV_StrLenN(text, N);
    if (n >= N) return ZV_ERANGE;
    // The field is cleared first, so no bytes of a longer old value remain after the new text.
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
    return 0;
}

}  // namespace

// ---- Byte order and size ------------------------------------------------------------------------

void BK_InfoEmpresaConverteLeitura(BK_RegistroEmpresa* registro, const uint8_t* bytes,
                                   size_t count) {
    // Bytes beyond one record are ignored; with fewer bytes, the fields the data does not reach
    // keep their current values.
    if (count > BK_EMPRESA_CNF_TAMANHO) count = BK_EMPRESA_CNF_TAMANHO;
    for_each_field(*registro, [&](size_t offset, void* field, size_t width, bool is_u16) {
        // A field starting at or past the end of the data keeps its current value.
        if (offset >= count) return;
        const size_t available = count - offset;
        if (is_u16) {
            // A two-byte field with only one byte left is not decoded, so it keeps its current
            // value.
            if (available >= 2) ZV_GetLe16(static_cast<uint16_t*>(field), bytes + offset);
            return;
        }
        // A byte field is filled as far as the data goes: when count is one short of a full
        // record, the last field gets all but its final byte.
        std::memcpy(field, bytes + offset, width < available ? width : available);
    });
}

uint8_t* BK_InfoEmpresaConverteGravacao(const BK_RegistroEmpresa* registro) {
    // The caller owns the returned image and releases it with ZV_MemFree.
    auto* image = static_cast<uint8_t*>(ZV_MemMalloc(BK_EMPRESA_CNF_TAMANHO));
    if (image == nullptr) return nullptr;
    const size_t size =
        for_each_field(*registro, [&](size_t offset, const void* field, size_t width, bool is_u16) {
            if (is_u16)
                ZV_PutLe16(image + offset, *static_cast<const uint16_t*>(field));
            else
                std::memcpy(image + offset, field, width);
        });
    // Holds only while the field list adds up to BK_EMPRESA_CNF_TAMANHO, and it is checked only in
    // builds with assert enabled.
    assert(size == BK_EMPRESA_CNF_TAMANHO);
    (void)size;
    return image;
}

int32_t BK_EmpresaCnfVerificaTamanho(int64_t tamanho) {
    // A file one byte shorter than a record is also accepted; BK_InfoEmpresaConverteLeitura then
    // leaves the record's last byte as it was.
    return (tamanho == BK_EMPRESA_CNF_TAMANHO || tamanho == BK_EMPRESA_CNF_TAMANHO - 1)
               ? BK_EMPRESA_OK
               : BK_EMPRESA_TAMANHO_INVALIDO;
}

int32_t BK_EmbaralhaSenhaLojista(void* buffer, uint32_t length) {
    // Two bytes of provisioned constants drive the scramble; they are wiped after use.
    uint8_t constants[2] = {};
    const int32_t rc = ZV_ProvisionGetBytes(kSection, kScrambler, constants, sizeof constants);
    if (rc != ZV_OK) {
        // On failure the buffer is wiped, so the caller never keeps the unscrambled text.
        ZV_MemZero(buffer, length);
        return rc;
    }
    // Scrambles in place over all length bytes.
    ZV_ScrambleChained(buffer, length, constants[0], constants[1]);
    ZV_MemZero(constants, sizeof constants);
    return ZV_OK;
}

// ---- Handle and record --------------------------------------------------------------------------

BK_InfoEmpresa* BK_InfoEmpresaAloca() {
    // Like new_record, this relies on ZV_MemMalloc's zero fill: registro starts null and codigo
    // empty, which BK_EmpresaCnfLer and BK_InfoEmpresaPadrao expect.
    return static_cast<BK_InfoEmpresa*>(ZV_MemMalloc(sizeof(BK_InfoEmpresa)));
}

// Requires a non-null handle. The complete default record is built first and installed only at the
// end, so on any failure (no memory, a missing setting, a failed scramble) the handle keeps what
// it had. The out-of-memory case is not logged.
void BK_InfoEmpresaPadrao(BK_InfoEmpresa* handle) {
    BK_RegistroEmpresa* r = new_record();
    if (r == nullptr) return;
    char key[9] = {};
    char password[9] = {};
    if (ZV_ProvisionGetText(kSection, kDefaultKey, key, sizeof key) != ZV_OK ||
        ZV_ProvisionGetText(kSection, kDefaultPassword, password, sizeof password) != ZV_OK) {
        LOG_FAILURE("BK_InfoEmpresaPadrao", "Valores padrao da empresa indisponiveis.");
        ZV_MemFree(r);
        return;
    }
    r->versao = BK_EMPRESA_VERSAO;
    std::memcpy(r->reg_oper.chave_cripto, key, sizeof r->reg_oper.chave_cripto);
    r->reg_oper.timeout_operador = 30;
    std::memcpy(r->reg_oper.tipo_terminal, "33493EC9", 8);
    r->reg_oper.entrada_pan = 50;
    // The password is kept only in scrambled form: the scramble runs over the whole field before
    // the plain copies are wiped.
    std::memcpy(r->reg_loj.senha_lojista, password, sizeof r->reg_loj.senha_lojista);
    const int32_t scrambled =
        BK_EmbaralhaSenhaLojista(r->reg_loj.senha_lojista, sizeof r->reg_loj.senha_lojista);
    // Both plain buffers are wiped before the result is checked, so success and failure alike
    // leave no copy on the stack.
    ZV_MemZero(key, sizeof key);
    ZV_MemZero(password, sizeof password);
    if (scrambled != ZV_OK) {
        LOG_FAILURE("BK_InfoEmpresaPadrao", "Valores padrao da empresa indisponiveis.");
        ZV_MemFree(r);
        return;
    }
    // The remaining defaults; every field not set here stays zero from new_record.
    r->reg_loj.trx_habil[0] = 0x01;
    r->reg_loj.trx_habil[1] = 0x01;
    r->reg_loj.trx_habil[3] = 0x01 | 0x10;
    std::memcpy(r->reg_loj.data_agenda, "30", 2);
    r->reg_loj.entrada_via_pin = 49;
    // Every code slot gets fifteen '0' characters; any byte after them in a slot stays zero.
    for (auto& code : r->reg_loj.codigo_estabelecimento) std::memcpy(code, "000000000000000", 15);
    r->reg_loj.num_parcelas_debito = 3;
    r->reg_loj.intervalo_parcelas_debito = 30;
    r->reg_loj.parcela_debito_vista = 1;
    r->reg_loj.mes_fechado = 1;
    free_record(handle);   // meant for a handle without a record; never leak one
    handle->registro = r;
}

// Accepts null. The record is freed before the handle that points to it.
void BK_InfoEmpresaLibera(BK_InfoEmpresa* handle) {
    if (handle == nullptr) return;
    free_record(handle);
    ZV_MemFree(handle);
}

void BK_InfoEmpresaLiberaLista(BK_InfoEmpresa** handles, int32_t quantidade) {
    if (handles == nullptr) return;
    // Only the first quantidade entries are freed, and null entries are skipped by
    // BK_InfoEmpresaLibera. The array itself must come from ZV_MemMalloc.
    for (int32_t i = 0; i < quantidade; ++i) BK_InfoEmpresaLibera(handles[i]);
    ZV_MemFree(handles);
}

// ---- Code check ---------------------------------------------------------------------------------

int32_t validaNomeEmpresa(const char* texto) {
    static const char kLength[] = "Codigo da empresa com tamanho diferente de 8 bytes.";
    // Counting stops at 9, so n runs from 0 to 9, and 9 means the text is longer than eight
    // characters.
    const size_t n = texto != nullptr ? ZV_StrLenN(texto, 9) : 0;
    // Exactly eight characters pass. A longer text passes only if it contains ".cnf" or ".CNF"
    // somewhere, as listing names like "ABCDEFGH.cnf" do. "ABC" and "ABCDEFGHI" fail.
    if (n < 8 || (n > 8 && std::strstr(texto, ".cnf") == nullptr &&
                  std::strstr(texto, ".CNF") == nullptr)) {
        LOG_FAILURE("validaNomeEmpresa", "%s", kLength);
        return BK_EMPRESA_CODIGO_INVALIDO;
    }
    // Only the first eight characters are checked; the tail of a longer name is not.
    for (size_t i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        // The range test comes first: it excludes the NUL, which strchr below would otherwise
        // match as its set's terminator.
        if (c < 0x21 || c > 0x7E) {
            LOG_FAILURE("validaNomeEmpresa", "%s",
                        "Codigo da empresa com caracteres n\xe3o printaveis.");
            return BK_EMPRESA_CODIGO_INVALIDO;
        }
        // Codes must be upper case: "ABCD1234" passes, while "abcd1234" and "AB*D1234" fail.
        if (std::strchr(">:\"/\\|?*", c) != nullptr || (c >= 'a' && c <= 'z')) {
            LOG_FAILURE("validaNomeEmpresa", "%s",
                        "Codigo da empresa com caracteres Especiais do Windows ou Minusculos.");
            return BK_EMPRESA_CODIGO_INVALIDO;
        }
    }
    return BK_EMPRESA_OK;
}

// ---- Files --------------------------------------------------------------------------------------

namespace {

// Opens a listing of the folder filtered by the record-file pattern; logs and returns 5 on
// failure.
int32_t open_listing(ZV_DIR** listing, const char* pasta, const char* function) {
    // On success the caller owns listing and must close it; on every failure it is closed here.
    int32_t rc = ZV_DirOpen(listing, pasta);
    if (rc != ZV_OK) {
        LOG_FAILURE(function, "Erro ao abrir diret\xf3rio: RC = %d", rc);
        return BK_EMPRESA_ERRO_PASTA;
    }
    // Closing on a filter failure keeps that rule: a non-OK return never leaves a listing open.
    rc = ZV_DirSetFilter(*listing, ZV_DIR_WILDCARD, kPattern);
    if (rc != ZV_OK) {
        ZV_DirClose(listing);
        LOG_FAILURE(function, "Erro ao filtrar pela mascara ????????.cnf: RC = %d", rc);
        return BK_EMPRESA_ERRO_PASTA;
    }
    return BK_EMPRESA_OK;
}

}  // namespace

// Counts the names matching kPattern without checking their sizes, so files that
// BK_EmpresaCnfRetornaEmpresas later skips are counted too. quantidade is written only on success.
int32_t BK_EmpresaCnfRetornaQtdEmp(const char* pasta, int32_t* quantidade) {
    ZV_DIR* listing = nullptr;
    const int32_t rc = open_listing(&listing, pasta, "BK_EmpresaCnfRetornaQtdEmp");
    if (rc != BK_EMPRESA_OK) return rc;
    int32_t count = 0;
    while (ZV_DirNext(listing) == ZV_OK) ++count;
    ZV_DirClose(&listing);
    *quantidade = count;
    return BK_EMPRESA_OK;
}

// Lists the folder twice: once through BK_EmpresaCnfRetornaQtdEmp to size the array, then entry by
// entry. Wrong-size entries are skipped and reading stops after counted handles, so quantidade can
// be below the count. modo 0 reads each record, modo 1 sets only the code, and any other modo
// leaves the handles empty. The caller releases the result with BK_InfoEmpresaLiberaLista.
int32_t BK_EmpresaCnfRetornaEmpresas(const char* pasta, BK_InfoEmpresa*** handles,
                                     int32_t* quantidade, int32_t modo) {
    static const char* const kFunction = "BK_EmpresaCnfRetornaEmpresas";
    *handles = nullptr;
    *quantidade = 0;
    // The outputs are cleared above, so every failure return leaves them null and zero.
    ZV_DIR* listing = nullptr;
    int32_t rc = open_listing(&listing, pasta, kFunction);
    if (rc != BK_EMPRESA_OK) return rc;
    int32_t counted = 0;
    if (BK_EmpresaCnfRetornaQtdEmp(pasta, &counted) != BK_EMPRESA_OK) {
        ZV_DirClose(&listing);
        return BK_EMPRESA_ERRO_PASTA;
    }
    auto** list = static_cast<BK_InfoEmpresa**>(
        ZV_MemMalloc(static_cast<uint32_t>(counted) * sizeof(BK_InfoEmpresa*)));
    if (list == nullptr) {
        ZV_DirClose(&listing);
        return BK_EMPRESA_SEM_MEMORIA;
    }
    int32_t filled = 0;
    // Bounded by counted, so a file added between the two listings cannot overrun the array.
    while (filled < counted) {
        ZV_STAT entry{};
        // Only the name and size are requested; the size check and the read below need nothing
        // more.
        rc = ZV_DirReadNext(listing, &entry, ZV_STAT_NAME | ZV_STAT_SIZE);
        if (rc == ZV_FINISHED) break;
        if (rc != ZV_OK) {
            ZV_DirClose(&listing);
            LOG_FAILURE(kFunction, "Erro ao pegar informa\xe7\xf5" "es do arquivo: RC = %d", rc);
            // Frees only the handles already stored.
            BK_InfoEmpresaLiberaLista(list, filled);
            return BK_EMPRESA_ERRO_PASTA;
        }
        // Wrong-size files are skipped without a log entry and get no handle.
        if (BK_EmpresaCnfVerificaTamanho(static_cast<int64_t>(entry.size)) != BK_EMPRESA_OK)
            continue;
        BK_InfoEmpresa* handle = BK_InfoEmpresaAloca();
        if (handle == nullptr) {
            ZV_DirClose(&listing);
            BK_InfoEmpresaLiberaLista(list, filled);
            return BK_EMPRESA_SEM_MEMORIA;
        }
        // The handle is stored before it is filled, so a later failure frees it along with the
        // rest.
        list[filled++] = handle;
        // A failed read is not reported. The handle stays in the list without a record, and also
        // without a code when the name fails validaNomeEmpresa.
        if (modo == 0)
            BK_EmpresaCnfLer(pasta, entry.name, handle);
        else if (modo == 1)
            set_code(handle, entry.name);
    }
    ZV_DirClose(&listing);
    *handles = list;
    *quantidade = filled;
    return BK_EMPRESA_OK;
}

// Validates codigo and sets it on the handle before any file step, so the code stays set even when
// reading fails. An existing record is decoded into in place; a read, size or version failure
// frees the record, including one the handle already had.
int32_t BK_EmpresaCnfLer(const char* pasta, const char* codigo, BK_InfoEmpresa* handle) {
    static const char* const kFunction = "BK_EmpresaCnfLer";
    if (handle == nullptr) return BK_EMPRESA_SEM_HANDLE;
    if (validaNomeEmpresa(codigo) != BK_EMPRESA_OK) return BK_EMPRESA_CODIGO_INVALIDO;
    set_code(handle, codigo);
    std::string path;
    if (!record_path(path, pasta, codigo)) {
        LOG_FAILURE(kFunction, "Erro ao abrir arquivo: RC = %d", ZV_ENAMETOOLONG);
        return BK_EMPRESA_ERRO_LEITURA;
    }
    ZV_FILE file{};
    int32_t rc = ZV_FileOpenObj(&file, path.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING, nullptr);
    if (rc != ZV_OK) {
        LOG_FAILURE(kFunction, "Erro ao abrir arquivo: RC = %d", rc);
        return BK_EMPRESA_ERRO_LEITURA;
    }
    // Only a handle without a record gets a new one; an existing record is reused.
    if (handle->registro == nullptr) {
        handle->registro = new_record();
        if (handle->registro == nullptr) {
            ZV_FileCloseObj(&file);
            return BK_EMPRESA_SEM_MEMORIA;
        }
    }
    // One byte more than a record, so that a longer file shows as one.
    uint8_t image[BK_EMPRESA_CNF_TAMANHO + 1];
    size_t count = 0;
    rc = ZV_FileReadObj(&file, &count, image, sizeof image);
    // The file is closed right after the read, before any result handling, so no path below leaves
    // it open.
    ZV_FileCloseObj(&file);
    int32_t result = BK_EMPRESA_OK;
    if (rc != ZV_OK) {
        LOG_FAILURE(kFunction, "Erro ao ler arquivo: RC = %d", rc);
        result = BK_EMPRESA_ERRO_LEITURA;
    } else if (BK_EmpresaCnfVerificaTamanho(static_cast<int64_t>(count)) != BK_EMPRESA_OK) {
        LOG_FAILURE(kFunction, "%s", "Arquivo com tamanho incorreto.");
        result = BK_EMPRESA_ERRO_LEITURA;
    } else {
        // Here count is one record or one byte less. With one byte less, the record's last byte
        // keeps the value of a reused record or the zero of a new one.
        BK_InfoEmpresaConverteLeitura(handle->registro, image, count);
        if (handle->registro->versao != BK_EMPRESA_VERSAO) {
            LOG_FAILURE(kFunction, "%s", "Vers\xe3o de configura\xe7\xe3o diferente.");
            result = BK_EMPRESA_ERRO_LEITURA;
        }
    }
    // The image held the key and the password, so it is wiped on every path.
    ZV_MemZero(image, sizeof image);
    if (result != BK_EMPRESA_OK) free_record(handle);
    return result;
}

// Needs a valid code and a record; the record is encoded in file order and written whole. Unlike
// BK_EmpresaCnfLer, a failure here leaves the handle untouched.
int32_t BK_EmpresaCnfGravar(const char* pasta, BK_InfoEmpresa* handle) {
    static const char* const kFunction = "BK_EmpresaCnfGravar";
    if (handle == nullptr || validaNomeEmpresa(handle->codigo) != BK_EMPRESA_OK)
        return BK_EMPRESA_CODIGO_INVALIDO;
    if (handle->registro == nullptr) {
        LOG_FAILURE(kFunction, "%s", "Estrutura BK_InfoEmpresa n\xe3o preenchida.");
        return BK_EMPRESA_ERRO_GRAVACAO;
    }
    std::string path;
    if (!record_path(path, pasta, handle->codigo)) {
        LOG_FAILURE(kFunction, "Erro ao abrir arquivo: RC = %d", ZV_ENAMETOOLONG);
        return BK_EMPRESA_ERRO_GRAVACAO;
    }
    uint8_t* image = BK_InfoEmpresaConverteGravacao(handle->registro);
    if (image == nullptr) return BK_EMPRESA_SEM_MEMORIA;

    // The new record replaces the file whole (through a temporary file beside it that keeps
    // the old file's permissions), so a failure leaves the previous record readable.
    const int32_t rc = ZV_FileReplaceContents(path.c_str(), image, BK_EMPRESA_CNF_TAMANHO, "~cnf");
    ZV_MemFree(image);
    if (rc != ZV_OK) {
        LOG_FAILURE(kFunction, "Erro ao escrever no arquivo: RC = %d", rc);
        return BK_EMPRESA_ERRO_GRAVACAO;
    }
    return BK_EMPRESA_OK;
}

int32_t BK_EmpresaCnfExcluir(const char* pasta, const char* codigo) {
    if (validaNomeEmpresa(codigo) != BK_EMPRESA_OK) return BK_EMPRESA_CODIGO_INVALIDO;
    std::string path;
    // A path longer than kMaxPath is reported like a failed unlink, with ZV_ENAMETOOLONG as the
    // code.
    int32_t rc = record_path(path, pasta, codigo) ? ZV_PathUnlink(path.c_str()) : ZV_ENAMETOOLONG;
    if (rc != ZV_OK) {
        LOG_FAILURE("BK_EmpresaCnfExcluir", "Erro ao remover arquivo: RC = %d", rc);
        return BK_EMPRESA_ERRO_EXCLUSAO;
    }
    return BK_EMPRESA_OK;
}

// Prints to stdout. With no record only the code line is printed, and the result is still
// BK_EMPRESA_OK.
int32_t BK_EmpresaCnfPrint(const BK_InfoEmpresa* handle) {
    if (handle == nullptr) {
        LOG_FAILURE("BK_EmpresaCnfPrint", "%s", "Erro ao printar na tela. Empresa n\xe3o informada.");
        return BK_EMPRESA_SEM_HANDLE;
    }
    std::printf("Empresa: %s\n\n", handle->codigo);
    const BK_RegistroEmpresa* r = handle->registro;
    if (r == nullptr) return BK_EMPRESA_OK;
    // A character field as text up to its first NUL, never beyond its width.
    auto text = [](const char* label, const void* field, size_t width) {
        std::printf("%s: %.*s\n", label, static_cast<int>(width), static_cast<const char*>(field));
    };
    auto number = [](const char* label, int value) { std::printf("%s: %d\n", label, value); };
    const BK_RegOper& o = r->reg_oper;
    const BK_RegLoj& l = r->reg_loj;
    const BK_RegEstab& e = r->reg_estab;
    number("reg_oper.num_trx_local", o.num_trx_local);
    text("reg_oper.chave_cripto", o.chave_cripto, sizeof o.chave_cripto);
    text("reg_oper.senha_operador", o.senha_operador, sizeof o.senha_operador);
    number("reg_oper.timeout_operador", o.timeout_operador);
    text("reg_oper.tipo_terminal", o.tipo_terminal, sizeof o.tipo_terminal);
    number("reg_oper.entrada_pan", o.entrada_pan);
    text("reg_loj.senha_lojista", l.senha_lojista, sizeof l.senha_lojista);
    text("reg_loj.trx_habil", l.trx_habil, sizeof l.trx_habil);
    text("reg_loj.limite_compra_cred", l.limite_compra_cred, sizeof l.limite_compra_cred);
    text("reg_loj.limite_trans_cred", l.limite_trans_cred, sizeof l.limite_trans_cred);
    text("reg_loj.limite_debito", l.limite_debito, sizeof l.limite_debito);
    text("reg_loj.data_agenda", l.data_agenda, sizeof l.data_agenda);
    number("reg_loj.parcela_cartao", l.parcela_cartao);
    number("reg_loj.taxa_servico", l.taxa_servico);
    number("reg_loj.pre_autorizacao", l.pre_autorizacao);
    number("reg_loj.entrada_via_pin", l.entrada_via_pin);
    // Each code and each header line prints on its own indented line, bounded by its own width.
    for (const auto& code : l.codigo_estabelecimento)
        text("  reg_loj.codigo_estabelecimento", code, sizeof code);
    number("reg_loj.lin_header", l.lin_header);
    for (const auto& line : l.msg_header) text("  reg_loj.msg_header", line, sizeof line);
    number("reg_loj.num_parcelas_debito", l.num_parcelas_debito);
    number("reg_loj.intervalo_parcelas_debito", l.intervalo_parcelas_debito);
    number("reg_loj.parcela_debito_vista", l.parcela_debito_vista);
    number("reg_loj.mes_fechado", l.mes_fechado);
    // Printed as a single character.
    std::printf("reg_loj.nota_promissoria: %c\n", l.nota_promissoria);
    text("reg_estab.banco", e.banco, sizeof e.banco);
    text("reg_estab.agencia", e.agencia, sizeof e.agencia);
    text("reg_estab.ccorrente", e.ccorrente, sizeof e.ccorrente);
    text("reg_estab.nome_estab", e.nome_estab, sizeof e.nome_estab);
    text("reg_estab.telefone_estab", e.telefone_estab, sizeof e.telefone_estab);
    text("reg_estab.endereco_estab", e.endereco_estab, sizeof e.endereco_estab);
    text("reg_estab.cgc_estab", e.cgc_estab, sizeof e.cgc_estab);
    // The last field also ends the block, with blank lines separating successive records.
    std::printf("reg_estab.praca_estab: %.*s\n\n\n", static_cast<int>(sizeof e.praca_estab),
                e.praca_estab);
    return BK_EMPRESA_OK;
}

// A simpler reader for a fixed configuration folder. It uses CodigoSeguroParaCaminho instead of
// validaNomeEmpresa, returns ZV codes rather than BK_EMPRESA codes, decodes straight into the
// caller's record and accepts any version not below BK_EMPRESA_VERSAO.
int32_t LeEmpresaCnfSimples(BK_RegistroEmpresa* registro, const char* empresa) {
    if (CodigoSeguroParaCaminho(empresa, 8) == 0) return ZV_EINVAL;
    char caminho[300];
    // %.8s takes at most eight characters of empresa, so a longer name is cut to its code.
    std::snprintf(caminho, sizeof caminho, "/korvo/./config/%.8s.cnf", empresa);
    // The code part is lower-cased as well, so "ABCDEFGH" opens abcdefgh.cnf.
    ZV_StrLower(caminho);  // the built-in prefix is lower case already
    const char* relativo = BK_KorvoPath(caminho);

    ZV_FILE file{};
    int32_t rc = ZV_FileOpenObj(&file, relativo, ZV_OPEN_READ | ZV_OPEN_EXISTING, nullptr);
    if (rc != ZV_OK) return rc;
    uint8_t bytes[BK_EMPRESA_CNF_TAMANHO] = {};
    size_t count = 0;
    // Reads at most one byte less than a record, so the record's last byte is never read and keeps
    // the caller's value.
    rc = ZV_FileReadObj(&file, &count, bytes, BK_EMPRESA_CNF_TAMANHO - 1);
    ZV_FileCloseObj(&file);
    if (rc != ZV_OK) return rc;
    // A short file is rejected before decoding, so registro is untouched then; a version that is
    // too old is found only after decoding, so the decoded fields remain in registro.
    if (count < BK_EMPRESA_CNF_TAMANHO - 1) return ZV_EBADMSG;
    BK_InfoEmpresaConverteLeitura(registro, bytes, count);
    return registro->versao < BK_EMPRESA_VERSAO ? ZV_EBADMSG : ZV_OK;
}

// ---- Accessors ----------------------------------------------------------------------------------

int32_t BK_InfoEmpresaAtribuiCodigo(BK_InfoEmpresa* handle, const char* codigo) {
    // Validates like the file calls do, so a code set here can be written with
    // BK_EmpresaCnfGravar.
    if (validaNomeEmpresa(codigo) != BK_EMPRESA_OK) return BK_EMPRESA_CODIGO_INVALIDO;
    set_code(handle, codigo);
    return BK_EMPRESA_OK;
}

// Points into the handle and stays valid while the handle lives.
const char* BK_InfoEmpresaObtemCodigo(const BK_InfoEmpresa* handle) { return handle->codigo; }

// The record accessors below dereference registro without a check, so they need a handle with a
// record from BK_InfoEmpresaPadrao or a successful BK_EmpresaCnfLer.
void BK_InfoEmpresaAtribuiTimeoutOperador(BK_InfoEmpresa* handle, uint16_t valor) {
    handle->registro->reg_oper.timeout_operador = valor;
}

uint16_t BK_InfoEmpresaObtemTimeoutOperador(const BK_InfoEmpresa* handle) {
    return handle->registro->reg_oper.timeout_operador;
}

void BK_InfoEmpresaAtribuiCodigosEstab(BK_InfoEmpresa* handle, const void* bloco) {
    // Copies the whole array at once, so bloco must hold at least the array's full size, with each
    // code at its fixed width.
    std::memcpy(handle->registro->reg_loj.codigo_estabelecimento, bloco,
                sizeof handle->registro->reg_loj.codigo_estabelecimento);
}

void BK_InfoEmpresaObtemCodigosEstab(const BK_InfoEmpresa* handle, void* bloco) {
    std::memcpy(bloco, handle->registro->reg_loj.codigo_estabelecimento,
                sizeof handle->registro->reg_loj.codigo_estabelecimento);
}

void BK_InfoEmpresaAtribuiMsgHeader(BK_InfoEmpresa* handle, const void* bloco) {
    // Same contract for the header lines: one block the size of the whole array.
    std::memcpy(handle->registro->reg_loj.msg_header, bloco,
                sizeof handle->registro->reg_loj.msg_header);
}

void BK_InfoEmpresaObtemMsgHeader(const BK_InfoEmpresa* handle, void* bloco) {
    std::memcpy(bloco, handle->registro->reg_loj.msg_header,
                sizeof handle->registro->reg_loj.msg_header);
}

// The text setters return ZV_ERANGE and change nothing when the text does not fit with its NUL.
int32_t BK_InfoEmpresaAtribuiNomeEstab(BK_InfoEmpresa* handle, const char* texto) {
    return set_text(handle->registro->reg_estab.nome_estab, texto);
}
// The getters return pointers into the record, which dangle once the record is freed, for example
// by a failed BK_EmpresaCnfLer, by BK_InfoEmpresaPadrao or by BK_InfoEmpresaLibera.
char* BK_InfoEmpresaObtemNomeEstab(BK_InfoEmpresa* handle) {
    return handle->registro->reg_estab.nome_estab;
}
int32_t BK_InfoEmpresaAtribuiTelefoneEstab(BK_InfoEmpresa* handle, const char* texto) {
    return set_text(handle->registro->reg_estab.telefone_estab, texto);
}
char* BK_InfoEmpresaObtemTelefoneEstab(BK_InfoEmpresa* handle) {
    return handle->registro->reg_estab.telefone_estab;
}
int32_t BK_InfoEmpresaAtribuiEnderecoEstab(BK_InfoEmpresa* handle, const char* texto) {
    return set_text(handle->registro->reg_estab.endereco_estab, texto);
}
char* BK_InfoEmpresaObtemEnderecoEstab(BK_InfoEmpresa* handle) {
    return handle->registro->reg_estab.endereco_estab;
}
int32_t BK_InfoEmpresaAtribuiPracaEstab(BK_InfoEmpresa* handle, const char* texto) {
    return set_text(handle->registro->reg_estab.praca_estab, texto);
}
char* BK_InfoEmpresaObtemPracaEstab(BK_InfoEmpresa* handle) {
    return handle->registro->reg_estab.praca_estab;
}
int32_t BK_InfoEmpresaAtribuiCgc(BK_InfoEmpresa* handle, const char* texto) {
    return set_text(handle->registro->reg_estab.cgc_estab, texto);
}
char* BK_InfoEmpresaObtemCgc(BK_InfoEmpresa* handle) { return handle->registro->reg_estab.cgc_estab; }
