// The classified listing: each grid row the listing adds goes to a temporary file with its key
// fields in front, the system sort orders the file, and the sorted rows become a text listing
// with a header, the rows and a totals block per key value, which the grid then shows.
//
// The temporary files live in a folder of the user's own (mode 0700, a random name made anew for
// each listing) under the system's temporary folder: a fixed name in a shared folder could be
// taken first by another user, and the clean-up of old listing files would reach other users'
// files there. A listing whose sort cannot be made is refused with a box, never shown unsorted.
#include "relkorvo/classificacao.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "relat_comum.h"
#include "report/arquivo_log.h"
#include "report/colunas.h"
#include "report/decodificadores.h"
#include "report/nomes.h"
#include "report/registro.h"
#include "report/regras_relatorio.h"
#include "report/totais.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/path.h"

extern char** environ;

namespace {

// The entries of "Classificar por:" and the column of each.
constexpr std::pair<std::string_view, ColunaRelatorio> kChavesClassificacao[] = {
    {"Empresa", COL_EMPRESA},
    {"Autorizador", COL_AUTORIZ},
    {"Produto", COL_NOMEPROD},
    {"Pdv", COL_TERMINAL},
    {"Cód. transação"_w1252, COL_TRANSACAO},
};
constexpr int32_t kLarguraGradeClassificada = 1825;
constexpr size_t kTamanhoLinhaGrade = 500;
// Bytes that follow the "|" of a sorted line beyond the width of the classified listing.
constexpr int32_t kSobraLinha = 13;

int32_t posicao_coluna(ColunaRelatorio coluna) { return Colunas().posicoes[coluna]; }

// The writing rule of the classification's files: one blank, then the text without its last
// character.
std::string regra_escrita(const std::string& texto) {
    return " " + (texto.empty() ? std::string() : texto.substr(0, texto.size() - 1));
}

// The text blank-padded or cut to largura - 2 bytes, then CR LF.
std::string linha_de_largura(std::string texto, int32_t largura) {
    texto.resize(static_cast<size_t>(largura > 2 ? largura - 2 : 0), ' ');
    return texto + "\r\n";
}

std::string formata(const char* formato, const std::string& texto) {
    char buffer[TAM_STRING_CURTA + 1];
    std::snprintf(buffer, sizeof buffer, formato, texto.c_str());
    return buffer;
}

std::string valor_ou_zero(const std::string& centavos) {
    const bool negativo = !centavos.empty() && centavos.front() == '-';
    std::string texto;
    FormataValor(negativo ? centavos.substr(1) : centavos, texto);
    if (texto.empty()) return "0,00";
    return negativo ? "-" + texto : texto;
}

// The digits of a text as a number; -1 when it holds anything but digits or nothing.
int64_t numero_de(std::string texto) {
    RetiraBrancos(texto);
    if (texto.empty() || texto.size() > 18) return -1;
    int64_t numero = 0;
    for (const char c : texto) {
        if (c < '0' || c > '9') return -1;
        numero = numero * 10 + (c - '0');
    }
    return numero;
}

// Reads one line of tamanho bytes; empty at the end of the file (a short last piece counts).
std::string le_bloco(std::FILE* arquivo, int32_t tamanho) {
    if (tamanho <= 0) return {};
    std::string bloco(static_cast<size_t>(tamanho), '\0');
    bloco.resize(std::fread(bloco.data(), 1, bloco.size(), arquivo));
    return bloco;
}

// The key of a sorted line: its text up to and including the first "|".
std::string chave_da_linha(const std::string& linha) {
    const size_t barra = linha.find('|');
    return barra == std::string::npos ? linha : linha.substr(0, barra + 1);
}

// Runs the program with its input and output redirected to files, in the C locale, without a
// shell; waits for its end. False when it cannot be started or does not end with status 0.
bool executa_redirecionado(const std::string& programa, const std::string& entrada,
                           const std::string& saida) {
    posix_spawn_file_actions_t acoes;
    if (posix_spawn_file_actions_init(&acoes) != 0) return false;
    posix_spawn_file_actions_addopen(&acoes, STDIN_FILENO, entrada.c_str(),
                                     O_RDONLY | O_NOFOLLOW, 0);
    posix_spawn_file_actions_addopen(&acoes, STDOUT_FILENO, saida.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    // Byte order keeps the lines of one key together; a locale's case-folding order could
    // interleave two keys that differ only in case.
    std::vector<std::string> ambiente;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) ambiente.emplace_back(*e);
    ambiente.emplace_back("LC_ALL=C");
    std::vector<char*> envp;
    for (std::string& e : ambiente) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string nome = programa;
    char* argv[] = {nome.data(), nullptr};
    pid_t filho = 0;
    const int erro = posix_spawnp(&filho, nome.c_str(), &acoes, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    if (erro != 0) return false;
    int status = 0;
    while (waitpid(filho, &status, 0) != filho)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// ---- Fields of a sorted line ------------------------------------------------------------

std::string ExtraiCampoLinha(const std::string& linha, int32_t posicao) {
    size_t inicio = std::string::npos;
    if (posicao <= 0) {
        inicio = linha.find('|');
    } else {
        size_t p = 0;
        for (int32_t n = 0; n < posicao; ++n, ++p) {
            p = linha.find('+', p);
            if (p == std::string::npos) return {};
        }
        inicio = p - 1;
    }
    if (inicio == std::string::npos) return {};
    const size_t fim = linha.find('+', inicio + 1);
    std::string campo =
        linha.substr(inicio + 1, fim == std::string::npos ? std::string::npos : fim - inicio - 1);
    RetiraBrancos(campo);
    return campo;
}

std::string ExtraiIndiceLinha(const std::string& linha, int32_t posicao_indice) {
    return ExtraiCampoLinha(linha, posicao_indice);
}

std::string ExtraiAutorizadorLinha(const std::string& linha, int32_t posicao_autorizador) {
    return ExtraiCampoLinha(linha, posicao_autorizador);
}

std::string ExtraiEmpresaLinha(const std::string& linha, int32_t posicao_empresa) {
    std::string empresa = ExtraiCampoLinha(linha, posicao_empresa);
    if (empresa.size() > 8) empresa.erase(0, 1);
    return empresa;
}

int32_t ExtraiArquivoLinha(const std::string& linha) {
    size_t fim = linha.size();
    if (fim >= 2 && linha.compare(fim - 2, 2, "\r\n") == 0) fim -= 2;
    if (fim < TAM_MARCA_ARQUIVO) return -1;
    const int64_t numero = numero_de(linha.substr(fim - TAM_MARCA_ARQUIVO, TAM_MARCA_ARQUIVO));
    return numero < 0 ? -1 : static_cast<int32_t>(numero);
}

bool Tf_relat::prepara_arquivos_classificacao() {
    Item("Exibir1").marcado = false;
    Item("Desprezar1").marcado = true;
    std::string base = ambiente_.pasta_temporaria_sistema;
    if (base.empty()) {
        const char* tmpdir = std::getenv("TMPDIR");
        base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }
    base = AparaBrancos(base);
    const int32_t feita = classificacao_arquivos_.CriaPasta(base);
    pasta_temporaria = classificacao_arquivos_.Pasta();
    if (feita != ZV_OK) {
        classificacao_arquivos_.Reinicia({}, {});
        recusa_classificacao(base, feita);
        return false;
    }
    classificacao_arquivos_.FechaTmp();
    cancelamentos_linhas_.Zera();
    elimina_arqs_txt();
    const std::string mmdd = MesDiaDaData(cb_data_log.texto);
    // The unsorted file of every kind, the movement summary's ("RSM_") too, lies in the user's
    // private folder beside the sorted one: nothing of the sort is made in the product root,
    // where the root's owner could lay a link or a FIFO under its name.
    classificacao_arquivos_.Reinicia(
        pasta_temporaria + "/" +
            NomeArquivoDoDia(TipoRelatorio == 9 ? "RSM_" : "LOG_", mmdd, "PRN"),
        pasta_temporaria + "/" + NomeArquivoDoDia("LOG_", mmdd, "TXT"));
    grade_visivel = false;
    pnl_aguarde_visivel = true;
    Atualiza();
    classificacao_arquivos_.RemoveArquivos();
    return true;
}

void Tf_relat::fecha_arquivo_tmp() {
    classificacao_arquivos_.FechaTmp();
}

void Tf_relat::recusa_classificacao(const std::string& caminho, int32_t erro) {
    char causa[256];
    ZV_ErrorSystemText(static_cast<uint32_t>(erro), causa, sizeof causa);
    recusa_listagem(std::string("A listagem classificada não pôde ser feita: nada foi listado."_w1252) +
                    "\n" + NomeSistemaParaCaixa(caminho) + ": " + causa);
}

void Tf_relat::grava_tmp() {
    if (!classificacao_arquivos_.AbreTmp()) return;
    const GradeAlinhada& grade = StringGrid_relatorio;
    if (grade.Linhas() == 0) return;
    const size_t linha = grade.Linhas() - 1;

    std::string texto = " ";
    for (size_t i = 0; i < std::size(kChavesClassificacao); ++i) {
        if (i >= ListBox2_marcado.size() || !ListBox2_marcado[i]) continue;
        const int32_t coluna = posicao_coluna(kChavesClassificacao[i].second);
        texto += " " + formata_coluna(grade.Celula(static_cast<size_t>(coluna), linha), coluna);
    }
    texto += "|" + formata_coluna(grade.Celula(0, linha), 0);
    std::string saida = regra_escrita(texto);
    for (size_t c = 1; c < grade.Colunas(); ++c)
        saida += regra_escrita("+" + formata_coluna(grade.Celula(c, linha),
                                                    static_cast<int32_t>(c)));
    const int32_t indice = posicao_coluna(COL_INDICE);
    saida += regra_escrita(formata("%10s", grade.Celula(static_cast<size_t>(indice), linha)) +
                           "+ ");

    // The journal file of the row, so that the break totals read the record where it lies.
    const int32_t numero = classificacao_arquivos_.MarcaDoArquivo(caminho_arquivo_log);
    char marca[16];
    std::snprintf(marca, sizeof marca, "%04u", static_cast<unsigned>(numero));
    saida += marca;
    saida += "\r\n";
    classificacao_arquivos_.GravaTmp(saida);
    impressao_.tamanho_linha = static_cast<int32_t>(saida.size());
}

bool Tf_relat::ordena_arquivo_gerado() {
    const std::string programa =
        ambiente_.programa_sort.empty() ? std::string("sort") : ambiente_.programa_sort;
    const std::string& arquivo_tmp = classificacao_arquivos_.Tmp();
    const std::string& arquivo_classificado = classificacao_arquivos_.Classificado();
    const std::string comando = programa + " < " + arquivo_tmp + " > " + arquivo_classificado;
    if (!executa_redirecionado(programa, arquivo_tmp, arquivo_classificado)) {
        std::remove(arquivo_classificado.c_str());
        recusa_listagem("Problemas executar [" + comando + "]! ");
        return false;
    }
    if (std::remove(arquivo_tmp.c_str()) != 0) return false;
    return std::rename(arquivo_classificado.c_str(), arquivo_tmp.c_str()) == 0;
}

void Tf_relat::totaliza_tmp() {
    const std::string& arquivo_tmp = classificacao_arquivos_.Tmp();
    ZeraTotais();
    classificacao_arquivos_.ZeraNaoLidos();
    std::FILE* saida = CriaArquivoPrivado(classificacao_arquivos_.Classificado());
    std::FILE* entrada = LeArquivoPrivado(arquivo_tmp);
    if (saida == nullptr || entrada == nullptr) {
        if (saida != nullptr) std::fclose(saida);
        if (entrada != nullptr) std::fclose(entrada);
        std::remove(arquivo_tmp.c_str());
        return;
    }
    const std::string classificacao = ver_se_classifica();
    std::string atual = le_bloco(entrada, impressao_.tamanho_linha);
    const size_t barra = atual.find('|');
    const int32_t posicao_barra = barra == std::string::npos ? 0 : static_cast<int32_t>(barra) + 1;
    const int32_t marca = static_cast<int32_t>(TAM_MARCA_ARQUIVO);
    const int32_t largura = impressao_.tamanho_linha - marca - posicao_barra - kSobraLinha;

    auto escreve = [&](const std::string& texto) {
        const std::string linha = linha_de_largura(texto, largura);
        std::fwrite(linha.data(), 1, linha.size(), saida);
    };
    auto cabecalho = [&](const std::string& linha) {
        escreve(" Classificacao por " + classificacao + " : " +
                linha.substr(0, std::min(linha.find('|'), linha.size())));
        escreve("");
    };
    auto linha_da_listagem = [&](const std::string& linha) {
        std::string texto = barra == std::string::npos ? std::string() : linha.substr(barra + 1);
        for (char& c : texto)
            if (c == '+') c = ' ';
        escreve(texto);
    };
    auto contabiliza = [&](const std::string& linha) {
        try {
            const int32_t numero = ExtraiArquivoLinha(linha);
            classificacao_arquivos_.DefineQuebra(
                numero, ExtraiEmpresaLinha(linha, posicao_coluna(COL_EMPRESA)));
            const int64_t indice = numero_de(ExtraiIndiceLinha(linha, posicao_coluna(COL_INDICE)));
            discrimina_quebra(indice < 0 ? 0 : indice);
        } catch (...) {
            // The value's totals stay incomplete; the listing goes on.
        }
    };
    auto bloco_totais = [&]() {
        const PainelTotais& t = Totais();
        escreve("");
        char texto[TAM_STRING_CURTA + 1];
        std::snprintf(texto, sizeof texto, "%15s %15s %20s %15s %15s %20s ", "", "Quantidade",
                      "Valor", "", "Quantidade", "Valor");
        escreve(regra_escrita(texto));
        auto linha = [&](const char* rotulo1, int64_t qtd1, const std::string& valor1,
                         const char* rotulo2, int64_t qtd2, const std::string& valor2) {
            std::snprintf(texto, sizeof texto, "%-15s %15lld %20s %-15s %15lld %20s ", rotulo1,
                          static_cast<long long>(qtd1), valor1.c_str(), rotulo2,
                          static_cast<long long>(qtd2), valor2.c_str());
            escreve(regra_escrita(texto));
        };
        auto v = [&](CategoriaTotal c) { return valor_ou_zero(t.total[c]); };
        auto q = [&](CategoriaTotal c) { return t.quantidade[c]; };
        linha("Todas", q(TOT_TODAS), "", "Pagamentos", q(TOT_PAGAMENTOS), v(TOT_PAGAMENTOS));
        linha("Debito", q(TOT_COMPRAS_DEBITO), v(TOT_COMPRAS_DEBITO), "Cancelamentos",
              canceladas_.quantidade, valor_ou_zero(canceladas_.total));
        linha("Credito", q(TOT_COMPRAS_CREDITO), v(TOT_COMPRAS_CREDITO), "Negadas",
              q(TOT_NEGADAS), v(TOT_NEGADAS));
        linha("Pendentes", q(TOT_PENDENTES), v(TOT_PENDENTES), "Nao validadas",
              q(TOT_NAO_VALIDADAS), v(TOT_NAO_VALIDADAS));
        linha("Garantias", q(TOT_GARANTIAS), v(TOT_GARANTIAS), "Vendas validas",
              q(TOT_COMPRAS_VALIDAS), v(TOT_COMPRAS_VALIDAS));
        escreve("");
    };

    if (!atual.empty()) cabecalho(atual);
    classificacao_arquivos_.ZeraProgresso();
    std::string chave = chave_da_linha(atual);
    while (!atual.empty()) {
        const std::string proxima = le_bloco(entrada, impressao_.tamanho_linha);
        const std::string nova_chave = proxima.empty() ? std::string() : chave_da_linha(proxima);
        if (nova_chave == chave) {
            contabiliza(atual);
            linha_da_listagem(atual);
        } else {
            // The value's last row is accounted first, so that its share of the cancelled
            // purchases is among the value's.
            contabiliza(atual);
            trata_totais_quebra();
            linha_da_listagem(atual);
            bloco_totais();
            if (!nova_chave.empty()) {
                ZeraTotais();
                cabecalho(proxima);
            }
        }
        atual = proxima;
        chave = nova_chave;
        const int32_t feito = classificacao_arquivos_.AvancaProgresso();
        Gauge_em_progresso = Gauge_em_progresso >= 99 ? 99 : feito;
    }
    impressao_.tamanho_linha = largura;
    std::fclose(entrada);
    std::fclose(saida);
    std::remove(arquivo_tmp.c_str());
}

void Tf_relat::discrimina_quebra(int64_t indice) {
    std::string caminho = classificacao_arquivos_.ArquivoQuebra();
    const std::string nome = NomeArquivoDoDia("log_", MesDiaDaData(cb_data_log.texto), "dat");
    // A group or company code that names no single folder (such as ".." or "a/b") has no file.
    const auto arquivo_em = [&nome](const std::string& pasta) {
        return pasta.empty() ? std::string() : pasta + "/" + nome;
    };
    const std::string arquivo_empresa =
        arquivo_em(pastas_.PastaEmpresa(classificacao_arquivos_.EmpresaQuebra()));
    if (caminho.empty()) {
        if (modo_grupo) {
            caminho = arquivo_em(pastas_.PastaGrupo(codigo_grupo));
            if (!grupo_selecionado && (caminho.empty() || ZV_PathExists(caminho.c_str()) == 0))
                caminho = arquivo_empresa;
        } else if (pastas_.PorEmpresa()) {
            caminho = arquivo_empresa;
        } else {
            caminho = pastas_.pasta_log_unico + "/" + nome;
        }
    }
    if (caminho.empty()) return;

    // The record as the listing read it: the journal's own reader (read-only, reached as the
    // listing reaches it). A record that cannot be read is noted, never left out unsaid.
    if (classificacao_arquivos_.SemAbertura(caminho)) {
        classificacao_arquivos_.AnotaNaoLido(caminho, true);
        return;
    }
    std::unique_ptr<ArquivoLog> log = ArquivoLog::Abre(caminho, false, nullptr);
    if (log == nullptr) {
        classificacao_arquivos_.AnotaNaoLido(caminho, true);
        return;
    }
    EstadoRelatorio& estado = Relatorio();
    if (!log->Posiciona(indice * int64_t(TAM_REGISTRO_LOG)) ||
        !log->LeRegistro(estado.registro.data())) {
        classificacao_arquivos_.AnotaNaoLido(caminho, false);
        return;
    }
    log.reset();

    LimpaCamposRegistro();
    DeterminaNomeProduto();
    DecodificaNsuHost();
    DecodificaNsuKorvo();
    DecodificaDocumentoCancelado();
    AcumulaTotais();

    // The row's share of the cancelled purchases, as the post-pass after its journal file
    // counted them: never searched again per value, where a value's rows may come from several
    // files and a purchase's row from another value.
    if (const CancelamentosPorLinha::Parte* parte =
            cancelamentos_linhas_.DaLinha(classificacao_arquivos_.NumeroQuebra(), indice))
        cancelamentos_quebra_.Soma(*parte);
}

void Tf_relat::exibe_arquivo_na_grade() {
    GradeAlinhada& grade = StringGrid_relatorio;
    std::array<std::string, 2> titulos;
    std::vector<int32_t> cortes{1};
    for (size_t t = 0; t < 2; ++t) {
        // Each column at the running position: its formatted title and one blank under the
        // writing rule, so that it takes its width + 2.
        std::string linha;
        for (size_t c = 0; c < grade.Colunas(); ++c) {
            if (t == 0 && c > 0 && c % 12 == 0)
                cortes.push_back(static_cast<int32_t>(linha.size()) + 1);
            linha += regra_escrita(formata_coluna(grade.Celula(c, t), static_cast<int32_t>(c)) +
                                   " ");
        }
        if (t == 0) cortes.push_back(static_cast<int32_t>(std::min(linha.size(), kTamanhoLinhaGrade)) + 1);
        linha.resize(kTamanhoLinhaGrade, ' ');
        titulos[t] = linha;
    }
    impressao_.cortes_impressao = cortes;
    impressao_.posicao_corte = cortes.size() > 1 ? cortes[1] : 1;
    const int32_t tamanho = impressao_.tamanho_linha;
    const size_t largura = tamanho > 2 ? static_cast<size_t>(tamanho - 2) : 0;
    impressao_.titulo_linha1 = titulos[0].substr(0, std::min(largura, titulos[0].size()));
    impressao_.titulo_linha1.resize(largura, ' ');
    impressao_.titulo_linha1 += "\r\n";
    impressao_.titulo_linha2 = titulos[1].substr(0, std::min(largura, titulos[1].size()));
    impressao_.titulo_linha2.resize(largura, ' ');
    impressao_.titulo_linha2 += "\r\n";
    impressao_.sublinhado = std::string(largura, '_') + "\r\n";

    grade = GradeAlinhada(2, 1);
    grade.DefineLargura(0, kLarguraGradeClassificada);
    grade.DefineCelula(0, 0, titulos[0]);
    grade.DefineCelula(0, 1, titulos[1]);
    grade.CortaCores(0);

    std::FILE* arquivo = LeArquivoPrivado(classificacao_arquivos_.Classificado());
    if (arquivo == nullptr) {
        grade.Redimensiona(3, 1);
    } else {
        for (std::string bloco = le_bloco(arquivo, impressao_.tamanho_linha); !bloco.empty();
             bloco = le_bloco(arquivo, impressao_.tamanho_linha)) {
            if (bloco.size() >= 2 && bloco.compare(bloco.size() - 2, 2, "\r\n") == 0)
                bloco.resize(bloco.size() - 2);
            if (bloco.size() > kTamanhoLinhaGrade) bloco.resize(kTamanhoLinhaGrade);
            const size_t linha = grade.Linhas();
            grade.DefineCelula(0, linha, bloco);
            grade.DefineCor(linha, bloco.find('?') != std::string::npos ? CorLinha::Amarela
                                                                        : CorLinha::Branca);
        }
        std::fclose(arquivo);
    }
    grade.linhas_fixas = 2;
    Atualiza();
}

void Tf_relat::classifica_listagem(bool exibe) {
    fecha_arquivo_tmp();
    const std::string& arquivo_tmp = classificacao_arquivos_.Tmp();
    if (arquivo_tmp.empty()) return;
    if (const int32_t falha = classificacao_arquivos_.Falha(); falha != ZV_OK) {
        // Rows that never reached the unsorted file would be missing from the sorted listing
        // and its totals: nothing is shown.
        recusa_classificacao(arquivo_tmp, falha);
        classificacao_arquivos_.RemoveArquivos();
        limpa_grade();
        grade_visivel = true;
        pnl_aguarde_visivel = false;
        return;
    }
    struct stat info {};
    const int64_t tamanho = stat(arquivo_tmp.c_str(), &info) == 0 ? info.st_size : 0;
    classificacao_arquivos_.IniciaProgresso(impressao_.tamanho_linha, tamanho);
    if (impressao_.tamanho_linha > 0 && ordena_arquivo_gerado()) {
        totaliza_tmp();
        const int64_t nao_lidos = classificacao_arquivos_.NaoLidos();
        if (nao_lidos > 0) {
            // Totals short of records nobody could read would be a wrong figure on screen, in
            // the report file and in the upload: the classified listing is not kept.
            std::remove(classificacao_arquivos_.Classificado().c_str());
            std::string arquivos;
            for (const std::string& arquivo : classificacao_arquivos_.ArquivosNaoLidos())
                arquivos += " [" + NomeSistemaParaCaixa(arquivo) + "]";
            recusa_listagem("N\xE3o foi poss\xEDvel ler " + std::to_string(nao_lidos) +
                            " registro(s) de" + arquivos +
                            ". A listagem classificada n\xE3o foi gerada: seus totais estariam "
                            "errados.");
        }
        if (exibe) exibe_arquivo_na_grade();
    }
    std::remove(arquivo_tmp.c_str());
    grade_visivel = true;
    pnl_aguarde_visivel = false;
}
