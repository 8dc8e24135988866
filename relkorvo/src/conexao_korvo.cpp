// The connection to the switch through libpaylnk: open, send, read a reply, close.
#include "relkorvo/conexao_korvo.h"

#include <algorithm>
#include <cstring>

#include "paylnk/paylnk.h"

namespace {

constexpr uint16_t kTipoConexao = 768;
constexpr uint16_t kVersaoConexao = 1;

// Closes the library's connection after a failed exchange.
void desconecta() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.conectado = false;
    c.aberta = false;
    _DisconectaKorvo();
}

}  // namespace

ConexaoKorvoEstado& ConexaoKorvo() {
    static ConexaoKorvoEstado estado;
    return estado;
}

int32_t AbreConexaoKorvo() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.tam_resposta = 0;
    // A connection left open by the last exchange (network 125) is closed before the next one.
    if (c.aberta) {
        c.aberta = false;
        _DisconectaKorvo();
    }
    const int32_t rc =
        _ConectaKorvo(c.endereco.c_str(), c.terminal.c_str(), kTipoConexao, kVersaoConexao);
    c.aberta = rc == 0;
    return rc;
}

int32_t EnviaFimTrn() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.tam_resposta = 0;
    c.pedido.tam_bloco = 12;
    c.sequencia_enviada = c.sequencia_recebida;
    c.pedido.sequencia = c.sequencia_enviada;
    if (_EnviaFimTrnKorvoZ(c.pedido.funcao, c.pedido.codigo_transacao, c.pedido.sequencia,
                           c.pedido.bloco.data(), c.pedido.tam_bloco, c.pedido.empresa.c_str()) < 0) {
        desconecta();
        return -1;
    }
    return 0;
}

int32_t FechaConexaoKorvo() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.aberta = false;
    _DisconectaKorvo();
    return 1;
}

int32_t ConectaSeTcp() {
    const std::string& tipo = ConexaoKorvo().tipo_conexao;
    return !tipo.empty() && tipo[0] == 'T' ? AbreConexaoKorvo() : -1;
}

int32_t FinalizaPendenciaSeTcp() {
    const std::string& tipo = ConexaoKorvo().tipo_conexao;
    return !tipo.empty() && tipo[0] == 'T' ? EnviaFimTrn() : -1;
}

bool TrataRespostaKorvo() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    if (c.tam_resposta < 2) return false;
    const uint8_t tamanho = c.resposta[0];
    const char tipo = static_cast<char>(c.resposta[1]);
    if (tipo != 'D' && tipo != 'A') return false;
    // The field's data as its length byte gives it, but never past the reply nor the area.
    const int32_t dados = tamanho == 0 ? 0 : tamanho - 1;
    const int32_t n = std::min({dados, c.tam_resposta - 2, TAM_TEXTO_RESPOSTA});
    auto& texto = tipo == 'D' ? c.texto_exibicao : c.segundo_texto;
    std::memcpy(texto.data(), c.resposta.data() + 2, static_cast<size_t>(n));
    (tipo == 'D' ? c.tam_texto_exibicao : c.tam_segundo_texto) = n;
    return true;
}

std::string MontaStringCurta(const char* dados, int32_t tamanho) {
    if (dados == nullptr || tamanho <= 0) return {};
    return std::string(dados, static_cast<size_t>(tamanho));
}
