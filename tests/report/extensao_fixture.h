// Test helpers for the extension files: records built from their layouts (fields at offsets,
// the rest zero) and a product root with the window's selection pointing at it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "registro_builder.h"
#include "report/extensao.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "support/temp_dir.h"

namespace reporttest {

struct CampoExt {
    size_t offset;
    std::string bytes;
};

// One record of tamanho bytes with the fields at their offsets.
inline std::string RegistroExt(size_t tamanho, const std::vector<CampoExt>& campos) {
    std::string registro(tamanho, '\0');
    for (const CampoExt& campo : campos) {
        EXPECT_LE(campo.offset + campo.bytes.size(), tamanho);
        registro.replace(campo.offset, campo.bytes.size(), campo.bytes);
    }
    return registro;
}

// A u16 little-endian as bytes.
inline std::string U16Ext(uint16_t valor) {
    return std::string{static_cast<char>(valor & 0xFF), static_cast<char>(valor >> 8)};
}

class ExtensaoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_InifileCacheClear();
        ativo_.Base(raiz_.path() + "/");
        ativo_.escolhas.data_listagem = "15/03/2026";
        ativo_.escolhas.empresa = "00000007";
        Extensao() = ValoresExtensao{};
    }
    void TearDown() override {
        Extensao() = ValoresExtensao{};
        ZV_InifileCacheClear();
    }

    // Writes the file under the base folder (folders created) from the header and records.
    std::string Escreve(const std::string& relativo, const std::vector<std::string>& registros) {
        const std::string caminho = raiz_ / relativo;
        const std::string pasta = caminho.substr(0, caminho.find_last_of('/'));
        ZV_DirCreate(pasta.c_str(), 1);
        std::string bytes;
        for (const std::string& r : registros) bytes += r;
        zvtest::put_file(caminho, bytes);
        return caminho;
    }

    zvtest::TempDir raiz_;
    HostAtivo ativo_;
};

}  // namespace reporttest
