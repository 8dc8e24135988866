// Report files in the user's report folder <root>/lst/<user> (relkorvo/pasta_relatorios.h):
// the summary and the listing (grid or classified listing file) written as plain text, as an
// RTF document or in the matrix layout, with their page rules; the commands "Para Arquivo" and
// "Para Impressora Matricial".
//
// Files keep the host's bytes: Windows-1252 texts, CR LF line ends; a listing line is L bytes.
// In RTF files the report's own "\", "{" and "}" are escaped, so a product name cannot break the
// document. Every write is checked: a failed write ends the writer and nothing is uploaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "relat_comum.h"
#include "relkorvo/arquivo_proprio.h"
#include "relkorvo/impressora.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/path.h"

namespace {

constexpr std::string_view kRtfAbertura1 =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fmodern\\fprq1 Courier New;}}"
    "{\\colortbl\\red0\\green0\\blue0;}";
constexpr std::string_view kRtfAbertura2 =
    "\\deflangfe\\landscape\\paperw15840\\paperh12240\\margl550\\margr550\\margt460\\margb460"
    "\\pard\\plain\\f0\\fs14";
constexpr std::string_view kRtfFim = "\\par }";
constexpr std::string_view kEmpresaInstituicao = "Empresa  Instituicao";
constexpr size_t kLarguraResumo = 132;
constexpr size_t kLarguraLinhaMatricial = 255;
constexpr int32_t kLinhasCabecalho = 8;
constexpr int32_t kMargemEsquerda = 10;
// The memo whose font matrix printing uses: Courier New, 12 pixels high at 96 dpi.
constexpr int32_t kPontosFonteMatricial = 9;

bool contem(std::string_view texto, std::string_view parte) {
    return texto.find(parte) != std::string_view::npos;
}

std::string dois_digitos(int32_t n) {
    char texto[8];
    std::snprintf(texto, sizeof texto, "%02d", n % 100);
    return texto;
}

// "\", "{" and "}" of report text, escaped for RTF.
std::string escapa_rtf(std::string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (const char c : texto) {
        if (c == '\\' || c == '{' || c == '}') saida += '\\';
        saida += c;
    }
    return saida;
}

std::string sem_fim_de_linha(std::string texto) {
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
    return texto;
}

// A report line in RTF: "\par", then the line (a blank between them unless the line begins
// with one, so that its text is never read as part of the control word), CR LF.
std::string linha_rtf(const std::string& linha) {
    const std::string texto = sem_fim_de_linha(linha);
    return "\\par" + std::string(texto.starts_with(' ') ? "" : " ") + escapa_rtf(texto) + "\r\n";
}

// A line of its text cut or padded with blanks to largura characters, then CR LF.
std::string linha_larga(std::string texto, size_t largura) {
    texto.resize(largura, ' ');
    return texto + "\r\n";
}

// MM and DD of a "DD/MM/YYYY" date text; of a text shorter than "DD/MM", the parts it has
// (MesDiaDaData gives none).
std::string mes_dia(const std::string& data) {
    const auto parte = [&](size_t de) { return de < data.size() ? data.substr(de, 2) : std::string(); };
    return parte(3) + parte(0);
}

}  // namespace

bool Tf_relat::ExtensaoRtf() const { return captura.Extensao == "rtf" || captura.Extensao == "RTF"; }

// ---- "Para Arquivo" ---------------------------------------------------------------------

bool Tf_relat::listagem_pode_sair() {
    if (!recusa_listagem_.empty()) {
        ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat), recusa_listagem_);
        return false;
    }
    // A classified listing goes out from its file: one that cannot be read gives no report
    // (its writers refuse it too, should it go later).
    if (TipoRelatorio != 9 && !ver_se_classifica().empty() && !ver_se_grade_vazia()) {
        const std::string& origem = classificacao_arquivos_.Classificado();
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(LeArquivoPrivado(origem),
                                                                 std::fclose);
        if (arquivo == nullptr) {
            const int erro = errno != 0 ? errno : ENOENT;
            mostra_erro_arquivo_relatorio("Erro ao abrir arquivo", erro, origem, origem);
            return false;
        }
    }
    return true;
}

