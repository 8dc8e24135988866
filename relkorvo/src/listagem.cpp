// The listing of the day's transactions: the list button, the files of the chosen date, the
// record reader (acceptance, card display, company and PDV tables, the two-pass grid row, invalid
// records, row colours, progress) and the end of the listing.
//
// A journal file is read whole into one image right after it is opened; the records are taken
// from the image, and the image is published while the file is handled, so the backward search
// of a cancelled purchase and the post-pass after the file read it too instead of the file.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "relat_comum.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/decisao_pendente.h"
#include "relkorvo/listagem.h"
#include "relkorvo/tf_relat.h"
#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/cartao.h"
#include "report/colunas.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/empresas.h"
#include "report/extensao.h"
#include "report/filtros.h"
#include "report/grade_combo.h"
#include "report/nomes.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/transacao.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/path.h"

// The grid column of a column key: its position among the titles, the index column last; -1
// when the key has no column of its own in the grid.
int32_t ColunaGradeRelat(const GradeAlinhada& grade, ColunaRelatorio chave) {
    const int32_t ultima = static_cast<int32_t>(grade.Colunas()) - 1;
    if (ultima < 0) return -1;
    if (chave == COL_INDICE) return ultima;
    const TabelaColunas& tabela = Colunas();
    int32_t posicao = tabela.posicoes[chave];
    // The index key's line is not among the titles: the keys after it move up by one.
    const int32_t indice = tabela.posicoes[COL_INDICE];
    if (indice >= 0 && indice < posicao) --posicao;
    return posicao >= 0 && posicao < ultima ? posicao : -1;
}

