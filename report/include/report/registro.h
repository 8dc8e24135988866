// The journal record as the report program reads it (RegistroLog, 214 bytes) and the program-wide
// state that the record rules share: the one current-record buffer, the decoded texts of the
// current record by column, the cancelled-purchase table and the brand-name table.
//
// Everything here runs on the window thread; the decoded texts of a record are overwritten by
// the next one. Texts are Windows-1252 bytes, short texts of at most 255 characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HostRelatorio;
class ArquivoLog;

constexpr size_t TAM_REGISTRO_LOG = 214;
constexpr size_t TAM_STRING_CURTA = 255;

// Field offsets of RegistroLog (numbers of more than one byte are little-endian).
enum : size_t {
    REG_TERMINAL = 0,            // 9 chars
    REG_MARCA_BANDEIRA = 9,      // '#' when REG_BANDEIRA holds a brand code
    REG_BANDEIRA = 10,           // u16
    REG_NSU_KORVO = 12,          // 7 chars
    REG_NSU_HOST = 19,           // 10 chars, default place of the host NSU
    REG_ESTADO = 29,             // u8
    REG_CODIGO_TRANSACAO = 30,   // u8
    REG_CODIGO_PROCESSAMENTO = 31,  // 7 chars
    REG_CODIGO_RESPOSTA = 38,    // 2 chars (3 on network 125 and code 296)
    REG_HORA = 50,               // 7 chars hhmmss
    REG_CARTAO = 57,             // 46 chars, scrambled card or bank data
    REG_PONTOS_MARV = 66,        // 11 chars, code 266
    REG_NSU_HOST_77 = 77,        // 12 chars
    REG_NSU_HOST_78 = 78,        // 12 chars
    REG_CPF_266 = 79,            // 11 chars
    REG_NSU_HOST_80 = 80,        // 12 chars
    REG_AUTORIZACAO_116 = 82,    // 46 chars, network 1 with code 116
    REG_NSU_HOST_83 = 83,        // 12 chars
    REG_TAXA_COBRADA = 88,       // 13 chars, network 82
    REG_NUM_TIV = 89,            // 11 chars, code 270
    REG_NSU_HOST_90 = 90,        // 12 chars, network 41; cancelled document on 206, 207
    REG_CODIGO_SERVICO = 91,     // 6 chars, network 246
    REG_TAXAS = 93,              // 10 or 46 chars
    REG_CPF_270 = 100,           // 11 chars, code 270
    REG_REFINO = 109,            // u8
    REG_VALOR = 112,             // 13 chars, cents
    REG_PARCELAS = 130,          // 3 chars
    REG_CODIGO_AUTORIZACAO = 133,  // 6 chars
    REG_REDE = 140,              // u8, 0: the 16-bit code at REG_CODIGO_REDE applies
    REG_DATA_LANCAMENTO = 141,   // 5 chars MMDD
    REG_INDICADOR_144 = 144,     // u8, indicator kept beside the decoded texts, not shown
    REG_DOCUMENTO_CANCELADO = 147,  // 10 chars (12 on codes 296 and 309)
    REG_ESTABELECIMENTO = 169,   // 16 chars
    REG_EMPRESA = 185,           // 9 chars
    REG_MODO_ENTRADA = 194,      // 3 chars
    REG_TIPO_DATA_LANCAMENTO = 196,  // u8
    REG_INDICE_EXTENSAO = 197,   // u16
    REG_COD_FRENTISTA = 199,     // 2 chars, code 270
    REG_SEGUNDA_HORA = 201,      // 6 chars
    REG_CODIGO_REDE = 210,       // u16
    REG_SUBTIPO = 212,           // u8
    REG_BANDEIRA_REDE41 = 213,   // u8
};

