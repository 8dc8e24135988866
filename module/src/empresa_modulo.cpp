// The module company table, the openings, the day turn and the held-message table.
#include "module/empresa_modulo.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/pdv_fields.h"
#include "framework/pdv_reply.h"
#include "module/configuracao.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/troca_host.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/tabelas_host.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "stores/company_cache.h"
#include "stores/company_record.h"

namespace {

constexpr const char kVersaoModulo[] = "6.1.4.7";
constexpr const char kHoraVirada[] = "020000";
constexpr int32_t kTamMsgLiberada = 2048;  // the buffer a released request goes back in
constexpr int32_t kTentativasAlocacao = 3;
constexpr int32_t kPausaAlocacaoMs = 100;
constexpr int32_t kTamListaBins = 8191;

int32_t troca_padrao(ContextoTrn* contexto) {
    return EnviaRecebeMsgHost(contexto);
}
void* aloca_padrao(uint32_t tamanho) {
    return ZV_MemMalloc(tamanho);
}

std::atomic<TrocaAberturaFn> g_troca{troca_padrao};
std::atomic<AlocaMsgLiberadaFn> g_aloca{aloca_padrao};
std::atomic<int32_t> g_estado_dia{DIA_DESCONHECIDO};

// ---- Company codes ----------------------------------------------------------------------------

// The code as the cache keys it (at most 8 characters, upper case) into out (9 bytes).
void normaliza_codigo(const char* codigo, char* out) {
    size_t i = 0;
    for (; codigo != nullptr && i < 8 && codigo[i] != '\0'; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(codigo[i])));
    out[i] = '\0';
}

// true when the two codes name the same company (8 characters, case-blind).
bool mesma_empresa(const char* a, const char* b) {
    char x[TAM_CODIGO_EMPRESA];
    char y[TAM_CODIGO_EMPRESA];
    normaliza_codigo(a, x);
    normaliza_codigo(b, y);
    return std::strcmp(x, y) == 0;
}

// Frees what the live entry owns before it leaves the cache.
void descarta_entrada(EmpresaModulo* e) {
    if (e->Configuracao != nullptr) BK_InfoEmpresaLibera(e->Configuracao);
    e->Configuracao = nullptr;
    LimpaTabelasEmpresa(e);
}

// ---- Held messages ------------------------------------------------------------------------------

struct MsgRetida {
    char empresa[TAM_CODIGO_EMPRESA];   // 8 characters of the request's header
    char terminal[TAM_CODIGO_EMPRESA];  // 8 characters and a NUL
    std::unique_ptr<uint8_t[]> copia;
    int32_t tamanho = 0;
};

// Used only under MutexMsgRetidas: slots in arrival order, capacity grown by 500.
std::vector<MsgRetida> g_retidas;

// The length of the context's request: its header's, never more than the bytes that came, so a
// header that claims more cannot make a copy or a search read past the received message.
int32_t tamanho_pedido(const ContextoTrn* contexto) {
    return static_cast<int32_t>(
        CabecalhoPdvTamanhoMensagem(contexto->MensagemPdv, contexto->TamanhoMensagem));
}

// Takes the held requests of the company (every company when codigo is NULL) out of the table,
// in arrival order.
std::vector<MsgRetida> retira_retidas(const char* codigo) {
    std::vector<MsgRetida> saidas;
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    auto fica = g_retidas.begin();
    for (auto it = g_retidas.begin(); it != g_retidas.end(); ++it) {
        if (codigo == nullptr || mesma_empresa(it->empresa, codigo)) {
            if (it->copia != nullptr) saidas.push_back(std::move(*it));
        } else {
            if (fica != it) *fica = std::move(*it);
            ++fica;
        }
    }
    g_retidas.erase(fica, g_retidas.end());
    return saidas;
}