namespace {

constexpr const char* kTodas = "TODAS";
constexpr const char* kTodos = "TODOS";
constexpr int32_t kLinhaDados = 2;
constexpr int32_t kMensagensACada = 100;
constexpr int32_t kTamCartao = 20;
constexpr size_t kColunasVerificadas = 20;

// A failure inside a journal file: the rest of the file is not read.
struct FalhaArquivo : std::runtime_error {
    FalhaArquivo() : std::runtime_error("arquivo de log") {}
};

// A file larger than a journal's day (TAM_MAXIMO_DIA_LOG): it is not read at all.
struct ArquivoGrandeDemais : std::runtime_error {
    ArquivoGrandeDemais() : std::runtime_error("arquivo de log grande demais") {}
};

// Whether caminho is a regular file, looked at beneath its folder (report/arvore_log.h): never
// through a link nor across a mount point another account made.
bool existe_arquivo(const std::string& caminho) { return ArquivoNaArvoreLog(caminho); }

bool digitos(const std::string& texto, size_t inicio, size_t n) {
    if (inicio + n > texto.size()) return false;
    for (size_t i = inicio; i < inicio + n; ++i)
        if (texto[i] < '0' || texto[i] > '9') return false;
    return true;
}

int32_t numero(const std::string& texto, size_t inicio, size_t n) {
    int32_t v = 0;
    for (size_t i = inicio; i < inicio + n; ++i) v = v * 10 + (texto[i] - '0');
    return v;
}

// "DD/MM/YYYY" as a real date of the calendar.
bool data_valida(const std::string& texto) {
    if (texto.size() != 10 || texto[2] != '/' || texto[5] != '/' || !digitos(texto, 0, 2) ||
        !digitos(texto, 3, 2) || !digitos(texto, 6, 4))
        return false;
    const int32_t dia = numero(texto, 0, 2);
    const int32_t mes = numero(texto, 3, 2);
    const int32_t ano = numero(texto, 6, 4);
    if (ano < 1 || mes < 1 || mes > 12 || dia < 1) return false;
    static constexpr int32_t kDias[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (dia > kDias[mes - 1]) return false;
    return !(mes == 2 && dia == 29 && !AnoBissexto(ano));
}

// The card field shown with its first 6 and last bloco digits, the digits between as '*'
// (networks 4 and 125, cards of the 407800 range).
void mascara_bloco_final(uint8_t* campo, int32_t bloco) {
    char* texto = reinterpret_cast<char*>(campo);
    const size_t tamanho = strnlen(texto, kTamCartao);
    const size_t visiveis = 6 + static_cast<size_t>(bloco);
    if (tamanho > visiveis) std::memset(texto + 6, '*', tamanho - visiveis);
}

// The card field of the current record in its display form.
void exibe_cartao(const Tf_relat& janela, int32_t bloco_mascara) {
    EstadoRelatorio& estado = Relatorio();
    uint8_t* campo = estado.registro.data() + REG_CARTAO;
    const uint8_t transacao = CodigoTransacaoRegistro();
    const uint8_t rede = RedeRegistro();
    bool completo = false;
    if (CartaoSempreCompleto(transacao)) {
        completo = true;
    } else if (rede == 38 || rede == 51 || rede == 70) {
        completo = janela.Cartoes().MostraCompleto(rede);
    } else if (rede == 107) {
        completo = estado.registro[126] == 'F';
    } else if (rede == 121) {
        completo = true;
    } else if ((rede == 4 || rede == 125) && bloco_mascara >= 4 && bloco_mascara <= 6) {
        uint8_t copia[kTamCartao];
        std::memcpy(copia, campo, kTamCartao);
        DesembaralhaCartao(copia, kTamCartao);
        if (std::memcmp(copia, "407800", 6) == 0) {
            mascara_bloco_final(copia, bloco_mascara);
            std::memcpy(campo, copia, kTamCartao);
            return;
        }
    }
    if (completo) {
        DesembaralhaCartao(campo, kTamCartao);
    } else {
        MascaraNumeroCartao(campo, kTamCartao);
    }
}

// The cells of the row being written, in the grid's column order. A text is kept as a view
// while the row is written and copied once, into the grid, when the row is complete
// (GradeTextos::DefineLinha); a text padded to a width, and every text when Fixa is called
// (before code that may change the decoded texts), is copied into the row's own buffer. The
// buffers are kept from row to row, so a row allocates nothing but its packed cells in the grid.
class LinhaEmEscrita {
  public:
    // Starts row linha of grade with its cells as they are (empty for a new row): the columns
    // no pass writes keep them.
    void Inicia(const GradeAlinhada& grade, size_t linha) {
        const TabelaColunas& tabela = Colunas();
        if (grade.Colunas() != colunas_grade_ || tabela.posicoes != posicoes_) {
            colunas_grade_ = grade.Colunas();
            posicoes_ = tabela.posicoes;
            for (size_t chave = 0; chave < QTD_COLUNAS; ++chave)
                coluna_[chave] = ColunaGradeRelat(grade, static_cast<ColunaRelatorio>(chave));
        }
        textos_.clear();
        grade.CelulasLinha(linha, vistas_);
        celulas_.assign(grade.Colunas(), Celula{});
        for (size_t c = 0; c < vistas_.size() && c < celulas_.size(); ++c)
            celulas_[c] = {vistas_[c].data(), 0, vistas_[c].size()};
    }

    // The column of key chave (none: nothing) takes texto, right-aligned in largura characters
    // when it is shorter. texto must stay as it is until Grava or Fixa.
    void Escreve(ColunaRelatorio chave, std::string_view texto, size_t largura = 0) {
        const int32_t coluna = coluna_[chave];
        if (coluna < 0 || static_cast<size_t>(coluna) >= celulas_.size()) return;
        Celula& celula = celulas_[static_cast<size_t>(coluna)];
        if (texto.size() >= largura) {
            celula = {texto.data(), 0, texto.size()};
        } else {
            alinha(celula, texto, largura);
        }
    }

    // Copies the texts written so far into the row's buffer, so that they may change.
    void Fixa() {
        for (Celula& celula : celulas_) {
            if (celula.vista == nullptr) continue;
            const size_t inicio = textos_.size();
            textos_.append(celula.vista, celula.tamanho);
            celula = {nullptr, inicio, celula.tamanho};
        }
    }

    // Hands the row to the grid.
    void Grava(GradeAlinhada& grade, size_t linha) {
        vistas_.resize(celulas_.size());
        const std::string_view textos(textos_);
        for (size_t c = 0; c < celulas_.size(); ++c) {
            const Celula& celula = celulas_[c];
            vistas_[c] = celula.vista != nullptr ? std::string_view(celula.vista, celula.tamanho)
                                                 : textos.substr(celula.inicio, celula.tamanho);
        }
        grade.DefineLinha(linha, vistas_);
    }

  private:
    // A text outside (vista) or at inicio in textos_ (vista null).
    struct Celula {
        const char* vista = nullptr;
        size_t inicio = 0;
        size_t tamanho = 0;
    };

    // texto right-aligned in largura characters, in textos_ (apart from Escreve, which then
    // saves no registers for the copy when it only keeps a view).
    [[gnu::noinline]] void alinha(Celula& celula, std::string_view texto, size_t largura) {
        celula = {nullptr, textos_.size(), largura};
        textos_.append(largura - texto.size(), ' ');
        textos_.append(texto);
    }

    // The grid column of each key (ColunaGradeRelat) for the grid's column count and the column
    // table they were found with (no grid has SIZE_MAX columns: the first row finds them).
    size_t colunas_grade_ = SIZE_MAX;
    std::array<int32_t, QTD_COLUNAS> posicoes_{};
    std::array<int32_t, QTD_COLUNAS> coluna_{};
    std::string textos_;
    std::vector<Celula> celulas_;
    std::vector<std::string_view> vistas_;
};

// Columns of the first pass that show their decoded text as it is.
constexpr ColunaRelatorio kPrimeiraPassagem[] = {
    COL_NOMEPROD,      COL_TRANSACAO,      COL_ESTADO,         COL_CODRESP,
    COL_VALOR,         COL_EMPRESA,        COL_HORA,           COL_NSUKORVO,
    COL_TERMINAL,      COL_CODAUTORIZ,     COL_TITCOMPLTRN,    COL_CODPROCES,
    COL_NUMPARCELAS,   COL_DATALANCA,      COL_DOCCANCEL,      COL_AUTORIZ,
    COL_VALOR_DACASA,  COL_TAXA_COBRADA,   COL_NUMERO_PEDIDO,  COL_CODIGO_SERVICO,
    COL_NUM_TAG,       COL_NUM_TIV,        COL_COD_FRENTISTA,  COL_NUM_AUTORIZACAO,
    COL_COD_DEPENDENTE, COL_RECEITA,       COL_CPF_CNPJ,       COL_BIT22,
    COL_ESTAB,         COL_PONTOS_MARV,    COL_MODO_ENTRADA,
};

constexpr ColunaRelatorio kSegundaPassagem[] = {
    COL_BIT22, COL_ESTAB, COL_CPF_CNPJ, COL_PONTOS_MARV, COL_MODO_ENTRADA,
};

}  // namespace

// ---- The list button --------------------------------------------------------------------

void Tf_relat::BitBtn_ListarClick() {
    Relatorio().campos[COL_AUTORIZ].clear();
    Dialogs& dialogs = *Ambiente().dialogs;
    const std::string caixa(kTituloCaixaRelat);
    if (pastas_.PorEmpresa() && !VerificaComboBoxEmpresa(cb_cod_empresa.texto)) {
        dialogs.MostraErro(caixa, "Empresa n\xE3o cadastrada");
        return;
    }
    BitBtn_Listar_habilitado = false;
    Filtros().empresa =
        grupo_selecionado ? std::string(kTodas) : MaiusculasAscii(cb_cod_empresa.texto).substr(0, 10);
    ::TipoRelatorio() = TipoRelatorio;
    monta_titulos_grade();

    classificacao_ = ver_se_classifica();
    if (!classificacao_.empty()) {
        const char* falta = nullptr;
        if (!VerificaSeTemColAutorizador()) {
            falta = "A coluna do Autorizador \xE9 obrigat\xF3ria ";
        } else if (!VerificaSeTemColEmpresa()) {
            falta = "A coluna Empresa \xE9 obrigat\xF3ria ";
        }
        if (falta != nullptr) {
            dialogs.Mensagem(caixa, falta, IconeDialogo::Nenhum, BOTAO_OK);
            BitBtn_Listar_habilitado = true;
            Atualiza();
            return;
        }
    }

    ZeraRegistrosInvalidos();
    ZeraTotais();
    grade_parcelas = GradeTextos(1, grade_parcelas.Colunas());

    if (Verifica_Seleciona_horario() && !intervalo_escolhido) {
        horario_.ligado = true;
        BitBtn_Listar_habilitado = true;
        frm_interv_horario.ShowModal();
        Atualiza();
        return;
    }

    // Reset: the listing to come is refused by nothing yet.
    recusa_listagem_.clear();
    limpa_totalizacoes();
    limpa_grade();
    ListBox_RESUMO.Limpa();
    zera_resumos();
    ZeraTabPdv();
    ContagemTabPdv().cheia = false;
    primeiro_arquivo = true;

    gb_parametros_habilitado = false;
    classificar_por_habilitado = false;
    for (ItemMenu& item : MainMenu1) item.habilitado = false;
    Atualiza();

    if (TipoRelatorio == REL_PENDENCIAS) {
        cb_produto.texto = kTodos;
        ExibeTransacoesPendResumo();
    } else if (TipoRelatorio == REL_RESUMO_MOVIMENTO) {
        if (visao_ != nullptr) visao_->CursorEspera(true);
        LimpaTabNsuValor();
        try {
            ExibeTransacoesPendResumo();
        } catch (const std::exception&) {
            gb_parametros_habilitado = true;
            classificar_por_habilitado = true;
            for (ItemMenu& item : MainMenu1) item.habilitado = true;
        }
        if (visao_ != nullptr) visao_->CursorEspera(false);
    } else {
        ExibeTransacoes();
    }

    if (TipoRelatorio != REL_RESUMO_MOVIMENTO) mostra_totais();

    if (!classificacao_.empty() ||
        nome_relatorio == std::string("Resumo de Transa\xE7\xF5" "es Parceladas")) {
        // The instalment summary classifies without showing the classified listing; its
        // preview follows when the instalment table has a first data row.
        ItemMenu& parceladas = Item("ResumodeTransaesParceladas1");
        classifica_listagem(!parceladas.marcado);
        if (parceladas.marcado) {
            if (!grade_parcelas.Celula(0, 1).empty() && !grade_parcelas.Celula(1, 1).empty())
                FrmResumo_Parcelas.Previa(cb_data_log.texto,
                                          DataDDMMAAAA(Ambiente().relogio->Agora()));
            parceladas.marcado = false;
        }
    }

    if (cb_ident_pdv.texto == kTodos) {
        cb_ident_pdv.Limpa();
        MontaComboPdv();
    }

    const uint32_t invalidos = RegistrosInvalidos();
    if (invalidos != 0) {
        dialogs.Mensagem(caixa,
                         "Existe(m) " + std::to_string(invalidos) +
                             " registro(s) inv\xE1lido(s).",
                         IconeDialogo::Nenhum, BOTAO_OK);
    }

    gb_parametros_habilitado = true;
    classificar_por_habilitado = true;
    for (ItemMenu& item : MainMenu1) item.habilitado = true;
    // A refused listing is not printed, filed or sent: its menu is not offered.
    Item("Imprimir1").habilitado = !falha_data && recusa_listagem_.empty();
    Item("ResumodeProdutosMarvelta1").habilitado = RedeRegistro() == 163;

    const GradeAlinhada& grade = StringGrid_relatorio;
    const int32_t linhas = static_cast<int32_t>(grade.Linhas());
    const bool com_dados = !ver_se_grade_vazia();
    if (TipoRelatorio != REL_RESUMO_MOVIMENTO) {
        const int32_t v = linhas_visiveis_grade;
        int32_t topo = kLinhaDados;
        if (v - 2 < linhas) topo = linhas - v + 3;
        StringGrid_relatorio_topo = std::max(topo, kLinhaDados);
        // The last row listed; none when nothing was listed (the grid's one row is empty).
        linha_selecionada = com_dados ? linhas - 1 : 0;
        grade_com_foco = true;
    }

    if (nome_relatorio.find("Manutencao de Pendencias") != std::string::npos && com_dados) {
        StringGrid_relatorio_dica =
            "Duplo clique na transa\xE7\xE3o desejada para efetuar a Manuten\xE7\xE3o de "
            "Pend\xEAncias";
    } else if (com_dados) {
        StringGrid_relatorio_dica = "Clique no t\xEDtulo desejado, para ordenar a coluna";
    } else {
        StringGrid_relatorio_dica.clear();
    }

    for (size_t c = 0; c < grade.Colunas(); ++c) {
        if (AparaBrancos(grade.Celula(c, 0)) == "Nome" &&
            AparaBrancos(grade.Celula(c, 1)) == "produto") {
            IncluiProdutosNoCombo(grade, static_cast<int32_t>(c), cb_produto);
            break;
        }
    }

    pnl_em_progresso2_visivel = false;
    pnl_aguarde_visivel = false;
    if (visao_ != nullptr) visao_->CursorEspera(false);
    BitBtn_Listar_habilitado = true;
    Atualiza();
}

void Tf_relat::recusa_listagem(const std::string& texto) {
    recusa_listagem_ = texto;
    Item("Imprimir1").habilitado = false;
    ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat), texto);
}

