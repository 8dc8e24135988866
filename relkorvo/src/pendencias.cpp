// Pending maintenance (report kind 8): the local confirmation or cancellation of a pending
// transaction picked in the grid, sent to the switch through libpaylnk, and the rewrite of
// records that stayed waiting for the host in the journal of another business day.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "relat_comum.h"
#include "paylnk/paylnk.h"
#include "relkorvo/conexao_korvo.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/banco_prods.h"
#include "report/colunas.h"
#include "report/registro.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/path.h"

namespace {

constexpr int32_t kRedeCielo = 125;
constexpr const char* kTerminalCielo = "TQ846303";
constexpr uint8_t kEstadoAguardaHost = 1;
// The listed record's pending states ("PENDENTE", "PENDCONF").
constexpr uint8_t kEstadoPendente = 2;
constexpr uint8_t kEstadoPendConf = 33;
constexpr uint8_t kEstadoDesfeito = 6;
constexpr size_t kOffsetLiberaRede4 = 166;
constexpr int32_t kDiasRede4 = 3;
// The switch's business day turns at 02:00.
constexpr int64_t kViradaDiaS = 2 * 3600;
// The box of a journal file this user may not write, around its path.
constexpr std::string_view kSemGravacaoInicio = "Sem permissão para gravar o arquivo ["_w1252;
constexpr std::string_view kSemGravacaoFim =
    "]: as transações deste arquivo que ainda aguardam a resposta do autorizador só podem ser "
    "marcadas como desfeitas pelo usuário do serviço do Korvo. Nenhum registro foi alterado."_w1252;
// The decision "&Efetua local" (134; "&Cancela local" sends 135).
constexpr uint8_t kFuncaoConfirma = 134;
// The boxes of a decision's outcome.
constexpr std::string_view kNaoComunicou = "Não comunicou com o Korvo"_w1252;
// The decision reached the switch and no outcome was seen in the time allowed (no record found,
// not readable, still pending): the switch may yet take it.
constexpr std::string_view kEnviadaNaoVista =
    "A decisão foi enviada ao Korvo, mas o seu resultado ainda não foi visto no diário."_w1252;
// The states of the listed record once the switch took a decision on its own record: completed
// locally ("Efetuada Local") and cancelled locally ("Cancelada Local").
constexpr uint8_t kEstadoEfetuadaLocal = 132;
constexpr uint8_t kEstadoCanceladaLocal = 134;
constexpr std::string_view kRejeitada = "Transação Rejeitada"_w1252;
// The switch's record is a purchase whose cancellation the PDV confirmed meanwhile: neither
// decision was taken on it.
constexpr std::string_view kCanceladaPeloPdv =
    "Transação já cancelada no PDV: a decisão não foi tomada."_w1252;
constexpr std::string_view kTituloDesfecho = "Mensagem";
constexpr std::string_view kEfetuadaLocal = "Efetuada Local";
constexpr std::string_view kCanceladaLocal = "Cancelada Local";
// The byte-0 lock of a journal, as the switch's writers wait for it: 300 tries 50 ms apart.
constexpr int32_t kTentativasTrava = 300;
constexpr int32_t kIntervaloTravaMs = 50;

int64_t segundos(const ZV_DATETIME& d) {
    struct tm t {};
    ZV_TimeToTm(&t, &d);
    return static_cast<int64_t>(timegm(&t));
}

// "DD/MM/YYYY" of an instant on the scale of segundos().
std::string data_de(int64_t instante) {
    const time_t t = static_cast<time_t>(instante);
    struct tm partes {};
    gmtime_r(&t, &partes);
    char texto[3 * 12];  // room for any int in each field
    std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", partes.tm_mday, partes.tm_mon + 1,
                  partes.tm_year + 1900);
    return texto;
}

// Midnight of a "DD/MM/YYYY" date on the scale of segundos(); -1 when it is no date.
int64_t dia_de(const std::string& data) {
    int dia = 0, mes = 0, ano = 0;
    if (data.size() != 10 || std::sscanf(data.c_str(), "%2d/%2d/%4d", &dia, &mes, &ano) != 3)
        return -1;
    struct tm t {};
    t.tm_mday = dia;
    t.tm_mon = mes - 1;
    t.tm_year = ano - 1900;
    return static_cast<int64_t>(timegm(&t));
}

