// The text summary of the current network of a model: the memo lines and the summary record
// (see linkset/comunicacao.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/mensagens.h"
#include "runtime/text.h"
#include "ui/perfil.h"

namespace {

// Copies the field up to its first zero byte, or all N bytes when none is found; with N = 8
// holding "ABC" and then zeros, the result is "ABC".
template <size_t N>
std::string ate_zero(const std::array<char, N>& campo) {
    const char* fim = static_cast<const char*>(std::memchr(campo.data(), 0, N));
    return std::string(campo.data(), fim == nullptr ? N : static_cast<size_t>(fim - campo.data()));
}

// Copies all N bytes, zeros included, so the summary record keeps the whole field while the memo
// lines cut it with visivel.
template <size_t N>
std::string todos(const std::array<char, N>& campo) {
    return std::string(campo.data(), N);
}

// A text up to its first zero byte (the memo shows no more of it).
std::string visivel(const std::string& texto) { return texto.substr(0, texto.find('\0')); }

// ZV_StrTrim works on the string's own buffer, so the length is then reset to the first zero byte;
// without the resize the std::string would keep its old size and any bytes left after the new
// terminator.
std::string apara(std::string texto) {
    ZV_StrTrim(texto.data(), " ", nullptr);
    texto.resize(std::strlen(texto.c_str()));
    return texto;
}

// Gives true when ZV_StrCaseCompare finds the text equal to "Gateway".
bool iguais_gateway(const std::string& texto) {
    return ZV_StrCaseCompare(texto.c_str(), "Gateway") == 0;
}

}  // namespace