// ---- Files of the date ------------------------------------------------------------------

void Tf_relat::ExibeTransacoes() {
    converte_pdv_maiusculas();
    ZeraTotais();
    ZeraTabEmpresas();
    empresas_.Reinicia();
    ZeraTabPdv();
    contador_registros = 0;
    ZeraRegistrosInvalidos();

    if (!valida_data_trata_arquivo(true) || !consistencias(true)) return;

    const std::string empresa = cb_cod_empresa.texto;
    const bool por_empresa = pastas_.PorEmpresa();
    if (empresa != kTodas) {
        if (modo_grupo) {
            if (!grupo_selecionado) le_arquivos_da_pasta(pastas_.PastaEmpresa(empresa));
            const std::string grupo = pastas_.PastaGrupo(codigo_grupo);
            if (grupo.empty() || !eh_pasta(grupo)) return;
            le_arquivos_da_pasta(grupo);
        } else if (por_empresa) {
            le_arquivos_da_pasta(pastas_.PastaEmpresa(empresa));
        } else {
            le_arquivos_da_pasta(pastas_.pasta_log_unico);
        }
    } else if (por_empresa) {
        const std::vector<std::string> empresas = cb_cod_empresa.itens;
        for (const std::string& item : empresas) {
            cb_cod_empresa.texto = item;
            Atualiza();
            if (item != kTodas) le_arquivos_da_pasta(pastas_.PastaEmpresa(item));
        }
    } else {
        le_arquivos_da_pasta(pastas_.pasta_log_unico);
    }

    if (!ver_se_grade_vazia()) {
        Item("Imprimir1").habilitado = true;
        Item("Impressora1").habilitado = true;
        Item("Arquivo1").habilitado = true;
    }
}

