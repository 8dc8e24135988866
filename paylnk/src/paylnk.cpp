// libpaylnk's four calls over the installed transport, and the request and reply formats.
#include "paylnk/paylnk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/cabecalho_pdv.h"
#include "paylnk/transporte_paylnk.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/rootfile.h"
#include "stores/netcode.h"

namespace {

constexpr uint16_t kTipoConexao = 768;
constexpr uint16_t kVersaoConexao = 1;
constexpr size_t kRaizMaxima = 260;
// The end-of-transaction requests: the local confirmation and non-confirmation of a pending
// transaction. The switch answers neither, so no reply of anyone's is ever awaited.
constexpr uint8_t kConfirmaPendencia = 134;
constexpr uint8_t kNaoConfirmaPendencia = 135;

// The one connection of the process.
struct Conexao {
    std::unique_ptr<TransportePaylnk> proprio;   // the spool transport, made at connection
    TransportePaylnk* teste = nullptr;           // a transport a test installed
    TransportePaylnk* ativo = nullptr;           // the transport of the open connection
    std::string terminal;
};

Conexao& conexao() {
    static Conexao c;
    return c;
}

void fecha_conexao() {
    Conexao& c = conexao();
    if (c.ativo != nullptr) c.ativo->Fecha();
    c.ativo = nullptr;
    c.proprio.reset();
}

// The product root of the switch's files: KORVO_DIR, else "/Korvo" (as the queues find it).
std::string raiz_produto() {
    char raiz[kRaizMaxima];
    if (ZV_EnvGet(raiz, sizeof raiz, "KORVO_DIR") != ZV_OK || raiz[0] == '\0') return "/Korvo";
    return raiz;
}

// A failure of the transport as the calls report it: always negative.
int32_t negativo(int32_t rc) { return rc < 0 ? rc : (rc == 0 ? -1 : -rc); }

}  // namespace

int32_t AbreIniPaylnk(ZV_FILE* arquivo, const char* caminho) {
    return ZV_RootOpenIni(arquivo, raiz_produto(), caminho);
}

int32_t ModuloDaRede(int32_t rede) {
    const std::string caminho = raiz_produto() + "/config/paylnk.ini";
    const int32_t padrao =
        ZV_InifileGetInt("paylnk", "modulo", PAYLNK_MODULO_PADRAO, caminho.c_str());
    if (rede < 0) return padrao;
    return ZV_InifileGetInt("redes", std::to_string(rede).c_str(), padrao, caminho.c_str());
}

std::vector<uint8_t> MontaPedidoPaylnk(uint8_t funcao, uint8_t codigo_transacao, uint16_t sequencia,
                                       const uint8_t* bloco, const std::string& terminal,
                                       const std::string& empresa) {
    std::vector<uint8_t> pedido(CABECALHO_PDV_TAMANHO + PAYLNK_TAM_BLOCO + 1, 0);
    CabecalhoPdv h{};
    DefinePalavraPdv(h, sequencia);
    h.Funcao = funcao;
    h.Subcodigo = codigo_transacao;
    CopiaCampoPdv(h.Terminal, terminal);
    char roteamento[4];
    std::snprintf(roteamento, sizeof roteamento, "%03d", static_cast<int>(PAYLNK_ROTEAMENTO));
    CopiaCampoPdv(h.Roteamento, roteamento);
    CopiaCampoPdv(h.Empresa, empresa);
    DefineTamanhoDadosPdv(h, static_cast<uint16_t>(PAYLNK_TAM_BLOCO + 1));
    GravaCabecalhoPdv(pedido.data(), h);
    std::memcpy(pedido.data() + CABECALHO_PDV_TAMANHO, bloco, PAYLNK_TAM_BLOCO);
    return pedido;
}

int32_t RedeDoBloco(const uint8_t* bloco) {
    const char codigo[3] = {static_cast<char>(bloco[10]), static_cast<char>(bloco[11]), '\0'};
    if (!EhAlfanumerico(static_cast<unsigned char>(codigo[0])) ||
        !EhAlfanumerico(static_cast<unsigned char>(codigo[1])))
        return -1;
    int32_t rede = -1;
    if (ConverteCodigoRede(codigo, &rede) == 0 || rede < 0 || rede > 1035) return -1;
    return rede;
}

void DefineTransportePaylnk(TransportePaylnk* transporte) {
    fecha_conexao();
    conexao().teste = transporte;
}

extern "C" {

int32_t _ConectaKorvo(const char* endereco, const char* terminal, uint16_t tipo, uint16_t versao) {
    // A connection left open (the caller keeps some open after the exchange) is closed first.
    fecha_conexao();
    if (endereco == nullptr || terminal == nullptr || tipo != kTipoConexao ||
        versao != kVersaoConexao)
        return -1;
    Conexao& c = conexao();
    TransportePaylnk* transporte = c.teste;
    if (transporte == nullptr) {
        c.proprio = CriaTransporteSpoolPdv();
        transporte = c.proprio.get();
    }
    const int32_t rc = transporte->Abre(endereco, ModuloDaRede(-1));
    if (rc != 0) {
        c.proprio.reset();
        return negativo(rc);
    }
    c.ativo = transporte;
    c.terminal = terminal;
    return 0;
}

int32_t _EnviaFimTrnKorvoZ(uint8_t funcao, uint8_t codigo_transacao, uint16_t sequencia,
                           const void* bloco, uint16_t tam_bloco, const char* empresa) {
    Conexao& c = conexao();
    // Another function code would be answered, on the reply queue of a PDV front-end: refused.
    if (c.ativo == nullptr || bloco == nullptr || empresa == nullptr ||
        tam_bloco != PAYLNK_TAM_BLOCO ||
        (funcao != kConfirmaPendencia && funcao != kNaoConfirmaPendencia))
        return -1;
    const auto* b = static_cast<const uint8_t*>(bloco);
    const int32_t rede = RedeDoBloco(b);
    const int32_t modulo = ModuloDaRede(rede < 0 ? -1 : rede);
    const int32_t rc =
        c.ativo->Envia(modulo, MontaPedidoPaylnk(funcao, codigo_transacao, sequencia, b,
                                                 c.terminal, empresa));
    return rc == 0 ? 0 : negativo(rc);
}

int32_t _RecebeTrnKorvo(void* resposta, int32_t tamanho, uint16_t* status, uint16_t* sequencia) {
    Conexao& c = conexao();
    if (c.ativo == nullptr || resposta == nullptr || tamanho <= 0 || status == nullptr ||
        sequencia == nullptr)
        return -1;
    std::vector<uint8_t> mensagem;
    const int32_t rc = c.ativo->Recebe(&mensagem);
    if (rc < 0) return rc;
    if (rc == 0) return 0;
    const uint32_t total =
        CabecalhoPdvTamanhoMensagem(mensagem.data(), static_cast<uint32_t>(mensagem.size()));
    if (total < CABECALHO_PDV_TAMANHO) return negativo(ZV_EBADMSG);
    // The fields as the header counts them, within what came and the caller's buffer.
    const size_t campos = std::min<size_t>(total - CABECALHO_PDV_TAMANHO,
                                           static_cast<size_t>(tamanho));
    std::memcpy(resposta, mensagem.data() + CABECALHO_PDV_TAMANHO, campos);
    const CabecalhoPdv h = LeCabecalhoPdv(mensagem.data());
    *sequencia = PalavraPdv(h);
    *status = h.Funcao;
    return static_cast<int32_t>(campos);
}

int32_t _DisconectaKorvo(void) {
    fecha_conexao();
    return 0;
}

}  // extern "C"