void Tf_relat::Arquivo1Click() {
    if (!listagem_pode_sair()) return;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    modo_impressora = false;
    if (CriaSaidaEmArquivo() && AbreArqLST()) {
        impressao_.pagina_impressao = 0;
        const bool rtf = ExtensaoRtf();
        bool gravou;
        if (TipoRelatorio == 9)
            gravou = rtf ? imprime_linhas_resumo_rtf() : imprime_linhas_resumo();
        else
            gravou = rtf ? imprime_linhas_arq_rtf() : imprime_linhas_arq();
        if (fecha_arquivo_relatorio(gravou)) {
            if (Dados_Captura_ini()) {
                pnl_enviando_visivel = true;
                Atualiza();
                if (visao_ != nullptr) visao_->ProcessaMensagens();
                Dados_Ftp();
                pnl_enviando_visivel = false;
                Atualiza();
            } else {
                // The name as the file system has it (UTF-8), carried in the box's text.
                ambiente_.dialogs->Mensagem(
                    std::string(kTituloCaixaRelat),
                    " Arquivo gerado [" + NomeSistemaParaCaixa(impressao_.arquivo_lst) + "].",
                    IconeDialogo::Informacao, BOTAO_OK);
            }
        }
    }
    if (visao_ != nullptr) visao_->CursorEspera(false);
}

bool Tf_relat::fecha_arquivo_relatorio(bool gravou) {
    if (impressao_.arquivo_relatorio == nullptr) return false;
    // A report not written whole never takes the name the upload and the matrix printer read:
    // the earlier report under it stays.
    gravou = impressao_.FechaArquivo(gravou);
    if (!gravou) {
        mostra_erro_arquivo_relatorio(
            impressao_.erro_publicacao ? "Erro ao criar arquivo" : "Erro ao gravar arquivo",
            impressao_.erro_arquivo, impressao_.arquivo_lst, impressao_.origem_erro);
    }
    return gravou;
}

void Tf_relat::mostra_erro_arquivo_relatorio(const std::string& acao, int32_t erro,
                                             const std::string& arquivo,
                                             const std::string& causador) {
    // The box names the file and, on a line of their own, the file that failed (the same one
    // unless told) with the system's cause, the names as the file system has them; the event
    // log takes it all on its one line, in its code page.
    char causa[256];
    ZV_ErrorSystemText(static_cast<uint32_t>(erro), causa, sizeof causa);
    const std::string& nomeado = arquivo.empty() ? impressao_.arquivo_lst : arquivo;
    const std::string& falhou = causador.empty() ? nomeado : causador;
    const auto texto = [&](std::string (*nome)(std::string_view), const char* separador) {
        return acao + " [" + nome(nomeado) + "]." + separador + nome(falhou) + ": " + causa;
    };
    ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                  texto(NomeSistemaParaCaixa, "\n"));
    if (evt_log != nullptr)
        evt_log->GravaEvento(texto(NomeSistemaParaExibir, " "), "", 0, 0, "", "", "");
}

bool Tf_relat::CriaSaidaEmArquivo() { return cria_saida(false); }

bool Tf_relat::cria_saida(bool matricial) {
    Dados_Captura_ini();
    impressao_.FechaArquivo(false);
    // The user's own folder below "lst", reached beneath the root's descriptor (root's as the
    // root's owner): see relkorvo/pasta_relatorios.h.
    std::string falhou;
    uint32_t dono = UINT32_MAX;
    const int32_t aberta = pasta_relatorios_.Abre(pastas_.pasta_raiz, &falhou, &dono);
    if (aberta != ZV_OK) {
        char causa[256];
        ZV_ErrorSystemText(static_cast<uint32_t>(aberta), causa, sizeof causa);
        std::string motivo = causa;
        if (aberta == ZV_EACCES && dono != UINT32_MAX) {
            // Another account made the folder first: who holds it, and who takes it away.
            char quem[256];
            motivo = std::string("a pasta foi feita antes pelo "_w1252) +
                     NomeSistemaParaCaixa(ZV_PathOwnerText(dono, quem, sizeof quem)) +
                     std::string(" e não pode ser usada; a instalação (install-root.sh) a "
                                 "remove"_w1252);
        }
        ambiente_.dialogs->MostraErro(kTituloAplicacao,
                                      std::string("Erro ao criar o diretório \\korvo\\lst"_w1252) +
                                          "\n" + NomeSistemaParaCaixa(falhou) + ": " + motivo);
        return false;
    }
    const char* sufixo = !matricial && ExtensaoRtf() ? "RTF" : "PRN";
    const std::string nome =
        NomeArquivoDoDia(TipoRelatorio == 9 ? "RSM_" : "LOG_", mes_dia(cb_data_log.texto), sufixo);
    // Made anew with its final mode, beneath the folder's descriptor: whatever lay under the
    // name (a link, a FIFO) is removed, never followed or opened.
    const int32_t criado = impressao_.CriaArquivo(pasta_relatorios_, nome);
    if (criado != ZV_OK) {
        mostra_erro_arquivo_relatorio("Erro ao criar arquivo", criado);
        return false;
    }
    return true;
}

