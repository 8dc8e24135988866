// The message table and the language file that replaces its texts.
#include "linkset/mensagens.h"

#include <cctype>

#include "linkset/servicos.h"
#include "mensagens_padrao.h"
#include "ui/perfil.h"

namespace {

// Slot i holds message number i + 1, so Msg(1) reads slot 0. The keys and texts come from the
// built-in table.
TAB_MSG_MODULOS tabela_inicial() {
    TAB_MSG_MODULOS tabela;
    for (int i = 0; i < kNumeroMensagens; ++i)
        tabela[i] = {kMensagensPadrao[i].chave, kMensagensPadrao[i].texto};
    return tabela;
}

// Msg returns this by reference for out-of-range numbers, so callers always get a live empty
// string.
const std::string kVazio;

// Pads valor to largura (blanks, or zeros before a number when zeros is set).
std::string alinha(std::string valor, size_t largura, bool esquerda, bool zeros) {
    // Values are never cut. Example: ("-42", 5, right, zeros) becomes "-0042", with the zeros
    // after the sign. ("ab", 4, left) becomes "ab  ".
    if (valor.size() >= largura) return valor;
    const size_t falta = largura - valor.size();
    if (esquerda) return valor + std::string(falta, ' ');
    if (zeros) {
        const size_t sinal = (!valor.empty() && valor[0] == '-') ? 1 : 0;
        return valor.insert(sinal, falta, '0');
    }
    return std::string(falta, ' ') + valor;
}

}  // namespace

TAB_MSG_MODULOS TabMensagens = tabela_inicial();

const char* ChaveMensagem(int numero) {
    // Numbers outside 1..kNumeroMensagens give nullptr here, whereas Msg gives an empty string.
    return (numero < 1 || numero > kNumeroMensagens) ? nullptr : kMensagensPadrao[numero - 1].chave;
}

const char* TextoPadraoMensagem(int numero) {
    return (numero < 1 || numero > kNumeroMensagens) ? nullptr : kMensagensPadrao[numero - 1].texto;
}

const std::string& Msg(int numero) {
    if (numero < 1 || numero > kNumeroMensagens) return kVazio;
    // The table's current text is read, so after CarregaMensagens this is the translated text.
    return TabMensagens[numero - 1].texto;
}

// Only %s and %d are handled, with the flags "-" and "0" and a width. Both take the next argument
// as text, and zeros apply only to %d. Missing arguments become empty text and extra ones are
// ignored. "%%" gives "%".
std::string FormataMsg(int numero, std::initializer_list<std::string_view> argumentos) {
    const std::string& modelo = Msg(numero);
    std::string saida;
    auto argumento = argumentos.begin();
    for (size_t i = 0; i < modelo.size(); ++i) {
        if (modelo[i] != '%') {
            saida += modelo[i];
            continue;
        }
        if (i + 1 < modelo.size() && modelo[i + 1] == '%') {
            saida += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool esquerda = false, zeros = false;
        for (; j < modelo.size() && (modelo[j] == '-' || modelo[j] == '0'); ++j)
            (modelo[j] == '-' ? esquerda : zeros) = true;
        size_t largura = 0;
        // The width stops growing once it reaches 1000. A further digit then leaves the conversion
        // unrecognised.
        for (; j < modelo.size() && std::isdigit(static_cast<unsigned char>(modelo[j])) &&
               largura < 1000;
             ++j)
            largura = largura * 10 + static_cast<size_t>(modelo[j] - '0');
        if (j >= modelo.size() || (modelo[j] != 's' && modelo[j] != 'd')) {
            // Only the '%' is copied here. The flags, digits and letter after it are copied as
            // plain text on the following passes.
            saida += '%';  // not a conversion of ours: kept as written
            continue;
        }
        std::string valor;
        if (argumento != argumentos.end()) valor = std::string(*argumento++);
        saida += alinha(std::move(valor), largura, esquerda, zeros && modelo[j] == 'd');
        i = j;
    }
    return saida;
}

std::string ArquivoTraducao() {
    const PerfilIni tabela(DiretorioRaiz() + "/config/TabTraducao.ini");
    return tabela.LeTexto("CfKorvo", "NomeArqTraducao", "");
}

void RestauraMensagens() { TabMensagens = tabela_inicial(); }

void CarregaMensagens() {
    const std::string arquivo = ArquivoTraducao();
    if (arquivo.empty()) return;
    const PerfilIni idioma(arquivo);
    if (!idioma.Existe()) return;
    // Only non-empty translations replace a text. The table is not restored first, so a key absent
    // from a newly chosen file keeps whatever text it held, unless RestauraMensagens runs before.
    for (auto& mensagem : TabMensagens) {
        std::string texto = idioma.LeTexto("TabTraducao", mensagem.chave, "");
        if (!texto.empty()) mensagem.texto = std::move(texto);
    }
}