// The 40 listing columns, in the order of the column table (entry number - 1).
enum ColunaRelatorio : int32_t {
    COL_HORA, COL_NOMEPROD, COL_EMPRESA, COL_NSUKORVO, COL_NSUHOST, COL_TRANSACAO, COL_ESTADO,
    COL_CODRESP, COL_CARTAO, COL_VALOR, COL_TERMINAL, COL_CODAUTORIZ, COL_TITCOMPLTRN,
    COL_CODPROCES, COL_NUMPARCELAS, COL_DATALANCA, COL_DOCCANCEL, COL_VALORSAQUE,
    COL_TAXASERVICO, COL_TAXAEMBARQUE, COL_TERMLOGICO, COL_PRODUTO, COL_BIT22, COL_ESTAB,
    COL_CPF_CNPJ, COL_AUTORIZ, COL_VALOR_DACASA, COL_TAXA_COBRADA, COL_NUMERO_PEDIDO,
    COL_CODIGO_SERVICO, COL_NUM_TAG, COL_NUM_TIV, COL_COD_FRENTISTA, COL_NUM_AUTORIZACAO,
    COL_COD_DEPENDENTE, COL_RECEITA, COL_VLR_DESCONTO, COL_PONTOS_MARV, COL_MODO_ENTRADA,
    COL_INDICE,
    QTD_COLUNAS
};

constexpr int32_t MAX_COMPRAS_CANCELADAS = 300;
constexpr int32_t MAX_BANDEIRAS = 100000;

// One cancelled purchase of the journal file being listed.
struct CompraCancelada {
    char documento[13];   // the document's characters (at most 12) and a NUL
    int32_t indice;       // record index of the cancellation
    char valor[17];       // amount in cents (13 characters at 112) and a NUL
};

// Brand names by brand code (Bandeiras.ini) and the count loaded.
struct TabBandeiras {
    std::vector<std::string> nomes = std::vector<std::string>(MAX_BANDEIRAS);
    int32_t quantidade = 0;
};

// Copies that the filters and the printed report use beside the display texts.
struct CopiasImpressao {
    std::string terminal;       // COL_TERMINAL blank-padded to 8
    std::string autorizacao;    // COL_CODAUTORIZ cut and blank-padded to 6
    std::string parcelas;       // COL_NUMPARCELAS right-aligned in 2
    std::string cartao;         // COL_CARTAO right-aligned in 23
};

// The record bytes a kept result followed from: Guarda records them, Esquece drops them, and
// Segue says whether registro is those bytes, so a result is taken again only for the same record.
class OrigemRegistro {
  public:
    void Guarda(const std::array<uint8_t, TAM_REGISTRO_LOG>& registro) {
        registro_ = registro;
        guardada_ = true;
    }
    void Esquece() { guardada_ = false; }
    bool Segue(const std::array<uint8_t, TAM_REGISTRO_LOG>& registro) const {
        return guardada_ && registro_ == registro;
    }

  private:
    std::array<uint8_t, TAM_REGISTRO_LOG> registro_{};
    bool guardada_ = false;
};

// The mnemonic text last classified (DeterminaCodigoTransacao) and the record bytes it followed
// from; kept only when it followed from those bytes alone.
struct MnemonicoClassificado {
    OrigemRegistro origem;
    std::string texto;
};

// The fields the acceptance check decoded (DecodificaCamposAceite) and the record bytes they
// followed from, kept once all four were decoded from those bytes.
struct CamposAceite {
    OrigemRegistro origem;
    std::string terminal;           // COL_TERMINAL
    std::string copia_terminal;     // copias.terminal
    std::string nsu_host;           // COL_NSUHOST
    std::string valor;              // COL_VALOR
    std::string valor_sem_brancos;
    std::string hora;               // COL_HORA
    bool terminal_valido = false;
    bool nsu_host_valido = false;
    bool hora_valida = false;
};

// Rules of other components that the cancelled-purchase search asks of the current record:
// the report rules' EhCancelamento and EhCancelamentoVirtual unless replaced. Unset, no record
// counts as a completed cancellation.
struct RegrasCancelamento {
    bool (*eh_cancelamento)() = nullptr;           // a completed cancellation
    bool (*eh_cancelamento_virtual)() = nullptr;   // a virtual cancellation
};