bool existe(const std::string& caminho) {
    // The name itself, reached as ArquivoLog reaches it: ArquivoLog opens no link.
    return ArquivoNaArvoreLog(caminho);
}

bool le_registro(ZV_FILE** arquivo, int64_t indice, uint8_t* registro) {
    size_t lidos = 0;
    return ZV_FilePRead(arquivo, &lidos, registro, TAM_REGISTRO_LOG,
                        indice * static_cast<int64_t>(TAM_REGISTRO_LOG)) == ZV_OK &&
           lidos == TAM_REGISTRO_LOG;
}

// How a rewrite of one listed record's state went.
enum class Regravacao { Gravada, Mudou, SemPermissao, Falhou };

// Rewrites the state byte of the record at indice of the journal caminho from de to para, as the
// switch's writers change a record: the real open for writing, guarded as theirs (no link
// followed, a regular file of this user), says whether this user may, before any byte is
// changed; the file's byte-0 lock is taken as they take it (the service's own lock of the file,
// which only the service's user can take, waited for up to 300 x 50 ms on relogio), so the
// record read is not changed before it is written back. The day file and its folder's lock file
// are opened from the product root's descriptor without following a link, as the root's owner
// when root runs this (NaPastaArvoreLog); the waits and the rewrite go through the descriptors
// after, with the caller's own identity. Only the record of nsu (6 characters) still in state
// de is written. *atual gets the record as the file holds it afterwards (as read, or as
// written) when it is still the record of nsu.
Regravacao regrava_estado(const std::string& caminho, int64_t indice, const char* nsu, uint8_t de,
                          uint8_t para, Relogio& relogio, std::array<uint8_t, TAM_REGISTRO_LOG>* atual,
                          bool* mesmo) {
    *mesmo = false;
    if (indice <= 0) return Regravacao::Falhou;
    ZV_FILE* arquivo = nullptr;
    int trava = -1;
    int32_t aberto = ZV_OK;
    int32_t rc = NaPastaArvoreLog(caminho, [&](int pasta, const std::string& nome) {
        aberto = ZV_FileOpenBeneath(&arquivo, pasta, nome,
                                    ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED, nullptr);
        return aberto != ZV_OK ? aberto : ZV_FileServiceLockOpenAt(&trava, pasta);
    });
    if (aberto == ZV_EACCES || aberto == ZV_EPERM) return Regravacao::SemPermissao;
    uint64_t dispositivo = 0;
    uint64_t inode = 0;
    if (rc == ZV_OK) rc = ZV_FileIdentity(&arquivo, &dispositivo, &inode);
    for (int32_t tentativa = 1; rc == ZV_OK; ++tentativa) {
        rc = ZV_FileServiceLockTake(trava, inode, 0, nullptr);
        if (rc != ZV_EACCES || tentativa == kTentativasTrava) break;
        relogio.Espera(std::chrono::milliseconds(kIntervaloTravaMs));
        rc = ZV_OK;
    }
    if (rc != ZV_OK) {
        ZV_FileServiceUnlock(&trava);
        if (arquivo != nullptr) ZV_FileClose(&arquivo);
        return Regravacao::Falhou;
    }
    Regravacao resultado = Regravacao::Mudou;
    *mesmo = le_registro(&arquivo, indice, atual->data()) &&
             std::memcmp(atual->data() + REG_NSU_KORVO, nsu, 6) == 0;
    if (*mesmo && (*atual)[REG_ESTADO] == de) {
        (*atual)[REG_ESTADO] = para;
        size_t gravados = 0;
        const bool gravado =
            ZV_FilePWrite(&arquivo, &gravados, atual->data(), atual->size(),
                          indice * static_cast<int64_t>(TAM_REGISTRO_LOG)) == ZV_OK &&
            gravados == atual->size();
        if (!gravado) (*atual)[REG_ESTADO] = de;
        resultado = gravado ? Regravacao::Gravada : Regravacao::Falhou;
    }
    ZV_FileServiceUnlock(&trava);
    ZV_FileClose(&arquivo);
    return resultado;
}

}  // namespace