void Tf_relat::le_arquivos_da_pasta(const std::string& pasta, bool mostra_mensagens) {
    if (pasta.empty()) return;
    const std::string mmdd = nome_base_log.substr(4);
    const std::string mascara = "log_" + mmdd + ".dat;log_" + mmdd + ".0*;log_" + mmdd +
                                ".1*;log_" + mmdd + ".2*;";
    FileListBox2.itens = ListaArquivosArvoreLog(pasta, mascara);
    for (const std::string& nome : FileListBox2.itens) {
        if (visao_ != nullptr) visao_->ProcessaMensagens();
        contador_registros = 0;
        if (!classificacao_.empty()) monta_titulos_grade();
        caminho_arquivo_log = pasta + "/" + nome;
        tipo_arquivo_log = nome.size() > 9 ? nome.substr(9, 3) : std::string();
        const size_t ponto = nome.find('.');
        const std::string extensao =
            ponto == std::string::npos ? std::string() : MaiusculasAscii(nome.substr(ponto + 1, 3));
        if (extensao == "DAT") {
            Le_Arquivo_de_log(mostra_mensagens);
            continue;
        }
        if (extensao.size() != 3 || !digitos(extensao, 0, 3)) continue;
        const int32_t rede = numero(extensao, 0, 3);
        if (rede >= 1 && rede <= QTD_NOMES_REDES && !TabNomesRedes()[rede - 1].empty())
            Le_Arquivo_de_log(mostra_mensagens);
    }
}

// ---- Input checks -----------------------------------------------------------------------

bool Tf_relat::valida_data_trata_arquivo(bool mostra_mensagens) {
    falha_data = false;
    const std::string texto = cb_data_log.texto.substr(0, 10);
    const std::string caixa(kTituloCaixaRelat);
    if (!data_valida(texto)) {
        if (mostra_mensagens)
            Ambiente().dialogs->Mensagem(caixa, "Data inv\xE1lida.", IconeDialogo::Nenhum,
                                         BOTAO_OK);
        falha_data = true;
        return false;
    }
    for (const std::string& item : cb_data_log.itens) {
        if (item.compare(0, texto.size(), texto) == 0) {
            nome_base_log = "log_" + MesDiaDaData(texto);
            return true;
        }
    }
    limpa_totalizacoes();
    Ambiente().dialogs->Mensagem(caixa, "Data [" + texto + "] inexistente.", IconeDialogo::Nenhum,
                                 BOTAO_OK);
    falha_data = true;
    return false;
}

bool Tf_relat::consistencias(bool mostra_mensagens) {
    if (!rb_produto) return true;
    const std::string& texto = cb_produto.texto;
    for (const std::string& item : cb_produto.itens)
        if (item.compare(0, texto.size(), texto) == 0 && item.size() >= texto.size()) return true;
    limpa_totalizacoes();
    if (mostra_mensagens)
        Ambiente().dialogs->Informa(std::string(kTituloCaixaRelat),
                                    "Produto [" + texto + "] inexistente.");
    return false;
}

