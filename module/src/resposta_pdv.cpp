// The module's reply builders.
#include "module/resposta_pdv.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/cabecalho_pdv.h"
#include "framework/pdv_reply.h"
#include "framework/pdvqueue.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"
#include "module/registro_trn.h"
#include "networks/date_arith.h"
#include "runtime/byteorder.h"
#include "runtime/memory.h"
#include "stores/company_record.h"

namespace {

// kTagsProduto3 is chosen only for product '3' (see lista_tags); any other product letter, 0
// included, gets kTagsOutros.
constexpr const char* kTagsProduto3 =
    "0669F269F279F109F379F36959C829F1A9F339F0B9F025F2A9A9F345F345F209F1250";
constexpr const char* kTagsOutros =
    "06282955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250";

// Default card lookup: it reports no card as known, so ProdutoChip resolves every sub-code in
// 0x20..0x2F to '1' until a routine is installed.
bool nao_conhece(BK_InfoEmpresa*, const DadosPedido*, char) {
    return false;
}
// Default company lookup: with it, MontaCampoAbertura returns 0 and the opening reply carries no
// 'C' field.
BK_InfoEmpresa* nenhuma_empresa(const char*) {
    return nullptr;
}

// Read with load() and replaced with exchange(), so a routine set by DefineConsultaCartaoProduto
// is seen whole by later replies.
std::atomic<ConheceCartaoProduto> g_conhece{nao_conhece};
std::atomic<BuscaEmpresaModulo> g_busca_empresa{nenhuma_empresa};

// A reply under assembly: the header, then fields from the cursor on; the data length at
// offset 28 follows every field written.
class Resposta {
  public:
    uint8_t* bytes() { return buffer_; }
    int32_t tamanho() const { return cursor_; }

    // Recomputes the header's data length from the cursor each time: after a 10-byte field the
    // cursor is CABECALHO_PDV_TAMANHO + 10 and the stored length is 10.
    void acrescenta(int32_t n) {
        cursor_ += n;
        CabecalhoPdv h = LeCabecalhoPdv(buffer_);
        DefineTamanhoDadosPdv(h, static_cast<uint16_t>(cursor_ - CABECALHO_PDV_TAMANHO));
        GravaCabecalhoPdv(buffer_, h);
    }
    // MontaCampoResposta writes at the cursor, and the size it returns advances the cursor and the
    // stored length.
    void campo(char tipo, const void* valor, int32_t n) {
        acrescenta(MontaCampoResposta(buffer_ + cursor_, tipo, valor, n));
    }
    // The replies of this file send 'D' whenever they are given a text, an empty one too.
    void display(const char* texto) {
        // MontaCampoDisplay returns 0 for an empty text and would add no field, so the empty case
        // builds a zero-length 'D' field directly.
        if (texto[0] == '\0')
            campo('D', texto, 0);
        else
            acrescenta(korvessa::MontaCampoDisplay(buffer_ + cursor_, texto));
    }
    // The value is zero-filled to TAM_VALOR_H and takes at most two characters of the code; a null
    // code sends an all-zero 'H' value.
    void codigo_resposta(const char* codigo) {
        uint8_t valor[TAM_VALOR_H] = {};
        if (codigo != nullptr) std::memcpy(valor, codigo, strnlen(codigo, 2));
        campo('H', valor, TAM_VALOR_H);
    }
    // Only the cursor moves here, because AnexaBlocoChip adds the block's size to the length
    // already stored in the header.
    void bloco_chip(const char* codigo, int32_t flag, char produto) {
        // AnexaBlocoChip keeps offset 28 itself.
        cursor_ += AnexaBlocoChip(buffer_, cursor_, codigo, flag, produto);
    }
    // The size sent is the cursor, so it includes the header.
    void envia() { EnviaRespostaPdv(buffer_, static_cast<uint16_t>(cursor_)); }

    // The header of an answer built from a journal record.
    void cabecalho(uint8_t codigo, uint8_t subcodigo, const RegistroTrn* r) {
        // Called while the cursor still sits just past the header; the length it leaves is
        // corrected by the next field written.
        CabecalhoRespostaRegistro(buffer_, codigo, subcodigo, r);
    }

