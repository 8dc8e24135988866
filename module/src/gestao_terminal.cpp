// The terminal-management documents and the table file of the download.
#include "module/gestao_terminal.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/utilities.h"
#include "module/campos_pedido.h"
#include "module/config_websvc.h"
#include "module/configuracao.h"
#include "module/documentos_host.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "module/tabelas_host.h"
#include "module/troca_host.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/integrity.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "transport/wscodes.h"
#include "transport/wsxml_reader.h"
#include "transport/wsxml_writer.h"

namespace {

// Replies are told apart by searching their text for these names before decoding.
constexpr const char kUrnPlano[] = "urn:ManagementPlanReplacementV02.1";
constexpr const char kUrnConfiguracao[] = "urn:AcceptorConfigurationUpdateV02.1";
constexpr const char kUrnRejeicao[] = "urn:TerminalManagementRejectionV02.1";

// The binding tables take char* members; the writer only reads them.
char* texto(const char* valor) {
    return const_cast<char*>(valor);
}

// A null text becomes an empty view, so missing versions compare as empty instead of being read.
std::string_view vista(const char* valor) {
    return valor == nullptr ? std::string_view() : std::string_view(valor);
}

// The data-set name compared on the length of the table's name.
bool nome_tabela(const char* nome, const char* tabela) {
    // Only the table name's length is compared, so a data-set named "BINS2" matches "BINS", and a
    // null name matches nothing.
    return nome != nullptr && std::strncmp(nome, tabela, std::strlen(tabela)) == 0;
}

// The array size is passed with the buffer, so the built path is cut to the buffer; null comes
// back when the company code cannot be used in a path.
template <size_t N>
const char* arquivo_tabelas(const EmpresaModulo* empresa, const char* nome, char (&caminho)[N]) {
    return CaminhoTabelasEmpresa(empresa->Codigo, nome, caminho, N);
}

// ---- Lines ----------------------------------------------------------------------------------

template <typename Item>
struct Coluna {
    // Offset of the field in the fixed-width line.
    int32_t posicao;
    // Characters kept from the value; longer values are cut and shorter ones leave spaces.
    int32_t largura;
    // The item's text member that fills this column.
    char* Item::*membro;
};

using A = IsoAidTbl_Aid;
// Columns follow one another without gaps, the last ending at offset 303.
constexpr Coluna<A> kColunasAid[] = {
    {0, 2, &A::AidLen},          {2, 32, &A::AID},
    {34, 2, &A::AcquirerNumber}, {36, 2, &A::BrandId},
    {38, 2, &A::Recidx},         {40, 2, &A::ApplicationType},
    {42, 16, &A::AppName},       {58, 6, &A::Version},
    {64, 3, &A::TerminalCountry}, {67, 3, &A::TerminalCurrencyCode},
    {70, 1, &A::TerminalCurrencyExponent}, {71, 15, &A::MerchantId},
    {86, 4, &A::MCC},            {90, 8, &A::TerminalId},
    {98, 6, &A::TerminalCapabilities}, {104, 10, &A::AdditionalTerminalCapabilities},
    {114, 2, &A::TerminalType},  {116, 10, &A::TACDefault},
    {126, 10, &A::TACDenial},    {136, 10, &A::TACOnline},
    {146, 8, &A::FloorLimit},    {154, 1, &A::TCC},
    {155, 1, &A::CTLSZEROAM},    {156, 1, &A::CTLSMODE},
    {157, 8, &A::CTLSTRNLIM},    {165, 8, &A::CTLSFLRLIM},
    {173, 8, &A::CTLSCVMLIM},    {181, 4, &A::CTLSAPPVER},
    {185, 40, &A::dDol},         {225, 40, &A::tDol},
    {265, 2, &A::SelFlag},       {267, 2, &A::Priority},
    {269, 2, &A::TargetPer},     {271, 2, &A::MaxTargetPer},
    {273, 2, &A::FloorLimitCheck}, {275, 2, &A::RandTransSel},
    {277, 2, &A::VelocityCheck}, {279, 4, &A::Threshold},
    {283, 20, &A::RiskMainData},
};

using K = IsoCapkTable_Capk;
// Laid out end to end, the key line's fields end at offset 572, the modulus alone taking 496
// characters.
constexpr Coluna<K> kColunasChave[] = {
    {0, 2, &K::AcquirerNumber}, {2, 2, &K::CapkIdx},     {4, 2, &K::RecIdx},
    {6, 1, &K::CheckSumStatus}, {7, 48, &K::CheckSum},   {55, 1, &K::ExponentLen},
    {56, 6, &K::Exponent},      {62, 3, &K::ModulusLen}, {65, 496, &K::Modulus},
    {561, 10, &K::RID},         {571, 1, &K::DataSetVersion},
};

using B = IsoBinRngTbl_BinRng;
// Bin range lines end at offset 24; brand lines below also end at 24.
constexpr Coluna<B> kColunasBin[] = {
    {0, 10, &B::MinRange}, {10, 10, &B::MaxRange}, {20, 3, &B::TefBrandId},
    {23, 1, &B::DataSetVersion},
};

using D = IsoCrdBrdTbl_CrdBrd;
constexpr Coluna<D> kColunasBandeira[] = {
    {0, 3, &D::Id}, {3, 20, &D::Description}, {23, 1, &D::BrandType},
};

// One table of the file: its section, key format and count key.
struct Tabela {
    // INI section that holds one key per line.
    const char* secao;
    // Key name per item, numbered from 1: the third item of the AID table goes under key aid_003.
    const char* formato_chave;
    // Key in the "geral" section that receives the number of lines written.
    const char* chave_quantidade;
};
constexpr Tabela kTabelaAid{"aid", "aid_%03d", "NumeroAid"};
constexpr Tabela kTabelaChaves{"chavespublicas", "cakey_%03d", "NumeroChavePublica"};
constexpr Tabela kTabelaBins{"bins", "bins_%03d", "NumeroBins"};
constexpr Tabela kTabelaBandeiras{"bandeiras", "band_%03d", "NumeroBandeiras"};

// Writes one entry and adds it to the integrity sum. false when the write failed.
bool grava_somando(const char* secao, const char* chave, const char* valor, const char* arquivo,
                   uint8_t* soma) {
    // The entry is hashed even when its write fails; callers stop at the first failure, so only
    // complete runs produce a signature.
    const bool gravou = ZV_InifileWriteString(secao, chave, valor, arquivo);
    AcumulaHashIntegridade(soma, secao, chave, valor);
    return gravou;
}

// Returns 1 when every line and the count were written, 0 when an item lacks a column's text
// (missing data), and -1 when a write fails.
template <typename Item, size_t N>
int32_t grava_tabela(const Tabela& tabela, const Coluna<Item> (&colunas)[N], int32_t largura,
                     const Item* itens, int32_t quantidade, const char* arquivo, uint8_t* soma) {
    std::string linha;
    for (int32_t i = 0; i < quantidade; ++i) {
        // Each line restarts as largura spaces, so a value "8" in a 2-wide column at offset 0
        // yields "8 " there.
        linha.assign(size_t(largura), ' ');
        for (const Coluna<Item>& coluna : colunas) {
            const char* valor = itens[i].*coluna.membro;
            // A missing field aborts the whole table before its count is written.
            if (valor == nullptr) return 0;
            const std::string_view v = std::string_view(valor).substr(0, size_t(coluna.largura));
            linha.replace(size_t(coluna.posicao), v.size(), v);
        }
        char chave[32];
        ZV_StrPrintf(chave, sizeof chave, tabela.formato_chave, i + 1);
        if (!grava_somando(tabela.secao, chave, linha.c_str(), arquivo, soma)) return -1;
    }
    char numero[16];
    ZV_StrPrintf(numero, sizeof numero, "%d", quantidade);
    // The count follows the lines, so a table of zero items writes only "0" under its count key.
    return grava_somando("geral", tabela.chave_quantidade, numero, arquivo, soma) ? 1 : -1;
}

// ---- Versions -------------------------------------------------------------------------------

// The company's version field of a data-set name; NULL for another name.
char* versao_de(EmpresaModulo* empresa, const char* nome) {
    // The pointer is into the company's own fields, so the caller writes the new version in place.
    AreaTabelasHost& t = empresa->Tabelas;
    if (nome_tabela(nome, "AIDS")) return t.VersaoAid;
    if (nome_tabela(nome, "CAPKS")) return t.VersaoChaves;
    if (nome_tabela(nome, "BINS")) return t.VersaoBins;
    if (nome_tabela(nome, "CARDBRANDS")) return t.VersaoBandeiras;
    return nullptr;
}

// The table version text of today: DDMMYYYY and "01", or the next sequence of today's text.
void proxima_versao_tabela(const struct tm& agora, char* versao, size_t tamanho) {
    // hoje holds day, month and four-digit year as DDMMYYYY.
    char hoje[48];
    std::snprintf(hoje, sizeof hoje, "%.2d%.2d%.4d", agora.tm_mday, agora.tm_mon + 1,
                  agora.tm_year + 1900);
    unsigned sequencia = 1;
    // Only a version of at least 10 characters starting with today's text continues the sequence;
    // any other restarts at 01.
    if (std::strlen(versao) >= 10 && std::strncmp(versao, hoje, 8) == 0) {
        const unsigned anterior = unsigned(versao[8] - '0') * 10 + unsigned(versao[9] - '0');
        // A version of today ending in 07 becomes today's text with 08; 99 wraps to 00.
        sequencia = (anterior + 1) % 100;
    }
    std::snprintf(versao, tamanho, "%.8s%02u", hoje, sequencia);
}

// Starts tabelas.tmp anew with the version check's keys. false when a write failed.
bool grava_versoes(const EmpresaModulo* empresa, const struct tm& agora,
                   const char* versao_tabela) {
    char caminho[300];
    const char* arquivo = arquivo_tabelas(empresa, "tabelas.tmp", caminho);
    // CriaPastaEmpresa returns 0 also for an existing folder, so only a real failure stops here.
    if (arquivo == nullptr || CriaPastaEmpresa(empresa->Codigo) != 0) return false;
    // An older tabelas.tmp is removed first, so keys of a previous run never mix with this one's.
    if (ZV_PathExists(arquivo) != 0 && ZV_PathUnlink(arquivo) != 0) return false;
    char data[48], hora[48];
    std::snprintf(data, sizeof data, "%.2d/%.2d/%.4d", agora.tm_mday, agora.tm_mon + 1,
                  agora.tm_year + 1900);
    std::snprintf(hora, sizeof hora, "%.2d:%.2d:%.2d", agora.tm_hour, agora.tm_min, agora.tm_sec);
    const AreaTabelasHost& t = empresa->Tabelas;
    // Every write is attempted even after one fails, because the new result is the left operand of
    // the &&.
    bool ok = ZV_InifileWriteString("geral", "DATA_TABELA", data, arquivo);
    ok = ZV_InifileWriteString("geral", "HORA_TABELA", hora, arquivo) && ok;
    ok = ZV_InifileWriteString("geral", "versaoAid", t.VersaoAid, arquivo) && ok;
    ok = ZV_InifileWriteString("geral", "versaoChaves", t.VersaoChaves, arquivo) && ok;
    ok = ZV_InifileWriteString("geral", "versaoBins", t.VersaoBins, arquivo) && ok;
    ok = ZV_InifileWriteString("geral", "versaoBandeiras", t.VersaoBandeiras, arquivo) && ok;
    // Only with a sequence version are the last-start date, time and table version added, with
    // date and time written without separators.
    if (versao_tabela != nullptr) {
        std::snprintf(data, sizeof data, "%.2d%.2d%.4d", agora.tm_mday, agora.tm_mon + 1,
                      agora.tm_year + 1900);
        std::snprintf(hora, sizeof hora, "%.2d%.2d%.2d", agora.tm_hour, agora.tm_min,
                      agora.tm_sec);
        ok = ZV_InifileWriteString("Geral", "DataUltimaInicializacao", data, arquivo) && ok;
        ok = ZV_InifileWriteString("Geral", "HorarioUltimaInicializacao", hora, arquivo) && ok;
        ok = ZV_InifileWriteString("Geral", "VersaoTabela", versao_tabela, arquivo) && ok;
    }
    return ok;
}

// ---- Exchange -------------------------------------------------------------------------------

// Posts the status report and reads the reply: the expected document with ler, or the
// terminal-management rejection (result 2).
template <typename RegistroResposta, typename Leitor>
int32_t troca_gestao(TrocaHost* troca, IsoStsRpt* pedido, const WS_FIELD* tabela_resposta,
                     const char* urn_resposta, Leitor ler) {
    WS_HTTP_RESPONSE http = {};
    // A transport failure is returned as is, before any reply text is read.
    const int32_t rc =
        PostaDocumentoIso(troca, StsRpt, pedido, CAMINHO_REPORT, EnviaLogonWebSvcMs, &http);
    if (rc != WS_OK) return rc;
    int32_t tamanho_resposta = 0;
    const char* texto_resposta = TextoRespostaIso(http, &tamanho_resposta);

    // A reply with neither expected name stays at 2, as does a decoded rejection; a rejection that
    // fails to decode returns the decoder's code.
    int32_t resultado = 2;
    if (ContemTexto(texto_resposta, urn_resposta, tamanho_resposta)) {
        RegistroResposta lido;
        std::memset(&lido, 0, sizeof lido);
        // A decode failure of the expected document also leaves 2; ler's result is used only for a
        // decoded document.
        if (WS_DecodeXml(tabela_resposta, nullptr, nullptr, &lido, texto_resposta,
                         tamanho_resposta) == WS_OK)
            resultado = ler(lido);
        // Decoded fields are freed here, after ler has used them, so ler must copy anything it
        // keeps.
        WS_FreeDecoded(tabela_resposta, &lido);
    } else if (ContemTexto(texto_resposta, kUrnRejeicao, tamanho_resposta)) {
        IsoTermnlMgmtRjctn lido;
        std::memset(&lido, 0, sizeof lido);
        resultado = WS_DecodeXml(TermnlMgmtRjctn, nullptr, nullptr, &lido, texto_resposta,
                                 tamanho_resposta);
        if (resultado == WS_OK) resultado = 2;
        WS_FreeDecoded(TermnlMgmtRjctn, &lido);
    }
    ZV_MemFree(http.body);
    return resultado;
}

void copia_data_hora(RespostaHost* resposta, const char* valor) {
    // A missing time leaves the earlier value in the reply.
    if (valor != nullptr) ZV_StrCopy(resposta->DataHora, sizeof resposta->DataHora, valor);
}

}  // namespace

