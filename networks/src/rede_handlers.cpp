// Registry handlers of the establishment codes and table-version records of eleven networks.
#include "networks/rede_handlers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "framework/bkini.h"
#include "framework/utilities.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "stores/company_record.h"

namespace {

// Section used for company-folder codes and for every version record.
constexpr const char kGeral[] = "geral";
// Key that holds the establishment code in every INI-backed network.
constexpr const char kChaveCodigo[] = "codigoestabelecimento";
constexpr size_t kCurto = 8;               // "%.8s" of a company code
// Used as a substr count, it keeps the whole code: Parte("ABCDEFGHIJ", kInteiro) is "ABCDEFGHIJ",
// while kCurto gives "ABCDEFGH".
constexpr size_t kInteiro = static_cast<size_t>(-1);
constexpr int32_t kSemArquivo = ZV_ENOENT;  // 2: a file or record that is not there
constexpr int32_t kEntradaRedecard = 5;     // entry of the company record's ten codes

// Where a network keeps a company's establishment code.
enum class Local {
    EmpresaCurto,    // r/config/empresas/%.8s/<arquivo>, section [geral]
    EmpresaInteiro,  // r/config/empresas/<c>/<arquivo>, section [geral]
    EmpresaSecao,    // r/config/empresas/%.8s/<arquivo>, section named by the company code
    Config,          // r/config/<arquivo>, section named by the company code
};

// Says where a network's code lives and how its read is bounded. With buffer 16, at most 15
// characters come back.
struct CodigoEstab {
    Local local;
    const char* arquivo;
    uint32_t buffer;  // bytes read with the NUL
    int32_t vazio;    // result of an empty code
};

// Where a network keeps a company's table-version record:
// r/config/<pasta>/<%.8s or c>/<arquivo>.
struct VersaoTabela {
    const char* pasta;
    // How much of the company code names the version folder.
    size_t corte;  // kCurto or kInteiro
    const char* arquivo;
    // Copied into the record's tipo unchanged.
    uint16_t tipo;
    const char* chave_versao;
    const char* chave_integridade;
};

struct Rede {
    CodigoEstab codigo;
    VersaoTabela versao;
};

// Each row pairs one network's code location with its version-record location. For example,
// kSmartnet with company "ABCDEFGHIJ" reads raiz/config/empresas/ABCDEFGH/smartnet2.ini [geral]
// and raiz/config/smartnet/ABCDEFGH/tabelas.ini with tipo 2 and key "versao".
constexpr Rede kRedeTicket{{Local::EmpresaCurto, "rede_ticket.ini", 16, ZV_ENODATA},
                           {"rede_ticket", kCurto, "rede_ticket.ini", 1, "VersaoTabela", "HT"}};
// Vessa keeps its code in a section named by the full company code, with a 33-byte buffer.
constexpr Rede kVessa{{Local::EmpresaSecao, "vessa.ini", 33, ZV_ENODATA},
                      {"vessa", kCurto, "tabelas.ini", 1, "VersaoTabela", "assinatura"}};
constexpr Rede kSmartnet{{Local::EmpresaCurto, "smartnet2.ini", 16, ZV_ENODATA},
                         {"smartnet", kCurto, "tabelas.ini", 2, "versao", "HT"}};
constexpr Rede kVisa4{{Local::Config, "visa4.ini", 9, ZV_ENODATA},
                      {"visa4", kInteiro, "visa4.ini", 1, "VersaoTabelaProdutos", "HT"}};
// Cabal is the one row whose empty code reports kSemArquivo instead of ZV_ENODATA.
constexpr Rede kCabal{{Local::EmpresaInteiro, "cabal.ini", 16, kSemArquivo},
                      {"cabal", kInteiro, "tabelas.ini", 1, "VersaoTabela", "HT"}};
constexpr Rede kAura{{Local::Config, "aura.ini", 16, ZV_ENODATA},
                     {"aura", kCurto, "aura.ini", 1, "VersaoTabela", "HT"}};
constexpr Rede kValecard{{Local::Config, "valecard.ini", 16, ZV_ENODATA},
                         {"valecard", kCurto, "valecard.ini", 1, "VersaoTabela", "HT"}};
constexpr Rede kBanese{{Local::Config, "banese.ini", 16, ZV_ENODATA},
                       {"banese", kCurto, "banese.ini", 1, "VersaoTabela", "HT"}};
constexpr Rede kTricard{{Local::Config, "tricard.ini", 16, ZV_ENODATA},
                        {"tricard", kCurto, "tricard.ini", 1, "versaosetup", "HT"}};
constexpr Rede kSorocred{{Local::Config, "sorocred.ini", 16, ZV_ENODATA},
                         {"sorocred", kCurto, "sorocred.ini", 1, "VersaoTabela", "HT"}};

// The company code as it names a file or folder: its first n characters, which must be a safe
// file-name part.
bool CodigoSeguro(const char* codigo, size_t n) {
    // A null code is rejected here, before it reaches the path check.
    return codigo != nullptr && CodigoSeguroParaCaminho(codigo, n) != 0;
}

// substr clamps n to the code's length, so a code shorter than n is returned whole.
std::string Parte(const char* codigo, size_t n) {
    return std::string(std::string_view(codigo).substr(0, n));
}

// The file and section of a company's establishment code; false when the code cannot name the
// file.
bool LocalCodigo(const CodigoEstab& c, const char* raiz, const char* empresa, std::string* arquivo,
                 const char** secao) {
    // A null company is rejected for every location kind, including Config, which never builds a
    // path from it.
    if (empresa == nullptr) return false;
    const std::string config = std::string(raiz) + "/config/";
    switch (c.local) {
        // Here the code is only a section name, so it is not checked as a path part.
        case Local::Config:
            *arquivo = config + c.arquivo;
            *secao = empresa;
            return true;
        case Local::EmpresaInteiro:
            // The whole code becomes a folder name, so the whole code must pass the check.
            if (!CodigoSeguro(empresa, kInteiro)) return false;
            *arquivo = config + "empresas/" + empresa + "/" + c.arquivo;
            *secao = kGeral;
            return true;
        case Local::EmpresaCurto:
        case Local::EmpresaSecao:
            // Only the first eight characters form the folder, but EmpresaSecao still uses the
            // full code as the section name.
            if (!CodigoSeguro(empresa, kCurto)) return false;
            *arquivo = config + "empresas/" + Parte(empresa, kCurto) + "/" + c.arquivo;
            *secao = c.local == Local::EmpresaSecao ? empresa : kGeral;
            return true;
    }
    // Reached only if c.local holds a value outside the four enumerators.
    return false;
}

int32_t LeCodigo(const Rede& r, const char* raiz, const char* empresa, char* texto) {
    // Cleared first, so the caller sees an empty string even on the ZV_EINVAL return. texto must
    // hold at least r.codigo.buffer bytes.
    texto[0] = '\0';
    std::string arquivo;
    const char* secao = nullptr;
    if (!LocalCodigo(r.codigo, raiz, empresa, &arquivo, &secao)) return ZV_EINVAL;
    // The default is "", so a missing file, section or key all look like an empty code.
    BK_IniGetString(secao, kChaveCodigo, "", texto, r.codigo.buffer, arquivo.c_str());
    // Empty yields the network's vazio code, which is ZV_ENODATA or kSemArquivo depending on the
    // row.
    return texto[0] == '\0' ? r.codigo.vazio : ZV_OK;
}

// Writes the code, or removes the key for a NULL code.
int32_t GravaCodigo(const Rede& r, const char* raiz, const char* empresa, const char* codigo) {
    std::string arquivo;
    const char* secao = nullptr;
    if (!LocalCodigo(r.codigo, raiz, empresa, &arquivo, &secao)) return ZV_EINVAL;
    // A null code removes the key; the removal's outcome is not checked, and the call returns
    // ZV_OK.
    if (codigo == nullptr) {
        BK_IniRemoveKey(secao, kChaveCodigo, arquivo.c_str());
        return ZV_OK;
    }
    // A false result from the write becomes ZV_EIO.
    return BK_IniWriteString(secao, kChaveCodigo, codigo, arquivo.c_str()) ? ZV_OK : ZV_EIO;
}

// Reads [geral] of an existing version file into the record.
int32_t LeVersaoArquivo(const std::string& arquivo, uint16_t tipo, const char* chave_versao,
                        const char* chave_integridade, BK_VersaoTabelaRede* versao) {
    // The existence check comes first, so a missing file returns kSemArquivo and leaves *versao
    // untouched.
    if (!ZV_InifileExists(arquivo.c_str())) return kSemArquivo;
    *versao = {};
    versao->tipo = tipo;
    const char* f = arquivo.c_str();
    // Each read is bounded by the size of its destination field, and a missing key leaves an empty
    // string.
    BK_IniGetString(kGeral, chave_versao, "", versao->versao, sizeof versao->versao, f);
    BK_IniGetString(kGeral, "DataUltimaInicializacao", "", versao->data_inicializacao,
                    sizeof versao->data_inicializacao, f);
    BK_IniGetString(kGeral, "HorarioUltimaInicializacao", "", versao->hora_inicializacao,
                    sizeof versao->hora_inicializacao, f);
    BK_IniGetString(kGeral, chave_integridade, "", versao->integridade,
                    sizeof versao->integridade, f);
    return ZV_OK;
}

int32_t LeVersao(const Rede& r, const char* raiz, const char* empresa,
                 BK_VersaoTabelaRede* versao) {
    const VersaoTabela& v = r.versao;
    // The company code must be a safe folder name for the chosen cut.
    if (!CodigoSeguro(empresa, v.corte)) return ZV_EINVAL;
    // For example, kCabal with "ABCDEFGHIJ" gives raiz/config/cabal/ABCDEFGHIJ/tabelas.ini, and
    // kAura gives raiz/config/aura/ABCDEFGH/aura.ini.
    const std::string arquivo = std::string(raiz) + "/config/" + v.pasta + "/" +
                                Parte(empresa, v.corte) + "/" + v.arquivo;
    return LeVersaoArquivo(arquivo, v.tipo, v.chave_versao, v.chave_integridade, versao);
}

// ---- Network 5: the company record --------------------------------------------------------

struct InfoEmpresa {
    // Allocation happens at construction and release at scope exit, so callers can return early
    // without cleanup.
    BK_InfoEmpresa* info = BK_InfoEmpresaAloca();
    ~InfoEmpresa() { BK_InfoEmpresaLibera(info); }
};

std::string PastaRegistros(const char* raiz) { return std::string(raiz) + "/config/"; }

// Reads the company's record; false when it cannot be read.
bool LeRegistro(const char* raiz, const char* empresa, InfoEmpresa& e) {
    // A null info fails at once, without calling the reader. A read that succeeds but leaves
    // registro null also counts as failure.
    return e.info != nullptr &&
           BK_EmpresaCnfLer(PastaRegistros(raiz).c_str(), empresa, e.info) == BK_EMPRESA_OK &&
           e.info->registro != nullptr;
}

char* EntradaRedecard(InfoEmpresa& e) {
    // Precondition: LeRegistro returned true, so registro is non-null.
    return e.info->registro->reg_loj.codigo_estabelecimento[kEntradaRedecard];
}

// Sets entry 5 of the company's record and stores the record.
int32_t GravaEntradaRedecard(const char* raiz, const char* empresa, const char* codigo) {
    if (!CodigoSeguro(empresa, kCurto)) return ZV_EINVAL;
    InfoEmpresa e;
    if (!LeRegistro(raiz, empresa, e)) return kSemArquivo;
    char* entrada = EntradaRedecard(e);
    // Size of one entry among the record's codes, which bounds both the clear and the copy.
    constexpr size_t kTamanho = sizeof e.info->registro->reg_loj.codigo_estabelecimento[0];
    // The entry is cleared before copying, so bytes from an earlier, longer code do not follow the
    // new one.
    std::memset(entrada, 0, kTamanho);
    ZV_StrCopy(entrada, kTamanho, codigo);
    // The whole record is written back, and the store's result is returned as is.
    return BK_EmpresaCnfGravar(PastaRegistros(raiz).c_str(), e.info);
}

std::string PastaRedecard(const char* raiz, const char* empresa) {
    return std::string(raiz) + "/config/redecard/" + Parte(empresa, kCurto) + "/";
}

// The four digits of a table number at texto (fewer when a non-digit comes first).
int32_t NumeroTabela(std::string_view texto) {
    int32_t numero = 0;
    // Reads at most four leading characters: "0123x" gives 123, "12a4" gives 12, and "" or "x123"
    // gives 0.
    for (char c : texto.substr(0, 4)) {
        if (c < '0' || c > '9') break;
        numero = numero * 10 + (c - '0');
    }
    return numero;
}

int32_t LeVersaoRedecard(const std::string& arquivo, int32_t numero,
                         BK_VersaoTabelaRede* versao) {
    // The table number itself becomes the record's tipo.
    return LeVersaoArquivo(arquivo, static_cast<uint16_t>(numero), "VersaoTabela", "HT", versao);
}

// Appends one record to the list.
int32_t AcrescentaVersao(BK_ListaVersoesRede* lista, const BK_VersaoTabelaRede& versao) {
    // n is the list length after the append, so the new record goes in slot n-1.
    const int32_t n = lista->quantidade + 1;
    // An empty list is created at size n, and a non-empty one is grown to n. On failure that code
    // is returned and nothing is stored.
    const int32_t rc =
        lista->quantidade == 0 ? CriaListaVersoes(lista, n) : AmpliaListaVersoes(lista, n);
    if (rc != ZV_OK) return rc;
    *lista->versoes[n - 1] = versao;
    return ZV_OK;
}

}  // namespace