void Tf_relat::ListaDecididaNoSwitch() {
    EstadoRelatorio& relatorio = Relatorio();
    const uint8_t estado = relatorio.registro[REG_ESTADO];
    if (estado != kEstadoPendente && estado != kEstadoPendConf) return;
    uint8_t no_switch = 0;
    if (!DecididaNoSwitch(relatorio.registro.data(), MesDiaDaData(cb_data_log.texto), &no_switch))
        return;
    // The listing shows what the switch did, whoever lists and whenever the switch did it:
    // the decision done locally where one was taken, else the switch's state; neither is a
    // pending state, so no listing of pending records offers the record again. Only the
    // listing's copy changes: the file is rewritten by the watch of a decision alone.
    const uint8_t listado = EstadoListadoDoSwitch(no_switch);
    relatorio.registro[REG_ESTADO] = listado != 0 ? listado : no_switch;
}

// ---- Picking the transaction ----------------------------------------------------------------

void Tf_relat::efetua_cancela_local() {
    const GradeAlinhada& grade = StringGrid_relatorio;
    if (TipoRelatorio != 8 || ver_se_grade_vazia()) return;
    const size_t linha = static_cast<size_t>(linha_selecionada < 0 ? 0 : linha_selecionada);
    const auto celula = [&](ColunaRelatorio coluna) {
        const int32_t posicao = Colunas().posicoes[coluna];
        return posicao < 0 ? std::string() : grade.Celula(static_cast<size_t>(posicao), linha);
    };
    const std::string autorizador = celula(COL_AUTORIZ);
    const std::string estado = celula(COL_ESTADO).substr(0, 8);
    if (estado != "PENDENTE" && estado != "PENDCONF") return;

    Dialogs& dialogs = *ambiente_.dialogs;
    const std::string caixa(kTituloCaixaRelat);
    const auto aviso = [&](std::string_view texto) {
        dialogs.Mensagem(caixa, std::string(texto), IconeDialogo::Nenhum, BOTAO_OK);
    };
    if (!VerificaSeTemColEstadoTrn()) {
        aviso("A coluna do Estado da Transação é obrigatória "_w1252);
        return;
    }
    // The record's position in its file: the hidden last column "Indice".
    const int64_t indice =
        grade.Colunas() == 0 ? -1 : std::atoll(grade.Celula(grade.Colunas() - 1, linha).c_str());
    if (!VerificaSeTemColAutorizador()) {
        aviso("A coluna do Autorizador é obrigatória "_w1252);
        return;
    }

    std::string pasta_empresa;
    std::string pasta_grupo;
    if (pastas_.PorEmpresa()) {
        if (!VerificaSeTemColEmpresa()) {
            aviso("A coluna Empresa é obrigatória "_w1252);
            return;
        }
        const std::string empresa = AparaBrancos(celula(COL_EMPRESA));
        // The codes come from the row and the product database: only one plain folder name
        // gives a folder.
        pasta_empresa = pastas_.PastaEmpresa(empresa);
        std::string grupo;
        if (banco_prods && BuscaGrupoEmpresa(empresa, grupo)) pasta_grupo = pastas_.PastaGrupo(grupo);
    } else {
        pasta_empresa = pastas_.pasta_log_unico;
    }

    const std::string rede_nome = det_redeMP(autorizador);
    std::string extensao;
    if (!rede_nome.empty()) {
        char tres[8];
        std::snprintf(tres, sizeof tres, "%03d", std::atoi(rede_nome.c_str()));
        extensao = tres;
    }
    const std::string mmdd = MesDiaDaData(cb_data_log.texto);
    // The first file that exists and holds records of the listing's layout (a module's journal
    // of another layout, such as the transaction module's, never gave a row), the group's folder
    // before the company's each time.
    const auto procura = [&](const std::string& nome) {
        for (const std::string* pasta : {&pasta_grupo, &pasta_empresa}) {
            if (pasta->empty()) continue;
            const std::string caminho = *pasta + "/" + nome;
            if (existe(caminho) && ArquivoLog::Abre(caminho, false, nullptr) != nullptr) {
                caminho_pendencia = caminho;
                return true;
            }
        }
        return false;
    };
    const std::string nome_dat = NomeArquivoDoDia("log_", mmdd, "DAT");
    caminho_pendencia = pasta_empresa.empty() ? std::string() : pasta_empresa + "/" + nome_dat;
    if (!(!extensao.empty() && procura(NomeArquivoDoDia("log_", mmdd, extensao))) &&
        !(MaiusculasAscii(AparaBrancos(autorizador)) == "CIELO" &&
          procura(NomeArquivoDoDia("log_", mmdd, "125"))))
        procura(nome_dat);

    ZV_FILE* arquivo = nullptr;
    EstadoRelatorio& relatorio = Relatorio();
    if (caminho_pendencia.empty() || indice < 0 ||
        AbreArquivoArvoreLog(&arquivo, caminho_pendencia, ZV_OPEN_READ | ZV_OPEN_EXISTING) !=
            ZV_OK) {
        aviso("Ocorreu algum erro na leitura do arquivo.");
        return;
    }
    const bool lido = le_registro(&arquivo, indice, relatorio.registro.data());
    ZV_FileClose(&arquivo);
    if (!lido) {
        aviso("Ocorreu algum erro na leitura do arquivo.");
        return;
    }
    indice_pendencia = indice;
    // A record whose decision was sent and is still being watched is not decided again: its
    // outcome is told when the switch settles it or the time allowed passes.
    for (const DecisaoEnviada& d : decisoes_)
        if (d.caminho == caminho_pendencia && d.indice == indice) return;

    if (recusa_durante_envio()) return;
    const int32_t rede = RedeEfetiva();
    ConexaoKorvo().rede_atual = std::to_string(rede);

    // A pending transaction of network 4 from three or more days ago is the authoriser's to
    // settle, unless the record allows any age.
    if (rede == 4 && relatorio.registro[kOffsetLiberaRede4] != '1') {
        const int64_t hoje = dia_de(DataDDMMAAAA(ambiente_.relogio->Agora()));
        const int64_t escolhido = dia_de(cb_data_log.texto);
        if (hoje >= 0 && escolhido >= 0 && escolhido <= hoje - kDiasRede4 * 86400) {
            dialogs.MostraErro(caixa, "Consulte o Autorizador");
            return;
        }
    }

    F_kor_pend.DefineDialogs(ambiente_.dialogs);
    F_kor_pend.marca_confirma = false;
    F_kor_pend.marca_cancela = false;
    if (visao_ != nullptr) visao_->MostraKorPend();
    if (F_kor_pend.marca_cancela || F_kor_pend.marca_confirma) EnviaConfCancLocal();
}

