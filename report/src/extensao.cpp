/*
 * Reads per-network extension records and copies their fields into the report row (r.campos) or
 * into the shared ValoresExtensao returned by Extensao(). CaminhoArquivoExtensao builds a file
 * path from the report choices and the network number, LeRegistroExtensao reads a fixed number of
 * bytes at a byte position, and RegistroExtensao wraps that read in a zeroed buffer and takes
 * NUL-ended text, single bytes and little-endian 16-bit values by offset. Most LeArqExtRedeNNN
 * readers set their defaults first and overwrite them only after a successful read, so a missing
 * file keeps the defaults. The TemSaque helpers, ObtemValorSaque and the decoders take their
 * values from the journal record itself.
 */
#include "report/extensao.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/decodificadores.h"
#include "report/host.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/path.h"

namespace {

std::string& Campo(EstadoRelatorio& r, ColunaRelatorio coluna) { return r.campos[coluna]; }

// Little-endian: the byte at offset is the low half, so bytes 0x34, 0x12 give 0x1234.
uint16_t U16Registro(const EstadoRelatorio& r, size_t offset) {
    const auto& registro = r.registro;
    return static_cast<uint16_t>(registro[offset] | registro[offset + 1] << 8);
}

bool EhRede(const EstadoRelatorio& r, int32_t rede) { return RedeEfetiva(r) == rede; }

// The largest part of a record a reader reads (network 124).
constexpr size_t kMaiorLeitura = 1823;

// One extension record read into a zero buffer; fields taken at their offsets.
class RegistroExtensao {
  public:
    // The assert is active only in builds without NDEBUG; tamanho is how many bytes each read
    // fills and where Texto stops.
    explicit RegistroExtensao(size_t tamanho) : tamanho_(tamanho) {
        assert(tamanho <= kMaiorLeitura);
    }

    // The file position is index times the record stride, e.g. index 3 with 324-byte records
    // starts at byte 972; the stride may differ from the bytes read, as LeArqExtRede125 steps by
    // 2314 but reads 745.
    bool Le(const std::string& caminho, int64_t indice, size_t tamanho_registro) {
        return LeRegistroExtensao(caminho, indice * static_cast<int64_t>(tamanho_registro),
                                  bytes_.data(), tamanho_);
    }
    std::string Texto(size_t offset, size_t maximo) const {
        std::string texto;
        // Stops at the first NUL, after maximo characters or at tamanho_, whichever comes first; a
        // record holding "CIELO" then zeros gives "CIELO" for Texto(0, 21).
        for (size_t i = offset; i < offset + maximo && i < tamanho_ && bytes_[i] != 0; ++i) {
            texto.push_back(static_cast<char>(bytes_[i]));
        }
        return texto;
    }
    // Byte and U16 do not stop at tamanho_; bytes past it are still the zeros from construction.
    uint8_t Byte(size_t offset) const { return bytes_[offset]; }
    uint16_t U16(size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }

  private:
    size_t tamanho_;
    // Zero-initialised, so any field lying beyond a short read reads as 0 or as empty text.
    std::array<uint8_t, kMaiorLeitura> bytes_{};
};

std::string Valor(const std::string& centavos) {
    std::string saida;
    FormataValor(centavos, saida);
    return saida;
}

// The extension file of network for the choices the window copied into the report.
std::string CaminhoDaRede(const EstadoRelatorio& r, int32_t rede, bool extensao_v41 = false) {
    return CaminhoArquivoExtensao(r.escolhas, rede, extensao_v41);
}

// The common reader: the record of index (u16 at 197 unless given) in the network's file.
bool LeDaRede(const EstadoRelatorio& r, int32_t rede, RegistroExtensao& ext, size_t tamanho,
              std::optional<int64_t> indice = std::nullopt) {
    // The stride passed to Le is the same tamanho that is read, so these files hold records packed
    // back to back at that size.
    return ext.Le(CaminhoDaRede(r, rede), indice.value_or(U16Registro(r, REG_INDICE_EXTENSAO)),
                  tamanho);
}

// Readers whose only field is a name: default when the field is empty or the file is missing.
void LeNomeSimples(const EstadoRelatorio& r, int32_t rede, size_t tamanho, size_t offset,
                   size_t maximo, const char* padrao, std::string& nome, bool substitui,
                   std::optional<int64_t> indice = std::nullopt) {
    // The default is set before reading so a failed read keeps it; with substitui true an empty
    // field replaces the default with empty text.
    nome = padrao;
    RegistroExtensao ext(tamanho);
    if (!LeDaRede(r, rede, ext, tamanho, indice)) return;
    const std::string lido = ext.Texto(offset, maximo);
    if (substitui || !lido.empty()) nome = lido;
}

}  // namespace

