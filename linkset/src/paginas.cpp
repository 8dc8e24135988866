// The model's side of the settings pages: a network entry and the confcom.ini keys of an IF
// shown on the X.25, TCP/IP and SSL pages and taken back from them, the fillers of the
// host-interface combo box and list, and the small text routines they use (see
// linkset/comunicacao.h).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "ui/perfil.h"

namespace {

// A fixed-width field up to its first zero byte.
template <size_t N>
std::string campo_texto(const std::array<char, N>& campo) {
    // A field with no zero byte is read whole, all N characters.
    const char* fim = static_cast<const char*>(std::memchr(campo.data(), 0, N));
    return std::string(campo.data(), fim != nullptr ? static_cast<size_t>(fim - campo.data()) : N);
}

// Copies up to N characters of texto into a zero-padded field.
template <size_t N>
void define_campo(std::array<char, N>& campo, const std::string& texto) {
    // Text of N or more characters fills the field without a closing zero. campo_texto reads such
    // a field back whole.
    campo.fill(0);
    std::memcpy(campo.data(), texto.data(), std::min(N, texto.size()));
}

// A port as its edit shows it: decimal, and empty for 0.
std::string texto_porta(int porta) { return porta == 0 ? std::string() : std::to_string(porta); }
// A stored "0" shows as an empty edit, matching the int overload.
std::string texto_porta(const std::string& porta) { return porta == "0" ? std::string() : porta; }

uint16_t valor_porta(const std::string& texto) {
    // Only the first 16 characters are parsed, and the result is narrowed to 16 bits.
    return static_cast<uint16_t>(TComunicacao::TextoParaInteiro(texto.substr(0, 16)));
}

// The size radios from a stored format; 127 ("Sem Tamanho") only where the page has it.
void mostra_formato(TFormatoPagina& formato, int codigo, int tamanho, bool tem_sem_tamanho) {
    // Only the matching radio is set. This relies on the page having just been reset, so the other
    // radios stay clear. Unknown codes check nothing.
    switch (codigo) {
        case FT_BINARIO_HL: formato.BinarioHL = true; break;
        case FT_BINARIO_LH: formato.BinarioLH = true; break;
        case FT_ASCII:
            formato.Ascii = true;
            formato.TamAscii = std::to_string(tamanho);
            break;
        case FT_BCD:
            formato.Bcd = true;
            formato.TamBcd = std::to_string(tamanho);
            break;
        // The TCP/IP page passes false and the SSL page true, so a stored "Sem Tamanho" shows only
        // on SSL.
        case FT_SEM_TAMANHO: formato.SemTamanho = tem_sem_tamanho; break;
        default: break;
    }
}

// The stored format and size of the checked radio: low-high with size 2 when none is checked.
void toma_formato(const TFormatoPagina& formato, TRegRedeTcpIp& t) {
    // These defaults apply when no radio is checked. The binary radios keep size 2, "Sem Tamanho"
    // stores size 0, and ASCII or BCD store their typed size narrowed to 8 bits.
    t.FormatoTamanho = FT_BINARIO_LH;
    t.TamanhoCampo = 2;
    if (formato.SemTamanho) {
        t.FormatoTamanho = FT_SEM_TAMANHO;
        t.TamanhoCampo = 0;
    } else if (formato.BinarioHL) {
        t.FormatoTamanho = FT_BINARIO_HL;
    } else if (formato.BinarioLH) {
        t.FormatoTamanho = FT_BINARIO_LH;
    } else if (formato.Ascii) {
        t.FormatoTamanho = FT_ASCII;
        t.TamanhoCampo = static_cast<uint8_t>(TComunicacao::TextoParaInteiro(formato.TamAscii));
    } else if (formato.Bcd) {
        t.FormatoTamanho = FT_BCD;
        t.TamanhoCampo = static_cast<uint8_t>(TComunicacao::TextoParaInteiro(formato.TamBcd));
    }
}


// An address as stored: trimmed, at most 16 characters, and empty when shorter than 7.
std::string endereco_gravado(const std::string& texto) {
    std::string endereco = Apara(texto).substr(0, 16);
    return endereco.size() < 7 ? std::string() : endereco;
}

}  // namespace