// ---- Sending the decision -------------------------------------------------------------------

void Tf_relat::Inicializa_Variaveis() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.pedido.empresa.assign(9, ' ');
    c.pedido.bloco.fill(' ');
}

void Tf_relat::LimpaAreasEnvio() {
    ConexaoKorvoEstado& c = ConexaoKorvo();
    c.pedido.empresa.assign(9, ' ');
    c.pedido.bloco.fill(' ');
    c.pedido.funcao = 0;
    c.pedido.codigo_transacao = 0;
}

std::string Tf_relat::MontaCodigoRede(int32_t rede) const {
    if (rede < 0 || rede > 1035) return {};
    char codigo[3] = {0, 0, 0};
    if (rede < 100) {
        std::snprintf(codigo, sizeof codigo, "%02d", static_cast<int>(rede));
    } else {
        const int32_t r = (rede - 100) % 36;
        codigo[0] = static_cast<char>('A' + (rede - 100) / 36);
        codigo[1] = static_cast<char>(r < 10 ? '0' + r : 'A' + (r - 10));
    }
    return codigo;
}

bool Tf_relat::recusa_durante_envio() {
    if (!envio_.valid()) return false;
    // The switch's library takes one call at a time, and the send on its way reads the request
    // and the connection: it goes first.
    ambiente_.dialogs->Avisa(titulo, std::string("Uma decisão ainda está a caminho do Korvo: "
                                                 "aguarde o seu resultado."_w1252));
    return true;
}