bool Tf_relat::AbreArqLST() {
    if (impressao_.arquivo_relatorio == nullptr) {
        ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                      "Erro ao abrir arquivo [" +
                                          NomeSistemaParaCaixa(impressao_.arquivo_lst) + "].");
        return false;
    }
    return true;
}

// ---- The RTF page header ----------------------------------------------------------------

bool Tf_relat::GravaCabecalhoRelat_rtf() {
    ++impressao_.pagina_impressao;
    const ZV_DATETIME agora = ambiente_.relogio->Agora();
    std::vector<std::string> linhas;
    linhas.push_back(std::string(impressao_.pagina_impressao == 1 ? "\\par " : "\\par \\page  ") +
                     escapa_rtf(titulo + std::string(" - Versão "_w1252) + ObtemVersao() +
                                " - pagina [" + std::to_string(impressao_.pagina_impressao) + "]"));
    std::string linha2 = "Loja [" + Relatorio().codigo_loja.substr(0, 5) + "] - " +
                         "Data da impressao " + dois_digitos(agora.day) + "/" +
                         dois_digitos(agora.month) + "/" + std::to_string(agora.year) + " - " +
                         dois_digitos(agora.hour) + ":" + dois_digitos(agora.minute) + ":" +
                         dois_digitos(agora.second) + " - Data do movimento " + cb_data_log.texto;
    linha2 += horario_.Legenda();
    linhas.push_back("\\par" + escapa_rtf(linha2));
    linhas.push_back("\\par " + escapa_rtf(det_tipo_da_transacao()));
    linhas.emplace_back("\\par");
    for (const std::string& linha : linhas)
        if (!imprime_linha(linha, true)) return false;
    if (TipoRelatorio == 9) return true;
    for (const std::string* buffer : {&impressao_.sublinhado_rtf, &impressao_.titulo_rtf1,
                                      &impressao_.titulo_rtf2, &impressao_.sublinhado_rtf})
        if (!imprime_linha(*buffer, false)) return false;
    return true;
}

// ---- Summary writers --------------------------------------------------------------------

bool Tf_relat::imprime_linhas_resumo() { return grava_resumo(LayoutArquivo::Texto); }
bool Tf_relat::imprime_linhas_resumo_rtf() { return grava_resumo(LayoutArquivo::Rtf); }
bool Tf_relat::imprime_linhas_resumo_matricial() { return grava_resumo(LayoutArquivo::Matricial); }

bool Tf_relat::grava_resumo(LayoutArquivo layout) {
    const bool rtf = layout == LayoutArquivo::Rtf;
    const int32_t inicio = layout == LayoutArquivo::Matricial ? 60 : 70;
    modo_impressora = false;
    if (rtf && !(imprime_linha(std::string(kRtfAbertura1), true) &&
                 imprime_linha(std::string(kRtfAbertura2), true)))
        return false;
    bool ok = true;
    impressao_.linha_impressao = inicio;
    for (const std::string& item : ListBox_RESUMO.itens) {
        if (impressao_.linha_impressao == inicio || contem(item, kEmpresaInstituicao)) {
            impressao_.linha_impressao = 1;
            ok = rtf ? GravaCabecalhoRelat_rtf() : GravaCabecalhoRelat();
            if (!ok) break;
            impressao_.linha_impressao = kLinhasCabecalho;
        }
        // "\par " and the line take 132 characters together in RTF.
        const std::string texto =
            rtf ? "\\par " + escapa_rtf(item.substr(0, std::min(item.size(), kLarguraResumo - 5)))
                : item.substr(0, std::min(item.size(), kLarguraResumo));
        ok = imprime_linha(texto, true);
        if (!ok) break;
        ++impressao_.linha_impressao;
    }
    if (rtf) ok = imprime_linha(std::string(kRtfFim), true) && ok;
    return ok;
}