const char* CaminhoTabelasEmpresa(const char* codigo, const char* nome, char* caminho,
                                  size_t tamanho) {
    // A code that fails the path check gives null and leaves the buffer untouched.
    if (CodigoSeguroParaCaminho(codigo, 8) == 0) return nullptr;
    char interno[128];
    ZV_StrPrintf(interno, sizeof interno, "/korvo/./config/vessa/%.8s/%s", codigo, nome);
    // The platform path is copied into the caller's buffer, cut to tamanho.
    ZV_StrCopy(caminho, tamanho, BK_KorvoPath(interno));
    return caminho;
}

int32_t GravaTabelaAid(const IsoAidTbl_Aid* itens, int32_t quantidade, const char* arquivo,
                       uint8_t* soma) {
    return grava_tabela(kTabelaAid, kColunasAid, TAM_LINHA_AID, itens, quantidade, arquivo, soma);
}

int32_t GravaTabelaChaves(const IsoCapkTable_Capk* itens, int32_t quantidade, const char* arquivo,
                          uint8_t* soma) {
    return grava_tabela(kTabelaChaves, kColunasChave, TAM_LINHA_CHAVE, itens, quantidade, arquivo,
                        soma);
}

int32_t GravaTabelaBins(const IsoBinRngTbl_BinRng* itens, int32_t quantidade, const char* arquivo,
                        uint8_t* soma) {
    return grava_tabela(kTabelaBins, kColunasBin, TAM_LINHA_BIN, itens, quantidade, arquivo, soma);
}