// The main window's choices that the report rules read, as values: the window copies them into
// its report (EstadoRelatorio::escolhas) at the top of a command, before the rules run, so no
// rule calls back into the window for them.
struct EscolhasRelatorio {
    std::string pasta_base;           // parent of the working directory, ending in '/'
    std::string pasta_config;         // pasta_base + "config/"
    std::string data_listagem;        // the selected listing date "DD/MM/YYYY"
    std::string empresa;              // the company combo's text
    bool modo_grupo = false;          // group mode
    bool grupo_do_combo = false;      // the choice came from the group combo
    std::string id_grupo;             // the selected group id
    std::string caminho_arquivo_log;  // the journal file being listed
    std::string tipo_arquivo_log;     // the three characters at positions 10 to 12 of its name
    bool menu_carga_de_tabelas = false;  // menu item Cargadetabelas1 or ExibeCargadeTabela ticked
};

struct EstadoRelatorio {
    // The current record.
    std::array<uint8_t, TAM_REGISTRO_LOG> registro{};
    // Decoded texts by column; COL_INDICE is kept by the listing.
    std::array<std::string, QTD_COLUNAS> campos;
    CopiasImpressao copias;
    // The second time (offset 201), which has no column of its own.
    std::string segunda_hora;
    // The amount of COL_VALOR without its leading blanks.
    std::string valor_sem_brancos;
    // The indicator byte 144 as a one-character text (CopiaIndicador144); no column shows it.
    std::string indicador144;
    // The mnemonic and the fields of the acceptance check, for the full decoding of the same
    // record.
    MnemonicoClassificado mnemonico;
    CamposAceite aceite;
    // Records of the listed file whose key fields were not valid; the listing resets it before
    // a file and reads it after.
    uint32_t registros_invalidos = 0;

    // The main window (not owned) for the three methods the rules call back and the error box;
    // set by the window before any record is decoded.
    HostRelatorio* host = nullptr;
    // The window's choices, copied by the window at the top of each command.
    EscolhasRelatorio escolhas;

    // Position of the record that Calcula_Posicao_Registro computes, and the record size the
    // caller sets before the call.
    int64_t posicao_registro = 0;
    int32_t tamanho_registro = static_cast<int32_t>(TAM_REGISTRO_LOG);

    // Cancelled purchases of the journal file being listed (entries 0 to 299 hold positions 1 to
    // 300), the search file and the host NSU that Procura_Compra_Cancelada formats.
    std::array<CompraCancelada, MAX_COMPRAS_CANCELADAS> compras_canceladas{};
    int32_t qtd_compras_canceladas = 0;
    std::unique_ptr<ArquivoLog> arquivo_busca;
    std::string nsu_compra_procurada;
    RegrasCancelamento regras_cancelamento;

    TabBandeiras bandeiras;
    std::string codigo_loja;
    std::string modo_impressora;

    EstadoRelatorio();
    ~EstadoRelatorio();
};

// The program's one report record. The window's commands read it once and pass it to the rules
// that take a report; a rule called without one works on this record.
EstadoRelatorio& Relatorio();

// Empties every decoded text and copy, the second time, the unpadded amount and the indicator
// 144 (done before each record is decoded).
void LimpaCamposRegistro(EstadoRelatorio& r = Relatorio());

// ---- Reading fields of the current record -------------------------------------------------

// The network byte (140) and the 16-bit network code (210) of the current record.
uint8_t RedeRegistro(const EstadoRelatorio& r = Relatorio());
uint16_t CodigoRedeRegistro(const EstadoRelatorio& r = Relatorio());
// The network code the rules test: byte 140, or the code at 210 when that byte is 0.
int32_t RedeEfetiva(const EstadoRelatorio& r = Relatorio());
uint8_t EstadoRegistro(const EstadoRelatorio& r = Relatorio());
uint8_t CodigoTransacaoRegistro(const EstadoRelatorio& r = Relatorio());

// The text of a field of the current record: up to its first NUL, at most maximo characters.
std::string CampoTexto(const EstadoRelatorio& r, size_t offset, size_t maximo);
std::string CampoTexto(size_t offset, size_t maximo);
// The same text as a view into the record buffer, valid until the next record is read.
std::string_view CampoVista(const EstadoRelatorio& r, size_t offset, size_t maximo);
std::string_view CampoVista(size_t offset, size_t maximo);