// ---- Listing writers --------------------------------------------------------------------

bool Tf_relat::imprime_linhas_arq() { return grava_listagem(LayoutArquivo::Texto); }
bool Tf_relat::imprime_linhas_arq_rtf() { return grava_listagem(LayoutArquivo::Rtf); }
bool Tf_relat::imprime_linhas_arq_matricial() { return grava_listagem(LayoutArquivo::Matricial); }

bool Tf_relat::grava_listagem(LayoutArquivo layout) {
    const bool rtf = layout == LayoutArquivo::Rtf;
    const int32_t limite_pagina = layout == LayoutArquivo::Matricial ? 60 : 52;
    const int32_t limite_totais = layout == LayoutArquivo::Matricial ? 52 : 44;
    modo_impressora = false;
    bool ok = true;
    const auto escreve = [&](const std::string& linha) {
        ok = ok && imprime_linha(linha, false);
        ++impressao_.linha_impressao;
        return ok;
    };
    const auto nova_pagina = [&] {
        impressao_.linha_impressao = 1;
        ok = ok && (rtf ? GravaCabecalhoRelat_rtf() : GravaCabecalhoRelat());
        impressao_.linha_impressao = kLinhasCabecalho;
    };
    // The RTF forms of the buffers; an RTF line is 4 bytes longer ("\par").
    const auto prepara_rtf = [&] {
        const size_t largura = static_cast<size_t>(std::max(impressao_.tamanho_linha, 0)) + 4;
        impressao_.titulo_rtf1 = linha_rtf(impressao_.titulo_linha1);
        impressao_.titulo_rtf2 = linha_rtf(impressao_.titulo_linha2);
        impressao_.sublinhado_rtf =
            "\\par " + std::string(largura > 7 ? largura - 7 : 0, '_') + "\r\n";
    };
    if (rtf) ok = imprime_linha(std::string(kRtfAbertura1), true) &&
                  imprime_linha(std::string(kRtfAbertura2), true);

    if (!ver_se_classifica().empty()) {
        // The classified listing file, copied in lines of L bytes; a file that cannot be read
        // to its end gives no report.
        if (rtf) prepara_rtf();
        const std::string& origem = classificacao_arquivos_.Classificado();
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> arquivo(LeArquivoPrivado(origem),
                                                                 std::fclose);
        if (arquivo == nullptr) {
            impressao_.FalhaOrigem(origem, errno != 0 ? errno : ENOENT);
            ok = false;
        }
        const std::string& sublinha = rtf ? impressao_.sublinhado_rtf : impressao_.sublinhado;
        const size_t tamanho = static_cast<size_t>(std::max(impressao_.tamanho_linha, 1));
        impressao_.linha_impressao = limite_pagina;
        std::string pedaco(tamanho, '\0');
        while (ok && arquivo != nullptr) {
            pedaco.resize(tamanho);
            pedaco.resize(std::fread(pedaco.data(), 1, tamanho, arquivo.get()));
            if (std::ferror(arquivo.get()) != 0) {
                impressao_.FalhaOrigem(origem, errno != 0 ? errno : EIO);
                ok = false;
                break;
            }
            if (pedaco.empty()) break;
            if (impressao_.linha_impressao >= limite_pagina) nova_pagina();
            if (contem(pedaco, "Quantidade")) {
                if (impressao_.linha_impressao >= limite_totais) nova_pagina();
                escreve(sublinha);
            }
            escreve(rtf ? linha_rtf(pedaco) : pedaco);
        }
    } else {
        monta_titulos_impressao();
        if (rtf) prepara_rtf();
        const size_t largura =
            static_cast<size_t>(std::max(impressao_.tamanho_linha, 2)) + (rtf ? 4 : 0) - 2;
        impressao_.linha_impressao = limite_pagina;
        for (size_t l = 2; ok && l < StringGrid_relatorio.Linhas(); ++l) {
            if (impressao_.linha_impressao >= limite_pagina) nova_pagina();
            const std::string linha = monta_linha_listagem(l);
            escreve(rtf ? linha_rtf(linha) : linha);
        }
        for (size_t j = 0; ok && j < ListBox_totais.itens.size(); ++j) {
            if (impressao_.linha_impressao >= limite_totais) nova_pagina();
            if (j == 0) escreve(rtf ? impressao_.sublinhado_rtf : impressao_.sublinhado);
            const std::string& total = ListBox_totais.itens[j];
            if (rtf) {
                std::string texto = sem_fim_de_linha(linha_rtf(total.substr(0, std::min(total.size(), largura > 5 ? largura - 5 : 0))));
                escreve(linha_larga(texto, std::max(largura, texto.size())));
            } else {
                escreve(linha_larga(total.substr(0, std::min(total.size(), largura)), largura));
            }
        }
    }
    if (rtf) ok = imprime_linha(std::string(kRtfFim), true) && ok;
    modo_impressora = false;
    return ok;
}