ValoresExtensao& Extensao() {
    static ValoresExtensao valores;
    return valores;
}

std::string CaminhoArquivoExtensao(const EscolhasRelatorio& escolhas, int32_t rede,
                                   bool extensao_v41) {
    // An empty base folder gives an empty path, which LeRegistroExtensao turns into a failed read.
    if (escolhas.pasta_base.empty()) return {};
    const std::string& data = escolhas.data_listagem;
    char numero[16];
    // The network is zero-padded to three digits: 5 becomes "005", 124 stays "124".
    std::snprintf(numero, sizeof numero, "%03d", static_cast<int>(rede));
    const std::string nome =
        NomeArquivoDoDia("ext_", MesDiaDaData(data), extensao_v41 ? std::string("v41") : numero);
    const std::string& base = escolhas.pasta_base;
    // A company or group code that names no single folder has no file.
    const std::string empresa = NomeDePastaSimples(escolhas.empresa)
                                    ? base + "log/Empresas/" + escolhas.empresa + "/" + nome
                                    : std::string();
    // In group mode a group not taken from the combo whose log file is outside the log tree falls
    // back to the company path; otherwise the group folder is used, or no path when the group id
    // is not a simple folder name.
    if (escolhas.modo_grupo) {
        if (!escolhas.grupo_do_combo && !ArquivoNaArvoreLog(escolhas.caminho_arquivo_log)) {
            return empresa;
        }
        if (!NomeDePastaSimples(escolhas.id_grupo)) return {};
        return base + "log/Grupos/" + escolhas.id_grupo + "/" + nome;
    }
    const std::string& tipo = Extensao().tipo_log;
    // A log type other than empty or "1" selects the company folder; empty or "1" uses the base
    // log folder.
    if (!tipo.empty() && tipo != "1") return empresa;
    return base + "log/" + nome;
}

bool LeRegistroExtensao(const std::string& caminho, int64_t posicao, uint8_t* buffer,
                        size_t tamanho) {
    // Zeroing before the open leaves a zero buffer when the open fails; zeroing from lidos after
    // the read clears whatever a short read at the end of the file did not fill.
    std::fill(buffer, buffer + tamanho, 0);
    ZV_FILE* arquivo = nullptr;
    if (caminho.empty() ||
        AbreArquivoArvoreLog(&arquivo, caminho, ZV_OPEN_READ | ZV_OPEN_EXISTING) != ZV_OK) {
        return false;
    }
    size_t lidos = 0;
    LeConferido(&arquivo, caminho, buffer, tamanho, posicao, &lidos);
    std::fill(buffer + lidos, buffer + tamanho, 0);
    ZV_FileClose(&arquivo);
    // true means only that the file opened; a short or empty read still returns true, with zeros
    // in the unread bytes.
    return true;
}

