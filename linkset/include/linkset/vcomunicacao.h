// TVComunicacao, the read-only model behind the view of the communication configuration, and
// the source of the network and IF name lists of PegaListaRedeIF: its own reading of
// comunic.cnf and of the names in the secure network list Linkset.bin.
//
// Toolkit-free: the two list views are filled as rows of column texts (LinhasLista), which the
// form copies into its widgets. Texts are Windows-1252 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"

// The rows of a list view, each a vector of its column texts.
using LinhasLista = std::vector<std::vector<std::string>>;

inline constexpr size_t kTamanhoBufferComunic = 2 + kMaximoRegistros * kTamanhoRegistro;

class TVComunicacao {
  public:
    // Reads the names of ".\Linkset.bin" in the current folder (a code inside the list without a
    // name gets message 76) and the records of the file at caminho (nothing when it is missing
    // or empty). Throws std::runtime_error when Linkset.bin cannot be opened (its maximum is not
    // a number).
    explicit TVComunicacao(std::string caminho);
    ~TVComunicacao();

    // 0: a copy of NomesRedes; 1: of NomesIFs; any other value: an empty list.
    std::vector<std::string> ListaNomes(int tipo) const;
    // "  Interface PDV :", the communication type, " <path 1> - <path 2> ", message 19 or 20.
    std::string ResumoInterfacePDV() const;
    // One row (Índice, Tipo, Nome) for each host interface held.
    void ListaInterfacesHost(LinhasLista& lista) const;
    // For each network held, in code order: its main row (Nome, CodRede, Interface, Ebcdic,
    // Dados de Comunicação, Preambulo), its detail rows (Dados only) and an empty separator row.
    void ListaModulos(LinhasLista& lista) const;

    // The network's name ("TICKET ACCOR SERVICE" in any case given as "Edenred"); empty for a
    // code without a name.
    std::string NomeRede(int codigo) const;
    // The IF label of the IF whose name equals the network's name (the last such); empty when
    // none.
    std::string RotuloRede(int codigo) const;
    // The first IF code from 1 whose name (with "Edenred" as in NomeRede) equals nome; 0 when
    // none.
    int IndiceIF(const std::string& nome) const;
    // The stored kind (kind minus 1) of the host interface with that number; 99 when none.
    int TipoInterfaceHost(int numero) const;
    // The first TamUserData bytes (at most 16) of the network's user data as two upper-case
    // hexadecimal digits each.
    std::string HexUserData(int codigo) const;
    // The text of a fixed-length field, up to its first NUL.
    static std::string CampoTexto(const char* campo, size_t tamanho);

    std::string Caminho;
    std::vector<std::string> NomesRedes;
    std::vector<std::string> NomesIFs;
    std::vector<std::string> RotulosIFs;
    int MaximoRedes = 0;
    int MaximoIFS = 0;
    size_t QtdRegistros = 0;
    std::array<TRegInterfaceHost, 10> TabInterfacesHost;
    std::vector<TRegRede> TabRedes;  // by code, 1000 entries
    std::vector<TRegIF> TabIFs;      // by IF code, 1000 entries
    TRegInterfacePDV InterfacePDV;
    TRegLoja Loja{};
    std::array<uint16_t, 3> Palavras{};  // the type-6, 7 and 8 words

  private:
    void LeNomes();
    void LeRegistros();
    // The confcom.ini section of an SSL network's IF.
    std::string SecaoSsl(int codigo_if, const std::string& nome) const;
    void DetalheSsl(const TRegRede& rede, std::vector<std::string>& principal,
                    LinhasLista& lista) const;
};

// What the read-only view form shows.
struct TConteudoVisao {
    std::string Caminho;     // <root>/config/comunic.cnf
    std::string ResumoPDV;   // ResumoInterfacePDV
    LinhasLista Interfaces;  // ListaInterfacesHost
    LinhasLista Modulos;     // ListaModulos
};

// The showing of the read-only view: host callback 100 and 1 with empty texts, then
// <root>/config/comunic.cnf read through a TVComunicacao. Throws as TVComunicacao.
TConteudoVisao LeConteudoVisao();