// Generates the read, write and version-read entry points of one network, each bound to its
// constexpr Rede row.
#define BK_DEFINE_HANDLERS(nome, rede)                                                         \
    int32_t Le##nome##CodigoEstab(const char* raiz, const char* empresa, char* texto) {        \
        return LeCodigo(rede, raiz, empresa, texto);                                           \
    }                                                                                          \
    int32_t Grava##nome##CodigoEstab(const char* raiz, const char* empresa,                    \
                                     const char* codigo) {                                     \
        return GravaCodigo(rede, raiz, empresa, codigo);                                       \
    }                                                                                          \
    int32_t Le##nome##VersaoTabela(const char* raiz, const char* empresa,                      \
                                   BK_VersaoTabelaRede* versao) {                              \
        return LeVersao(rede, raiz, empresa, versao);                                          \
    }
// Removal is a write with a null code, which deletes the network's code key.
#define BK_DEFINE_REMOVE(nome, rede)                                                           \
    int32_t Remove##nome##CodigoEstab(const char* raiz, const char* empresa) {                 \
        return GravaCodigo(rede, raiz, empresa, nullptr);                                      \
    }

// Visa4 and Redecard are left out of these macros because their removal and version lookup differ.
BK_DEFINE_HANDLERS(RedeTicket, kRedeTicket)
BK_DEFINE_REMOVE(RedeTicket, kRedeTicket)
BK_DEFINE_HANDLERS(Vessa, kVessa)
BK_DEFINE_REMOVE(Vessa, kVessa)
BK_DEFINE_HANDLERS(Smartnet, kSmartnet)
BK_DEFINE_REMOVE(Smartnet, kSmartnet)
BK_DEFINE_HANDLERS(Cabal, kCabal)
BK_DEFINE_REMOVE(Cabal, kCabal)
BK_DEFINE_HANDLERS(Aura, kAura)
BK_DEFINE_REMOVE(Aura, kAura)
BK_DEFINE_HANDLERS(Valecard, kValecard)
BK_DEFINE_REMOVE(Valecard, kValecard)
BK_DEFINE_HANDLERS(Banese, kBanese)
BK_DEFINE_REMOVE(Banese, kBanese)
BK_DEFINE_HANDLERS(Tricard, kTricard)
BK_DEFINE_REMOVE(Tricard, kTricard)
BK_DEFINE_HANDLERS(Sorocred, kSorocred)
BK_DEFINE_REMOVE(Sorocred, kSorocred)