// Leading zeros are dropped, the digits are left-padded to the number of '0' in padrao, and any
// surplus digits go in front of the pattern: "123" with "000000000-00" gives "000000001-23", and
// "12345678901" gives "123456789-01".
std::string FormataNumeroPadrao(const std::string& texto, const std::string& padrao) {
    const std::string numero = AparaBrancos(texto);
    // Blank or non-digit text, after trimming, throws invalid_argument.
    if (numero.empty() || !std::all_of(numero.begin(), numero.end(),
                                       [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::invalid_argument("'" + texto + "' is not a valid floating point value");
    }
    // An all-zero input such as "0000" finds no non-zero digit, so min picks the size and digitos
    // starts empty before padding.
    std::string digitos = numero.substr(std::min(numero.find_first_not_of('0'), numero.size()));
    const size_t casas = static_cast<size_t>(std::count(padrao.begin(), padrao.end(), '0'));
    if (digitos.size() < casas) digitos.insert(0, casas - digitos.size(), '0');
    const size_t extra = digitos.size() - casas;
    std::string saida = digitos.substr(0, extra);
    size_t proximo = extra;
    for (char c : padrao) saida.push_back(c == '0' ? digitos[proximo++] : c);
    return saida;
}

// ---- Readers -------------------------------------------------------------------------------

bool LeArqExtRede004(EstadoRelatorio& r) {
    // Reads from valores.caminho_extensao_004 instead of a path built here, and returns true
    // whether or not the read worked; valor_saque was cleared first, so a failed read leaves it
    // empty.
    ValoresExtensao& valores = Extensao();
    valores.valor_saque.clear();
    RegistroExtensao ext(648);
    if (ext.Le(valores.caminho_extensao_004, U16Registro(r, REG_INDICE_EXTENSAO), 648)) {
        valores.valor_saque = ext.Texto(146, 13);
        Campo(r, COL_TERMLOGICO) = ext.Texto(24, 9);
    }
    return true;
}

void LeArqExtRede005(std::string& nome, EstadoRelatorio& r) {
    // Before any read the name follows the transaction code range: 0x20 to 0x2F MAESTRO, 0x30 to
    // 0x3F MASTERCARD, else REDECARD; index 0 always gives REDECARD.
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    nome = "REDECARD";
    if (transacao >= 0x20 && transacao <= 0x2F) nome = "MAESTRO";
    if (transacao >= 0x30 && transacao <= 0x3F) nome = "MASTERCARD";
    const uint16_t indice = U16Registro(r, REG_INDICE_EXTENSAO);
    if (indice == 0) {
        nome = "REDECARD";
        return;
    }
    RegistroExtensao ext(324);
    if (!LeDaRede(r, 5, ext, 324, indice)) return;
    // After a read the field replaces the name even when empty; only the trimmed upper-case form
    // is compared, so "maestrocp " becomes "MAESTRO" while other names keep their raw text.
    nome = ext.Texto(0, 21);
    const std::string forma = MaiusculasAscii(AparaBrancos(nome));
    if (forma == "CDC" || forma == "MAESTRO-C" || forma == "MAESTROCP" ||
        forma == "MASTERCARD DEBITO") {
        nome = "MAESTRO";
    }
}

bool EhPagamentoCarne(EstadoRelatorio& r) {
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    const uint16_t indice = U16Registro(r, REG_INDICE_EXTENSAO);
    // True only for codes 0x20 to 0x2F with a non-zero index whose record holds the character '1'
    // at offset 76.
    if (transacao < 0x20 || transacao > 0x2F || indice == 0) return false;
    RegistroExtensao ext(324);
    return LeDaRede(r, 5, ext, 324, indice) && ext.Texto(76, 1) == "1";
}

void LeArqExtRede021(std::string& nome, EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    valores.tipo021 = ' ';
    nome = "Vero";
    RegistroExtensao ext(535);
    if (!LeDaRede(r, 21, ext, 535)) return;
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    Campo(r, COL_NSUHOST) = ext.Texto(320, 12);
    const std::string data = ext.Texto(361, 9);
    // Takes the first four characters of the date field as "xx/yy": "0312" gives "03/12", "3"
    // gives "3/" and an empty field gives "/".
    auto lancamento = [&] {
        const std::string d = data.substr(0, 4);
        Campo(r, COL_DATALANCA) = d.substr(0, std::min<size_t>(2, d.size())) + "/" +
                               (d.size() > 2 ? d.substr(2) : std::string());
    };
    // Code 18 stores byte 332 in tipo021 and sets the date only when byte 333 is non-zero; codes
    // 36 and 38 need a non-empty date field.
    if (transacao == 18) {
        valores.tipo021 = ext.Byte(332);
        if (ext.Byte(333) != 0) lancamento();
    } else if ((transacao == 36 || transacao == 38) && !data.empty()) {
        lancamento();
    }
    Campo(r, COL_NOMEPROD).clear();
    // For code 1 the name keeps the default "Vero" even after a read.
    if (transacao != 1) nome = ext.Texto(374, 31);
}

// Both fields are cleared first and true is returned even when the file is missing, so the caller
// cannot tell a missing record from an empty one.
bool LeArqExtRede041(EstadoRelatorio& r) {
    Campo(r, COL_DOCCANCEL).clear();
    Campo(r, COL_VLR_DESCONTO).clear();
    RegistroExtensao ext(1079);
    if (!LeDaRede(r, 41, ext, 1079)) return true;
    Campo(r, COL_DOCCANCEL) = ext.Texto(694, 13);
    const std::string desconto = ext.Texto(712, 13);
    // A discount present in the record replaces the shown amount and is flagged "Sim"; otherwise
    // the journal's own amount is formatted.
    if (!desconto.empty()) {
        Campo(r, COL_VALOR) = Valor(desconto);
        Campo(r, COL_VLR_DESCONTO) = "Sim";
    } else {
        Campo(r, COL_VALOR) = Valor(CampoTexto(r, REG_VALOR, 13));
    }
    return true;
}

void LeArqExtRede070(std::string& nome, EstadoRelatorio& r) {
    nome.clear();
    RegistroExtensao ext(336);
    if (LeDaRede(r, 70, ext, 336)) nome = ext.Texto(0, 20);
    // A missing or empty name, or one whose third character is '/', becomes "SYSDATA": "12/05"
    // gives "SYSDATA".
    if (nome.empty() || (nome.size() >= 3 && nome[2] == '/')) nome = "SYSDATA";
}

void LeArqExtRede124(EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    // Resetting both optionals lets callers tell that no record was read from a stored 0.
    valores.fidelidade124.reset();
    valores.cheque124.reset();
    RegistroExtensao ext(1823);
    if (!LeDaRede(r, 124, ext, 1823)) return;
    valores.fidelidade124 = ext.U16(0);
    valores.cheque124 = ext.U16(108);
    std::string documento = ext.Texto(110, 16);
    const std::string tipo = ext.Texto(164, 2);
    // Type "1" uses the 11-digit pattern and type "2" the 14-digit one; other types keep the raw
    // text.
    if (!documento.empty() && tipo == "1") documento = FormataNumeroPadrao(documento, "000000000-00");
    else if (!documento.empty() && tipo == "2") documento = FormataNumeroPadrao(documento, "00000000/0000-00");
    Campo(r, COL_CPF_CNPJ) = documento;
}

void LeArqExtRede125(std::string& nome, EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    valores.valor_saque.clear();
    valores.juros125.reset();
    valores.entrada125.reset();
    nome = "Cielo";
    const int64_t indice = U16Registro(r, REG_INDICE_EXTENSAO);
    RegistroExtensao ext(745);
    // Tries the daily network file with a 2314-byte stride first, then the v41 file with a
    // 745-byte stride; both read 745 bytes.
    if (!ext.Le(CaminhoDaRede(r, 125), indice, 2314) &&
        !ext.Le(CaminhoDaRede(r, 125, true), indice, 745)) {
        return;
    }
    nome = ext.Texto(0, 21);
    valores.valor_saque = ext.Texto(130, 13);
    const std::string taxa = ext.Texto(183, 11);
    // An empty fee stays empty instead of being formatted.
    Campo(r, COL_TAXAEMBARQUE) = taxa.empty() ? taxa : Valor(taxa);
    Campo(r, COL_TERMLOGICO) = ext.Texto(35, 9);
    valores.juros125 = ext.Byte(96);
    valores.entrada125 = ext.Texto(149, 3);
}

namespace {

// Network 160: true when the flag field holds a character (then host NSU and document).
bool LeExtensao160(std::string& nome, EstadoRelatorio& r) {
    RegistroExtensao ext(256);
    nome = "Orbitall";
    // The index comes from journal offset 209, not REG_INDICE_EXTENSAO; false on a failed read or
    // when byte 111 is zero, although the name may already be set.
    if (!ext.Le(CaminhoDaRede(r, 160), U16Registro(r, 209), 256)) return false;
    const std::string lido = ext.Texto(87, 21);
    if (!lido.empty()) nome = lido;
    if (ext.Texto(111, 1).empty()) return false;
    Campo(r, COL_NSUHOST) = AparaBrancos(ext.Texto(112, 13));
    Campo(r, COL_DOCCANCEL) = AparaBrancos(ext.Texto(125, 13));
    return true;
}

}  // namespace

// The flag result is dropped here; DocumentoCanceladoExtensao uses it.
void LeArqExtRede160(std::string& nome, EstadoRelatorio& r) { LeExtensao160(nome, r); }

void LeArqExtRede161(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 161, 131, 10, 21, "ICARDS", nome, false, U16Registro(r, 209));
}

void LeArqExtRede181(std::string& nome, EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    valores.ajuste181.reset();
    nome = "GetNetLac";
    RegistroExtensao ext(336);
    if (!LeDaRede(r, 181, ext, 336)) return;
    nome = ext.Texto(0, 21);
    Campo(r, COL_TERMLOGICO) = ext.Texto(300, 9);
    valores.ajuste181 = static_cast<char>(ext.Byte(332));
}

void LeArqExtRede205(EstadoRelatorio& r) {
    RegistroExtensao ext(110);
    if (!LeDaRede(r, 205, ext, 110)) return;
    Campo(r, COL_NUM_AUTORIZACAO) = ext.Texto(0, 9);
    std::string dependente = ext.Texto(9, 3);
    if (dependente == "00") dependente.clear();
    Campo(r, COL_COD_DEPENDENTE) = dependente;
    std::string receita = ext.Texto(12, 2);
    if (receita == "0") receita.clear();
    else if (receita == "1") receita = "Sim";
    else if (receita == "2") receita = "N\xE3o";
    Campo(r, COL_RECEITA) = receita;
}

void LeArqExtRede206(std::string& nome, EstadoRelatorio& r) {
    const auto& registro = r.registro;
    // A 32-bit little-endian index from journal bytes 209 to 212, wider than the 16-bit indices
    // other readers use.
    const uint32_t indice = static_cast<uint32_t>(registro[209]) |
                            static_cast<uint32_t>(registro[210]) << 8 |
                            static_cast<uint32_t>(registro[211]) << 16 |
                            static_cast<uint32_t>(registro[212]) << 24;
    // substitui is true, so an empty name field replaces "GlobalPayments" with empty text.
    LeNomeSimples(r, 206, 141, 0, 21, "GlobalPayments", nome, true, indice);
}

void LeArqExtRede207(std::string& nome, EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    valores.carne207.reset();
    nome = "Elavon";
    RegistroExtensao ext(336);
    if (!LeDaRede(r, 207, ext, 336)) return;
    const std::string lido = ext.Texto(0, 21);
    if (!lido.empty()) nome = lido;
    // Always one character, so a zero byte gives a one-character string holding NUL, not an empty
    // string.
    valores.carne207 = std::string(1, static_cast<char>(ext.Byte(123)));
}

void LeArqExtRede229(std::string& nome, EstadoRelatorio& r) {
    nome = "BIN";
    RegistroExtensao ext(485);
    if (!ext.Le(CaminhoDaRede(r, 229), U16Registro(r, 209), 485)) return;
    const std::string lido = ext.Texto(0, 20);
    if (!lido.empty()) nome = lido;
    Campo(r, COL_TERMLOGICO) = ext.Texto(141, 9);
}

void LeArqExtRede271(std::string& nome, EstadoRelatorio& r) {
    // destaque is taken from the journal before any read, so it is set even when the file is
    // missing.
    Extensao().destaque = CampoTexto(r, 213, 1);
    nome = "CardZV";
    uint8_t cabecalho[118];
    const std::string caminho = CaminhoDaRede(r, 271);
    if (!LeRegistroExtensao(caminho, 0, cabecalho, sizeof cabecalho)) return;
    // The record length comes from the header's 16-bit value at 39, 203 when zero; with stride
    // 203, index 2 starts at byte 406, and 424 bytes are read whatever the stride.
    size_t tamanho = static_cast<size_t>(cabecalho[39] | cabecalho[40] << 8);
    if (tamanho == 0) tamanho = 203;
    RegistroExtensao ext(424);
    // The result is not checked: a failed read leaves the zero buffer, so the name and document
    // below become empty.
    ext.Le(caminho, U16Registro(r, 99), tamanho);
    nome = ext.Texto(16, 31);
    Campo(r, COL_DOCCANCEL) = ext.Texto(47, 13);
    const std::string sufixo = ext.Texto(101, 21);
    const std::string prefixo = ext.Texto(162, 1);
    std::string& resposta = Campo(r, COL_CODRESP);
    // Non-empty codes other than "00" get a prefix: "05" with an empty prefix field becomes
    // "A-05", with prefix "B" it becomes "B-05".
    if (!resposta.empty() && resposta != "00") {
        resposta = (prefixo.empty() ? std::string("A") : prefixo) + "-" + resposta;
    }
    if (!sufixo.empty()) Campo(r, COL_AUTORIZ) = "CardZV\\" + sufixo;
}

void LeArqExtRede279(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 279, 160, 0, 21, "Sodexo", nome, false);
}