void Tf_relat::converte_pdv_maiusculas() { cb_ident_pdv.texto = MaiusculasAscii(cb_ident_pdv.texto); }

// ---- Reading one file -------------------------------------------------------------------

bool Tf_relat::AbreArquivoDeLog(bool /*mostra_mensagens*/) {
    limpa_totalizacoes();
    registro_lido_inteiro = false;
    solta_imagem();
    falha_leitura_ = false;
    arquivo_sem_gravacao_.clear();
    // Read-only in every kind: the pending maintenance writes through an open of its own, so a
    // user who may only read the journal still lists it.
    std::unique_ptr<ArquivoLog> log = ArquivoLog::Abre(caminho_arquivo_log, false, this);
    if (log == nullptr) return false;
    Relatorio().registro = log->Cabecalho();
    const bool cabecalho_falhou = log->FalhouLeitura();
    auto imagem = std::make_shared<ImagemArquivoLog>();
    imagem->caminho = caminho_arquivo_log;
    imagem->bytes.swap(espaco_imagem_);
    falha_leitura_ = !log->LeImagem(imagem->bytes);
    if (log->GrandeDemais()) {
        imagem->bytes.swap(espaco_imagem_);
        throw ArquivoGrandeDemais();
    }
    imagem_log_ = imagem;
    ArquivoLog::PublicaImagem(imagem);
    registro_lido_inteiro = imagem->bytes.size() >= TAM_REGISTRO_LOG;
    // A read that failed within the header ends the file before its first record, as a failure
    // after it does (the record loop never starts on a header cut short).
    if (cabecalho_falhou || (falha_leitura_ && !registro_lido_inteiro)) throw FalhaArquivo();
    return true;
}

void Tf_relat::Le_Arquivo_de_log(bool mostra_mensagens) {
    Relatorio().escolhas = EscolhasDoRelatorio();
    bloco_mascara = 0;
    if (existe_arquivo(pastas_.pasta_config + "KorvoLiberacao.ini"))
        bloco_mascara = ZV_InifileGetInt("MascaraCartao", "BlocoFinal", 4,
                                         (pastas_.pasta_config + "KorvoLiberacao.ini").c_str());
    FiltrosListagem& filtros = Filtros();
    // An item picked from the PDV list stands for the whole identifier: padded with blanks to 8
    // it begins that PDV alone, where a typed text begins every PDV it names.
    filtros.pdv = MaiusculasAscii(cb_ident_pdv.texto).substr(0, 8);
    if (cb_ident_pdv_item && filtros.pdv != kTodos) filtros.pdv.resize(8, ' ');
    std::string cartao = msk_cartao;
    RetiraBrancos(cartao);
    filtros.cartao = cartao.substr(0, 45);
    filtros.produto = cb_produto.texto.substr(0, TAM_STRING_CURTA);
    filtros.autorizador = cb_autorizador.texto.substr(0, TAM_STRING_CURTA);
    filtros.empresa =
        grupo_selecionado ? std::string(kTodas) : MaiusculasAscii(cb_cod_empresa.texto).substr(0, 10);
    if (visao_ != nullptr) visao_->CursorEspera(true);

    // The cancelled purchases are those of this file: its post-pass counts them once.
    if (TipoRelatorio != REL_RESUMO_MOVIMENTO) LimpaComprasCanceladas();
    cancelamentos_linhas_.IniciaArquivo();

    if (primeiro_arquivo && !classificacao_.empty())
        classificacao_recusada_ = !prepara_arquivos_classificacao();
    primeiro_arquivo = false;
    // A classified listing whose sort cannot be made lists nothing (its box said why).
    if (!classificacao_.empty() && classificacao_recusada_) {
        if (visao_ != nullptr) visao_->CursorEspera(false);
        return;
    }

    // The pending maintenance lists each record as the switch's journal now has it.
    if (TipoRelatorio == REL_PENDENCIAS && DefineDiarioDoSwitch() != ZV_OK)
        registra_no_trace("Diario do Korvo nao definido para leitura: as pendencias sao "
                          "listadas como o arquivo as tem.");
    try {
        if (AbreArquivoDeLog(mostra_mensagens)) le_registros();
        if (Item("ResumodeTransaesParceladas1").marcado)
            OrdenaGrade(grade_parcelas, {0, 1, 2, 3}, static_cast<int32_t>(grade_parcelas.Linhas()) - 1,
                        0);
        trata_totais();
    } catch (const ArquivoGrandeDemais&) {
        pnl_em_progresso2_visivel = false;
        limpa_totalizacoes();
        if (mostra_mensagens) {
            Ambiente().dialogs->Informa(
                std::string(kTituloCaixaRelat),
                "Arquivo [" + NomeSistemaParaCaixa(caminho_arquivo_log) + "] maior que o maior dia de um di\xE1rio (" +
                    std::to_string(TAM_MAXIMO_DIA_LOG) + " bytes): n\xE3o foi lido.");
        }
        pnl_aguarde_visivel = false;
        if (visao_ != nullptr) visao_->CursorEspera(false);
    } catch (const std::exception&) {
        pnl_em_progresso2_visivel = false;
        limpa_totalizacoes();
        if (mostra_mensagens) {
            Ambiente().dialogs->Informa(
                std::string(kTituloCaixaRelat),
                "Arquivo [" + NomeSistemaParaCaixa(caminho_arquivo_log) + "] corrompido! " +
                    " N\xE3o foi poss\xEDvel exibir todos os registros. (" +
                    std::to_string(contador_registros) + " lidos) ");
        }
        pnl_aguarde_visivel = false;
        if (visao_ != nullptr) visao_->CursorEspera(false);
    }
    ArquivoLog::PublicaImagem(nullptr);
    solta_imagem();
    Extensao().caminho_extensao_004.clear();
}

