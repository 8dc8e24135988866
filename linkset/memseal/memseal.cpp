// libmemseal.so: the auxiliary secure-INI reader that Linkset2 carries as data and loads at run
// time. It links against nothing of the system: the cipher comes from the framework's
// dependency-free source, compiled into this library as well.
#include "linkset/memseal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "framework/secureini.h"

namespace {

// Largest secure file read: the network lists are a few kilobytes.
constexpr long kMaxTamanho = 16L << 20;

// The unscrambled texts of the open files; an empty slot is free.
struct Arquivo {
    // Each slot is marked taken by AbrirArquivo and freed by FecharArquivo. The descrambled bytes
    // are moved in by AbrirArquivo and wiped by FecharArquivo.
    bool em_uso = false;
    std::vector<char> texto;
};

// Guards every read or write of g_arquivos; the file read and the descrambling in AbrirArquivo
// happen before it is taken.
std::mutex g_trava;
// The index of a slot is the handle the entry points hand out and take back, from 0 to
// kMemsealMaxArquivos - 1.
std::array<Arquivo, kMemsealMaxArquivos> g_arquivos;

// Writes zero to every byte through a volatile pointer, so the stores are not dropped as dead
// before the vector is cleared. shrink_to_fit then asks for the buffer to be released. An empty
// vector passes through unchanged.
void apaga(std::vector<char>& texto) {
    volatile char* p = texto.data();
    for (size_t i = 0; i < texto.size(); ++i) p[i] = 0;
    texto.clear();
    texto.shrink_to_fit();
}

// Reads the whole file; false when it cannot be read.
bool le_arquivo(const char* caminho, std::vector<char>& texto) {
    // Binary mode, so no newline translation alters the scrambled bytes before descrambling.
    std::FILE* f = std::fopen(caminho, "rb");
    if (f == nullptr) return false;
    bool ok = false;
    // The size comes from seeking to the end; a failing ftell gives -1, which the range check
    // below rejects.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long tamanho = std::ftell(f);
        // Files over kMaxTamanho (16 << 20 = 16777216 bytes) are refused, as is a failed rewind.
        // An empty file sizes to 0 and reads as success with no text.
        if (tamanho >= 0 && tamanho <= kMaxTamanho && std::fseek(f, 0, SEEK_SET) == 0) {
            texto.resize(static_cast<size_t>(tamanho));
            // A short read counts as failure.
            ok = std::fread(texto.data(), 1, texto.size(), f) == texto.size();
        }
    }
    // Reached on every path once the file is open, so the handle is never left open.
    std::fclose(f);
    return ok;
}

// ASCII letters only; every other byte, including each byte of a multibyte character, compares as
// it is.
char maiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool igual_maiusculas(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return maiuscula(x) == maiuscula(y); });
}

// Only the first prefixo.size() characters of linha are compared, ignoring case.
bool comeca_com_maiusculas(std::string_view linha, std::string_view prefixo) {
    return linha.size() >= prefixo.size() && igual_maiusculas(linha.substr(0, prefixo.size()), prefixo);
}

// CR counts as blank, so lines of a CRLF file trim to the same text as LF lines.
bool branco(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trims both ends; an all-blank string gives an empty view.
std::string_view apara(std::string_view s) {
    while (!s.empty() && branco(s.front())) s.remove_prefix(1);
    while (!s.empty() && branco(s.back())) s.remove_suffix(1);
    return s;
}

// The value of chave in secao, or nothing when absent.
bool procura(std::string_view texto, std::string_view secao, std::string_view chave,
             std::string_view& valor) {
    // Stays false until the header of secao is seen. From then on each line is treated as a
    // possible key until the next header.
    bool na_secao = false;
    while (!texto.empty()) {
        // Splits off one line. The last line, with no '\n', has fim == npos: substr takes the rest
        // and remove_prefix empties texto, ending the loop.
        const size_t fim = texto.find('\n');
        std::string_view linha = texto.substr(0, fim);
        texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);
        // Characters past kMemsealMaxLinha are dropped before trimming, so a value that runs past
        // that length comes back cut.
        if (linha.size() > static_cast<size_t>(kMemsealMaxLinha))
            linha = linha.substr(0, kMemsealMaxLinha);
        linha = apara(linha);
        if (!na_secao) {
            // After trimming, the line must be exactly '[' + secao + ']', ignoring case: secao
            // "Rede" matches "[rede]" but not "[ Rede ]". The size test also keeps front() and
            // back() off an empty line.
            na_secao = linha.size() == secao.size() + 2 && linha.front() == '[' &&
                       linha.back() == ']' &&
                       igual_maiusculas(linha.substr(1, secao.size()), secao);
            continue;
        }
        // The next header ends the search. Only the first section with the name is searched, and a
        // later section with the same name is never reached.
        if (!linha.empty() && linha.front() == '[') return false;
        if (!linha.empty() && linha.front() == ';') continue;
        // A line is taken when its start matches chave, ignoring case, and it holds an '='. The
        // first such line in the section wins.
        if (!comeca_com_maiusculas(linha, chave)) continue;
        // The first '=' splits the line; everything after it is the value, including any further
        // '='.
        const size_t igual = linha.find('=');
        if (igual == std::string_view::npos) continue;
        valor = linha.substr(igual + 1);
        // Only leading blanks are stripped here; trailing ones went with apara. "Key=" gives an
        // empty value and true, so the caller's default is not used.
        while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t'))
            valor.remove_prefix(1);
        return true;
    }
    return false;
}