void LeArqExtRede284(std::string& nome, EstadoRelatorio& r) {
    Extensao().destaque = CampoTexto(r, 213, 1);
    // The document comes from the card field before the read, and the extension index from journal
    // offset 97.
    Campo(r, COL_CPF_CNPJ) = CampoTexto(r, REG_CARTAO, 46);
    nome = "FTC";
    RegistroExtensao ext(233);
    if (!LeDaRede(r, 284, ext, 233, U16Registro(r, 97))) return;
    Campo(r, COL_DOCCANCEL) = ext.Texto(0, 13);
    Campo(r, COL_CODAUTORIZ) = ext.Texto(13, 39);
}

void LeArqExtRede296(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 296, 135, 36, 28, "Safra", nome, false);
}

void LeArqExtRede297(std::string& nome, EstadoRelatorio& r) {
    nome = "Rede Ticket";
    RegistroExtensao ext(214);
    if (!LeDaRede(r, 297, ext, 214)) return;
    const std::string lido = ext.Texto(0, 21);
    if (!lido.empty()) nome = lido;
    Campo(r, COL_DOCCANCEL) = ext.Texto(44, 13);
}

bool LeArqExtRede301(EstadoRelatorio& r) {
    Campo(r, COL_VLR_DESCONTO).clear();
    RegistroExtensao ext(198);
    // The discount stays empty unless the record was read.
    if (LeDaRede(r, 301, ext, 198)) Campo(r, COL_VLR_DESCONTO) = Valor(ext.Texto(48, 13));
    return true;
}