void Tf_relat::EnviaConfCancLocal() {
    if (recusa_durante_envio()) return;
    ConexaoKorvoEstado& c = ConexaoKorvo();
    const EstadoRelatorio& relatorio = Relatorio();
    c.pedido.bloco[10] = '\0';
    c.pedido.bloco[11] = '\0';
    c.conectado = false;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    const auto restaura_cursor = [this] {
        if (visao_ != nullptr) visao_->CursorEspera(false);
    };

    const bool cielo = c.rede_atual == std::to_string(kRedeCielo);
    c.terminal = cielo ? std::string(kTerminalCielo) : CampoTexto(REG_TERMINAL, 9);
    const int32_t conexao = ConectaSeTcp();
    if (conexao != 0) {
        std::string texto = std::string("Não conseguiu conexão com o Korvo. IP:"_w1252) +
                            c.endereco.substr(0, 20);
        if (conexao == PAYLNK_SEM_CHAVE_PDV) {
            texto = std::string("Não conseguiu conexão com o Korvo: a chave de mascaramento das "
                                "mensagens do PDV não está definida (a variável de ambiente "
                                "KORVO_PDVMK falta ou tem menos de 20 caracteres)."_w1252);
        } else if (conexao == PAYLNK_BLOCO_CHAVE_PDV) {
            texto = std::string("Não conseguiu conexão com o Korvo: o bloco da chave de "
                                "mascaramento das mensagens do PDV da instalação falta ou está "
                                "danificado."_w1252);
        } else if (conexao == PAYLNK_SEM_ARQUIVO_CHAVE_PDV) {
            // Only the switch makes its key file: nothing is written in the root, not even the
            // trace (the box says all: start the switch).
            texto = std::string("Não conseguiu conexão com o Korvo: o korvessa ainda não criou a "
                                "chave de mascaramento das mensagens do PDV "
                                "(config/pdvmask.ini). Inicie o korvessa primeiro e tente de "
                                "novo."_w1252);
        } else if (conexao == PAYLNK_GRUPO_CHAVE_PDV) {
            // The block is there and sound: this user is not of the group that may read it.
            texto = std::string("Não conseguiu conexão com o Korvo: este usuário não pode ler o "
                                "bloco da chave de mascaramento das mensagens do PDV da "
                                "instalação. Efetuar ou cancelar uma pendência pede o grupo da "
                                "chave do PDV; peça-o ao administrador."_w1252);
        }
        // Also in the program's trace: the clerk's box alone leaves no record of the cause.
        if (conexao == PAYLNK_SEM_CHAVE_PDV || conexao == PAYLNK_BLOCO_CHAVE_PDV ||
            conexao == PAYLNK_GRUPO_CHAVE_PDV)
            registra_no_trace(texto);
        ambiente_.dialogs->MostraErro(titulo, texto);
        restaura_cursor();
        return;
    }
    c.conectado = true;

    Inicializa_Variaveis();
    LimpaAreasEnvio();
    c.pedido.funcao = F_kor_pend.marca_cancela ? 135 : kFuncaoConfirma;
    c.pedido.codigo_transacao = relatorio.registro[REG_CODIGO_TRANSACAO];
    c.pedido.empresa = CampoTexto(REG_EMPRESA, 9);
    const std::string& data = cb_data_log.texto;
    if (data.size() >= 5) {
        std::memcpy(c.pedido.bloco.data(), data.data() + 3, 2);
        std::memcpy(c.pedido.bloco.data() + 2, data.data(), 2);
    }
    std::memcpy(c.pedido.bloco.data() + 4, relatorio.registro.data() + REG_NSU_KORVO, 6);
    const std::string codigo = MontaCodigoRede(std::atoi(c.rede_atual.c_str()));
    c.pedido.bloco[10] = codigo.size() == 2 ? codigo[0] : '\0';
    c.pedido.bloco[11] = codigo.size() == 2 ? codigo[1] : '\0';

    // The switch's journal is defined for its reader before the switch can settle the record.
    const int32_t diario = DefineDiarioDoSwitch();
    if (diario != ZV_OK)
        registra_no_trace("Diario do Korvo nao definido para leitura (" + std::to_string(diario) +
                          "): o resultado da decisao sera lido so do registro listado.");
    // The switch answers neither decision: what it did is read from its journal and from the
    // listed record.
    DecisaoEnviada decisao = DecisaoDoRegistro(caminho_pendencia, indice_pendencia,
                                               relatorio.registro.data(), c.pedido.funcao,
                                               agora_ms(), MesDiaDaData(data));
    // The connection's type is read here: the window may change it (Configura TCP/IP) while
    // the send runs; the send itself uses only the request and the connection.
    const std::string& tipo = c.tipo_conexao;
    const bool tcp = !tipo.empty() && tipo[0] == 'T';
    const auto envia = [aviso = ambiente_.ao_enviar, tcp] {
        if (aviso) aviso();
        return tcp ? EnviaFimTrn() : -1;
    };
    if (ambiente_.envio_em_segundo_plano) {
        // The send waits for the request to be on stable storage, which the window does not:
        // the decision is on its way, and the watch takes the send's result. Without a thread
        // to be had, it is sent here.
        try {
            envio_ = std::async(std::launch::async, envia);
        } catch (const std::system_error&) {
            envio_ = {};
        }
        if (envio_.valid()) {
            envio_cielo_ = cielo;
            envio_decisao_ = std::move(decisao);
            restaura_cursor();
            if (visao_ != nullptr) visao_->AcompanhaDecisoes();
            return;
        }
    }
    const int32_t resultado = envia();
    restaura_cursor();
    if (!envio_terminado(resultado, cielo)) return;
    decisoes_.push_back(std::move(decisao));
    if (visao_ != nullptr) visao_->AcompanhaDecisoes();
}