  private:
    uint8_t buffer_[TAM_BUFFER_RESPOSTA] = {};
    // Fields always start right after the header; the zeroed buffer means unwritten bytes go out
    // as zero.
    int32_t cursor_ = CABECALHO_PDV_TAMANHO;
};

// Field order: header, optional display, then an 'H' code only when codigo is nonzero; the 'C'
// opening field is added only when codigo is 0 and the record's sub-code is 1. The header takes
// the low byte of SubCodigo, e.g. 0x0121 gives 0x21.
void monta_resposta(Resposta& resposta, uint8_t codigo, const char* display,
                    const char* codigo_resposta, const RegistroTrn* registro) {
    resposta.cabecalho(codigo, static_cast<uint8_t>(registro->SubCodigo & 0xFF), registro);
    if (display != nullptr) resposta.display(display);
    if (codigo != 0) resposta.codigo_resposta(codigo_resposta);
    if (codigo == 0 && registro->SubCodigo == 1)
        resposta.acrescenta(
            korvessa::MontaCampoAbertura(resposta.bytes() + resposta.tamanho(), registro->Empresa));
}

}  // namespace

void CabecalhoRespostaRegistro(uint8_t* resposta, uint8_t codigo, uint8_t subcodigo,
                               const RegistroTrn* r) {
    // The data length stays as the caller set it.
    CabecalhoPdv h = LeCabecalhoPdv(resposta);
    DefinePalavraPdv(h, r->Palavra);
    h.Funcao = codigo;
    h.Subcodigo = subcodigo;
    std::memcpy(h.Terminal, r->Terminal, sizeof h.Terminal);
    // The record keeps the brand marker where the request had its routing digits; the reply
    // must reach the PDV that sent the request.
    const uint8_t* roteamento =
        r->RoteamentoPdv[0] != 0 || r->Roteamento[0] == '#' ? r->RoteamentoPdv : r->Roteamento;
    std::memcpy(h.Roteamento, roteamento, sizeof h.Roteamento);
    h.Sequencia = r->Sequencia;
    // Reserved bytes are cleared rather than copied from the request.
    std::memset(h.Reservado, 0, sizeof h.Reservado);
    std::memcpy(h.Empresa, r->Empresa, sizeof h.Empresa);
    GravaCabecalhoPdv(resposta, h);
}

void EnviaRespostaPdv(uint8_t* resposta, uint16_t tamanho) {
    EnviaMensagemPdvLimpa(resposta, tamanho);
}

// The reply object is allocated with make_unique, keeping the TAM_BUFFER_RESPOSTA buffer off the
// stack; the last argument is not used.
void RespondePdv(uint8_t codigo, const char* display, const char* codigo_resposta,
                 const RegistroTrn* registro, const uint8_t*) {
    auto resposta = std::make_unique<Resposta>();
    monta_resposta(*resposta, codigo, display, codigo_resposta, registro);
    resposta->envia();
}

void RespondePdvChip(uint8_t codigo, const char* display, const char* codigo_resposta,
                     const RegistroTrn* registro, const uint8_t*, const DadosPedido* dados,
                     BK_InfoEmpresa* empresa) {
    auto resposta = std::make_unique<Resposta>();
    monta_resposta(*resposta, codigo, display, codigo_resposta, registro);
    // A chip block needs all three: request data, its Chip flag and a company. It is sent with
    // code "Z3" and flag 1, which MontaCampoResultadoEmv receives as decision '0'.
    if (dados != nullptr && dados->Chip != 0 && empresa != nullptr)
        resposta->bloco_chip("Z3", 1, ProdutoChip(dados, registro->SubCodigo, empresa));
    resposta->envia();
}

void RespondePdvIndisp(const uint8_t* pedido, const char* display, const DadosPedido* dados) {
    // Without the request there is no header to answer, so nothing is sent.
    if (pedido == nullptr) return;
    auto resposta = std::make_unique<Resposta>();
    uint8_t* bytes = resposta->bytes();
    // The reply reuses the request's header, changing only the function and resetting the data
    // length to 0 before fields are added.
    CabecalhoPdv h = LeCabecalhoPdv(pedido);
    h.Funcao = RESPOSTA_PDV_INDISPONIVEL;
    DefineTamanhoDadosPdv(h, 0);
    GravaCabecalhoPdv(bytes, h);
    if (display != nullptr) resposta->display(display);
    resposta->codigo_resposta("S0");
    // Here the product comes straight from the request, without ProdutoChip, and flag 0 becomes
    // decision '1'.
    if (dados != nullptr && dados->Chip != 0) resposta->bloco_chip("00", 0, dados->Produto);
    resposta->envia();
}