int32_t LeVisa4CodigoEstab(const char* raiz, const char* empresa, char* texto) {
    // Visa4's code sits in a section named by the full company code in raiz/config/visa4.ini.
    return LeCodigo(kVisa4, raiz, empresa, texto);
}

int32_t GravaVisa4CodigoEstab(const char* raiz, const char* empresa, const char* codigo) {
    return GravaCodigo(kVisa4, raiz, empresa, codigo);
}

// Network 125 keeps its terminal id in [geral] tid of visa4.ini, whatever the company.
int32_t RemoveVisa4CodigoEstab(const char* raiz, const char*) {
    // The company argument is unused, and the removal result is not checked, so this returns ZV_OK
    // even if the key is absent.
    BK_IniRemoveKey(kGeral, "tid", (std::string(raiz) + "/config/visa4.ini").c_str());
    return ZV_OK;
}

// The version file lies in the folder named by the company's establishment code; the kind says
// which product table image that folder holds.
int32_t LeVisa4VersaoTabela(const char* raiz, const char* empresa, BK_VersaoTabelaRede* versao) {
    char codigo[BK_REDE_CODIGO_ESTAB_MAX];
    const int32_t rc = LeVisa4CodigoEstab(raiz, empresa, codigo);
    // A company that cannot name the file passes through as ZV_EINVAL.
    if (rc == ZV_EINVAL) return rc;
    // Every other failure, such as an empty code returning ZV_ENODATA, becomes kSemArquivo.
    if (rc != ZV_OK) return kSemArquivo;
    // The stored code becomes a folder name, so it must be path-safe in full.
    if (!CodigoSeguro(codigo, kInteiro)) return ZV_EINVAL;
    const std::string pasta = std::string(raiz) + "/config/visa4/" + codigo + "/";
    // Checked in this order, so a folder holding both images gets tipo 3, one with only
    // tabela1b.img gets 2, and one with neither gets 1.
    const uint16_t tipo = ZV_PathExists((pasta + "tab_1b.img").c_str())     ? 3
                          : ZV_PathExists((pasta + "tabela1b.img").c_str()) ? 2
                                                                             : 1;
    const VersaoTabela& v = kVisa4.versao;
    return LeVersaoArquivo(pasta + v.arquivo, tipo, v.chave_versao, v.chave_integridade, versao);
}

