// The capture settings of CaptArq.ini and the upload of the report file to the central host.
#include <algorithm>
#include <cctype>

#include "relat_comum.h"
#include "relkorvo/envio_ftp.h"
#include "ui/perfil.h"

namespace {

constexpr size_t kTamanhoValorCaptura = 255;
constexpr size_t kTamanhoNomeRemoto = 200;
constexpr std::string_view kNaoConectou = "Não Conectou Ftp "_w1252;
constexpr std::string_view kNaoRealizado = "Ftp não realizado com sucesso"_w1252;
constexpr std::string_view kRealizado = "Ftp realizado com sucesso ";

// A whole decimal number as the settings give it (leading blanks and a sign allowed).
bool inteiro_de(const std::string& texto, int64_t* valor) {
    size_t i = texto.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negativo = false;
    if (texto[i] == '+' || texto[i] == '-') negativo = texto[i++] == '-';
    if (i >= texto.size()) return false;
    int64_t v = 0;
    for (; i < texto.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(texto[i]))) return false;
        v = v * 10 + (texto[i] - '0');
        if (v > 0x7fffffff) return false;
    }
    *valor = negativo ? -v : v;
    return true;
}

std::string maiusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

// The box of a port that is no number.
std::string porta_invalida(const std::string& porta) {
    return std::string("Porta do FTP inválida em CaptArq.ini: '"_w1252) + porta +
           std::string("' não é um número inteiro."_w1252);
}

}  // namespace

bool Tf_relat::Dados_Captura_ini() {
    if (!ArquivoPresente("CaptArq.ini", pastas_.pasta_config)) return false;
    // Read from the config folder even when only the working directory holds the file.
    const PerfilIni ini(pastas_.pasta_config + "CaptArq.ini");
    const auto le = [&](const char* chave) {
        std::string valor = ini.LeTexto("Geral", chave);
        if (valor.size() > kTamanhoValorCaptura) valor.resize(kTamanhoValorCaptura);
        return valor;
    };
    captura.EnderecoIp = le("EnderecoIp");
    captura.Porta = le("Porta");
    captura.Usuario = le("Usuario");
    captura.Senha = le("Senha");
    captura.Extensao = le("Extensao");
    return true;
}

std::string Tf_relat::NomeRemotoFtp() const {
    const std::string& data = cb_data_log.texto;
    const auto parte = [&](size_t de) { return de < data.size() ? data.substr(de, 2) : std::string(); };
    return std::string(TipoRelatorio == 9 ? "/usr/s1000/rpt/S_RESUMIDO_" : "/usr/s1000/rpt/S_DETALHADO_") +
           parte(3) + parte(0) + "." + maiusculas(captura.Extensao);
}

void Tf_relat::Dados_Ftp() {
    int64_t porta = 0;
    if (!inteiro_de(captura.Porta, &porta)) {
        // The port is no number: nothing is connected.
        ambiente_.dialogs->MostraErro(std::string(kTituloCaixaRelat),
                                      porta_invalida(captura.Porta));
        return;
    }
    PedidoFtp pedido;
    pedido.host = captura.EnderecoIp;
    pedido.usuario = captura.Usuario;
    pedido.senha = captura.Senha;
    pedido.arquivo_local = impressao_.arquivo_lst;
    // What is sent is the file relkorvo wrote, read beneath the user's report folder: a link,
    // or a file of another user, put under the report's name is refused before any connection.
    int32_t codigo = ZV_OK;
    const ArquivoProprio arquivo = pasta_relatorios_.Le(impressao_.nome_lst, &codigo);
    pedido.arquivo = arquivo.get();
    pedido.nome_remoto = NomeRemotoFtp();
    pedido.rastro = ambiente_.rastro_ftp;
    ResultadoFtp resultado;
    if (porta <= 0 || porta > 65535)
        resultado = ResultadoFtp::NaoConectou;
    else if (pedido.nome_remoto.size() > kTamanhoNomeRemoto)
        resultado = ResultadoFtp::NaoEnviado;
    else if (arquivo == nullptr) {
        if (pedido.rastro)
            pedido.rastro("* Arquivo " + pedido.arquivo_local + " nao enviado (" +
                          std::to_string(codigo) +
                          "): ausente, ou nao e um arquivo comum deste usuario.");
        resultado = ResultadoFtp::NaoEnviado;
    }
    else {
        pedido.porta = static_cast<uint16_t>(porta);
        resultado = EnviaArquivoFtp(pedido);
    }
    const auto informa = [&](std::string_view texto) {
        ambiente_.dialogs->Mensagem(std::string(kTituloCaixaRelat), std::string(texto),
                                    IconeDialogo::Informacao, BOTAO_OK);
    };
    switch (resultado) {
        case ResultadoFtp::NaoConectou: informa(kNaoConectou); break;
        case ResultadoFtp::NaoEnviado: informa(kNaoRealizado); break;
        case ResultadoFtp::Enviado: informa(kRealizado); break;
        case ResultadoFtp::EnviadoSemTipo: break;
    }
}