void RespondePdvServicoIndisp(const uint8_t* pedido) {
    RespondePdvIndisp(pedido, "Servico indisp.", nullptr);
}

void RespondePdvServicoIndispChip(const uint8_t* pedido, const DadosPedido* dados) {
    RespondePdvIndisp(pedido, "Servico indisp.", dados);
}

void RespondePdvAguarde(const RegistroTrn* registro) {
    auto resposta = std::make_unique<Resposta>();
    // A waiting notice: accepted function, SUBCODIGO_AGUARDE sub-code and a display only, with no
    // 'H' field.
    resposta->cabecalho(RESPOSTA_PDV_ACEITA, SUBCODIGO_AGUARDE, registro);
    resposta->display("Aguarde...");
    resposta->envia();
}

// Precondition: the header's data length must already cover every byte before tamanho, since n is
// added to it rather than recomputed. Returns n so the caller can move its own cursor.
int32_t AnexaBlocoChip(uint8_t* resposta, int32_t tamanho, const char* codigo, int32_t flag,
                       char produto) {
    const int32_t n = korvessa::MontaCampoResultadoEmv(resposta + tamanho, nullptr, 0, codigo,
                                                       flag != 0 ? '0' : '1', produto);
    CabecalhoPdv h = LeCabecalhoPdv(resposta);
    DefineTamanhoDadosPdv(h, static_cast<uint16_t>(TamanhoDadosPdv(h) + n));
    GravaCabecalhoPdv(resposta, h);
    return n;
}

// Product from the request wins. Otherwise the low sub-code byte decides: 0x30..0x3F gives '2';
// 0x20..0x2F gives '3' only when the card is known under '3' and not under '1', e.g. known under
// both gives '1'; any other value gives 0.
char ProdutoChip(const DadosPedido* dados, uint16_t subcodigo, BK_InfoEmpresa* empresa) {
    if (dados->Produto != 0) return dados->Produto;
    const uint8_t sub = static_cast<uint8_t>(subcodigo & 0xFF);
    if (sub >= 0x30 && sub <= 0x3F) return '2';
    if (sub >= 0x20 && sub <= 0x2F) {
        // Loaded once, so both checks use the same routine even if it is replaced meanwhile.
        const ConheceCartaoProduto conhece = g_conhece.load();
        return conhece(empresa, dados, '3') && !conhece(empresa, dados, '1') ? '3' : '1';
    }
    return 0;
}

// A null routine restores the default; the previous routine is returned so the caller can put it
// back later.
ConheceCartaoProduto DefineConsultaCartaoProduto(ConheceCartaoProduto rotina) {
    return g_conhece.exchange(rotina != nullptr ? rotina : nao_conhece);
}

BuscaEmpresaModulo DefineBuscaEmpresa(BuscaEmpresaModulo rotina) {
    return g_busca_empresa.exchange(rotina != nullptr ? rotina : nenhuma_empresa);
}

