// Fuzz harness of the INI writer with a round-trip oracle.
//
// Input: one byte choosing the backend (bit 0: cache, else direct) and whether the entry is
// removed (bit 1), then the file's text, the section, the key and the value, each ended by a
// NUL byte (what follows the value's NUL is not looked at). Whatever the writer takes must read
// back from the file as written, leave a file the reader reads to its end and, on the direct
// backend, every other entry of the file reading as before; writing it again changes no byte.
// Removing an entry the reader does not find leaves the file byte for byte on either backend.
// What it refuses (ZV_EINVAL) leaves the file byte for byte. A file the reader does not read to
// its end is not written to.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"

namespace {

constexpr uint32_t kLeitura = 16384;

// The folder of the file, made once and removed when the program ends.
const std::string& arquivo() {
    static const std::string caminho = [] {
        static char pasta[] = "/tmp/korvo-ini-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pasta) != nullptr);
        std::atexit([] {
            unlink((std::string(pasta) + "/f.ini").c_str());
            rmdir(pasta);
        });
        return std::string(pasta) + "/f.ini";
    }();
    return caminho;
}

std::string bytes_de(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void grava(const std::string& caminho, const std::string& texto) {
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    out << texto;
    FUZZ_CHECK(out.good());
}

// Whether the reader reads the file to its end.
bool legivel(const std::string& caminho) {
    return ZV_InifileParse([](ZV_INI_LINE*, void*) { return int32_t{ZV_OK}; }, nullptr,
                           caminho.c_str(), 0) == ZV_OK;
}

// The value of key in section as the direct backend reads it; false when absent. A stored
// value may equal any one default: the key is absent when two defaults both come back.
bool le(const std::string& secao, const std::string& chave, std::string* valor) {
    ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT);
    std::vector<char> buffer(kLeitura);
    bool ausente = true;
    for (const char* padrao : {"\x01" "ausente", "\x02" "ausente"}) {
        ZV_InifileGetString(secao.c_str(), chave.c_str(), padrao, buffer.data(), kLeitura,
                            arquivo().c_str());
        ausente = ausente && std::strcmp(buffer.data(), padrao) == 0;
    }
    if (ausente) return false;
    *valor = buffer.data();
    return true;
}

// Names as the reader compares them: the ASCII letters without regard to case, every other byte
// as itself.
bool mesmo(const std::string& a, const std::string& b) {
    auto dobra = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (dobra(a[i]) != dobra(b[i])) return false;
    return true;
}

// The entries of the file as the direct reader finds them: each (section, key) of a key line,
// with the value the reader gives for it (that of its first line).
std::vector<std::pair<std::pair<std::string, std::string>, std::string>> entradas() {
    std::vector<std::pair<std::string, std::string>> nomes;
    ZV_InifileParse(
        [](ZV_INI_LINE* linha, void* usuario) {
            if (linha->kind != ZV_INILINE_KEY) return int32_t{ZV_OK};
            static_cast<std::vector<std::pair<std::string, std::string>>*>(usuario)->emplace_back(
                std::string(linha->section.text, linha->section.length),
                std::string(linha->key.text, linha->key.length));
            return int32_t{ZV_OK};
        },
        &nomes, arquivo().c_str(), 0);
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> lidas;
    for (const auto& nome : nomes) {
        std::string valor;
        FUZZ_CHECK(le(nome.first, nome.second, &valor));
        lidas.emplace_back(nome, valor);
    }
    return lidas;
}

int32_t escreve(int32_t backend, const std::string& secao, const std::string& chave,
                const std::string* valor) {
    ZV_InifileConfigureDefault(ZV_INIFILE_OPT_BACKEND, backend);
    const int32_t rc = ZV_InifileWrite(secao.c_str(), chave.c_str(),
                                       valor != nullptr ? valor->c_str() : nullptr,
                                       arquivo().c_str());
    const int32_t flush = ZV_InifileFlush(arquivo().c_str(), 1);
    ZV_InifileCacheClear();
    return rc != ZV_OK ? rc : flush;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t backend = (data[0] & 1) != 0 ? ZV_INIFILE_BACKEND_CACHE : ZV_INIFILE_BACKEND_DIRECT;
    const bool remove = (data[0] & 2) != 0;
    // Texts end at a NUL: what follows the value's is not looked at.
    std::vector<std::string> partes(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] != 0) partes.back().push_back(static_cast<char>(data[i]));
        else if (partes.size() == 4) break;
        else partes.emplace_back();
    }
    if (partes.size() < 4) return 0;
    const std::string& texto = partes[0];
    const std::string& secao = partes[1];
    const std::string& chave = partes[2];
    const std::string& valor = partes[3];

    grava(arquivo(), texto);
    ZV_InifileCacheClear();
    if (!legivel(arquivo())) return 0;
    const auto antes = entradas();
    std::string valor_antes;
    const bool havia = le(secao, chave, &valor_antes);

    const int32_t rc = escreve(backend, secao, chave, remove ? nullptr : &valor);
    const std::string depois = bytes_de(arquivo());
    if (rc == ZV_EINVAL) {
        FUZZ_CHECK(depois == texto);
        return 0;
    }
    FUZZ_CHECK(rc == ZV_OK);
    // A removal of what no reader finds leaves the file byte for byte, on either backend.
    if (remove && !havia) FUZZ_CHECK(depois == texto);
    FUZZ_CHECK(legivel(arquivo()));
    std::string lido;
    if (remove) {
        FUZZ_CHECK(!le(secao, chave, &lido));
    } else {
        FUZZ_CHECK(le(secao, chave, &lido));
        FUZZ_CHECK(lido == valor);
    }
    if (backend == ZV_INIFILE_BACKEND_DIRECT) {
        // Every other entry reads as before (the cache backend also drops repeated sections).
        for (const auto& [nome, valor_antes] : antes) {
            if (mesmo(nome.first, secao) && mesmo(nome.second, chave)) continue;
            std::string agora;
            FUZZ_CHECK(le(nome.first, nome.second, &agora));
            FUZZ_CHECK(agora == valor_antes);
        }
    }
    FUZZ_CHECK(escreve(backend, secao, chave, remove ? nullptr : &valor) == ZV_OK);
    FUZZ_CHECK(bytes_de(arquivo()) == depois);
    return 0;
}