// Copies at most kMemsealMaxValor bytes plus a terminating NUL, so resultado must hold
// kMemsealMaxValor + 1 bytes. Returns the number of bytes copied, without the NUL.
int16_t coloca(char* resultado, std::string_view valor) {
    const size_t n = std::min(valor.size(), static_cast<size_t>(kMemsealMaxValor));
    // Skips memcpy for an empty view, whose data() may be null.
    if (n > 0) std::memcpy(resultado, valor.data(), n);
    resultado[n] = '\0';
    return static_cast<int16_t>(n);
}

}  // namespace

// Returns the slot handle on success. It returns -2 for a null argument, a password under 8
// characters or an unreadable file, and -1 when every slot is taken or allocation fails.
int16_t AbrirArquivo(const char* arquivo, const char* senha) {
    if (arquivo == nullptr || senha == nullptr || std::strlen(senha) < 8) return -2;
    try {
        std::vector<char> texto;
        if (!le_arquivo(arquivo, texto)) return -2;
        // Descrambles in place with senha before the lock, so this step never holds up look-ups on
        // other handles.
        BK_IniSegDesembaralha(texto.data(), static_cast<uint32_t>(texto.size()), senha);
        std::lock_guard<std::mutex> trava(g_trava);
        for (size_t i = 0; i < g_arquivos.size(); ++i) {
            if (g_arquivos[i].em_uso) continue;
            g_arquivos[i].em_uso = true;
            // Moved, not copied, so the only copy of the descrambled text lives in the slot.
            g_arquivos[i].texto = std::move(texto);
            return static_cast<int16_t>(i);
        }
        // With no free slot the descrambled text is wiped before the vector is destroyed.
        apaga(texto);
        return -1;
    } catch (const std::bad_alloc&) {
        // bad_alloc from resizing in le_arquivo, or from the move into the slot, ends here.
        return -1;
    }
}

int16_t FecharArquivo(int16_t handle) {
    // Negative handles are an error. Handles past the table are accepted as already closed and
    // return 0.
    if (handle < 0) return -1;
    if (handle >= kMemsealMaxArquivos) return 0;
    std::lock_guard<std::mutex> trava(g_trava);
    // Closing a free slot, or closing twice, wipes an empty vector and returns 0.
    apaga(g_arquivos[handle].texto);
    g_arquivos[handle].em_uso = false;
    return 0;
}

int16_t LerArquivoVar(int16_t handle, const char* secao, const char* chave, char* resultado,
                      const char* padrao) {
    // padrao alone may be null; a null default reads as an empty string.
    if (handle < 0 || secao == nullptr || chave == nullptr || resultado == nullptr) return -1;
    const std::string_view omissao = padrao == nullptr ? std::string_view() : padrao;
    // A handle past the table answers with the default, as a closed slot does below.
    if (handle >= kMemsealMaxArquivos) return coloca(resultado, omissao);
    // A look-up reads a file between its open and its close, which the caller orders; the lock
    // only keeps a concurrent open of another slot from moving the table under it.
    std::lock_guard<std::mutex> trava(g_trava);
    const Arquivo& arquivo = g_arquivos[handle];
    if (!arquivo.em_uso) return coloca(resultado, omissao);
    std::string_view valor;
    // The view points into the slot's buffer and is valid only while the lock holds. coloca copies
    // the value out before the lock is released.
    const std::string_view texto(arquivo.texto.data(), arquivo.texto.size());
    // Blanks around secao and chave are trimmed first. The return is the length written, whether
    // the value was found or defaulted.
    if (!procura(texto, apara(secao), apara(chave), valor)) valor = omissao;
    return coloca(resultado, valor);
}

// Always -1; neither argument is read.
int16_t Memseal(const char*, const char*) { return -1; }

// Always -1; neither argument is read.
int16_t OpMem(const char*, const char*) { return -1; }

int16_t LerArquivoSecs(int16_t handle, char* resultado, int32_t tamanho) {
    // Writes an empty list (two NULs) when the buffer holds at least two bytes. The return only
    // tells whether the handle names an open slot: 0 if so, -1 otherwise.
    if (resultado != nullptr && tamanho >= 2) resultado[0] = resultado[1] = '\0';
    if (handle < 0 || handle >= kMemsealMaxArquivos) return -1;
    std::lock_guard<std::mutex> trava(g_trava);
    return g_arquivos[handle].em_uso ? 0 : -1;
}

// Writing is refused: always -1, with no argument read.
int16_t EscreverArquivoVar(int16_t, const char*, const char*, const char*, const char*) {
    return -1;
}