void LeArqExtRede302(std::string& nome, EstadoRelatorio& r) {
    Campo(r, COL_VALOR_DACASA).clear();
    nome = "PagSeguro";
    RegistroExtensao ext(214);
    if (!LeDaRede(r, 302, ext, 214)) return;
    nome = ext.Texto(0, 21);
    Campo(r, COL_DOCCANCEL) = ext.Texto(44, 13);
    Campo(r, COL_VALOR_DACASA) = Valor(ext.Texto(72, 12));
}

void LeArqExtRede303(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 303, 485, 0, 20, "SIPAG", nome, false);
}
void LeArqExtRede308(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 308, 150, 0, 21, "Starkcard", nome, false);
}
void LeArqExtRede309(std::string& nome, EstadoRelatorio& r) {
    LeNomeSimples(r, 309, 150, 0, 21, "Adiq", nome, false);
}

// ---- Journal fields ------------------------------------------------------------------------

bool ObtemValorSaque(EstadoRelatorio& r) {
    ValoresExtensao& valores = Extensao();
    valores.valor_saque.clear();
    // Code 0x20 with processing "090000", or any code with "200000", marks a withdrawal whose
    // amount comes from journal offset 80.
    const std::string processamento = CampoTexto(r, REG_CODIGO_PROCESSAMENTO, 7);
    if ((CodigoTransacaoRegistro(r) == 0x20 && processamento == "090000") ||
        processamento == "200000") {
        valores.valor_saque = CampoTexto(r, 80, 46);
        return true;
    }
    return false;
}