// ---- Loads ----------------------------------------------------------------------------------

void TComunicacao::CarregaX25(TPaginaX25& pagina, int rede, int /*codigo_if*/) const {
    // The character-set choice survives the reset of every other page field.
    const int conjunto = pagina.ConjuntoCaracteres;
    pagina = TPaginaX25{};
    pagina.ConjuntoCaracteres = conjunto;
    const TRegRede& entrada = RedeDoCodigo(rede);
    // An entry coded 255, or one whose interface is not class 1, leaves the page blank.
    if (entrada.Codigo == 255) return;
    if (ClasseInterface(TipoInterface(entrada.InterfaceHost + 1)) != 1) return;
    const TRegRedeX25 x25 = entrada.X25();
    static const char kHex[] = "0123456789ABCDEF";
    // Each stored byte becomes two upper-case hex digits, for at most TamUserData bytes and never
    // past the field. Example: 0x3A gives "3A".
    for (size_t i = 0; i < std::min<size_t>(x25.TamUserData, x25.UserData.size()); ++i) {
        pagina.UserData += kHex[x25.UserData[i] >> 4];
        pagina.UserData += kHex[x25.UserData[i] & 0x0F];
    }
    pagina.EnderecoRemoto = campo_texto(x25.EnderecoRemoto);
    pagina.EnderecoLocal = campo_texto(x25.EnderecoLocal);
    pagina.EnviaEndLocal = x25.EnviaEndLocal == 1;
    // Only channels 0 and 1 check a button. Any other stored channel leaves both clear.
    pagina.Canal0 = entrada.CanalPlaca == 0;
    pagina.Canal1 = entrada.CanalPlaca == 1;
}

void TComunicacao::CarregaTcpIp(TPaginaTcpIp& pagina, int rede, int codigo_if) const {
    // The two visibility flags and the character set are carried over, and everything else starts
    // from defaults.
    TPaginaTcpIp limpa;
    limpa.CnfPortaVisivel = pagina.CnfPortaVisivel;
    limpa.SomaHeaderVisivel = pagina.SomaHeaderVisivel;
    limpa.ConjuntoCaracteres = pagina.ConjuntoCaracteres;
    pagina = limpa;

    const bool tem_nome = !NomeIFAparado(codigo_if).empty();
    // The Protocolo2 box is checked and enabled only while encryption is on.
    auto caixas_gateway = [&] {
        bool criptografia = false, protocolo = false;
        LeCriptografiaIF(codigo_if, criptografia, protocolo);
        pagina.HabKorvoGW = criptografia;
        pagina.Protocolo2 = criptografia && protocolo;
        pagina.Protocolo2Habilitado = criptografia;
    };
    auto soma_header = [&] {
        // The box is read only when it is visible and the IF has a name. Only a trimmed "1" checks
        // it.
        if (pagina.SomaHeaderVisivel && tem_nome)
            pagina.SomaHeader = Apara(LeConfComIF(codigo_if, "IncluiTamanhoNoTamanhoTotal")) == "1";
    };

    const TRegRede& entrada = RedeDoCodigo(rede);
    // With no entry (coded 255) only the gateway boxes are filled.
    if (entrada.Codigo == 255) {
        caixas_gateway();
        return;
    }
    const int classe = ClasseInterface(TipoInterface(entrada.InterfaceHost + 1));
    if (classe != 2 && classe != 3) return;
    const TRegRedeTcpIp t = entrada.TcpIp();
    pagina.Endereco1 = campo_texto(t.EnderecoPrimario);
    pagina.Porta1 = texto_porta(t.PortaPrimaria);
    pagina.Endereco2 = campo_texto(t.EnderecoSecundario);
    pagina.Porta2 = texto_porta(t.PortaSecundaria);
    if (classe == 2) {
        if (pagina.CnfPortaVisivel && tem_nome) {
            // A trimmed "Gateway" means port choice 0 with its gateway code. Any other value,
            // including none, means choice 1.
            if (Apara(LeConfComIF(codigo_if, "TipoComunicacao")) == "Gateway") {
                pagina.CnfPorta = 0;
                pagina.CodTefGw = LeConfComIF(codigo_if, "CodigoRedeGateway");
            } else {
                pagina.CnfPorta = 1;
            }
        }
        soma_header();
        return;
    }
    // Only class 3 shows a size format and the gateway boxes. Class 2 returns before reaching
    // this.
    mostra_formato(pagina.Formato, t.FormatoTamanho, t.TamanhoCampo, false);
    soma_header();
    caixas_gateway();
}

