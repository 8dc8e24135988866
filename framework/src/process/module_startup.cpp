// Module start-up: the checks and steps a module's description sets off before it runs.
#include "framework/module_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dataprotect.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "framework/monitor.h"
#include "framework/provisioning.h"
#include "framework/korvo_path.h"
#include "framework/raiz_segura.h"
#include "framework/secureini.h"
#include "framework/signalpipe.h"
#include "runtime/crash.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

// The build letter printed after the architecture and used in the crash-report banner.
constexpr char kBuildLetter = 'd';

const char* text_of(const char* text) { return text != nullptr ? text : ""; }

// Set once the current directory is the product root.
bool g_in_root = false;

// Writes the failure message to standard error, posts it as an audit trace and a front-end
// message with the start-up's location, and ends the process with exit code 1. Before the
// process is in the product root nothing is written under it (the audit's and the message
// file's folders would make a root that is missing): the message goes to standard error and
// the system log (AlertaSistema) instead.
[[noreturn]] void fail(int32_t line, const char* message) {
    if (!g_in_root) {
        AlertaSistema(message);
        std::exit(1);
    }
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    OrigemMensagem location{"", "ZV_BasicoInicializaInterno", "basico\\monitor", line};
    EscreveMensagemLocal(&location, message);
    std::exit(1);
}

// The same with the name of a result code in the message's "%s".
[[noreturn]] void fail_code(int32_t line, const char* format, int32_t code) {
    char message[256];
    ZV_StrPrintf(message, sizeof message, format, ZV_ErrorName(code));
    fail(line, message);
}

// Prints the version block and ends the process with exit code 0.
[[noreturn]] void print_version(const ZV_BASICO_META& meta) {
    char date[9] = {};   // the build date's 8 characters, NUL-padded when shorter
    std::strncpy(date, text_of(meta.data_build), 8);
    std::printf(
        "Description: %s (%s; %s%c%c; %s; ID:%03d)\nVersion: %s - %.2s/%.2s/%.4s\n"
        "Company Name: %s\nLegal Copyright: %s\nLegal Trademark: %s\n",
        text_of(meta.descricao), text_of(meta.commit), text_of(meta.arquitetura), kBuildLetter,
        text_of(meta.tipo_build)[0], text_of(meta.compilador), meta.modulo, text_of(meta.versao),
        date + 6, date + 4, date, text_of(meta.empresa), text_of(meta.copyright),
        text_of(meta.marca));
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

void ZV_BasicoInicializaInterno(ZV_BASICO_META* meta, size_t tamanho) {
    if (meta == nullptr || tamanho != ZV_BASICO_META_TAMANHO)
        fail(__LINE__, "ERRO: tamanho incorreto ZV_BASICO_META");

    for (int32_t i = 1; i < meta->argc && meta->argv != nullptr; ++i) {
        const char* argument = meta->argv[i];
        if (argument == nullptr) continue;
        if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "--version") == 0)
            print_version(*meta);
    }

    int32_t rc = BK_SignalInicializa(nullptr);
    if (rc != ZV_OK) fail_code(__LINE__, "ERRO: BK_SignalInicializa (%s)", rc);

    rc = BK_KorvoPathChdir(nullptr);
    if (rc != ZV_OK) {
        // A root that is missing (or cannot be entered) is named, and nothing is made.
        char root[260];
        BK_KorvoPathRoot(root, sizeof root);
        char message[400];
        ZV_StrPrintf(message, sizeof message, "ERRO: raiz do produto \"%s\" (%s)", root,
                     ZV_ErrorName(rc));
        AlertaSistema(message);
        fail_code(__LINE__, "ERRO: BK_KorvoPathChdir (%s)", rc);
    }
    g_in_root = true;

    char number[64];
    ZV_StrPrintf(number, sizeof number, "%03d", meta->modulo);
    char short_name[64];
    BK_RedeNomeCurto(meta->modulo, number, short_name, sizeof short_name);

    char crash_path[260];
    ZV_StrPrintf(crash_path, sizeof crash_path, "erro/%s.dmp", short_name);
    ZV_StrLower(crash_path);
    ZV_CrashReportInstall(crash_path, 0);

    char banner[64];
    ZV_StrPrintf(banner, sizeof banner, "%s_%c(%s)", text_of(meta->arquitetura), kBuildLetter,
                 text_of(meta->commit));
    ZV_CrashReportSetBanner(banner);

    BasicoDefineModulo(meta->modulo);
    // Nothing of the root is used before it is safe: what only the service may write is its
    // own, and the shared folders are sticky.
    char inseguro[260];
    rc = BK_RaizVerifica(meta->modulo, inseguro, sizeof inseguro);
    if (rc != ZV_OK) {
        // A root refused gets nothing written into it either (no message file, no audit): what
        // a run of root left there would be root's in the service's tree, and nothing of an
        // unsafe root is trusted. The refusal goes to standard error and the system log.
        g_in_root = false;
        char message[400];
        if (rc == ZV_EXDEV)
            ZV_StrPrintf(message, sizeof message,
                         "ERRO: raiz insegura: %s e um ponto de montagem de outro sistema de "
                         "arquivos, onde o servico nao entra; desmonte-o (umount %s) (%s)",
                         inseguro, inseguro, ZV_ErrorName(rc));
        else
            ZV_StrPrintf(message, sizeof message, "ERRO: raiz insegura: %s (%s)", inseguro,
                         ZV_ErrorName(rc));
        fail(__LINE__, message);
    }
    MonitMarcaInicio();
    if (meta->trace != nullptr) *meta->trace = TraceHabilitado();

    // The module is the switch: it alone makes the key files it finds missing.
    ZV_ProvisionSetMaker(true);

    if (ZVCripDadosInicializa(nullptr, static_cast<uint32_t>(meta->modulo)) != 0)
        fail(__LINE__, "ERRO: ZVCripDadosInicializa");
}