// Puts a copy of the request on FilaPdv without waiting, to be handled again from the start.
// A buffer that cannot be had after a few pauses, or a full queue, answers the request
// "Servico indisp.".
void recoloca_pedido(const uint8_t* pedido, int32_t tamanho) {
    const auto bloco = static_cast<uint32_t>(std::max(tamanho, kTamMsgLiberada));
    void* buffer = nullptr;
    for (int32_t tentativa = 0; tentativa < kTentativasAlocacao; ++tentativa) {
        buffer = g_aloca.load()(bloco);
        if (buffer != nullptr) break;
        RegistraAudit("Falha ao tentar alocar memoria [7]");
        ZV_Sleep(kPausaAlocacaoMs);
    }
    if (buffer == nullptr) {
        RespondePdvServicoIndisp(pedido);
        return;
    }
    std::memset(buffer, 0, bloco);
    std::memcpy(buffer, pedido, static_cast<size_t>(tamanho));
    // The held copy is the whole request: its length bounds every field search.
    if (ColocaFilaPdv(static_cast<uint8_t*>(buffer), static_cast<uint16_t>(tamanho)) != 0) {
        RegistraAudit("Estouro da fila de tratamentos limitada a %d itens",
                      static_cast<int32_t>(CAPACIDADE_FILA));
        RespondePdvServicoIndisp(static_cast<const uint8_t*>(buffer));
        ZV_MemFree(buffer);
    }
}

// Sets the company state in the live entry and the copy, and takes the company's held
// requests out of the table under the same hold (so none is held after the state changed).
std::vector<MsgRetida> encerra_abertura(EmpresaModulo* empresa, uint8_t estado) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return {};
    e->Estado = estado;
    if (empresa != e) empresa->Estado = estado;
    std::vector<MsgRetida> saidas = retira_retidas(e->Codigo);
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return saidas;
}

void recusa(const std::vector<MsgRetida>& retidas) {
    for (const MsgRetida& m : retidas) RespondePdvServicoIndisp(m.copia.get());
}

// ---- Day turn -----------------------------------------------------------------------------------

