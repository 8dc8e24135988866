// TKorvoIni, the INI file of one module of the switch: the module's global file
// "<root>/config/<module>.ini", or its file for one company
// "<root>/config/empresas/<first 8 characters of the company>/<module>.ini". The module name may
// name a sub-folder ("ABC\Comunic"; "\" and "/" both separate), which the caller creates.
//
// Every operation resolves the file and the section first and fails without touching anything
// when that fails (no section and no company). Writes lower-case the section and the key; reads
// and deletes pass them unchanged (INI look-ups ignore case). A module file of size 0 is deleted
// when a TKorvoIni is created for it and again when it is destroyed, so a module without
// settings has no file. Texts are Windows-1252 bytes.
//
// Names that build a path (the module's folders and file, the company) are checked first: a name
// that would leave its folder (see NomeDePastaSeguro) fails the resolution, so nothing is read,
// written, created or deleted for it.
//
// What the module relies on is written by the writer alone: config/empresas and the company's
// folder are made 0755 (one of ours found group-writable loses the group's write; one of another
// user, or a link, is refused), and a module file is created 0644 in the create call. A write or
// delete opens an existing file without following a link and goes on only when it is a regular
// file of this user with one link (the group's write is then taken away); any other file (a
// member's, planted where the group could once write) is neither read into the settings nor
// replaced, and the operation answers false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// A write of a settings file that failed: the file's path and the result code (0: none failed).
struct TFalhaGravacao {
    std::string Arquivo;
    int32_t Codigo = 0;
    // The cause in words when the system's text for Codigo would not tell it (a change of
    // another process in progress, a journal refused); empty otherwise.
    std::string Causa;
    // A load's failure to read the file (not a change left half-way): its box says so.
    bool Leitura = false;

    // Keeps the failure of a write of arquivo unless one is kept already, the file named as its
    // name is on the disk (CaminhoNoDisco), so that the box names the file the failure hit, with
    // causa when the failure has a cause of its own to tell; codigo 0 keeps nothing.
    void Guarda(const std::string& arquivo, int32_t codigo, std::string causa = {});
};

// The path as its name is on the disk: each existing component found case-blind, as every open
// finds it (config/Vessa/Comunic.ini is config/vessa/comunic.ini where that one stands); a path
// that cannot be resolved stays as given.
std::string CaminhoNoDisco(const std::string& caminho);

// True when nome can name one folder or file inside another: not empty, not "." or "..", no
// "/" or "\", no control character (0x00-0x1F, 0x7F). Every name read from a file (an IF name,
// a module, a company) passes it before it becomes part of a path under the product root.
bool NomeDePastaSeguro(std::string_view nome);

class TKorvoIni {
  public:
    // Create: stores the values, then VerificaArquivo. A company that is empty or begins with
    // "*" means no company.
    TKorvoIni(std::string raiz, std::string codigo_empresa, std::string nome_modulo);
    // VerificaArquivo.
    ~TKorvoIni();
    TKorvoIni(const TKorvoIni&) = delete;
    TKorvoIni& operator=(const TKorvoIni&) = delete;

    // The file of modulo for empresa and the section to use: secao when not empty, else the
    // company's first 8 characters when there is a company. False (nothing resolved) without a
    // section and without a company, and when a part of the module name or the company is not a
    // safe folder name (NomeDePastaSeguro).
    bool ResolveArquivo(const std::string& modulo, const std::string& empresa,
                        const std::string& secao, std::string& caminho,
                        std::string& secao_resolvida) const;
    // True when the file exists; a file of size 0 is deleted first (and then false). False, with
    // nothing touched, when the names are refused.
    bool VerificaArquivo(const std::string& modulo, const std::string& empresa) const;
    // Deletes the file; true when it no longer exists. False, with nothing touched, when the names
    // are refused.
    bool ApagaArquivo(const std::string& modulo, const std::string& empresa) const;
    // Creates, when missing, the root and its folder config (0750, whatever the umask: the group
    // reads, other users get nothing; existing ones are taken as they are) and, with a company,
    // config/empresas and the company's folder (both 0755, see above). True when the last of them exists and,
    // with a company, both are folders that only this user (or root) writes; false, with nothing
    // created, when the company is not a safe folder name.
    bool CriaDiretorios(const std::string& empresa) const;

    // CriaDiretorios, then the value under the lower-cased section and key. True when the value
    // was written; false when the names, a folder or the file are refused or the INI writer
    // fails (a read-only folder, a value it refuses), with the file as it was and the failure
    // kept (FalhaGravacao).
    bool GravaInteiro(const std::string& secao, const std::string& chave, int32_t valor);
    bool GravaTexto(const std::string& secao, const std::string& chave, const std::string& valor);
    // The value, or padrao when absent, unreadable or not resolved. Texts hold at most 2047
    // characters.
    int32_t LeInteiro(const std::string& secao, const std::string& chave, int32_t padrao) const;
    std::string LeTexto(const std::string& secao, const std::string& chave,
                        const std::string& padrao) const;
    // True when the key (the section) is no longer in the file: a missing file is left missing.
    // False, with the failure kept as GravaTexto's, when the path is not resolved, the file is
    // refused or the INI writer fails.
    bool ApagaChave(const std::string& secao, const std::string& chave);
    bool ApagaSecao(const std::string& secao);

    // The first write or delete that failed since the object was made or LimpaFalhaGravacao:
    // the file (the module's name when the names were refused) and the result code
    // (ZV_EPERM: names refused; ZV_EACCES: a folder refused or not made; else the open's or the
    // INI writer's).
    const TFalhaGravacao& FalhaGravacao() const { return falha_; }
    void LimpaFalhaGravacao() { falha_ = TFalhaGravacao{}; }

    std::string NomeModulo;
    std::string CodigoEmpresa;
    std::string Raiz;

  private:
    // True for codigo 0; else keeps (caminho, codigo) unless a failure is kept, and false.
    bool Confere(const std::string& caminho, int32_t codigo);

    TFalhaGravacao falha_;
};
