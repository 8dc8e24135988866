// liblinkset2.so as a host program meets it: loaded by name, its dynamic symbol table, its
// entry points, and what loading it does to the host.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#include "abre_linkset2.h"

namespace {

// The seventeen names the library must export. The test below compares them as a set with the
// defined dynamic symbols, so adding or dropping an entry point means changing this list and the
// count asserted with it.
const char* const kExportadas[] = {
    "ConfigComunicKorvo", "ConfigComunic",     "ConfigComunicEx",        "PegaConfigComunic",
    "VComunic",           "Versao",            "GravarConfigComunic",    "ExcluirConfigComunic",
    "IncluirRegistroIf",  "IncluirRegistroRedeIf", "VerificaCriaArquivoDefault",
    "CopiarRegistroIf",   "PegaListaRedeIF",   "CarregaMsg",             "LeMensagens",
    "ObtemInformacoes",   "CallBackInformacoes",
};

// The names of the defined global and weak symbols of an ELF64 shared object's .dynsym.
std::set<std::string> simbolos_definidos(const std::string& caminho) {
    // Reads the whole file, and every later offset indexes into this string. A file shorter than
    // an ELF64 header gives an empty set, which then fails the comparison with the expected names.
    const std::string bytes = zvtest::file_bytes(caminho);
    std::set<std::string> nomes;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return nomes;
    Elf64_Ehdr cabecalho;
    std::memcpy(&cabecalho, bytes.data(), sizeof cabecalho);
    // Section headers are copied one at a time into aligned structs, stepping by e_shentsize from
    // e_shoff, because an offset into the string need not suit the alignment of Elf64_Shdr.
    std::vector<Elf64_Shdr> secoes(cabecalho.e_shnum);
    for (size_t i = 0; i < secoes.size(); ++i)
        std::memcpy(&secoes[i], bytes.data() + cabecalho.e_shoff + i * cabecalho.e_shentsize,
                    sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& s : secoes) {
        if (s.sh_type != SHT_DYNSYM) continue;
        // A .dynsym section's sh_link gives the index of its string table, and each symbol's
        // st_name is a byte offset into that table.
        const Elf64_Shdr& textos = secoes.at(s.sh_link);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym simbolo;
            std::memcpy(&simbolo, bytes.data() + s.sh_offset + off, sizeof simbolo);
            const int ligacao = ELF64_ST_BIND(simbolo.st_info);
            // This skips undefined entries, which are the imports the library resolves from
            // others, and the nameless entry 0. The binding check below drops locals, so only what
            // the library defines and exposes is counted.
            if (simbolo.st_shndx == SHN_UNDEF || simbolo.st_name == 0) continue;
            if (ligacao != STB_GLOBAL && ligacao != STB_WEAK) continue;
            // Strings in the table end in NUL, so building the name from a char pointer stops at
            // the right place.
            nomes.insert(bytes.data() + textos.sh_offset + simbolo.st_name);
        }
    }
    return nomes;
}

// Each test loads the library through AbreLinkset2 and unloads it when the object goes out of
// scope. A failed load leaves handle null, which the ASSERT_NE after it reports together with
// dlerror().
struct Biblioteca {
    void* handle = AbreLinkset2();
    ~Biblioteca() {
        if (handle != nullptr) dlclose(handle);
    }
};

TEST(Linkset2, ExportsTheSeventeenEntryPointsAndNothingElse) {
    const std::set<std::string> esperados(std::begin(kExportadas), std::end(kExportadas));
    ASSERT_EQ(esperados.size(), 17u);
    // Two checks: the file on disk proves there are no extra exports, and the dlsym loop proves
    // each name resolves once the library is loaded.
    EXPECT_EQ(simbolos_definidos(KORVO_LINKSET2_PATH), esperados);
    Biblioteca lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* nome : kExportadas) EXPECT_NE(dlsym(lib.handle, nome), nullptr) << nome;
}

TEST(Linkset2, VersionIs209AndAMissingFileGivesMinusOne) {
    Biblioteca lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto versao = reinterpret_cast<int16_t (*)()>(dlsym(lib.handle, "Versao"));
    ASSERT_NE(versao, nullptr);
    EXPECT_EQ(versao(), 209);
    auto incluir =
        reinterpret_cast<int16_t (*)(void*, const char*, int)>(dlsym(lib.handle, "IncluirRegistroIf"));
    ASSERT_NE(incluir, nullptr);
    // A path that does not exist, with a null first argument, must give -1 and must not crash.
    EXPECT_EQ(incluir(nullptr, "/nao/existe/comunic.cnf", 1), -1);
}

// The message table through the exported entry point: the library's own text, and an empty
// text (never a read outside the table) for a number outside 1..745.
TEST(Linkset2, LeMensagensGivesTheLibrarysTextsAndEmptyOutsideTheTable) {
    Biblioteca lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto le = reinterpret_cast<void (*)(const char**, int32_t)>(dlsym(lib.handle, "LeMensagens"));
    ASSERT_NE(le, nullptr);
    const char* texto = nullptr;
    // Message 311 lies inside the table. Its text is compared byte for byte in the library's
    // single-byte encoding.
    le(&texto, 311);
    ASSERT_NE(texto, nullptr);
    EXPECT_STREQ(texto, "Memseal n\xE3o foi montado.");
    // The cases are 0 and 746, just outside 1..745, and a negative number. texto is reset to null
    // each turn, so a call that writes nothing fails instead of passing on the earlier value.
    for (int32_t numero : {0, 746, -5}) {
        texto = nullptr;
        le(&texto, numero);
        ASSERT_NE(texto, nullptr);
        EXPECT_STREQ(texto, "");
    }
}

TEST(Linkset2, LoadsWithoutADisplayAndInstallsNoSignalHandler) {
    // The handlers are captured before loading and compared after it. This catches a library
    // constructor that installs a handler for any of these signals.
    const int sinais[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGPIPE};
    struct sigaction antes[std::size(sinais)];
    for (size_t i = 0; i < std::size(sinais); ++i) sigaction(sinais[i], nullptr, &antes[i]);
    const char* display = getenv("DISPLAY");
    // The value is copied before unsetenv, because the pointer getenv returns may be changed by
    // later changes to the environment.
    const std::string guardado = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    {
        Biblioteca lib;
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        for (size_t i = 0; i < std::size(sinais); ++i) {
            struct sigaction depois;
            sigaction(sinais[i], nullptr, &depois);
            EXPECT_EQ(reinterpret_cast<void*>(depois.sa_handler),
                      reinterpret_cast<void*>(antes[i].sa_handler))
                << "signal " << sinais[i];
        }
    }
    if (display != nullptr) setenv("DISPLAY", guardado.c_str(), 1);
}

}  // namespace
