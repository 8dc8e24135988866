// Test support: a company's host-table file "tabelas.ini" written as the table download writes
// it: the [geral] version keys, the lines of each table under their numbered keys, the counts
// and the assinatura, the integrity text over every line and count (section, key, value).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/integrity.h"
#include "support/temp_dir.h"

namespace zvtest {

// A text blank-filled (or cut) to width characters.
inline std::string coluna(const std::string& texto, size_t largura) {
    std::string s = texto.substr(0, largura);
    s.resize(largura, ' ');
    return s;
}

// A BIN line (24 characters): MinRange, MaxRange, TefBrandId, DataSetVersion.
inline std::string linha_bin(const std::string& minimo, const std::string& maximo,
                             const std::string& id, const std::string& versao = "1") {
    return coluna(minimo, 10) + coluna(maximo, 10) + coluna(id, 3) + coluna(versao, 1);
}
// A brand line (25 characters): Id, Description, BrandType, a blank.
inline std::string linha_bandeira(const std::string& id, const std::string& descricao,
                                  char tipo) {
    return coluna(id, 3) + coluna(descricao, 20) + std::string(1, tipo) + " ";
}
// An AID line (303 characters): AidLen, AID, the other columns blank.
inline std::string linha_aid(int aid_len, const std::string& aid) {
    char tamanho[8];
    std::snprintf(tamanho, sizeof tamanho, "%02d", aid_len);
    return coluna(tamanho, 2) + coluna(aid, 32) + std::string(303 - 34, ' ');
}
// A CA-key line (572 characters): AcquirerNumber, CapkIdx, the other columns blank.
inline std::string linha_chave(const std::string& indice) {
    return coluna("01", 2) + coluna(indice, 2) + std::string(572 - 4, ' ');
}

// A value as the INI writer stores it: in double quotes when reading it back bare would lose
// blanks at its ends or a pair of enclosing quotes.
inline std::string valor_ini(const std::string& valor) {
    const bool aspas = !valor.empty() &&
                       (valor.front() == ' ' || valor.front() == '\t' || valor.back() == ' ' ||
                        valor.back() == '\t' || valor.front() == '"' || valor.front() == '\'');
    return aspas ? "\"" + valor + "\"" : valor;
}

struct TabelasIni {
    std::string versao_bins = "00000001";
    std::string versao_bandeiras = "00000002";
    std::string versao_aid = "00000003";
    std::string versao_chaves = "00000004";
    std::string versao_tabela;  // Geral/VersaoTabela, written when not empty
    std::vector<std::string> bandeiras, aid, chaves, bins;
    // A count written in place of the number of lines (-1: the number of lines).
    int numero_bins = -1;
};

// The text of the file; the assinatura covers what is written.
inline std::string texto_tabelas_ini(const TabelasIni& t) {
    uint8_t soma[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(soma);
    std::string geral = "[geral]\r\nDATA_TABELA=03/03/2026\r\nHORA_TABELA=12:00:00\r\n";
    geral += "versaoAid=" + t.versao_aid + "\r\nversaoChaves=" + t.versao_chaves +
             "\r\nversaoBins=" + t.versao_bins + "\r\nversaoBandeiras=" + t.versao_bandeiras +
             "\r\n";
    std::string corpo;
    auto tabela = [&](const char* secao, const char* formato, const char* chave_numero,
                      const std::vector<std::string>& linhas, int numero) {
        corpo += std::string("[") + secao + "]\r\n";
        for (size_t i = 0; i < linhas.size(); ++i) {
            char chave[32];
            std::snprintf(chave, sizeof chave, formato, static_cast<int>(i + 1));
            corpo += std::string(chave) + "=" + valor_ini(linhas[i]) + "\r\n";
            AcumulaHashIntegridade(soma, secao, chave, linhas[i].c_str());
        }
        const std::string n = std::to_string(numero >= 0 ? numero : static_cast<int>(linhas.size()));
        geral += std::string(chave_numero) + "=" + n + "\r\n";
        AcumulaHashIntegridade(soma, "geral", chave_numero, n.c_str());
    };
    tabela("aid", "aid_%03d", "NumeroAid", t.aid, -1);
    tabela("chavespublicas", "cakey_%03d", "NumeroChavePublica", t.chaves, -1);
    tabela("bins", "bins_%03d", "NumeroBins", t.bins, t.numero_bins);
    tabela("bandeiras", "band_%03d", "NumeroBandeiras", t.bandeiras, -1);
    char assinatura[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(assinatura, soma);
    geral += std::string("assinatura=") + assinatura + "\r\n";
    // "Geral" and "geral" name one section.
    if (!t.versao_tabela.empty()) geral += "VersaoTabela=" + t.versao_tabela + "\r\n";
    return geral + corpo;
}

// Writes the file of company under the product root ("config/vessa/<company>/tabelas.ini"),
// beside its place first and renamed over it, so a rewrite is a new file to the INI cache.
inline void escreve_tabelas_ini(const std::string& raiz, const std::string& empresa,
                                const std::string& texto) {
    const std::string pasta = raiz + "/config/vessa/" + empresa;
    std::filesystem::create_directories(pasta);
    put_file(pasta + "/tabelas.new", texto);
    std::filesystem::rename(pasta + "/tabelas.new", pasta + "/tabelas.ini");
}

}  // namespace zvtest