void TComunicacao::CarregaSsl(TPaginaSsl& pagina, int rede, int codigo_if) const {
    TPaginaSsl limpa;
    limpa.SomaHeaderVisivel = pagina.SomaHeaderVisivel;
    limpa.ConjuntoCaracteres = pagina.ConjuntoCaracteres;
    pagina = limpa;

    const TRegRede& entrada = RedeDoCodigo(rede);
    // Only an entry of class 9 fills the page.
    if (entrada.Codigo == 255) return;
    if (ClasseInterface(TipoInterface(entrada.InterfaceHost + 1)) != 9) return;
    const TRegRedeTcpIp t = entrada.TcpIp();
    pagina.Endereco1 = campo_texto(t.EnderecoPrimario);
    pagina.Porta1 = texto_porta(t.PortaPrimaria);
    pagina.Endereco2 = campo_texto(t.EnderecoSecundario);
    pagina.Porta2 = texto_porta(t.PortaSecundaria);
    mostra_formato(pagina.Formato, t.FormatoTamanho, t.TamanhoCampo, true);
    if (NomeIFAparado(codigo_if).empty()) return;

    const PerfilIni ini = ConfCom();
    const std::string secao = SecaoConfComIF(codigo_if, "HostNamePrimario");
    // When a primary host name is stored in confcom.ini, it replaces the entry's addresses and
    // ports, because in that mode the entry holds only placeholders.
    if (!ini.LeTexto(secao, "HostNamePrimario").empty()) {
        pagina.Endereco1 = ini.LeTexto(secao, "HostNamePrimario");
        pagina.Porta1 = texto_porta(ini.LeTexto(secao, "PortaPrimario"));
        pagina.Endereco2 = ini.LeTexto(secao, "HostNameSecundario");
        pagina.Porta2 = texto_porta(ini.LeTexto(secao, "PortaSecundario"));
    }
    pagina.ArquivoCert = LeConfComIF(codigo_if, "ArquivoCert");
    if (pagina.SomaHeaderVisivel)
        pagina.SomaHeader = Apara(LeConfComIF(codigo_if, "IncluiTamanhoNoTamanhoTotal")) == "1";
}

// ---- Stores ---------------------------------------------------------------------------------

void TComunicacao::GravaX25(const TPaginaX25& pagina, int interface_host, int rede,
                            int /*codigo_if*/) {
    // A network index outside the table changes nothing, not even TipoDados.
    if (rede < 0 || static_cast<size_t>(rede) >= TabRedes.size()) return;
    TipoDados = pagina.ConjuntoCaracteres;
    const int canal = CanalGravado(pagina, interface_host, rede);
    TRegRede& entrada = TabRedes[rede];
    entrada.Codigo = static_cast<int16_t>(rede);
    entrada.InterfaceHost = static_cast<uint16_t>(interface_host);

    TRegRedeX25 x25 = entrada.X25();
    // The page text is trimmed and cut to 50 characters, with blanks removed, then compacted two
    // digits per byte. An odd digit count drops the last digit. Example: "12 34 5" gives the
    // digits "12345", which store 0x12 0x34.
    const std::string digitos = RetiraBrancos(Apara(pagina.UserData).substr(0, 50));
    const std::string bytes = CompactaHex(digitos, static_cast<int>(digitos.size()));
    x25.UserData.fill(0);
    std::memcpy(x25.UserData.data(), bytes.data(), std::min(bytes.size(), x25.UserData.size()));
    // The field holds 16 bytes; the length never claims more than it holds.
    x25.TamUserData = static_cast<uint16_t>(std::min(bytes.size(), x25.UserData.size()));
    define_campo(x25.EnderecoRemoto, Apara(pagina.EnderecoRemoto));
    define_campo(x25.EnderecoLocal, Apara(pagina.EnderecoLocal));
    x25.EnviaEndLocal = pagina.EnviaEndLocal ? 1 : 0;
    // DefineX25 writes the X.25 view back into the entry before the channel is set.
    entrada.DefineX25(x25);
    entrada.CanalPlaca = static_cast<uint16_t>(canal);
}