namespace korvessa {

namespace {

// File-image offsets of the company record (stores/company_record.h).
constexpr size_t kImagemTimeoutOperador = 16;
constexpr size_t kImagemSenhaLojista = 28;
// Used as a byte count, not an offset: 72 bytes are copied starting at kImagemSenhaLojista.
constexpr size_t kImagemBlocoLoja = 72;  // senha_lojista .. entrada_via_pin
constexpr size_t kImagemParcelasDebito = 512;

// The EMV tag list that the PIN pad returns, by product letter.
const char* lista_tags(char produto) {
    return produto == '3' ? kTagsProduto3 : kTagsOutros;
}

// The 'X' form of a chip block: 0x01, 'X', LE16 text length + 1, 'R', the text.
int32_t escreve_bloco_x(uint8_t* out, const std::string& texto) {
    // For a 100-character text the stored length is 101, counting the 'R', and the function
    // returns 105 bytes written.
    out[0] = 0x01;
    out[1] = 'X';
    ZV_PutLe16(out + 2, static_cast<uint16_t>(texto.size() + 1));
    out[4] = 'R';
    std::memcpy(out + 5, texto.data(), texto.size());
    return static_cast<int32_t>(texto.size()) + 5;
}

}  // namespace

// Returns 0, adding no field, when the company, its record or the converted image is missing.
int32_t MontaCampoAbertura(uint8_t* out, const char* empresa) {
    BK_InfoEmpresa* info = g_busca_empresa.load()(empresa);
    if (info == nullptr || info->registro == nullptr) return 0;
    BK_RegLoj& loja = info->registro->reg_loj;
    // A NUL at byte 3 marks the first three characters as a day count, e.g. "045" adds 45 days to
    // today; characters 2-3 of the computed date are stored first, then characters 0-1, in the
    // record itself.
    if (loja.data_agenda[3] == '\0') {
        // Still a count of days: later openings send the date it gives today.
        char dias[4] = {};
        std::memcpy(dias, loja.data_agenda, 3);
        char ddmmyy[7];
        DataHojeMaisDias(std::atoi(dias), ddmmyy);
        std::memcpy(loja.data_agenda, ddmmyy + 2, 2);
        std::memcpy(loja.data_agenda + 2, ddmmyy, 2);
    }
    uint8_t* imagem = BK_InfoEmpresaConverteGravacao(info->registro);
    if (imagem == nullptr) return 0;
    // The length byte counts the 'C' tag plus TAM_VALOR_C value bytes; the function reports
    // TAM_VALOR_C + 2 bytes in total.
    out[0] = TAM_VALOR_C + 1;
    out[1] = 'C';
    uint8_t* p = out + 2;
    std::memcpy(p, imagem + kImagemSenhaLojista, kImagemBlocoLoja);
    p += kImagemBlocoLoja;
    std::memcpy(p, imagem + kImagemTimeoutOperador, 2);
    p += 2;
    // num_parcelas_debito, intervalo_parcelas_debito (u16), parcela_debito_vista, mes_fechado
    // and nota_promissoria lie together in the image.
    std::memcpy(p, imagem + kImagemParcelasDebito, 7);
    // The image is freed only after all three copies out of it.
    ZV_MemFree(imagem);
    return TAM_VALOR_C + 2;
}

// Text layout: "11", decision, '0', up to two code characters, the data length in three digits,
// data only for decision '0' or '9', "000", then the product's tag list. AnexaBlocoChip("Z3", flag
// 1) gives "1100Z3000000" followed by the tags.
int32_t MontaCampoResultadoEmv(uint8_t* out, const char* dados, int32_t tamanho, const char* codigo,
                               char decisao, char produto) {
    std::string texto = "11";
    texto += decisao;
    texto += '0';
    texto.append(codigo, strnlen(codigo, 2));
    char numero[16];
    std::snprintf(numero, sizeof numero, "%03d", tamanho);
    texto += numero;
    if ((decisao == '0' || decisao == '9') && tamanho > 0 && dados != nullptr)
        texto.append(dados, static_cast<size_t>(tamanho));
    texto += "000";
    texto += lista_tags(produto);
    return escreve_bloco_x(out, texto);
}

// The text is fixed except for the tag list chosen by the product, which sits between two "000"
// groups.
int32_t MontaCampoPedidoEmv(uint8_t* out, char produto) {
    std::string texto = "21";
    texto += "000";
    texto += "0013";
    texto += "16";
    texto.append(32, '0');
    texto += "1";
    texto.append(8, '0');
    texto += "00";
    texto.append(8, '0');
    texto += "00";
    texto += "000";
    texto += lista_tags(produto);
    texto += "000";
    return escreve_bloco_x(out, texto);
}

// A null or empty text yields no field; when Modulo().TruncaDisplay is set, only the first
// TAM_DISPLAY_TRUNCADO characters are sent.
int32_t MontaCampoDisplay(uint8_t* out, const char* texto) {
    if (texto == nullptr) return 0;
    int32_t n = static_cast<int32_t>(std::strlen(texto));
    if (Modulo().TruncaDisplay != 0 && n > TAM_DISPLAY_TRUNCADO) n = TAM_DISPLAY_TRUNCADO;
    if (n == 0) return 0;
    return MontaCampoResposta(out, 'D', texto, n);
}

}  // namespace korvessa
