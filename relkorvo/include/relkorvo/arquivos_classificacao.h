// The files of a classified listing: the unsorted file the listing's rows go to (later the
// sorted rows under the same name), the file the sort writes and that then holds the classified
// listing, the journal files the rows came from (a row carries its file's number), the journal
// file and company of the row being accounted, and the progress of the pass over the sorted
// file. The files lie in a folder of the user's own that the listing makes anew under the
// system's temporary folder (mkdtemp: mode 0700, a random name, so that no other account can
// make it first or lay anything in it). The window owns one; when it goes, the unsorted file is
// closed and the folder removed with what it holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens a file of the user's private folder for writing, created with mode 0600 and never
// through a link; null when it cannot be opened.
std::FILE* CriaArquivoPrivado(const std::string& caminho);
// Opens such a file for reading, never through a link; null when it cannot be opened.
std::FILE* LeArquivoPrivado(const std::string& caminho);

class ArquivosClassificacao {
  public:
    ArquivosClassificacao() = default;
    ~ArquivosClassificacao();
    ArquivosClassificacao(const ArquivosClassificacao&) = delete;
    ArquivosClassificacao& operator=(const ArquivosClassificacao&) = delete;

    // Makes the listing's private folder anew under base ("relkorvo-" and six random
    // characters, mode 0700), after removing the one made before with what it holds. ZV_OK;
    // else the system's failure (the folder is then none).
    int32_t CriaPasta(const std::string& base);
    // Removes the private folder with the files in it (closing the unsorted file); only the
    // folder this object made is touched (never through a link, never another's folder
    // found under the name).
    void RemovePasta();
    // The private folder's path; empty when there is none.
    const std::string& Pasta() const { return pasta_; }

    // Closes the unsorted file and forgets the journal files of the last listing; the names
    // become tmp and classificado (both empty: the listing classifies nothing); no failure is
    // held any more.
    void Reinicia(std::string tmp, std::string classificado);
    // Deletes both files (a missing one is no fault).
    void RemoveArquivos() const;

    const std::string& Tmp() const { return tmp_; }
    const std::string& Classificado() const { return classificado_; }
    // For a listing file that was written elsewhere (tests of the report writers).
    void DefineClassificado(std::string caminho) { classificado_ = std::move(caminho); }

    // Creates the unsorted file (mode 0600, never through a link) unless it is open; false when
    // there is no unsorted file or it cannot be created.
    bool AbreTmp();
    // Appends bytes to the open unsorted file.
    void GravaTmp(const std::string& bytes);
    void FechaTmp();
    // The first failure to create, write or close the unsorted file since Reinicia (ZV_OK when
    // none): the sorted listing would lack rows.
    int32_t Falha() const { return falha_; }

    // The number a row of journal file caminho carries: its place among the files met so far,
    // the file added when new.
    size_t NumeroDoArquivo(const std::string& caminho);
    // The journal file of number; null when no row carried it.
    const std::string* ArquivoDoNumero(int32_t numero) const;
    // The mark a row of journal file caminho carries in its sorted line: its number
    // (NumeroDoArquivo) in four digits.
    int32_t MarcaDoArquivo(const std::string& caminho);

    // The row being accounted: its journal file (by number, the mark of its line) and company.
    void DefineQuebra(int32_t numero, std::string empresa);
    int32_t NumeroQuebra() const { return numero_quebra_; }
    const std::string& ArquivoQuebra() const { return arquivo_quebra_; }
    const std::string& EmpresaQuebra() const { return empresa_quebra_; }

    // The records the accounting pass could not read (their journal file would not open, or
    // a read of it failed), which leave their value's totals short: each is noted with its
    // file; a file that would not open is not tried again in the same pass.
    void ZeraNaoLidos();
    void AnotaNaoLido(const std::string& arquivo, bool sem_abertura);
    bool SemAbertura(const std::string& arquivo) const;
    int64_t NaoLidos() const { return nao_lidos_; }
    // The files of those records, each once, in the order first met.
    const std::vector<std::string>& ArquivosNaoLidos() const { return arquivos_nao_lidos_; }

    // The progress of the pass over the sorted file: a step per line of tamanho_linha bytes in
    // a file of tamanho_arquivo bytes (no step for an empty file), from 0.
    void IniciaProgresso(int64_t tamanho_linha, int64_t tamanho_arquivo);
    void ZeraProgresso() { progresso_total_ = 0; }
    // One line further; the percent done (0 to 99).
    int32_t AvancaProgresso();

  private:
    std::string pasta_;
    dev_t pasta_dev_ = 0;   // the identity of the folder made, so that only it is removed
    ino_t pasta_ino_ = 0;
    int32_t falha_ = 0;
    std::string tmp_;
    std::string classificado_;
    std::FILE* fp_tmp_ = nullptr;
    std::vector<std::string> arquivos_;
    int32_t numero_quebra_ = -1;
    std::string arquivo_quebra_;
    std::string empresa_quebra_;
    int64_t nao_lidos_ = 0;
    std::vector<std::string> arquivos_nao_lidos_;
    std::vector<std::string> sem_abertura_;
    double progresso_passo_ = 0;
    double progresso_total_ = 0;
};
