#include "ui/perfil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/fileutil.h"
#include "runtime/ini_rewriter.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/path.h"

namespace {

// A double-NUL list read with a growing buffer, as a vector of texts.
template <typename Leitura>
std::vector<std::string> le_lista(Leitura ler) {
    std::vector<char> buffer(4096);
    for (;;) {
        const uint32_t usados = ler(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (usados + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
        buffer.resize(buffer.size() * 4);
    }
    std::vector<std::string> itens;
    for (const char* p = buffer.data(); *p != '\0'; p += itens.back().size() + 1)
        itens.emplace_back(p);
    return itens;
}

bool mesmo_nome(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

// Mode of a file a write creates: the programs of the group read it, only its writer changes it.
constexpr uint32_t kModoArquivoNovo = 0644;

// A write to a missing file first creates it empty with kModoArquivoNovo in the create call,
// whatever the umask (no link followed; a name that appeared meanwhile is left as it is), where
// the program's settings writes go (ZV_InifileCreate: beneath the folder, as the root's owner,
// when the program set a write route): the rewrite that follows keeps the mode of the file it
// replaces, so the new file never gets the umask's mode.
void cria_se_falta(const std::string& caminho) {
    ZV_InifileCreate(caminho.c_str(), kModoArquivoNovo);
}

// Whether the file at caminho holds a NUL byte. The INI reader takes a NUL for the end of the
// input, so a rewrite of such a file would keep only what lies before it and drop the rest: a
// write refuses it (ZV_EILSEQ, as for a line too long to read) and leaves the file whole. A
// missing or unreadable file holds none here: the write reports what it meets itself.
bool tem_byte_nulo(const std::string& caminho) {
    int32_t rc = ZV_OK;
    uint32_t tamanho = 0;
    std::unique_ptr<char, decltype(&ZV_MemFree)> bytes(
        static_cast<char*>(ZV_FileReadAll(&rc, &tamanho, caminho.c_str(), 0xFFFFFFFF)),
        &ZV_MemFree);
    return bytes != nullptr && std::memchr(bytes.get(), '\0', tamanho) != nullptr;
}

}  // namespace

int32_t UsaIniDireto() {
    return ZV_InifileConfigurePath(nullptr, ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_DIRECT);
}

bool PerfilIni::Existe() const { return ZV_InifileExists(caminho_.c_str()); }

std::string PerfilIni::LeTexto(const std::string& secao, const std::string& chave,
                               const std::string& padrao) const {
    std::vector<char> valor(4096);
    ZV_InifileGetString(secao.c_str(), chave.c_str(), padrao.c_str(), valor.data(),
                        static_cast<uint32_t>(valor.size()), caminho_.c_str());
    return valor.data();
}

int32_t PerfilIni::LeInteiro(const std::string& secao, const std::string& chave,
                             int32_t padrao) const {
    return ZV_InifileGetInt(secao.c_str(), chave.c_str(), padrao, caminho_.c_str());
}

bool PerfilIni::LeLogico(const std::string& secao, const std::string& chave, bool padrao) const {
    return LeInteiro(secao, chave, padrao ? 1 : 0) != 0;
}

std::vector<std::string> PerfilIni::Secoes() const {
    return le_lista([&](char* b, uint32_t n) { return ZV_InifileGetSections(b, n, caminho_.c_str()); });
}

std::vector<std::string> PerfilIni::Chaves(const std::string& secao) const {
    return le_lista([&](char* b, uint32_t n) {
        return ZV_InifileGetKeys(secao.c_str(), b, n, caminho_.c_str());
    });
}

bool PerfilIni::ExisteSecao(const std::string& secao) const {
    const auto secoes = Secoes();
    return std::any_of(secoes.begin(), secoes.end(),
                       [&](const std::string& s) { return mesmo_nome(s, secao); });
}

bool PerfilIni::ExisteChave(const std::string& secao, const std::string& chave) const {
    const auto chaves = Chaves(secao);
    return std::any_of(chaves.begin(), chaves.end(),
                       [&](const std::string& c) { return mesmo_nome(c, chave); });
}

bool PerfilIni::Reescreve(const char* secao, const char* chave, const char* valor) {
    if (tem_byte_nulo(caminho_)) return resultado(ZV_EILSEQ);
    cria_se_falta(caminho_);
    return resultado(ZV_InifileWrite(secao, chave, valor, caminho_.c_str()));
}

bool PerfilIni::resultado(int32_t rc) {
    if (rc != ZV_OK) falha_ = rc;
    return rc == ZV_OK;
}

bool PerfilIni::EscreveTexto(const std::string& secao, const std::string& chave,
                             const std::string& valor) {
    return Reescreve(secao.c_str(), chave.c_str(), valor.c_str());
}

bool PerfilIni::EscreveInteiro(const std::string& secao, const std::string& chave,
                               int32_t valor) {
    return EscreveTexto(secao, chave, std::to_string(valor));
}

bool PerfilIni::ApagaChave(const std::string& secao, const std::string& chave) {
    return Reescreve(secao.c_str(), chave.c_str(), nullptr);
}

bool PerfilIni::ApagaSecao(const std::string& secao) {
    return Reescreve(secao.c_str(), nullptr, nullptr);
}