void Tf_relat::solta_imagem() {
    // Its room is kept for the next file unless a reader still holds the image.
    if (imagem_log_ != nullptr && imagem_log_.use_count() == 1)
        espaco_imagem_.swap(imagem_log_->bytes);
    imagem_log_.reset();
}

void Tf_relat::le_registros() {
    const BytesImagem& bytes = imagem_log_->bytes;
    if (bytes.empty()) return;  // a file of 0 bytes has no records and no size to divide by
    passo_progresso = double(TAM_REGISTRO_LOG) * 100.0 / double(bytes.size());
    total_progresso = 0;
    if (classificacao_.empty()) pnl_em_progresso2_visivel = true;

    // The network-4 extension file of the day, looked for once per journal file.
    const std::string mmdd = nome_base_log.substr(4);
    std::string extensao_004;
    bool extensao_004_procurada = false;

    // Room for a row per record, so the grid grows once per file.
    StringGrid_relatorio.Reserva(static_cast<size_t>(linha_grade) + bytes.size() / TAM_REGISTRO_LOG);

    EstadoRelatorio& estado = Relatorio();
    size_t posicao = TAM_REGISTRO_LOG;
    const size_t tamanho = bytes.size();
    while (registro_lido_inteiro) {
        // a. The next record.
        const size_t resto = posicao < tamanho ? tamanho - posicao : 0;
        const size_t lidos = std::min(resto, TAM_REGISTRO_LOG);
        // A read that failed inside the file ends it before the record it could not give.
        if (lidos < TAM_REGISTRO_LOG && falha_leitura_) throw FalhaArquivo();
        if (lidos > 0) std::memcpy(estado.registro.data(), bytes.data() + posicao, lidos);
        posicao += lidos;
        registro_lido_inteiro = lidos == TAM_REGISTRO_LOG;
        DecodificaNsuKorvo(estado);

        // b. Network 4: its extension file of the day.
        if (RedeRegistro(estado) == 4) {
            if (!extensao_004_procurada) {
                extensao_004_procurada = true;
                if (!eh_pasta(pastas_.pasta_log_primaria)) {
                    Ambiente().dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                                   "Autorizador Visa");
                } else {
                    const std::vector<std::string> achados = ListaArquivosArvoreLog(
                        pastas_.pasta_log_primaria, NomeArquivoDoDia("ext_", mmdd, "004"));
                    if (!achados.empty())
                        extensao_004 = pastas_.pasta_log_primaria + "/" + achados.front();
                }
            }
            Extensao().caminho_extensao_004 = extensao_004;
        }

        // c. The card as the listing shows it; d. the counter and the company.
        exibe_cartao(*this, bloco_mascara);
        ++contador_registros;
        DecodificaEmpresa(estado);

        // e. The record.
        if (registro_lido_inteiro) trata_registro_lido();

        // f. Progress.
        total_progresso += passo_progresso;
        if (Gauge_em_progresso < 99) {
            Gauge_em_progresso =
                std::min<int32_t>(99, static_cast<int32_t>(std::lround(total_progresso)));
        } else {
            Gauge_em_progresso = 99;
        }
        if (contador_registros % kMensagensACada == 0 && visao_ != nullptr)
            visao_->ProcessaMensagens();
    }

    GradeAlinhada& grade = StringGrid_relatorio;
    if (grade.Linhas() > 2) grade.linhas_fixas = 2;
}

void Tf_relat::trata_registro_lido() {
    if (TipoRelatorio == REL_PENDENCIAS && EstadoRegistro() == 1 &&
        cb_data_log.texto.substr(0, 10) != DataDDMMAAAA(Ambiente().relogio->Agora()))
        MarcaPendenteDesfeita();
    if (TipoRelatorio == REL_PENDENCIAS) ListaDecididaNoSwitch();
    const bool aceito = AvaliaRegistroLog();
    try {
        // The PDV list offers every PDV of the files read, whatever the filters took.
        CarregaTabPDV();
        if (!aceito) return;
        const bool valido = DecodificaRegistroLog();
        if (!pastas_.PorEmpresa()) Monta_Combo_Empresa();
        Monta_Combo_autorizador();
        if (TipoRelatorio != REL_RESUMO_MOVIMENTO) {
            if (!valido && !Item("Exibir1").marcado) return;
            if (horario_.ligado) {
                if (horario_.Contem(Relatorio().campos[COL_HORA])) PreparaInsercao(valido);
                intervalo_escolhido = false;
            } else {
                PreparaInsercao(valido);
            }
        } else if (valido) {
            if (horario_.ligado && horario_.Contem(Relatorio().campos[COL_HORA]))
                intervalo_escolhido = true;
            std::string chave = Relatorio().campos[COL_EMPRESA];
            if (list_classifica_marcado.size() > 0 && list_classifica_marcado[0])
                chave += Relatorio().copias.terminal;
            Empresas().atual = IndiceEmpresa(chave);
            inclui_registro_no_resumo();
        }
    } catch (const std::exception&) {
        // A failure while handling one accepted record skips that record only.
    }
}

// ---- Acceptance and insertion -----------------------------------------------------------