int32_t GravaTabelaBandeiras(const IsoCrdBrdTbl_CrdBrd* itens, int32_t quantidade,
                             const char* arquivo, uint8_t* soma) {
    return grava_tabela(kTabelaBandeiras, kColunasBandeira, TAM_LINHA_BANDEIRA, itens, quantidade,
                        arquivo, soma);
}

// Returns 1 when tabelas.tmp got every known table and the signature; otherwise audits and sets
// the opening state to ABERTURA_SEM_CARGA before returning 0.
int32_t GravaTabelasEmpresa(const IsoAccptrCfgtn_DataSet* data_sets, int32_t quantidade,
                            EmpresaModulo* empresa) {
    char caminho[300];
    const char* arquivo = arquivo_tabelas(empresa, "tabelas.tmp", caminho);
    if (arquivo == nullptr || CriaPastaEmpresa(empresa->Codigo) != 0) {
        RegistraAudit("Falha ao gravar o arquivo de tabelas da empresa: %.8s", empresa->Codigo);
        AlteraEstadoAbertura(ABERTURA_SEM_CARGA, empresa);
        return 0;
    }
    // The lines wait in the cache and reach the file in one rewrite, whose result is checked.
    const bool adiada =
        ZV_InifileConfigurePath(arquivo, ZV_INIFILE_OPT_WRITE, 2) == ZV_OK;
    uint8_t soma[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(soma);

    int32_t resultado = 1;
    const char* recusada = nullptr;
    // The first table that fails stops the loop; unknown data-set names are skipped without
    // changing the result.
    for (int32_t i = 0; i < quantidade && resultado == 1; ++i) {
        const char* nome = data_sets[i].Id.Nm;
        const IsoCntt_TermnlParams& p = data_sets[i].Cntt.TermnlParams;
        if (nome_tabela(nome, "AIDS")) {
            resultado = GravaTabelaAid(p.AidTbl.Aid, p.AidTbl.QtdeAid, arquivo, soma);
            // The table's name is set after its write, so when the loop stops on 0 the audit names
            // the table that lacked data.
            recusada = "AID";
        } else if (nome_tabela(nome, "CAPKS")) {
            resultado = GravaTabelaChaves(p.CapkTable.Capk, p.CapkTable.QtdeCapk, arquivo, soma);
            recusada = "CAPK";
        } else if (nome_tabela(nome, "BINS")) {
            resultado = GravaTabelaBins(p.BinRngTbl.BinRng, p.BinRngTbl.QtdeBinRng, arquivo, soma);
            recusada = "BINS";
        } else if (nome_tabela(nome, "CARDBRANDS")) {
            resultado =
                GravaTabelaBandeiras(p.CrdBrdTbl.CrdBrd, p.CrdBrdTbl.QtdeCrdBrd, arquivo, soma);
            recusada = "BAND";
        }
    }
    if (resultado == 1) {
        char assinatura[ZV_INTEGRITY_TEXT_SIZE];
        FinalizaHashIntegridade(assinatura, soma);
        // The signature covers every entry written above, in order, and is itself left out of the
        // sum.
        if (!ZV_InifileWriteString("geral", "assinatura", assinatura, arquivo)) resultado = -1;
    }
    if (adiada) {
        // A good run is committed with mode 0; any failure, including the commit's, calls the
        // flush with mode 2 instead.
        if (resultado == 1 && ZV_InifileFlush(arquivo, 0) != ZV_OK) resultado = -1;
        if (resultado != 1) ZV_InifileFlush(arquivo, 2);
        // The path is returned to the default write option whatever the result, so later writes to
        // the file are not held.
        ZV_InifileConfigurePath(arquivo, ZV_INIFILE_OPT_WRITE, ZV_INIFILE_VALUE_DEFAULT);
    }
    if (resultado == 1) return 1;
    if (resultado == 0)
        RegistraAudit("Faltando informacoes da tabela %s para a carga na empresa: %.8s", recusada,
                      empresa->Codigo);
    else
        RegistraAudit("Falha ao gravar o arquivo de tabelas da empresa: %.8s", empresa->Codigo);
    AlteraEstadoAbertura(ABERTURA_SEM_CARGA, empresa);
    return 0;
}

int32_t VerificaVersoesTabelas(const IsoMgmtPlan_DataSet* data_set, EmpresaModulo* empresa) {
    // The previous versions are kept so a failed file write can put them back.
    const AreaTabelasHost anterior = empresa->Tabelas;
    bool mudou = false;
    const int32_t acoes = data_set != nullptr ? data_set->Cntt.QtdeActn : 0;
    for (int32_t i = 0; i < acoes; ++i) {
        const IsoDataSetId& id = data_set->Cntt.Actn[i].DataSetId;
        char* versao = versao_de(empresa, id.Nm);
        // Unknown data-set names and empty versions leave the company's version as it was.
        if (versao == nullptr || vista(id.Vrsn).empty()) continue;
        char nova[TAM_VERSAO_TABELA_HOST];
        ZV_StrCopy(nova, sizeof nova, id.Vrsn);
        if (std::strcmp(nova, versao) != 0) mudou = true;
        // The new version is stored whether or not it differs; only a difference sets mudou.
        std::memcpy(versao, nova, sizeof nova);
    }
    const ConfiguracoesGerais* geral = ObtemConfiguracoesGerais();
    // With tables already loaded and the load lock set, a version change alone does not start a
    // load.
    if (mudou && TabelasCarregadas(empresa) && geral->BloqueioCargaTabela != 0) mudou = false;
    // Proceeds when versions changed, or when the lock is not 1 and CargaTabela is set; with mudou
    // false, lock 0 and CargaTabela 1 it goes on, while with lock 1 it returns 0.
    if (!mudou && !(geral->BloqueioCargaTabela != 1 && empresa->CargaTabela != 0)) return 0;

    struct tm agora {};
    BK_LocalTime64(BK_Time64(), &agora);
    char versao_tabela[TAM_TEXTO_VERSAO_TABELA];
    ZV_StrCopy(versao_tabela, sizeof versao_tabela, empresa->Tabelas.VersaoTabela);
    const bool hub = geral->HabilitaRavelHub != 0;
    // Only when the hub option is on is the table version advanced and written.
    if (hub) proxima_versao_tabela(agora, versao_tabela, sizeof versao_tabela);
    // On a failed write the four versions go back to their earlier values and VersaoTabela was
    // never touched, so the next plan sees the same difference again.
    if (!grava_versoes(empresa, agora, hub ? versao_tabela : nullptr)) {
        RegistraAudit("Falha ao gravar o arquivo de tabelas da empresa: %.8s", empresa->Codigo);
        std::memcpy(empresa->Tabelas.VersaoAid, anterior.VersaoAid, sizeof anterior.VersaoAid);
        std::memcpy(empresa->Tabelas.VersaoChaves, anterior.VersaoChaves,
                    sizeof anterior.VersaoChaves);
        std::memcpy(empresa->Tabelas.VersaoBins, anterior.VersaoBins, sizeof anterior.VersaoBins);
        std::memcpy(empresa->Tabelas.VersaoBandeiras, anterior.VersaoBandeiras,
                    sizeof anterior.VersaoBandeiras);
        return 0;
    }
    if (hub) ZV_StrCopy(empresa->Tabelas.VersaoTabela, sizeof versao_tabela, versao_tabela);
    // 1 tells the caller a table load is due; EnviaStatusReport stores it as FlagCarga.
    return 1;
}

int32_t EnviaStatusReport(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                          EmpresaModulo* empresa) {
    IsoStsRpt pedido;
    std::memset(&pedido, 0, sizeof pedido);
    pedido.Hdr.DwnldTrf = texto("false");
    pedido.Hdr.FrmtVrsn = texto("2.0");
    pedido.Hdr.XchgId = texto("1");
    // The request points into dados and the locals below; they only need to live until
    // troca_gestao returns.
    pedido.Hdr.CreDtTm = dados->DataHoraCriacao;
    pedido.StsRpt.POIId.Id = dados->IdEstabelecimento;

    IsoCmpnt componente;
    std::memset(&componente, 0, sizeof componente);
    componente.Tp = texto("MRPR");
    // One component carries the company's code and one data set asks for the management plan.
    componente.Id.PrvdrId = texto("VESSACODE");
    componente.Id.Id = dados->CodigoVessa;
    IsoStsRpt_DataSet data_set;
    std::memset(&data_set, 0, sizeof data_set);
    data_set.Id.Tp = texto("STRP");
    data_set.Cntt.POICmpnt = &componente;
    data_set.Cntt.QtdePOICmpnt = 1;
    data_set.Cntt.DataSetReqrd.Id.Tp = texto("MGTP");
    pedido.StsRpt.DataSet = &data_set;
    pedido.StsRpt.QtdeDataSet = 1;

    // A decoded plan gives 0; a rejection or an unexpected reply gives 2 and leaves FlagCarga as
    // it was.
    return troca_gestao<IsoMgmtPlanRplcmnt>(
        troca, &pedido, MgmtPlanRplcmnt, kUrnPlano, [&](const IsoMgmtPlanRplcmnt& plano) {
            copia_data_hora(resposta, plano.Hdr.CreDtTm);
            // Any download flag starting with "true" checks the versions of the first data set
            // only; otherwise FlagCarga keeps its earlier value.
            if (plano.Hdr.DwnldTrf != nullptr && std::strncmp(plano.Hdr.DwnldTrf, "true", 4) == 0)
                resposta->FlagCarga = VerificaVersoesTabelas(
                    plano.MgmtPlan.QtdeDataSet > 0 ? &plano.MgmtPlan.DataSet[0] : nullptr,
                    empresa);
            return 0;
        });
}

int32_t EnviaPedidoTabelas(TrocaHost* troca, DadosMsgHost* dados, RespostaHost* resposta,
                           EmpresaModulo* empresa) {
    IsoStsRpt pedido;
    std::memset(&pedido, 0, sizeof pedido);
    pedido.Hdr.FrmtVrsn = texto("2.0");
    pedido.Hdr.CreDtTm = dados->DataHoraCriacao;
    pedido.StsRpt.POIId.Id = dados->IdEstabelecimento;

    const AreaTabelasHost& t = empresa->Tabelas;
    const struct {
        const char* nome;
        const char* versao;
    } tabelas[] = {{"AIDS", t.VersaoAid},
                   {"CAPKS", t.VersaoChaves},
                   {"BINS", t.VersaoBins},
                   {"CARDBRANDS", t.VersaoBandeiras}};
    IsoStsRpt_DataSet data_sets[4];
    std::memset(data_sets, 0, sizeof data_sets);
    int32_t quantidade = 0;
    for (const auto& tabela : tabelas) {
        // Tables with no known version are left out of the request, so at most four data sets are
        // sent and possibly none.
        if (tabela.versao[0] == '\0') continue;
        IsoStsRpt_DataSet& d = data_sets[quantidade++];
        d.Id.Tp = texto("STRP");
        d.Cntt.DataSetReqrd.Id.Nm = texto(tabela.nome);
        d.Cntt.DataSetReqrd.Id.Tp = texto("TRPR");
        d.Cntt.DataSetReqrd.Id.Vrsn = texto(tabela.versao);
    }
    // With no data sets the request carries a null list and a count of 0.
    pedido.StsRpt.DataSet = quantidade > 0 ? data_sets : nullptr;
    pedido.StsRpt.QtdeDataSet = quantidade;

    return troca_gestao<IsoAccptrCfgtnUpd>(
        troca, &pedido, AccptrCfgtnUpd, kUrnConfiguracao,
        [&](const IsoAccptrCfgtnUpd& atualizacao) {
            copia_data_hora(resposta, atualizacao.Hdr.CreDtTm);
            // Here only an exact "true" sets the flag, unlike the prefix test of the plan.
            resposta->FlagCarga = vista(atualizacao.Hdr.DwnldTrf) == "true" ? 1 : 0;
            // The tables are written whatever the flag says, and their result only reaches the
            // audit and the opening state, not this function's return.
            GravaTabelasEmpresa(atualizacao.AccptrCfgtn.DataSet,
                                atualizacao.AccptrCfgtn.QtdeDataSet, empresa);
            return 0;
        });
}