int32_t LeRedecardCodigoEstab(const char* raiz, const char* empresa, char* texto) {
    texto[0] = '\0';
    if (!CodigoSeguro(empresa, kCurto)) return ZV_EINVAL;
    InfoEmpresa e;
    if (!LeRegistro(raiz, empresa, e)) return kSemArquivo;
    const char* entrada = EntradaRedecard(e);
    constexpr size_t kTamanho = sizeof e.info->registro->reg_loj.codigo_estabelecimento[0];
    // The copy is bounded by the entry size, so an entry that fills its whole slot without a NUL
    // still copies safely.
    ZV_StrCopyN(texto, kTamanho, entrada, ZV_StrLenN(entrada, kTamanho));
    return texto[0] == '\0' ? ZV_ENODATA : ZV_OK;
}

int32_t GravaRedecardCodigoEstab(const char* raiz, const char* empresa, const char* codigo) {
    return GravaEntradaRedecard(raiz, empresa, codigo);
}

int32_t RemoveRedecardCodigoEstab(const char* raiz, const char* empresa) {
    // Removal overwrites the entry with a fixed digit string rather than clearing it.
    return GravaEntradaRedecard(raiz, empresa, "000000000000000");
}

int32_t LeRedecardNumeroTabela(const char* raiz, int32_t* numero) {
    *numero = 0;
    // Holds up to five characters plus the NUL.
    char versao[6];
    BK_IniGetString("Redecard", "versao", "", versao, sizeof versao,
                    (std::string(raiz) + "/config/korvocfg.ini").c_str());
    // An empty or missing setting reports ZV_NOTFOUND with *numero left at 0.
    if (versao[0] == '\0') return ZV_NOTFOUND;
    *numero = NumeroTabela(std::string_view(versao).substr(1));
    return ZV_OK;
}

