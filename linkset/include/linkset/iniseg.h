// TIniSeg, the reader of secure INI files (the scrambled INI format of the framework's
// secureini.h), through the auxiliary library libmemseal.so that Linkset2 carries as data.
//
// Creating a reader loads the auxiliary library from sealed memory (ZV_LibraryLoadSealed: a
// memory file "libmemseal.so" in no folder, sealed against every write before it is loaded), so
// the code it runs is the code Linkset2 carries, whoever owns the product root and whatever runs
// it; binds its seven entry points and opens the secure file. Destroying the reader closes the
// file and unloads the library. Readers are made one at a time, on the caller's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "linkset/memseal.h"

// The bytes of libmemseal.so as built into Linkset2.
std::span<const unsigned char> BibliotecaMemseal();

// Handle of a reader whose auxiliary library could not be prepared.
inline constexpr int16_t kIniSegSemBiblioteca = -1000;
// Handle of a reader whose file could not be read (the auxiliary library's own code for it).
inline constexpr int16_t kIniSegIlegivel = -2;

class TIniSeg {
  public:
    // Prepares the auxiliary library and opens arquivo with senha. When its memory cannot be
    // made, filled or sealed: an error box with message 690 naming "memfd:libmemseal.so", and
    // the handle -1000. When the library
    // is written but cannot be loaded or lacks an entry point: throws std::runtime_error with
    // message 311 (the reader is not created). When the handle is negative: a beep and an
    // information box with message 309 (handle -1000) or 310 (file name and handle); the
    // reader exists and every read gives an empty text. The file is looked at beneath the
    // product root first (EstadoNaRaiz), since the auxiliary library opens it by path: a name
    // that is there but is no regular file (a link, a mount point another account made) is not
    // opened and has the handle kIniSegIlegivel, as a file the library could not read.
    TIniSeg(const std::string& arquivo, const std::string& senha);
    ~TIniSeg();
    TIniSeg(const TIniSeg&) = delete;
    TIniSeg& operator=(const TIniSeg&) = delete;

    // saida := the value of chave in secao, at most 255 characters; padrao when absent; an
    // empty text when the file is not open.
    void LeValor(const std::string& secao, const std::string& chave, std::string& saida,
                 const std::string& padrao);

    int16_t Handle() const { return handle_; }

    // Test seam: called with the library's handle once it is loaded and bound, before the
    // secure file is opened through it (null: nothing).
    static void (*DepoisDeCarregar)(void* modulo);

  private:
    // Loads and binds the auxiliary library. False (after the error box) when its memory
    // cannot be prepared; throws when the library cannot be loaded from it.
    bool CarregaBiblioteca();
    void Descarrega();

    std::string arquivo_;
    std::string senha_;
    int16_t handle_ = kIniSegSemBiblioteca;
    void* modulo_ = nullptr;
    MemsealAbreFn memseal_ = nullptr;
    MemsealAbreFn op_mem_ = nullptr;
    MemsealAbreFn abrir_arquivo_ = nullptr;
    MemsealFechaFn fechar_arquivo_ = nullptr;
    MemsealLeVarFn ler_arquivo_var_ = nullptr;
    MemsealLeSecsFn ler_arquivo_secs_ = nullptr;
    MemsealEscreveVarFn escrever_arquivo_var_ = nullptr;
};
