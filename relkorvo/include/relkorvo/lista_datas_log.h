// The journal files of the last folder walked and the date list built from them: the files whose
// names carry a valid month and day, with each file's year, the dates as "YYYYMMDD", and the
// date the window proposes (the latest met). The window's date combo is filled from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/modelos.h"

struct ListaDatasLog {
    ListaTextos FileListBox1;                // valid journal files of the last folder walked
    std::vector<int32_t> anos_arquivos_log;  // the year of each file of FileListBox1
    ListaTextos ListBox3;                    // the dates as "YYYYMMDD"
    std::string data_proposta = "01/01/0001";

    // No journal file.
    void LimpaArquivos() {
        FileListBox1.Limpa();
        anos_arquivos_log.clear();
    }
    // A journal file of the folder walked, dated in year ano.
    void AdicionaArquivo(const std::string& nome, int32_t ano) {
        FileListBox1.itens.push_back(nome);
        anos_arquivos_log.push_back(ano);
    }
    size_t QtdArquivos() const { return FileListBox1.itens.size(); }
};