int TComunicacao::CanalGravado(const TPaginaX25& pagina, int interface_host, int rede) const {
    // Only an interface of kind TI_NET_OPEN takes the channel from the page, where any state other
    // than Canal0 means channel 1. Every other kind keeps the entry's stored channel.
    if (TipoInterface(interface_host + 1) == TI_NET_OPEN) return pagina.Canal0 ? 0 : 1;
    return RedeDoCodigo(rede).CanalPlaca;
}

void TComunicacao::GravaTcpIpTela(const TPaginaTcpIp& pagina, int interface_host, int rede,
                                  int codigo_if) {
    if (rede < 0 || static_cast<size_t>(rede) >= TabRedes.size()) return;
    TipoDados = pagina.ConjuntoCaracteres;
    const int classe = ClasseInterface(TipoInterface(interface_host + 1));
    TRegRede& entrada = TabRedes[rede];
    entrada.Codigo = static_cast<int16_t>(rede);
    entrada.InterfaceHost = static_cast<uint16_t>(interface_host);
    // The variant is cleared before the class check. For a class other than 2 or 3, the entry
    // keeps only its code and interface.
    entrada.Variante.fill(0);
    if (classe != 2 && classe != 3) return;

    TRegRedeTcpIp t{};
    define_campo(t.EnderecoPrimario, endereco_gravado(pagina.Endereco1));
    define_campo(t.EnderecoSecundario, endereco_gravado(pagina.Endereco2));
    t.PortaPrimaria = valor_porta(pagina.Porta1);
    // An empty secondary port stays 0 from the zero-initialised record.
    if (!pagina.Porta2.empty()) t.PortaSecundaria = valor_porta(pagina.Porta2);
    // Class 2 leaves the format fields at zero.
    if (classe == 3) toma_formato(pagina.Formato, t);
    entrada.DefineTcpIp(t);

    // Without an IF name no confcom.ini key is written.
    if (NomeIFAparado(codigo_if).empty()) return;
    if (pagina.SomaHeaderVisivel)
        GravaConfComIF(codigo_if, "IncluiTamanhoNoTamanhoTotal", pagina.SomaHeader ? "1" : "0");
    // Class 3 stores the encryption boxes. Class 2 stores the port choice and gateway code, but
    // only while that choice is visible.
    if (classe == 3)
        GravaCriptografiaIF(codigo_if, pagina.HabKorvoGW, pagina.Protocolo2);
    else if (pagina.CnfPortaVisivel)
        GravaEscolhaGateway(codigo_if, pagina.CnfPorta, pagina.CodTefGw);
}