// Clears Resumo and memo, then fills both together. The title comes from the interface type, and
// types 0 and 10 or above get Msg(59). The switch on the interface class picks the lines that
// follow, and the data type line always comes last, except for an empty network.
void TComunicacao::MontaResumo(std::vector<std::string>& memo, std::string& titulo) {
    Resumo = TResumoComunicacao{};
    memo.clear();
    const TRegRede& rede = RedeDoCodigo(RedeAtual_);
    const int tipo = TipoInterface(rede.InterfaceHost + 1);
    titulo = (tipo == 0 || tipo >= 10) ? Msg(59) : apara(NomeTipoInterface(tipo));
    memo.push_back(titulo);
    memo.push_back("");
    Resumo.TituloResumo = titulo;
    Resumo.Classe = ClasseInterface(tipo);
    Resumo.TipoDados = TipoDados;
    // The memo is cut to the single Msg(59) line. Resumo still keeps the title, class and data
    // type that were set above.
    if (rede.Codigo == 255) {
        memo.assign(1, Msg(59));
        return;
    }

    const bool tem_nome = !NomeIFAtual().empty();
    // This copy is taken once and read by the address and size lambdas below.
    const TRegRedeTcpIp tcpip = rede.TcpIp();
    // The four address lines of the TCP/IP classes, with the values the record takes.
    auto linhas_enderecos = [&](const std::string& primario, int porta_primaria,
                                const std::string& secundario, int porta_secundaria,
                                const std::string& porta1_texto, const std::string& porta2_texto) {
        memo.push_back(Msg(64) + visivel(primario));
        memo.push_back(Msg(65) + porta1_texto);
        memo.push_back(" ");
        memo.push_back(Msg(66) + visivel(secundario));
        memo.push_back(Msg(67) + porta2_texto);
        memo.push_back(" ");
        Resumo.EnderecoPrimario = primario;
        Resumo.PortaPrimaria = porta_primaria;
        Resumo.EnderecoSecundario = secundario;
        Resumo.PortaSecundaria = porta_secundaria;
    };
    auto enderecos_da_rede = [&] {
        linhas_enderecos(todos(tcpip.EnderecoPrimario), tcpip.PortaPrimaria,
                         todos(tcpip.EnderecoSecundario), tcpip.PortaSecundaria,
                         std::to_string(tcpip.PortaPrimaria), std::to_string(tcpip.PortaSecundaria));
    };
    // The size line of direct TCP/IP and SSL; the record takes the format and the length.
    auto linha_tamanho = [&] {
        const int formato = tcpip.FormatoTamanho;
        // The length is kept only for ASCII and BCD; every other format records 0. An unknown
        // format pushes an empty memo line.
        const int tamanho = (formato == FT_ASCII || formato == FT_BCD) ? tcpip.TamanhoCampo : 0;
        std::string linha;
        switch (formato) {
            case FT_BINARIO_HL: linha = Msg(69); break;
            case FT_BINARIO_LH: linha = Msg(70); break;
            case FT_ASCII: linha = Msg(71) + Msg(72) + std::to_string(tamanho) + "]"; break;
            case FT_BCD: linha = Msg(73) + Msg(72) + std::to_string(tamanho) + "]"; break;
            case FT_SEM_TAMANHO: linha = Msg(691); break;
            default: break;
        }
        memo.push_back(linha);
        Resumo.FormatoTamanho = formato;
        Resumo.TamanhoCampo = tamanho;
    };

    switch (Resumo.Classe) {
        case 1: {
            const TRegRedeX25 x25 = rede.X25();
            std::string hexa;
            // At most 16 bytes are shown, at three characters each, which gives 48 characters. The
            // 50-character cut and the 69-character cut of the line (19 + 48 = 67) therefore leave
            // this text whole.
            const size_t quantidade = std::min<size_t>(x25.TamUserData, 16);
            for (size_t i = 0; i < quantidade; ++i) {
                char par[4];
                std::snprintf(par, sizeof par, "%02X ", x25.UserData[i]);
                hexa += par;
            }
            hexa = hexa.substr(0, 50);
            memo.push_back(("User data        : " + hexa).substr(0, 69));
            Resumo.UserData = hexa;
            Resumo.EnderecoRemoto = ate_zero(x25.EnderecoRemoto);
            Resumo.EnderecoLocal = ate_zero(x25.EnderecoLocal);
            memo.push_back(Msg(60) + Resumo.EnderecoRemoto);
            memo.push_back(Msg(61) + Resumo.EnderecoLocal);
            memo.push_back(" ");
            // Any stored value other than 1 is recorded as 0.
            Resumo.EnviaEndLocal = x25.EnviaEndLocal == 1 ? 1 : 0;
            memo.push_back(Msg(Resumo.EnviaEndLocal == 1 ? 62 : 63));
            Resumo.CanalPlaca = rede.CanalPlaca;
            memo.push_back(" ");
            memo.push_back(" ");
            break;
        }
        case 2: {
            enderecos_da_rede();
            std::string escolha;
            // Without an interface name the choice stays empty, so the line is just Msg(68)
            // followed by "]".
            if (tem_nome) {
                const std::string secao = SecaoConfComIF("CodigoRedeGateway");
                const PerfilIni ini = ConfCom();
                const std::string codigo = ini.LeTexto(secao, "CodigoRedeGateway");
                if (codigo.empty()) {
                    escolha = "Individual";
                } else {
                    // The code is appended only when TipoComunicacao matches "Gateway". For
                    // example, code 12 gives "Padrão  12".
                    escolha = "Padr\xe3o";
                    if (iguais_gateway(ini.LeTexto(secao, "TipoComunicacao")))
                        escolha += "  " + codigo;
                }
            }
            memo.push_back(Msg(68) + apara(escolha) + "]");
            memo.push_back(" ");
            break;
        }
        case 3:
            enderecos_da_rede();
            linha_tamanho();
            memo.push_back(" ");
            break;
        case 9: {
            std::string certificado;
            if (!tem_nome) {
                // Without an interface name the record gets empty addresses with port 0, and the
                // port lines show no number.
                linhas_enderecos("", 0, "", 0, "", "");
            } else {
                const std::string secao = SecaoConfComIF("CodigoRedeGateway");
                const PerfilIni ini = ConfCom();
                certificado = ini.LeTexto(secao, "ArquivoCert");
                // A primary host name in the configuration takes the place of the network record's
                // addresses. The port texts are cut to 16 characters, then shown as they are and
                // also converted for the record.
                if (!ini.LeTexto(secao, "HostNamePrimario").empty()) {
                    const std::string porta1 = ini.LeTexto(secao, "PortaPrimario").substr(0, 16);
                    const std::string porta2 = ini.LeTexto(secao, "PortaSecundario").substr(0, 16);
                    linhas_enderecos(ini.LeTexto(secao, "HostNamePrimario"),
                                     TextoParaInteiro(porta1),
                                     ini.LeTexto(secao, "HostNameSecundario"),
                                     TextoParaInteiro(porta2), porta1, porta2);
                } else {
                    enderecos_da_rede();
                }
            }
            linha_tamanho();
            // The certificate line appears only when ArquivoCert is set; otherwise a blank line
            // keeps the spacing.
            memo.push_back(certificado.empty() ? " " : Msg(692) + " = " + certificado);
            break;
        }
        default:
            break;
    }
    // Any nonzero data type of the network is shown as EBCDIC.
    memo.push_back(Msg(74) + (rede.TipoDados == 0 ? "ASCII" : "EBCDIC"));
}

// Returns 0 with an empty record when the current network has no record or its interface class is
// 0. Otherwise it builds the summary, throws away the memo and title, and returns a copy of Resumo
// along with the class.
int TComunicacao::PegaResumo(TResumoComunicacao& resumo) {
    // A network without a record has nothing stored, whatever interface its empty entry names.
    const int classe = RedeDoCodigo(RedeAtual_).Codigo == 255 ? 0 : ClasseInterfaceAtual();
    if (classe == 0) {
        resumo = TResumoComunicacao{};
        return 0;
    }
    std::vector<std::string> memo;
    std::string titulo;
    MontaResumo(memo, titulo);
    resumo = Resumo;
    return classe;
}