int32_t trata_empresa_virada_dia(void* registro, const char*, void*) {
    auto* e = static_cast<EmpresaModulo*>(registro);
    if (e->EntradaViva == 0) {
        // An entry nobody loaded: logged and passed over; the walk goes on to the others.
        LogKorvessa("TrataEmpresaViradaDia", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    e->Estado = EMPRESA_ABRIR;
    return 0;
}

// ---- Seams of the reply builders ----------------------------------------------------------------

// The card number of the request: track 2 up to its separator.
bool cartao_do_pedido(const DadosPedido* dados, char* out, size_t size) {
    size_t n = 0;
    for (const char* p = dados->Trilha2; *p != '\0' && *p != '=' && *p != 'D' && n + 1 < size;
         ++p)
        out[n++] = *p;
    out[n] = '\0';
    return n > 0;
}

bool conhece_cartao(BK_InfoEmpresa* info, const DadosPedido* dados, char produto) {
    if (info == nullptr || dados == nullptr) return false;
    char cartao[sizeof dados->Trilha2];
    if (!cartao_do_pedido(dados, cartao, sizeof cartao)) return false;
    EmpresaModulo copia{};
    bool conhece = false;
    if (ObtemEmpresa(info->codigo, &copia) == 1)
        conhece = BuscaBandeiraPorBin(&copia, produto, cartao) != nullptr;
    ZV_MemZero(cartao, sizeof cartao);
    LiberaCopiaEmpresa(&copia);
    return conhece;
}

BK_InfoEmpresa* configuracao_empresa(const char* codigo) {
    EmpresaModulo copia{};
    BK_InfoEmpresa* info = nullptr;
    // The record belongs to the live entry and stays while the entry lives.
    if (ObtemEmpresa(codigo, &copia) == 1) info = copia.Configuracao;
    LiberaCopiaEmpresa(&copia);
    return info;
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------------------------

void InicializaTabelaEmpresas() {
    if (InicializaCacheEmpresas(sizeof(EmpresaModulo), sizeof(EmpresaModulo), NUMERO_MODULO) !=
        0) {
        EscreveMensagem("", "InicializaTabelaEmpresas", "empresa_modulo", __LINE__,
                        "ERRO: Inicializa tabela de empresas");
        std::exit(1);
    }
    DefineBuscaEmpresa(configuracao_empresa);
    DefineConsultaCartaoProduto(conhece_cartao);
}

void InicializaMsgRetidas() {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    try {
        g_retidas.clear();
        g_retidas.reserve(MSG_RETIDAS_INICIAL);
    } catch (const std::bad_alloc&) {
        RegistraAudit("Falha ao tentar alocar memoria [5]");
        std::exit(1);
    }
}

// ---- Entries and copies -------------------------------------------------------------------------

int32_t ObtemEmpresa(const char* codigo, EmpresaModulo* copia) {
    char chave[TAM_CODIGO_EMPRESA];
    normaliza_codigo(codigo, chave);
    if (validaNomeEmpresa(chave) != 0) return 0;
    auto* e = static_cast<EmpresaModulo*>(PegaEmpresaCache(chave));
    if (e == nullptr) return 0;
    e->EntradaViva = 1;
    int32_t usavel = 1;
    if (e->Estado == EMPRESA_NAO_CARREGADA && AcrescentaEmpresaTabela(chave, e) == 0) {
        descarta_entrada(e);
        RemoveEmpresaCache(chave);  // at the release below
        usavel = 0;
    }
    if (usavel == 1 && copia != nullptr) CopiaEmpresa(copia, e);
    LiberaEmpresaCache(e);
    return usavel;
}

int32_t AcrescentaEmpresaTabela(const char* codigo, EmpresaModulo* entrada) {
    if (entrada == nullptr || entrada->EntradaViva == 0) {
        LogKorvessa("AcrescentaEmpresaTabela", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    char caminho[128];
    ZV_StrPrintf(caminho, sizeof caminho, "%s/%.8s.cnf", "/korvo/./config", codigo);
    const char* arquivo = BK_KorvoPath(caminho);
    if (ZV_PathExists(arquivo) == 0) {
        RegistraAudit("Inexiste arquivo de configuracao %s.", arquivo);
        return 0;
    }
    if (AbreEmpresa(codigo, entrada) == 0) {
        RegistraAudit("Erro ao abrir empresa %s.", codigo);
        return 0;
    }
    entrada->Estado = EMPRESA_ABRIR;
    return 1;
}

int32_t AbreEmpresa(const char* codigo, EmpresaModulo* entrada) {
    if (entrada == nullptr || entrada->EntradaViva == 0) {
        LogKorvessa("AbreEmpresa", __LINE__, "Uso incorreto de funcao!");
        return 0;
    }
    ZV_StrCopy(entrada->Codigo, sizeof entrada->Codigo, codigo);
    ConfiguracaoEmpresa cfg{};
    ZV_StrCopy(cfg.Codigo, sizeof cfg.Codigo, entrada->Codigo);
    cfg.Registro = entrada->Configuracao;
    const int32_t rc = LeConfiguracoesEmpresa(&cfg);
    entrada->Configuracao = cfg.Registro;
    if (rc != 0) {
        RegistraAudit("Erro ao ler configuracao da empresa %s.", codigo);
        return 0;
    }
    ZV_StrCopy(entrada->CodigoEstabelecimento, sizeof entrada->CodigoEstabelecimento,
               cfg.CodigoEstabelecimento);
    const size_t vessa = std::strlen(cfg.CodigoVessa);
    if (vessa >= sizeof entrada->CodigoVessa)
        LOG_KORVESSA("CodigoVessa com %zu caracteres cortado em %zu", vessa,
                     sizeof entrada->CodigoVessa - 1);
    ZV_StrCopy(entrada->CodigoVessa, sizeof entrada->CodigoVessa, cfg.CodigoVessa);
    entrada->HabilitaTicketReduzido = cfg.HabilitaTicketReduzido;
    entrada->CreditoVista = cfg.CreditoVista;
    entrada->ParceladoJurosEmissor = cfg.ParceladoJurosEmissor;
    entrada->ParceladoJurosEstabelecimento = cfg.ParceladoJurosEstabelecimento;
    entrada->Cancelamento = cfg.Cancelamento;
    entrada->NumeroParcelas = cfg.NumeroParcelas;
    entrada->DebitoVista = cfg.DebitoVista;
    entrada->DebitoCancelamento = cfg.DebitoCancelamento;
    entrada->BandeiraPadraoHabilitada = cfg.BandeiraPadraoHabilitada;
    entrada->InfoCvmPDV = cfg.InfoCvmPDV;
    ZV_StrCopy(entrada->AplicacaoEmv, sizeof entrada->AplicacaoEmv, cfg.AplicacaoEmv);
    return 1;
}

void AlteraEstadoEmpresa(uint8_t estado, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    e->Estado = estado;
    if (empresa != e) empresa->Estado = estado;
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
}

void AlteraEstadoAbertura(int32_t estado_abertura, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    e->EstadoAbertura = estado_abertura;
    if (empresa != e) empresa->EstadoAbertura = estado_abertura;
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
}

int32_t TestaEstadoAbertura(int32_t valor, int32_t novo, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    int32_t igual = 1;
    if (e->EstadoAbertura != valor) {
        e->EstadoAbertura = novo;
        if (empresa != e) empresa->EstadoAbertura = novo;
        igual = 0;
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return igual;
}

int32_t MarcaCargaTabela(int32_t valor, EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    int32_t mudou = 0;
    if (e->CargaTabela != valor) {
        e->CargaTabela = valor;
        if (empresa != e) empresa->CargaTabela = valor;
        mudou = 1;
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return mudou;
}

int32_t PegaPonteiroEmpresa(EmpresaModulo** empresa) {
    if (empresa == nullptr || *empresa == nullptr) {
        LogKorvessa("PegaPonteiroEmpresa", __LINE__, "ERRO!! Ponteiro nulo sendo fornecido");
        return -1;
    }
    if ((*empresa)->EntradaViva != 0) return 0;
    if ((*empresa)->Codigo[0] == '\0') return -1;  // an empty copy names no company
    auto* viva = static_cast<EmpresaModulo*>(PegaEmpresaCache((*empresa)->Codigo));
    if (viva == nullptr) return -1;
    if (viva->EntradaViva == 0 || viva->Estado == EMPRESA_NAO_CARREGADA) {
        // The company left the table since the copy was made: nothing to write into.
        LiberaEmpresaCache(viva);
        return -1;
    }
    *empresa = viva;
    return 1;
}

void LiberaPonteiroEmpresa(EmpresaModulo** empresa, EmpresaModulo* copia, int32_t referencia) {
    if (empresa == nullptr || *empresa == nullptr) return;
    if (copia != nullptr && copia != *empresa) CopiaEmpresa(copia, *empresa);
    if (referencia == 1) {
        LiberaEmpresaCache(*empresa);
        *empresa = copia;
    }
}

void CopiaEmpresa(EmpresaModulo* destino, const EmpresaModulo* origem) {
    if (destino == nullptr || origem == nullptr || destino == origem) return;
    TabelasHost* anterior = destino->Tabelas.Carregadas;
    *destino = *origem;
    destino->EntradaViva = 0;
    AdquireTabelasHost(destino->Tabelas.Carregadas);
    LiberaTabelasHost(anterior);
}

void LiberaCopiaEmpresa(EmpresaModulo* copia) {
    if (copia == nullptr || copia->EntradaViva != 0) return;
    LiberaTabelasHost(copia->Tabelas.Carregadas);
    *copia = EmpresaModulo{};
}

// ---- Openings -----------------------------------------------------------------------------------

TrocaAberturaFn DefineTrocaAbertura(TrocaAberturaFn rotina) {
    return g_troca.exchange(rotina != nullptr ? rotina : troca_padrao);
}

int32_t SolicitaAbertura(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    r.TipoTransacao = 1;
    r.Estado = TRN_ESTADO_EM_ANDAMENTO;
    ZV_StrCopy(r.CodigoEstabelecimento, sizeof r.CodigoEstabelecimento,
               contexto->Empresa.CodigoEstabelecimento);
    AlteraEstadoEmpresa(EMPRESA_EM_ABERTURA, &contexto->Empresa);
    if (InsereLog(&r, contexto->Complementar) != 0) {
        RegistraAudit("Erro InsereLog - SolicitaAbertura");
        RecusaMsgRetidas(&contexto->Empresa);
        return 0;
    }
    contexto->TipoMensagem = TIPO_MSG_ABERTURA;
    if (g_troca.load()(contexto) != 0) {
        // A failed opening is a failure: its record does not stay "in progress" until the next
        // start. The host-reply worker leaves the state of a failed opening alone, so this is its
        // only writer.
        if (r.Estado == TRN_ESTADO_EM_ANDAMENTO) {
            r.Estado = TRN_ESTADO_FALHA;
            ZV_StrCopy(r.CodigoResposta, sizeof r.CodigoResposta, "99");
            RegravaLog(&r, contexto->Complementar,
                       "Erro GravaLog - TrataComunicacaoHostTimeoutAbertura");
        }
        RecusaMsgRetidas(&contexto->Empresa);
        return 0;
    }
    return 1;
}

int32_t ReservaAbertura(EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    const int32_t reservada = e->Estado == EMPRESA_ABRIR ? 1 : 0;
    if (reservada != 0) e->Estado = EMPRESA_EM_ABERTURA;
    if (empresa != e) empresa->Estado = e->Estado;
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return reservada;
}

void VerificaAberturaPendente(ContextoTrn* contexto) {
    if (contexto->Empresa.Estado != EMPRESA_ABRIR) return;
    if (ReservaAbertura(&contexto->Empresa) == 0) return;
    ContextoTrn* copia = AlocaContexto();
    if (copia == nullptr) {
        RegistraAudit("Falha na memoria ao tratar abertura.");
        RecusaMsgRetidas(&contexto->Empresa);
        return;
    }
    if (!CarregaTabelasEmpresa(&contexto->Empresa)) CriaPastaEmpresa(contexto->Empresa.Codigo);

    std::memcpy(static_cast<void*>(copia), contexto, sizeof *copia);
    copia->MensagemPdv = nullptr;
    copia->Detentores = 0;
    copia->Empresa.Tabelas.Carregadas = nullptr;
    CopiaEmpresa(&copia->Empresa, &contexto->Empresa);
    const RegistroTrn& pedido = contexto->Registro;
    copia->Registro = RegistroTrn{};
    std::memset(copia->Complementar, 0, sizeof copia->Complementar);
    copia->Registro.Palavra = pedido.Palavra;
    copia->Registro.Sequencia = pedido.Sequencia;
    std::memcpy(copia->Registro.Roteamento, pedido.Roteamento, sizeof pedido.Roteamento);
    std::memcpy(copia->Registro.RoteamentoPdv, pedido.RoteamentoPdv, sizeof pedido.RoteamentoPdv);
    std::memcpy(copia->Registro.Empresa, pedido.Empresa, sizeof pedido.Empresa);
    std::memcpy(copia->Registro.Terminal, pedido.Terminal, sizeof pedido.Terminal);

    SolicitaAbertura(copia);
    // The opening's copy may already be in the host-reply worker's hands: the context takes
    // its company anew from the live entry.
    char codigo[TAM_CODIGO_EMPRESA];
    ZV_StrCopy(codigo, sizeof codigo, contexto->Empresa.Codigo);
    ObtemEmpresa(codigo, &contexto->Empresa);
    LiberaContexto(copia);
}

void TrataAberturaTerminal(ContextoTrn* contexto) {
    RegistroTrn& r = contexto->Registro;
    const auto subcodigo = static_cast<uint8_t>(r.SubCodigo & 0xFF);
    if (ObtemEmpresa(r.Empresa, &contexto->Empresa) == 0) {
        if (subcodigo == 1) RespondePdv(RESPOSTA_PDV_RECUSADA, "Nao existe conf.", "S5", &r,
                                        contexto->Complementar);
        return;
    }
    if (contexto->Empresa.Estado == EMPRESA_ABRIR && ReservaAbertura(&contexto->Empresa) != 0) {
        if (!CarregaTabelasEmpresa(&contexto->Empresa))
            CriaPastaEmpresa(contexto->Empresa.Codigo);
        // The result, not the context's company: the host-reply worker may hold the context.
        // A failed opening has already recorded its failure.
        if (SolicitaAbertura(contexto) == 0) {
            RespondePdvServicoIndisp(contexto->MensagemPdv);
            return;
        }
    }
    if (subcodigo == 1) {
        RespondePdv(RESPOSTA_PDV_ACEITA, "Terminal Aberto", nullptr, &r, contexto->Complementar);
    } else if (subcodigo == 3 && contexto->MensagemPdv != nullptr) {
        const auto* mensagem = reinterpret_cast<const char*>(contexto->MensagemPdv);
        const auto tamanho = static_cast<size_t>(tamanho_pedido(contexto));
        if (BuscaCampoMsgInicio("SolicitaCarga", mensagem, tamanho) != nullptr &&
            contexto->Empresa.Estado == EMPRESA_ABERTA)
            CarregaMultibandeira(&contexto->Empresa);
    }
}

void TrataFechamentoTerminal(ContextoTrn* contexto) {
    if ((contexto->Registro.SubCodigo & 0xFF) == 2)
        RespondePdv(RESPOSTA_PDV_ACEITA, "Terminal Fechado", nullptr, &contexto->Registro,
                    contexto->Complementar);
}

// ---- Day turn -----------------------------------------------------------------------------------

void VerificaViradaDia() {
    char hora[7];
    FormataHoraAtual(hora);
    const int32_t comparacao = std::strncmp(hora, kHoraVirada, 6);
    switch (g_estado_dia.load()) {
        case DIA_DESCONHECIDO:
            g_estado_dia = comparacao > 0 ? DIA_DEPOIS_DA_VIRADA : DIA_ANTES_DA_VIRADA;
            break;
        case DIA_ANTES_DA_VIRADA:
            if (comparacao > 0) {
                ViraDiaEmpresas();
                g_estado_dia = DIA_DEPOIS_DA_VIRADA;
            }
            break;
        default:
            if (comparacao < 0) {
                g_estado_dia = DIA_ANTES_DA_VIRADA;
                RegistraAudit("Versao %s inicia novo dia ...", kVersaoModulo);
            }
            break;
    }
}

void ViraDiaEmpresas() {
    VarreEmpresasCache(trata_empresa_virada_dia, nullptr);
    RecusaTodasMsgRetidas();
}

int32_t EstadoDia() {
    return g_estado_dia.load();
}

void DefineEstadoDia(int32_t estado) {
    g_estado_dia = estado;
}

// ---- Held messages ------------------------------------------------------------------------------

int32_t RetemMsgAbertura(ContextoTrn* contexto) {
    const uint8_t* pedido = contexto->MensagemPdv;
    if (pedido == nullptr) return 0;
    const int32_t tamanho = tamanho_pedido(contexto);
    char empresa[TAM_CODIGO_EMPRESA] = {};
    char terminal[TAM_CODIGO_EMPRESA] = {};
    const CabecalhoPdv cabecalho = LeCabecalhoPdv(pedido);
    std::memcpy(empresa, cabecalho.Empresa, sizeof cabecalho.Empresa);
    std::memcpy(terminal, cabecalho.Terminal, sizeof cabecalho.Terminal);

    EmpresaModulo* e = &contexto->Empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    if (e->Estado != EMPRESA_EM_ABERTURA) {
        // The opening ended since the request saw it running: handled again from the start.
        LiberaPonteiroEmpresa(&e, nullptr, referencia);
        recoloca_pedido(pedido, tamanho);
        return 1;
    }
    int32_t retida = 0;
    {
        ZV_MutexHold trava(Modulo().MutexMsgRetidas);
        auto it = std::find_if(g_retidas.begin(), g_retidas.end(), [&](const MsgRetida& m) {
            return mesma_empresa(m.empresa, empresa) && std::strcmp(m.terminal, terminal) == 0;
        });
        bool novo = false;
        if (it == g_retidas.end()) {
            if (g_retidas.size() == g_retidas.capacity()) {
                try {
                    g_retidas.reserve(g_retidas.capacity() + MSG_RETIDAS_INICIAL);
                } catch (const std::bad_alloc&) {
                    RegistraAudit("Falha ao tentar alocar memoria [6]");
                }
            }
            if (g_retidas.size() < g_retidas.capacity()) {
                g_retidas.emplace_back();
                it = g_retidas.end() - 1;
                novo = true;
            }
        }
        if (it != g_retidas.end()) {
            std::unique_ptr<uint8_t[]> copia(new (std::nothrow) uint8_t[tamanho]);
            if (copia != nullptr) {
                std::memcpy(copia.get(), pedido, static_cast<size_t>(tamanho));
                std::memcpy(it->empresa, empresa, sizeof empresa);
                std::memcpy(it->terminal, terminal, sizeof terminal);
                it->copia = std::move(copia);
                it->tamanho = tamanho;
                retida = 1;
            } else if (novo) {
                g_retidas.pop_back();
            }
        }
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return retida;
}

void LiberaMsgRetidas(EmpresaModulo* empresa) {
    for (const MsgRetida& m : encerra_abertura(empresa, EMPRESA_ABERTA))
        recoloca_pedido(m.copia.get(), m.tamanho);
}

void RecusaMsgRetidas(EmpresaModulo* empresa) {
    recusa(encerra_abertura(empresa, EMPRESA_ABRIR));
}

void RecusaTodasMsgRetidas() {
    recusa(retira_retidas(nullptr));
}

int32_t QuantidadeMsgRetidas(const char* codigo) {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    if (codigo == nullptr) return static_cast<int32_t>(g_retidas.size());
    return static_cast<int32_t>(std::count_if(g_retidas.begin(), g_retidas.end(),
                                              [&](const MsgRetida& m) {
                                                  return mesma_empresa(m.empresa, codigo);
                                              }));
}

AlocaMsgLiberadaFn DefineAlocacaoMsgLiberada(AlocaMsgLiberadaFn rotina) {
    return g_aloca.exchange(rotina != nullptr ? rotina : aloca_padrao);
}

// ---- Multi-brand and folders --------------------------------------------------------------------

void CarregaMultibandeira(EmpresaModulo* empresa) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return;
    char caminho[128];
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/empresas/%.8s/multibandeira.ini",
                 e->Codigo);
    const bool multi = ZV_PathExists(BK_KorvoPath(caminho)) != 0 ||
                       ZV_PathExists(BK_KorvoPath("/korvo/./config/multibandeira.ini")) != 0;
    e->Multibandeira = multi ? 1 : 0;
    EmpresaModulo copia{};
    CopiaEmpresa(&copia, e);
    LiberaPonteiroEmpresa(&e, empresa, referencia);

    if (multi)
        RegistraAudit("Empresa %s tratando multi bandeira", copia.Codigo);
    else
        RegistraAudit("Empresa %s nao tem arquivo multibandeira", copia.Codigo);

    std::unique_ptr<uint8_t[]> resposta(new (std::nothrow) uint8_t[TAM_BUFFER_RESPOSTA]());
    if (resposta != nullptr) {
        uint8_t* r = resposta.get();
        CabecalhoPdv h{};
        h.Funcao = RESPOSTA_PDV_ACEITA;
        h.Subcodigo = 254;
        CopiaCampoPdv(h.Empresa,
                      std::string_view(copia.Codigo, strnlen(copia.Codigo, sizeof h.Empresa)));
        int32_t pos = CABECALHO_PDV_TAMANHO;
        pos += MontaCampoResposta(r + pos, 'y', "1;2;3;", 6);
        const int32_t n =
            MontaListaBins(&copia, r + pos, std::min(kTamListaBins, TAM_BUFFER_RESPOSTA - pos));
        pos += n > 1 ? n : ListaBinsVazia(r + pos);
        DefineTamanhoDadosPdv(
            h, static_cast<uint16_t>(pos - static_cast<int32_t>(CABECALHO_PDV_TAMANHO)));
        GravaCabecalhoPdv(r, h);
        EnviaRespostaPdv(r, static_cast<uint16_t>(pos));
    }
    LiberaCopiaEmpresa(&copia);
}

int32_t CriaPastaEmpresa(const char* codigo) {
    if (codigo == nullptr || validaNomeEmpresa(codigo) != 0) return ZV_EINVAL;
    char caminho[128];
    ZV_StrPrintf(caminho, sizeof caminho, "/korvo/./config/vessa/%.8s", codigo);
    const char* pasta = BK_KorvoPath(caminho);
    if (ZV_PathExists(pasta) != 0) return 0;
    return ZV_DirCreateMode(pasta, 1, KORVO_PASTA_PRIVADA);
}

void TabelaEmpresasResetForTest() {
    VarreEmpresasCache(
        [](void* registro, const char*, void*) -> int32_t {
            descarta_entrada(static_cast<EmpresaModulo*>(registro));
            return 0;
        },
        nullptr);
    CacheEmpresasResetForTest();
    {
        ZV_MutexHold trava(Modulo().MutexMsgRetidas);
        g_retidas.clear();
    }
    g_estado_dia = DIA_DESCONHECIDO;
    DefineTrocaAbertura(nullptr);
    DefineAlocacaoMsgLiberada(nullptr);
    DefineBuscaEmpresa(nullptr);
    DefineConsultaCartaoProduto(nullptr);
}