bool Tf_relat::AvaliaRegistroLog() {
    try {
        if (!registro_lido_inteiro) return false;
        DecodificaCamposAceite();
        if (AparaBrancosVista(Relatorio().campos[COL_TERMINAL]).empty()) return false;
        DeterminaCodigoTransacao();
        if (Relatorio().campos[COL_TRANSACAO].compare(0, 8, "TRN NOVA") == 0) return false;
        if (pesquisa_ativa) return Verifica_Pesquisa_Host_Valor();
        return RegistroSelecionado();
    } catch (const std::exception&) {
        return false;
    }
}

void Tf_relat::PreparaInsercao(bool valido) {
    CarregaTabEmpresas();
    CarregaTabAutorizador();
    insere_registro_na_grade();
    if (!classificacao_.empty()) grava_tmp();

    GradeAlinhada& grade = StringGrid_relatorio;
    const size_t linha = static_cast<size_t>(linha_grade - 1);
    const std::string_view autorizador = AparaBrancosVista(Relatorio().campos[COL_AUTORIZ]);
    CorLinha cor = CorLinha::Branca;
    if (!valido) {
        cor = CorLinha::Amarela;
    } else if (nome_relatorio.find("Manutencao de Pendencias") != std::string::npos) {
        cor = CorLinha::Prateada;
    } else if ((autorizador == "CardZV" || autorizador == "FTC") &&
               Relatorio().registro[REG_BANDEIRA_REDE41] == '1') {
        cor = CorLinha::Amarela;
    }
    grade.DefineCor(linha, cor);

    const int64_t validas = Totais().quantidade[TOT_COMPRAS_VALIDAS];
    const int32_t entradas = Relatorio().qtd_compras_canceladas;
    AcumulaTotais();
    RegistraCompraCancelada();
    if (!classificacao_.empty()) {
        // The row's part in the file's cancelled purchases, for the classified listing's values.
        const std::array<uint8_t, TAM_REGISTRO_LOG>& registro = Relatorio().registro;
        if (CodigoDeCompra(registro[REG_CODIGO_TRANSACAO]))
            cancelamentos_linhas_.AnotaCompra(NumeroHostNsuBusca(registro.data()),
                                              contador_registros,
                                              Totais().quantidade[TOT_COMPRAS_VALIDAS] > validas);
        if (Relatorio().qtd_compras_canceladas > entradas)
            cancelamentos_linhas_.AnotaEntrada(static_cast<size_t>(entradas), contador_registros);
    }
}

void Tf_relat::insere_registro_na_grade() {
    EstadoRelatorio& estado = Relatorio();
    auto& campos = estado.campos;
    GradeAlinhada& grade = StringGrid_relatorio;
    const size_t linha = static_cast<size_t>(linha_grade);
    grade.Redimensiona(linha + 1, grade.Colunas());
    static LinhaEmEscrita celulas;
    celulas.Inicia(grade, linha);
    const uint8_t rede = RedeRegistro(estado);
    const bool codigo_301 = rede == 0 && CodigoRedeRegistro(estado) == 301;

    // First pass.
    for (ColunaRelatorio chave : kPrimeiraPassagem) celulas.Escreve(chave, campos[chave]);
    const std::string_view nsu_host = campos[COL_NSUHOST];
    celulas.Escreve(COL_NSUHOST, codigo_301 ? (nsu_host.size() > 3 ? nsu_host.substr(3)
                                                                    : std::string_view())
                                            : nsu_host);
    celulas.Escreve(COL_CARTAO, campos[COL_CARTAO], 19);
    celulas.Escreve(COL_VLR_DESCONTO,
                    rede == 41 || codigo_301 ? std::string_view(campos[COL_VLR_DESCONTO])
                                             : std::string_view());

    // The network-specific extension records. Their readers may change the decoded texts: the
    // cells written so far are copied first.
    static constexpr uint8_t kRedesComExtensao[] = {0, 4, 5, 125, 160, 181, 207};
    if (std::find(std::begin(kRedesComExtensao), std::end(kRedesComExtensao), rede) !=
        std::end(kRedesComExtensao))
        celulas.Fixa();
    std::string nome;
    std::string saque;
    std::string valor;
    bool tem_saque = false;
    if (rede == 4) {
        if (!Extensao().caminho_extensao_004.empty() && CodigoTransacaoRegistro() != 1 &&
            LeArqExtRede004()) {
            saque = Extensao().valor_saque;
            tem_saque = true;
        }
    } else if (rede == 125) {
        LeArqExtRede125(nome);
        saque = Extensao().valor_saque;
        tem_saque = true;
    } else if (rede == 5) {
        if (ObtemValorSaque()) {
            saque = Extensao().valor_saque;
            tem_saque = true;
        }
    } else if (rede == 181) {
        LeArqExtRede181(nome);
    } else if (rede == 160) {
        LeArqExtRede160(nome);
    } else if (rede == 207) {
        LeArqExtRede207(nome);
    } else if (rede == 0) {
        const uint16_t codigo = CodigoRedeRegistro();
        if (codigo == 271) {
            LeArqExtRede271(nome);
            celulas.Escreve(COL_AUTORIZ, campos[COL_AUTORIZ]);
            celulas.Escreve(COL_CODRESP, campos[COL_CODRESP]);
        } else if (codigo == 284) {
            LeArqExtRede284(nome);
            celulas.Escreve(COL_CARTAO, std::string_view());
        } else if (codigo == 297) {
            LeArqExtRede297(nome);
        }
    }
    if (tem_saque) {
        RetiraPontuacao(saque);
        FormataValor(saque, valor);
        celulas.Escreve(COL_VALORSAQUE, valor);
        // Kinds 18 and 19 count the withdrawal through their own totals already.
        const int32_t tipo = TipoRelatorio;
        if (!valor.empty() && tipo != REL_COMPRAS_COM_SAQUE && tipo != REL_CANCELAMENTOS_COM_SAQUE) {
            PainelTotais& totais = Totais();
            const bool cancelamento = EhCancelamento();
            CategoriaTotal categoria = QTD_CATEGORIAS_TOTAL;
            if (EhCompraValida() && !cancelamento) categoria = TOT_COMPRAS_COM_SAQUE;
            if (cancelamento) categoria = TOT_CANCELAMENTOS_COM_SAQUE;
            if (categoria != QTD_CATEGORIAS_TOTAL &&
                SomaValores(totais.total[categoria], saque, totais.total[categoria]))
                ++totais.quantidade[categoria];
        }
    }

    // Second pass.
    celulas.Escreve(COL_TAXASERVICO, campos[COL_TAXASERVICO]);
    celulas.Escreve(COL_TAXAEMBARQUE, campos[COL_TAXAEMBARQUE]);
    celulas.Escreve(COL_TERMLOGICO, campos[COL_TERMLOGICO]);
    // The product check clears the product and decodes the processing code again from the same
    // bytes (the same text): no cell written so far changes.
    if (ObtemProdutoMarvelta()) celulas.Escreve(COL_PRODUTO, campos[COL_PRODUTO]);
    for (ColunaRelatorio chave : kSegundaPassagem) celulas.Escreve(chave, campos[chave]);
    char indice[16];
    const auto fim = std::to_chars(indice, indice + sizeof indice, contador_registros).ptr;
    celulas.Escreve(COL_INDICE, std::string_view(indice, static_cast<size_t>(fim - indice)));
    celulas.Grava(grade, linha);
    campos[COL_TAXAEMBARQUE].clear();

    ++linha_grade;
    grade.DefineCor(linha, nome_relatorio.find("Manutencao de Pendencias") != std::string::npos
                               ? CorLinha::Prateada
                               : CorLinha::Branca);
}

