// A plain INI file as the windows use one (section, key, default): one adapter over the
// runtime's INI interface, so every window reads and writes settings alike.
//
// The programs run the INI interface on its direct backend (UsaIniDireto at start), which
// parses the file on every call: an edit another program made shows at the next read. Texts are
// Windows-1252 bytes; section and key names match without regard to case, and an existing file
// is found case-blind (a new one is created with the spelling given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Selects the INI interface's direct backend for the whole process (start-up, before any INI
// file is read). 0 or the interface's result code.
int32_t UsaIniDireto();

class PerfilIni {
  public:
    explicit PerfilIni(std::string caminho) : caminho_(std::move(caminho)) {}

    const std::string& Caminho() const { return caminho_; }
    // Whether the file exists.
    bool Existe() const;

    // The value of key in section (up to 4095 bytes), or padrao when absent or unreadable.
    std::string LeTexto(const std::string& secao, const std::string& chave,
                        const std::string& padrao = {}) const;
    // The value as a whole decimal number, else padrao.
    int32_t LeInteiro(const std::string& secao, const std::string& chave, int32_t padrao) const;
    // "1"/"0" style flag: a number other than 0 is true; padrao when absent or not a number.
    bool LeLogico(const std::string& secao, const std::string& chave, bool padrao) const;
    // Section names, in file order; keys of one section, in file order.
    std::vector<std::string> Secoes() const;
    std::vector<std::string> Chaves(const std::string& secao) const;
    bool ExisteSecao(const std::string& secao) const;
    bool ExisteChave(const std::string& secao, const std::string& chave) const;

    // Writes; true on success, else Falha() holds the INI interface's result code (ZV_EINVAL
    // for an entry with a line break, which would change the file's other lines; the cause is
    // also in the trace; ZV_EILSEQ for a file that cannot be read whole: a NUL byte in it, or a
    // line too long, and the file is left as it was). A missing file is created 0644 in the
    // create call, whatever the umask (the group reads it, only its writer changes it); an
    // existing file keeps its mode.
    bool EscreveTexto(const std::string& secao, const std::string& chave,
                      const std::string& valor);
    bool EscreveInteiro(const std::string& secao, const std::string& chave, int32_t valor);
    bool ApagaChave(const std::string& secao, const std::string& chave);
    bool ApagaSecao(const std::string& secao);
    // The result code of the last write that failed; 0 when none did.
    int32_t Falha() const { return falha_; }

  private:
    // The INI interface's write of key chave of secao (a null valor removes the key, a null
    // chave the section), unless the file holds a NUL byte (ZV_EILSEQ); a missing file is first
    // created empty. The result as resultado gives it.
    bool Reescreve(const char* secao, const char* chave, const char* valor);
    // Keeps rc when it is a failure; true for success.
    bool resultado(int32_t rc);

    std::string caminho_;
    int32_t falha_ = 0;
};