void TComunicacao::GravaSsl(const TPaginaSsl& pagina, int interface_host, int rede,
                            int codigo_if) {
    if (rede < 0 || static_cast<size_t>(rede) >= TabRedes.size()) return;
    TipoDados = pagina.ConjuntoCaracteres;
    TRegRede& entrada = TabRedes[rede];
    entrada.Codigo = static_cast<int16_t>(rede);
    entrada.InterfaceHost = static_cast<uint16_t>(interface_host);

    // A host text that is not a dotted address names the host, however short: both addresses of
    // the entry then read as "255.255.255.255" and the names go to confcom.ini.
    const std::string primario = Apara(pagina.Endereco1);
    const std::string secundario = Apara(pagina.Endereco2);
    // EnderecoIPValido judges each trimmed address, and an empty address never triggers host mode.
    auto nome_de_host = [](const std::string& texto) {
        return !texto.empty() && !EnderecoIPValido(texto);
    };
    const bool modo_host = nome_de_host(primario) || nome_de_host(secundario);

    entrada.Variante.fill(0);
    TRegRedeTcpIp t{};
    if (modo_host) {
        define_campo(t.EnderecoPrimario, std::string("255.255.255.255"));
        define_campo(t.EnderecoSecundario, std::string("255.255.255.255"));
        // In host mode both ports are stored as 65535, along with the placeholder addresses. The
        // real ports go to confcom.ini.
        t.PortaPrimaria = 65535;
        t.PortaSecundaria = 65535;
    } else {
        define_campo(t.EnderecoPrimario, primario);
        define_campo(t.EnderecoSecundario, secundario);
        t.PortaPrimaria = valor_porta(pagina.Porta1);
        if (!pagina.Porta2.empty()) t.PortaSecundaria = valor_porta(pagina.Porta2);
    }
    // SSL pages always store the checked size format, "Sem Tamanho" included.
    toma_formato(pagina.Formato, t);
    entrada.DefineTcpIp(t);

    if (NomeIFAparado(codigo_if).empty()) return;
    if (modo_host) {
        GravaConfComIF(codigo_if, "HostNamePrimario", primario);
        GravaConfComIF(codigo_if, "PortaPrimario", Apara(pagina.Porta1));
        // Without a secondary host, its two keys are removed, so no stale name survives the next
        // load.
        if (!secundario.empty()) {
            GravaConfComIF(codigo_if, "HostNameSecundario", secundario);
            GravaConfComIF(codigo_if, "PortaSecundario", Apara(pagina.Porta2));
        } else {
            ApagaConfComIF(codigo_if, "HostNameSecundario");
            ApagaConfComIF(codigo_if, "PortaSecundario");
        }
    } else {
        // Dotted addresses live in the entry itself, so all four host keys are removed. CarregaSsl
        // then shows the entry's addresses.
        for (const char* chave :
             {"HostNamePrimario", "PortaPrimario", "HostNameSecundario", "PortaSecundario"})
            ApagaConfComIF(codigo_if, chave);
    }
    // A certificate name that is blank after trimming removes the key. Any other name is stored as
    // typed.
    if (!Apara(pagina.ArquivoCert).empty())
        GravaConfComIF(codigo_if, "ArquivoCert", pagina.ArquivoCert);
    else
        ApagaConfComIF(codigo_if, "ArquivoCert");
    if (pagina.SomaHeaderVisivel)
        GravaConfComIF(codigo_if, "IncluiTamanhoNoTamanhoTotal", pagina.SomaHeader ? "1" : "0");
}

// ---- Fillers --------------------------------------------------------------------------------

namespace {

// "Interface Host n - " or, for interface 4 (the shared channel's), "Compartilhada 4 - ".
std::string inicio_item(int numero) {
    return (numero == 4 ? "Compartilhada " : "Interface Host ") + std::to_string(numero) + " - ";
}

}  // namespace

