// The state of one print job or report file of the window: the page and line reached, the title
// lines and underline of the listing (plain and RTF), the line length and where each pass's
// columns begin (a listing wider than twelve columns prints in passes), and the open report file
// with its name. The printing commands and the report-file writers share it; the window owns one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "relkorvo/pasta_relatorios.h"
#include "runtime/file.h"

// Columns of a listing that one print pass takes.
inline constexpr size_t kColunasPorPassada = 12;

struct EstadoImpressao {
    int32_t linha_impressao = 52;  // next line on the page; 52/70/60: no page begun
    int32_t pagina_impressao = 0;  // pages begun in the current job
    int32_t tamanho_linha = 0;     // L: bytes of a listing line with its CR LF
    int32_t posicao_corte = 0;     // C: where the 13th column begins (from 1)
    // Where each pass's columns begin (from 1): [0] is 1, [k] the leading blank of column
    // 12k; the last entry is the end of the line.
    std::vector<int32_t> cortes_impressao;
    int32_t passada = 1;  // print job of the listing, from 1
    std::string titulo_linha1, titulo_linha2, sublinhado;
    // The RTF forms of the title lines and the underline (each with its CR LF).
    std::string titulo_rtf1, titulo_rtf2, sublinhado_rtf;
    ZV_FILE* arquivo_relatorio = nullptr;  // the open report file of "Para Arquivo"
    std::string arquivo_lst;               // the report file last created (its path)
    std::string nome_lst;                  // its name in the user's report folder
    // The result code of the first write, read or close of the report that failed; 0 when none.
    int32_t erro_arquivo = 0;
    // The file whose read failed (the listing the report is made from) when erro_arquivo is a
    // read's; empty when it is the report's own.
    std::string origem_erro;
    // Whether erro_arquivo came from putting the written report under its name.
    bool erro_publicacao = false;

    // Title lines 1 and 2 (each with its CR LF), the underline, L and the cut positions, from
    // the title lines and the start of each column in them (its leading blank, from 1).
    void DefineTitulos(std::string linha1, std::string linha2, const std::vector<size_t>& inicios);
    // The part of a listing line that the current pass prints: pass 1 the first C characters,
    // later passes their own twelve columns (the last one without CR LF).
    std::string ParteDaPassada(const std::string& linha) const;
    // Makes a new file for the report nome in the user's report folder pasta, under a temporary
    // name (PastaRelatorios::Cria), and opens it for writing through a buffer; arquivo_lst and
    // nome_lst name the report. The runtime's result code.
    int32_t CriaArquivo(PastaRelatorios& pasta, const std::string& nome);
    // Writes texto into the open report file; false when none is open, a write failed before or
    // this one fails (erro_arquivo then holds why).
    bool EscreveNoArquivo(const std::string& texto);
    // A read of caminho, the listing the report is made from, failed with erro: the report is
    // not whole (erro_arquivo and origem_erro hold why, unless a failure came first).
    void FalhaOrigem(const std::string& caminho, int32_t erro);
    // Ends the open report file: with gravou and every write good, writes it out to the disk and
    // puts it under its name in one step (PastaRelatorios::Publica), replacing the earlier
    // report; otherwise removes it, so the earlier report under the name stays as it was. True
    // when the report took its name; false when none was open, gravou is false, or a write, the
    // flush, the close or the rename failed (erro_arquivo then holds why).
    bool FechaArquivo(bool gravou);

  private:
    PastaRelatorios* pasta_ = nullptr;   // the folder of the open report file
    std::string nome_temporario_;        // its temporary name there
};