namespace {

// Clears the amount first, so false always leaves it empty; true needs the right network, a reader
// returning true and a non-empty amount.
bool TemSaque(EstadoRelatorio& r, int32_t rede, bool (*le)(EstadoRelatorio&)) {
    Extensao().valor_saque.clear();
    if (!EhRede(r, rede)) return false;
    return le(r) && !Extensao().valor_saque.empty();
}

}  // namespace

bool TemSaqueRede004(EstadoRelatorio& r) {
    return TemSaque(r, 4, [](EstadoRelatorio& e) { return LeArqExtRede004(e); });
}
bool TemSaqueRede005(EstadoRelatorio& r) {
    return TemSaque(r, 5, [](EstadoRelatorio& e) { return ObtemValorSaque(e); });
}
bool TemSaqueRede125(EstadoRelatorio& r) {
    // LeArqExtRede125 clears valor_saque itself, so only an amount read from its file makes this
    // true.
    return TemSaque(r, 125, [](EstadoRelatorio& e) {
        std::string nome;
        LeArqExtRede125(nome, e);
        return true;
    });
}

bool ObtemProdutoMarvelta(EstadoRelatorio& r) {
    Campo(r, COL_PRODUTO).clear();
    // Clears the product and decodes the processing code for every record, before the network
    // check.
    DecodificaCodigoProcessamento(r);
    if (!EhRede(r, 163)) return false;
    const std::string_view processamento = CampoVista(r, REG_CODIGO_PROCESSAMENTO, 7);
    const uint8_t transacao = CodigoTransacaoRegistro(r);
    // Codes 48 or 50 with "003900", and 54 or 55 with "200029", take the product from journal
    // offset 103.
    if (((transacao == 48 || transacao == 50) && processamento == "003900") ||
        ((transacao == 54 || transacao == 55) && processamento == "200029")) {
        Campo(r, COL_PRODUTO) = CampoTexto(r, 103, 9);
        return true;
    }
    return false;
}

