/*
 * Unscrambles card-number fields in place and masks their middle characters, reads the two
 * card-mask settings from INI files in the configuration folder, and tells four transaction codes
 * apart.
 */
#include "report/cartao.h"

#include <cstring>

#include "runtime/inifile.h"
#include "runtime/scramblers.h"

void DesembaralhaCartao(void* campo, int32_t n) {
    if (campo == nullptr || n <= 0) return;
    DesembaralhaCampoRegistro(campo, static_cast<uint32_t>(n));
}

void MascaraNumeroCartao(void* campo, int32_t n) {
    if (campo == nullptr || n <= 0) return;
    DesembaralhaCartao(campo, n);
    char* texto = static_cast<char*>(campo);
    // The text ends at its NUL or at the end of the field, never past it.
    const size_t tamanho = strnlen(texto, static_cast<size_t>(n));
    // The first six and last four characters stay; e.g. 16 characters get six stars at positions 6
    // to 11, while ten or fewer stay whole.
    if (tamanho > 10) std::memset(texto + 6, '*', tamanho - 10);
}

ConfigMascaraCartao LeConfigMascaraCartao(const std::string& pasta_config) {
    ConfigMascaraCartao config;
    // The file names are appended straight to pasta_config, so the folder must end in its
    // separator.
    config.bloco_final = ZV_InifileGetInt("MascaraCartao", "BlocoFinal", 4,
                                          (pasta_config + "KorvoLiberacao.ini").c_str());
    config.mascara_rede51 = ZV_InifileGetInt("Ticket", "MascaraCartao", 1,
                                             (pasta_config + "Hipercard.ini").c_str());
    return config;
}

bool CartaoSempreCompleto(uint8_t codigo_transacao) {
    return codigo_transacao == 112 || codigo_transacao == 116 || codigo_transacao == 119 ||
           codigo_transacao == 121;
}