void Tf_relat::limpa_totalizacoes() {
    limpa_canvas();
    ListBox_totais.Limpa();
}

// ---- Invalid records and the classification box -----------------------------------------

void Tf_relat::Exibir1Click() {
    if (!ver_se_classifica().empty()) {
        Ambiente().dialogs->Mensagem(
            std::string(kTituloCaixaRelat),
            "Os registros inv\xE1lidos n\xE3o s\xE3o apresent\xE1veis na classifica\xE7\xE3o.",
            IconeDialogo::Nenhum, BOTAO_OK);
        return;
    }
    Item("Exibir1").marcado = true;
    Item("Desprezar1").marcado = false;
    prepara_tela();
}

void Tf_relat::Desprezar1Click() {
    Item("Desprezar1").marcado = true;
    Item("Exibir1").marcado = false;
    prepara_tela();
}

void Tf_relat::ListBox2Click() {
    rele_datas_se_mudaram(pastas_.pasta_log_primaria);
    const bool classifica = !ver_se_classifica().empty();
    if (classifica && Item("Exibir1").marcado) {
        Ambiente().dialogs->Mensagem(
            std::string(kTituloCaixaRelat),
            "Os registros inv\xE1lidos n\xE3o s\xE3o apresent\xE1veis na classifica\xE7\xE3o.",
            IconeDialogo::Nenhum, BOTAO_OK);
    }
    if (classifica) {
        Item("Desprezar1").marcado = true;
        Item("Exibir1").marcado = false;
    }
    prepara_tela();
}

void Tf_relat::StringGrid_relatorioDblClick() {
    efetua_cancela_local();
}

void Tf_relat::StringGrid_relatorioKeyPress(char& tecla) {
    if (tecla == 13) StringGrid_relatorioDblClick();
}

void Tf_relat::StringGrid_relatorioSelectCell(int32_t /*coluna*/, int32_t linha) {
    linha_selecionada = linha;
}

std::string Tf_relat::ver_se_classifica() const {
    std::string texto;
    for (size_t i = 0; i < ListBox2.itens.size() && i < ListBox2_marcado.size(); ++i)
        if (ListBox2_marcado[i]) texto += "-" + ListBox2.itens[i];
    return texto;
}

bool Tf_relat::ver_se_grade_vazia() const {
    for (size_t c = 0; c < kColunasVerificadas; ++c)
        if (!StringGrid_relatorio.Celula(c, kLinhaDados).empty()) return false;
    return true;
}

void Tf_relat::CarregaTabEmpresas() {
    if (!DecodificaEmpresa()) return;
    const std::string empresa = Relatorio().campos[COL_EMPRESA].substr(0, 8);
    const bool com_pdv = !list_classifica_marcado.empty() && list_classifica_marcado[0];
    std::string chave = empresa;
    if (com_pdv) {
        std::string pdv = Relatorio().copias.terminal.substr(0, 8);
        pdv.resize(8, ' ');
        chave = empresa + pdv;
    }
    std::vector<std::string>& tabela = Empresas().empresas;
    const int32_t ocupadas = empresas_.Ocupadas();
    for (int32_t i = 0; i < ocupadas; ++i) {
        const std::string& k = tabela[static_cast<size_t>(i)];
        if (com_pdv ? k == chave : k.compare(0, 8, empresa) == 0 && k.size() >= 8) return;
    }
    if (empresas_.cheia) return;
    tabela[static_cast<size_t>(empresas_.proxima)] = chave;
    if (TipoRelatorio == REL_RESUMO_MOVIMENTO) nova_chave_resumo();
    empresas_.Avanca();
}