void LeIndicadoresRegistro(EstadoRelatorio& r) {
    // Raw bytes 125 and 126 become one-character strings, even when zero.
    Extensao().indicador1 = std::string(1, static_cast<char>(r.registro[125]));
    Extensao().indicador2 = std::string(1, static_cast<char>(r.registro[126]));
}

bool DecodificaBit22(EstadoRelatorio& r) {
    Campo(r, COL_BIT22) = CampoTexto(r, REG_MODO_ENTRADA, 3);
    return true;
}

bool DecodificaCpfCnpjRede107(EstadoRelatorio& r) {
    Campo(r, COL_CPF_CNPJ).clear();
    if (!EhRede(r, 107)) return true;
    const uint8_t tipo = r.registro[REG_CARTAO];
    // 'F' selects the CPF pattern and 'J' the CNPJ one on the next 14 characters; any other byte
    // leaves the field empty and returns true, so false means only digits that did not parse.
    const char* padrao = tipo == 'F' ? "000000000-00" : tipo == 'J' ? "00000000/0000-00" : nullptr;
    if (padrao == nullptr) return true;
    try {
        Campo(r, COL_CPF_CNPJ) = FormataNumeroPadrao(CampoTexto(r, REG_CARTAO + 1, 14), padrao);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

void DecodificaValorParcial(EstadoRelatorio& r) {
    Campo(r, COL_VALOR_DACASA).clear();
    // Only networks 103 and 192 carry the partial amount at journal offset 77.
    if (EhRede(r, 103) || EhRede(r, 192)) Campo(r, COL_VALOR_DACASA) = Valor(CampoTexto(r, 77, 12));
}

bool DocumentoCanceladoExtensao(std::string& documento, EstadoRelatorio& r) {
    // Network 41 always reports true, even with an empty document; network 160 needs its flag
    // field, and any other network gives false with documento untouched.
    if (EhRede(r, 41)) {
        LeArqExtRede041(r);
        documento = Campo(r, COL_DOCCANCEL);
        return true;
    }
    if (EhRede(r, 160)) {
        std::string nome;
        if (!LeExtensao160(nome, r)) return false;
        documento = Campo(r, COL_DOCCANCEL);
        return true;
    }
    return false;
}
