// The state of one print job or report file (see estado_impressao.h).
#include "relkorvo/estado_impressao.h"

#include <algorithm>

#include "runtime/errors.h"

void EstadoImpressao::DefineTitulos(std::string linha1, std::string linha2,
                                    const std::vector<size_t>& inicios) {
    titulo_linha1 = std::move(linha1);
    titulo_linha2 = std::move(linha2);
    tamanho_linha = static_cast<int32_t>(titulo_linha1.size());
    sublinhado = std::string(titulo_linha1.size() - 2, '_') + "\r\n";
    // Each pass prints twelve columns: its part begins at the leading blank of its first
    // column; the last part ends after the last column.
    cortes_impressao.assign(1, 1);
    for (size_t c = kColunasPorPassada; c < inicios.size(); c += kColunasPorPassada)
        cortes_impressao.push_back(static_cast<int32_t>(inicios[c]));
    cortes_impressao.push_back(static_cast<int32_t>(titulo_linha1.size()) - 2);
    posicao_corte = cortes_impressao[1];
}

std::string EstadoImpressao::ParteDaPassada(const std::string& linha) const {
    const size_t partes = cortes_impressao.size() > 1 ? cortes_impressao.size() - 1 : 0;
    if (partes == 0) return linha;
    const size_t p = static_cast<size_t>(std::max(passada, 1));
    if (p == 1) return linha.substr(0, static_cast<size_t>(cortes_impressao[1]));
    if (p > partes) return {};
    const size_t inicio = static_cast<size_t>(cortes_impressao[p - 1]) - 1;
    if (inicio >= linha.size()) return {};
    if (p < partes) return linha.substr(inicio, static_cast<size_t>(cortes_impressao[p]) - inicio);
    std::string parte = linha.substr(inicio);
    if (parte.size() >= 2 && parte.compare(parte.size() - 2, 2, "\r\n") == 0)
        parte.resize(parte.size() - 2);
    return parte;
}

int32_t EstadoImpressao::CriaArquivo(PastaRelatorios& pasta, const std::string& nome) {
    FechaArquivo(false);
    erro_arquivo = 0;
    origem_erro.clear();
    erro_publicacao = false;
    arquivo_lst = pasta.Caminho() + "/" + nome;
    nome_lst = nome;
    // The report goes out in blocks of the largest buffer, so a listing of a day costs a few
    // writes; it is written under a temporary name beneath the user's report folder.
    ZV_FILE_ATTR atributos{};
    atributos.mode = ZV_FILE_LAYER_BUFFERED | ZV_FILE_SIZE_OF_ATTR;
    atributos.buffer_size = ZV_FILE_MAX_BUFFER;
    const int32_t rc = pasta.Cria(nome, &nome_temporario_, &arquivo_relatorio, &atributos);
    if (rc == ZV_OK) pasta_ = &pasta;
    return rc;
}

bool EstadoImpressao::EscreveNoArquivo(const std::string& texto) {
    if (arquivo_relatorio == nullptr) return false;
    if (erro_arquivo != 0) return false;
    size_t gravados = 0;
    erro_arquivo = ZV_FileWrite(&arquivo_relatorio, &gravados, texto.data(), texto.size());
    return erro_arquivo == 0;
}

void EstadoImpressao::FalhaOrigem(const std::string& caminho, int32_t erro) {
    if (erro_arquivo != 0) return;
    erro_arquivo = erro;
    origem_erro = caminho;
}

bool EstadoImpressao::FechaArquivo(bool gravou) {
    if (arquivo_relatorio == nullptr) return false;
    // Whole and on the disk before it takes the report's name.
    if (gravou && erro_arquivo == 0) erro_arquivo = ZV_FileFlush(&arquivo_relatorio);
    const int32_t fechou = ZV_FileClose(&arquivo_relatorio);
    if (erro_arquivo == 0) erro_arquivo = fechou;
    arquivo_relatorio = nullptr;
    bool publicado = false;
    if (gravou && erro_arquivo == 0) {
        erro_arquivo = pasta_->Publica(nome_temporario_, nome_lst);
        publicado = erro_arquivo == 0;
        if (!publicado) erro_publicacao = true;
    }
    // A report not written whole never takes the name: the earlier report stays.
    if (!publicado) pasta_->Remove(nome_temporario_);
    nome_temporario_.clear();
    pasta_ = nullptr;
    return publicado;
}