bool Tf_relat::envio_terminado(int32_t resultado, bool cielo) {
    // The connection of network 125 stays open (the next pick closes it first); any other is
    // closed once the request is sent.
    if (!cielo && resultado == 0) FechaConexaoKorvo();
    if (resultado >= 0) return true;
    ambiente_.dialogs->MostraErro(titulo, std::string(kNaoComunicou));
    ZeraTotais();
    BitBtn_ListarClick();
    return false;
}

void Tf_relat::AcompanhaDecisoes() {
    if (envio_.valid()) {
        // A decision on its way: watched once its send has returned 0.
        if (envio_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        const int32_t resultado = envio_.get();
        if (!envio_terminado(resultado, envio_cielo_)) return;
        decisoes_.push_back(std::move(envio_decisao_));
    }
    if (decisoes_.empty()) return;
    const int64_t agora = agora_ms();
    // The outcomes are taken first and told after: a box lets events run while it is shown.
    struct Desfecho {
        DesfechoDecisao desfecho;
        uint8_t funcao;
    };
    std::vector<Desfecho> desfechos;
    for (auto d = decisoes_.begin(); d != decisoes_.end();) {
        bool no_switch = false;
        const DesfechoDecisao desfecho = VerificaDecisao(*d, agora, LIMITE_DECISAO_MS, nullptr,
                                                         &no_switch);
        if (desfecho == DesfechoDecisao::Aguarda) {
            ++d;
            continue;
        }
        // The switch took the decision on its own record: the listed record, still pending,
        // takes the state of the decision done locally, where this user may write it (else, and
        // for a purchase the PDV cancelled, whose listed record keeps its state, the listing
        // reads the switch's: ListaDecididaNoSwitch).
        if (desfecho == DesfechoDecisao::Tomada && no_switch) {
            std::array<uint8_t, TAM_REGISTRO_LOG> atual{};
            bool mesmo = false;
            const uint8_t para =
                d->funcao == kFuncaoConfirma ? kEstadoEfetuadaLocal : kEstadoCanceladaLocal;
            const Regravacao r = regrava_estado(d->caminho, d->indice, d->nsu.data(), d->estado,
                                                para, *ambiente_.relogio, &atual, &mesmo);
            if (r == Regravacao::SemPermissao || r == Regravacao::Falhou)
                registra_no_trace("Registro " + std::string(d->nsu.data(), d->nsu.size()) +
                                  " de " + d->caminho + " nao atualizado apos a decisao (" +
                                  (r == Regravacao::SemPermissao ? "sem permissao" : "falha") +
                                  ").");
        }
        desfechos.push_back({desfecho, d->funcao});
        d = decisoes_.erase(d);
    }
    if (desfechos.empty()) return;
    Dialogs& dialogs = *ambiente_.dialogs;
    for (const Desfecho& d : desfechos) {
        if (d.desfecho == DesfechoDecisao::Tomada)
            dialogs.Informa(std::string(kTituloDesfecho),
                            std::string(d.funcao == kFuncaoConfirma ? kEfetuadaLocal
                                                                    : kCanceladaLocal));
        else if (d.desfecho == DesfechoDecisao::Outra)
            dialogs.MostraErro(titulo, std::string(kRejeitada));
        else if (d.desfecho == DesfechoDecisao::CanceladaPeloPdv)
            dialogs.Avisa(titulo, std::string(kCanceladaPeloPdv));
        else
            dialogs.Avisa(titulo, std::string(kEnviadaNaoVista));
    }
    // The pending maintenance shows the records as the switch left them.
    if (TipoRelatorio == 8) {
        ZeraTotais();
        BitBtn_ListarClick();
    }
}

int64_t Tf_relat::agora_ms() const {
    return ambiente_.relogio_ms ? ambiente_.relogio_ms() : ZV_ClockNowMs();
}

// ---- Stale records --------------------------------------------------------------------------

void Tf_relat::MarcaPendenteDesfeita() {
    EstadoRelatorio& relatorio = Relatorio();
    if (relatorio.registro[REG_ESTADO] != kEstadoAguardaHost) return;
    // Today is the switch's business day: a journal still written after midnight is left alone
    // until 02:00.
    const std::string hoje = data_de(segundos(ambiente_.relogio->Agora()) - kViradaDiaS);
    if (cb_data_log.texto == hoje) return;

    const std::string nsu(reinterpret_cast<const char*>(relatorio.registro.data()) + REG_NSU_KORVO,
                          6);
    // The position of the record just read in the listing's file (the header is record 0).
    const int64_t indice = contador_registros;
    const std::string caixa(kTituloCaixaRelat);
    const auto falha = [&] {
        ambiente_.dialogs->Mensagem(caixa, std::string("Erro na atualização do arquivo."_w1252),
                                    IconeDialogo::Nenhum, BOTAO_OK);
    };
    // A file this user was already found not to write is left as it is, told once.
    if (!arquivo_sem_gravacao_.empty() && caminho_arquivo_log == arquivo_sem_gravacao_) return;
    // The journal is the service's to write (regrava_estado: guarded as the switch's writers
    // open it, under the file's byte-0 lock as they take it).
    std::array<uint8_t, TAM_REGISTRO_LOG> atual{};
    bool mesmo = false;
    const Regravacao r = regrava_estado(caminho_arquivo_log, indice, nsu.data(), kEstadoAguardaHost,
                                        kEstadoDesfeito, *ambiente_.relogio, &atual, &mesmo);
    if (r == Regravacao::SemPermissao) {
        arquivo_sem_gravacao_ = caminho_arquivo_log;
        // The trace stores the name in the code page; the box shows it as the file system has it.
        registra_no_trace(std::string(kSemGravacaoInicio) +
                          NomeSistemaParaExibir(caminho_arquivo_log) +
                          std::string(kSemGravacaoFim));
        ambiente_.dialogs->Mensagem(caixa,
                                    std::string(kSemGravacaoInicio) +
                                        NomeSistemaParaCaixa(caminho_arquivo_log) +
                                        std::string(kSemGravacaoFim),
                                    IconeDialogo::Aviso, BOTAO_OK);
        return;
    }
    // The listing goes on with the record as the file now holds it; a record that is no longer
    // the one read (the file changed under the listing) is left alone.
    if (mesmo) relatorio.registro = atual;
    if (r == Regravacao::Falhou) falha();
}