int TComunicacao::PreencheComboInterfaces(TItensCombo& combo) const {
    combo = TItensCombo{};
    // Bit 0x100 set makes the combo offer only "Web Services", selected, and the return value is
    // then 1.
    if ((MascaraTipos & 0x100) != 0) {
        combo.Itens.push_back("Web Services");
        combo.Selecionado = 0;
        return 1;
    }
    const TRegRede& rede = RedeDoCodigo(RedeAtual_);
    // With no current network (coded 255) the kind is -1, which matches no entry, so no item is
    // preselected.
    const int tipo_rede = rede.Codigo != 255 ? TipoInterface(rede.InterfaceHost + 1) : -1;
    int examinadas = 0;
    int escolhido = -1;
    for (const TRegInterfaceHost& entrada : TabInterfacesHost) {
        // At most five items are listed. Unused entries are skipped without being counted.
        if (combo.Itens.size() >= 5) break;
        if (entrada.Numero == kSemValor) continue;
        const int tipo = entrada.Tipo + 1;
        bool compativel = MascaraTipos == 0;
        // Kinds 2 to 8 map to bits 0 to 6 (kind 2 to 0x01, kind 8 to 0x40) and kind 1 to 0x80. A
        // mask of 0 accepts every kind, which is the only way kind 9 is listed.
        if (tipo >= 2 && tipo <= 8) compativel = compativel || (MascaraTipos & (1u << (tipo - 2))) != 0;
        if (tipo == 1) compativel = compativel || (MascaraTipos & 0x80) != 0;
        if (compativel) {
            // A kind without a name (outside 1..9) reads "não compatível", which the page
            // switch refuses.
            const std::string nome =
                tipo >= 1 && tipo <= 9 ? TabNomesTipo[tipo - 1] : Msg(262);
            combo.Itens.push_back(inicio_item(entrada.Numero) + nome);
        }
        // The first entry of the current network's kind selects the last item listed so far. With
        // no match, item 0 is selected.
        if (tipo == tipo_rede && escolhido < 0 && !combo.Itens.empty())
            escolhido = static_cast<int>(combo.Itens.size()) - 1;
        ++examinadas;
    }
    if (!combo.Itens.empty()) combo.Selecionado = escolhido < 0 ? 0 : escolhido;
    // The count covers every used entry examined, whether or not it was listed.
    return examinadas;
}

int TComunicacao::PreencheListaInterfaces(std::vector<std::string>& linhas) const {
    linhas.clear();
    // All five slots start as a placeholder line, so unused entries keep a line of their own.
    for (int n = 0; n < 5; ++n) linhas.push_back(inicio_item(n) + Msg(58));
    int preenchidas = 0;
    for (int n = 0; n < 5; ++n) {
        const TRegInterfaceHost& entrada = TabInterfacesHost[n];
        if (entrada.Numero == kSemValor) continue;
        const int tipo = entrada.Tipo + 1;
        const std::string nome = tipo >= 1 && tipo <= 9 ? TabNomesTipo[tipo - 1] : Msg(262);
        // Each used slot shows its kind's name, or Msg(262) for a kind outside 1..9, cut to 100
        // characters.
        linhas[n] = (inicio_item(n) + nome).substr(0, 100);
        ++preenchidas;
    }
    return preenchidas;
}

namespace {

bool item_compartilhado(const std::string& item) {
    const std::string aparado = Apara(item);
    // Any item whose trimmed text starts with a letter other than I, in either case, counts as
    // shared. Example: "Compartilhada 4 - …" counts and "Interface Host 1 - …" does not.
    return !aparado.empty() && std::toupper(static_cast<unsigned char>(aparado[0])) != 'I';
}

}  // namespace

bool TComunicacao::TemItemCompartilhado(const std::vector<std::string>& itens) {
    return std::any_of(itens.begin(), itens.end(), item_compartilhado);
}

int TComunicacao::IndiceItemCompartilhado(const std::vector<std::string>& itens) {
    const auto item = std::find_if(itens.begin(), itens.end(), item_compartilhado);
    // With no shared item the result is 0, the same as a shared first item.
    return item == itens.end() ? 0 : static_cast<int>(item - itens.begin());
}

// ---- Text routines --------------------------------------------------------------------------

std::string TComunicacao::CompactaHex(const std::string& texto, int digitos) {
    auto valor = [&](size_t i) -> int {
        const unsigned char c =
            i < texto.size() ? static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(texto[i])))
                             : 0;
        // A missing digit reads as 0. A non-hex character contributes its low four bits.
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : (c & 0x0F);
    };
    std::string bytes;
    // Only whole pairs are packed, so an odd digitos drops the last digit. Example: ("1A3", 3)
    // gives the single byte 0x1A.
    for (int i = 0; i < digitos / 2; ++i)
        bytes += static_cast<char>(valor(2 * i) * 16 + valor(2 * i + 1));
    return bytes;
}

// The check is delegated entirely to ValidaEnderecoIP. GravaSsl uses the result to choose between
// address and host-name mode.
bool TComunicacao::EnderecoIPValido(const std::string& texto) { return ValidaEnderecoIP(texto); }
