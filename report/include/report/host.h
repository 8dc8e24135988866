// What the report rules ask of the main report window (Tf_relat): the three methods the rules
// call back and the error box. The window implements this class and sets itself as
// Relatorio().host; tests use a fake. The window's choices reach the rules as values
// (EscolhasRelatorio), never through this class.
//
// IniciaRelatorio and FechaRelatorio are the window's FormCreate and FormClose steps that
// belong to the rules; the window calls them from its own events.
#pragma once

#include <cstdint>
#include <string>

#include "report/banco_prods.h"
#include "report/modelos.h"

class HostRelatorio {
  public:
    virtual ~HostRelatorio() = default;

    // Sets Relatorio().posicao_registro from the COL_NSUKORVO text of the current record and
    // Relatorio().tamanho_registro (PosicaoRegistroNsu does the arithmetic).
    virtual void Calcula_Posicao_Registro() = 0;
    // Moves Relatorio().arquivo_busca back two records, reads one record and leaves its host NSU
    // in Relatorio().nsu_compra_procurada (ProcuraCompraCanceladaArquivo does the work); false
    // when the file cannot be moved further back.
    virtual bool Procura_Compra_Cancelada() = 0;
    // Sets the window's cancellation amount to 0 and its cancelled-purchase total to "0", and
    // clears the cancelled-purchase table (LimpaComprasCanceladas).
    virtual void ZeraVariaveisCancelamento() = 0;

    // Shows an error box with caption and text.
    virtual void MostraErro(const std::string& titulo, const std::string& texto) = 0;
};

// The window's start-up steps of the rules (FormCreate).
struct InicioRelatorio {
    std::string pasta_base;       // parent of the working directory, ending in '/'
    std::string pasta_config;     // pasta_base + "config/"
    std::string tipo_log;         // ConfLog.ini [log] TipoLog
    bool suporte_grupos = false;  // result of the product-database opening
};

// Loads the brand names of the program-wide report record from "Bandeiras.ini".
void CarregaBandeirasRelatorio();

// The product-database opening and closing and the brand-name load of the start-up and the
// close. They are the real routines unless a test swaps one; a step set to null is a
// programming error, stopped by an assertion.
struct PassosInicioRelatorio {
    bool (*abre_banco_prods)(const char* pasta_config) = AbreBancoProds;  // may throw
    void (*fecha_banco_prods)() = FechaBancoProds;
    void (*carrega_bandeiras_ini)() = CarregaBandeirasRelatorio;
};

// FormCreate: sets the base folder (parent of the working directory) and the configuration
// folder, reads TipoLog from "ConfLog.ini" in the configuration folder (found case-blind),
// opens the product database and keeps its result as the group-support flag (false when the
// step throws), empties the brand-name table and loads it. An exception of another step goes
// to the error box of host (when set) and ends the start-up; the result is false then.
bool IniciaRelatorio(InicioRelatorio* inicio, const PassosInicioRelatorio& passos,
                     HostRelatorio* host);

// FormClose: closes the product database.
void FechaRelatorio(const PassosInicioRelatorio& passos);