// ---- "Para Impressora Matricial" --------------------------------------------------------

bool Tf_relat::gera_arquivo_matricial() {
    if (!listagem_pode_sair()) return false;
    if (visao_ != nullptr) visao_->CursorEspera(true);
    modo_impressora = false;
    bool ok = cria_saida(true) && AbreArqLST();
    if (ok) {
        impressao_.pagina_impressao = 0;
        const bool gravou =
            TipoRelatorio == 9 ? imprime_linhas_resumo_matricial() : imprime_linhas_arq_matricial();
        ok = fecha_arquivo_relatorio(gravou);
    }
    if (visao_ != nullptr) visao_->CursorEspera(false);
    return ok;
}

void Tf_relat::MatricialItemClick() {
    if (!gera_arquivo_matricial()) return;
    frmFormaImpressao.ShowModal();
    Impressora* impressora = ambiente_.impressora;
    if (impressora != nullptr) {
        if (frmFormaImpressao.retrato_escolhido)
            impressora->DefineOrientacao(OrientacaoPagina::Retrato);
        else if (frmFormaImpressao.paisagem_escolhido)
            impressora->DefineOrientacao(OrientacaoPagina::Paisagem);
        impressora->DefineFonte("Courier New", kPontosFonteMatricial);
        imprime_arquivo_matricial();
    }
    if (Dados_Captura_ini()) Arquivo1Click();
}

void Tf_relat::imprime_arquivo_matricial() {
    Impressora* impressora = ambiente_.impressora;
    const ArquivoProprio arquivo = pasta_relatorios_.Le(impressao_.nome_lst);
    if (arquivo == nullptr) {
        ambiente_.dialogs->MostraErro(kTituloAplicacao,
                                      "Erro ao abrir arquivo [" +
                                          NomeSistemaParaCaixa(impressao_.arquivo_lst) + "].");
        return;
    }
    if (!inicia_impressao()) return;
    const int32_t altura = impressora->AlturaLinha();
    const int32_t pagina = impressora->AlturaPagina();
    int32_t y = 0;
    bool primeira = true;
    std::string linha;
    const auto imprime = [&] {
        linha = sem_fim_de_linha(linha);
        if (linha.size() > kLarguraLinhaMatricial) linha.resize(kLarguraLinhaMatricial);
        // A page title after the first line takes a new sheet; so does a full sheet.
        if ((!primeira && linha.starts_with("Relat")) || (pagina > 0 && y + altura > pagina)) {
            impressora->NewPage();
            y = 0;
        }
        impressora->TextOut(kMargemEsquerda, y, linha);
        y += altura;
        primeira = false;
        linha.clear();
    };
    for (int c; (c = std::fgetc(arquivo.get())) != EOF;) {
        linha += static_cast<char>(c);
        if (c == '\n') imprime();
    }
    if (!linha.empty()) imprime();
    impressora->EndDoc();
}
