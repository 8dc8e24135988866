// The folders of the report window: the product root and its configuration folder with the two
// files read from it, the journal folders (single, per company, per group) and the journal kind
// that chooses among them, and the folders the listing reads at present. The creation sets them
// from the root; the activation and the menu's log kinds set the journal folders again.
#pragma once

#include <string>

struct PastasRelat {
    std::string pasta_raiz;          // parent of the working directory, ending in '/'
    std::string pasta_config;        // pasta_raiz + "config/"
    std::string caminho_colunas;     // pasta_raiz + "config/VEVEZUZU.ini"
    std::string caminho_loja;        // pasta_raiz + "config/comunic.cnf"
    std::string pasta_log_unico;     // pasta_raiz + "log"
    std::string pasta_log_empresas;  // pasta_raiz + "log/Empresas"
    std::string pasta_log_grupos;    // pasta_raiz + "log/Grupos"
    std::string tipo_log;            // TipoLog: "1" or empty single, else per company
    std::string pasta_log_primaria;  // current journal folders
    std::string pasta_log_secundaria;

    // Sets the root and the configuration folder, the two files in it and the journal folders.
    void DefineRaiz(const std::string& raiz, const std::string& config);
    // Sets the three journal folders from the root.
    void DefinePastasLog();
    // Per-company mode ("Log Por Empresa"): a journal kind that is neither empty nor "1".
    bool PorEmpresa() const { return !tipo_log.empty() && tipo_log != "1"; }
    // The journal folder of a company or a group; empty when the code cannot name one folder
    // there (a typed code such as ".." or "a/b" must not lead the walk elsewhere).
    std::string PastaEmpresa(const std::string& codigo) const;
    std::string PastaGrupo(const std::string& codigo) const;
};