int32_t LeRedecardVersaoTabela(const char* raiz, const char* empresa,
                               BK_VersaoTabelaRede* versao) {
    if (!CodigoSeguro(empresa, kCurto)) return ZV_EINVAL;
    int32_t numero = 0;
    if (const int32_t rc = LeRedecardNumeroTabela(raiz, &numero); rc != ZV_OK) return rc;
    char nome[32];
    // %04d pads the number, so 42 names redecard0042.ini.
    ZV_StrPrintf(nome, sizeof nome, "redecard%04d.ini", numero);
    return LeVersaoRedecard(PastaRedecard(raiz, empresa) + nome, numero, versao);
}

int32_t ListaRedecardVersoesTabela(const char* raiz, const char* empresa,
                                   BK_ListaVersoesRede* lista) {
    if (!CodigoSeguro(empresa, kCurto)) return ZV_EINVAL;
    int32_t selecionada = 0;
    // The result is ignored: with no setting, the selected version stays 0.
    LeRedecardNumeroTabela(raiz, &selecionada);
    lista->selecionada = static_cast<uint16_t>(selecionada);
    const std::string pasta = PastaRedecard(raiz, empresa);
    // Because selecionada is already set, it survives even this early return.
    if (!ZV_PathExists(pasta.c_str())) return kSemArquivo;
    ZV_DIR* dir = nullptr;
    if (ZV_DirOpenPattern(&dir, pasta.c_str(), ZV_DIR_WILDCARD, "redecard????.ini") != ZV_OK)
        return kSemArquivo;
    int32_t rc = ZV_OK;
    ZV_STAT st{};
    while (rc == ZV_OK && ZV_DirReadNext(dir, &st, ZV_STAT_NAME | ZV_STAT_TYPE) == ZV_OK) {
        // Entries whose type was not reported, or that are not regular files, are skipped.
        if ((st.valid & ZV_STAT_TYPE) == 0 || st.type != ZV_STAT_TYPE_FILE) continue;
        // Skips the eight letters of "redecard", so "redecard0042.ini" gives 42.
        const int32_t numero = NumeroTabela(std::string_view(st.name).substr(8));
        BK_VersaoTabelaRede versao{};
        if (LeVersaoRedecard(pasta + st.name, numero, &versao) == ZV_OK)
            rc = AcrescentaVersao(lista, versao);
    }
    // Unreadable version files are skipped silently. An append failure ends the loop, and its code
    // is returned after the directory is closed.
    ZV_DirClose(&dir);
    // Set last: a new list starts with selected version 0.
    lista->selecionada = static_cast<uint16_t>(selecionada);
    return rc;
}
