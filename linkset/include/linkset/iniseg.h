// TIniSeg, the reader of secure INI files (the scrambled INI format of the framework's
// secureini.h), through the auxiliary library libmemseal.so that Linkset2 carries as data.
//
// Creating a reader writes the auxiliary library to a new file "~tmp-ls-<random>.tmp" in the
// folder "tmp" of the product root (O_EXCL, mode 0600, random part from getrandom), loads it
// through /proc/self/fd/<n> of the descriptor that wrote it (so the file loaded is the one
// written, whatever the folder's other users do), binds its seven entry points and opens the
// secure file. Destroying the reader closes the file, unloads the library and unlinks the
// temporary file. Readers are made one at a time, on the caller's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "linkset/memseal.h"

// The path of the last auxiliary-library file written (empty when none is left); the library's
// unloading deletes it when it still exists.
extern std::string ArquivoTemporario;

// The bytes of libmemseal.so as built into Linkset2.
std::span<const unsigned char> BibliotecaMemseal();

// Handle of a reader whose auxiliary library could not be prepared.
inline constexpr int16_t kIniSegSemBiblioteca = -1000;

class TIniSeg {
  public:
    // Prepares the auxiliary library and opens arquivo with senha. When the temporary file
    // cannot be written: an error box with message 690 and the handle -1000. When the library
    // is written but cannot be loaded or lacks an entry point: throws std::runtime_error with
    // message 311 (the reader is not created). When the handle is negative: a beep and an
    // information box with message 309 (handle -1000) or 310 (file name and handle); the
    // reader exists and every read gives an empty text.
    TIniSeg(const std::string& arquivo, const std::string& senha);
    ~TIniSeg();
    TIniSeg(const TIniSeg&) = delete;
    TIniSeg& operator=(const TIniSeg&) = delete;

    // saida := the value of chave in secao, at most 255 characters; padrao when absent; an
    // empty text when the file is not open.
    void LeValor(const std::string& secao, const std::string& chave, std::string& saida,
                 const std::string& padrao);

    int16_t Handle() const { return handle_; }

  private:
    // Writes, loads and binds the auxiliary library. False (after the error box) when the
    // temporary file cannot be written; throws when the written library cannot be loaded.
    bool CarregaBiblioteca();
    void Descarrega();

    std::string arquivo_;
    std::string senha_;
    int16_t handle_ = kIniSegSemBiblioteca;
    void* modulo_ = nullptr;
    int descritor_ = -1;
    std::string temporario_;  // this reader's auxiliary-library file
    MemsealAbreFn memseal_ = nullptr;
    MemsealAbreFn op_mem_ = nullptr;
    MemsealAbreFn abrir_arquivo_ = nullptr;
    MemsealFechaFn fechar_arquivo_ = nullptr;
    MemsealLeVarFn ler_arquivo_var_ = nullptr;
    MemsealLeSecsFn ler_arquivo_secs_ = nullptr;
    MemsealEscreveVarFn escrever_arquivo_var_ = nullptr;
};
