// TVComunicacao (linkset/vcomunicacao.h).
#include "linkset/vcomunicacao.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "linkset/hospedeiro.h"
#include "linkset/iniseg.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "ui/perfil.h"

namespace {

// Size of the network and IF tables: codes 0 to 999 index them directly, and records whose code
// falls outside that range are dropped when the file is read.
constexpr size_t kCodigos = 1000;
// The name lists stop at the first code without a name past the maximum; a maximum beyond any
// real list (a damaged file) cannot make the reading run on for ever.
constexpr int kLimiteNomes = 65535;
// Files above this size are not comunic.cnf files at all and are not read.
constexpr uint32_t kLimiteArquivo = 16u << 20;

// Reads a little-endian 16-bit value; for example, bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const uint8_t* d) { return static_cast<uint16_t>(d[0] | (d[1] << 8)); }

// Upper-cases ASCII letters only, so bytes outside 'a' to 'z' (accented letters included) are left
// as they are.
std::string maiusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

bool so_brancos(const std::string& texto) {
    return texto.find_first_not_of(' ') == std::string::npos;
}

// The maximum of a name list as a number; throws when it is not one (Linkset.bin could not be
// read).
int maximo_de(const std::string& texto) {
    // Only trailing spaces are trimmed, so "12  " gives 12, while " 12", an empty or all-blank
    // text, or any non-digit throws. The 9-digit cap keeps std::stoi within int range.
    const std::string valor = texto.substr(0, texto.find_last_not_of(' ') + 1);
    if (valor.empty() || valor.size() > 9 ||
        valor.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("'" + texto + "' is not a valid integer value");
    return std::stoi(valor);
}

// The comparison is case-insensitive, so the one renamed network name matches however it is spelt
// in the file. Every other name is returned unchanged.
std::string com_edenred(const std::string& nome) {
    return maiusculas(nome) == "TICKET ACCOR SERVICE" ? "Edenred" : nome;
}

// The format must take a %s and then a %d. Output longer than 511 characters is cut off by
// snprintf.
std::string formata(const char* formato, const std::string& texto, int numero) {
    char linha[512];
    std::snprintf(linha, sizeof linha, formato, texto.c_str(), numero);
    return linha;
}

std::string formata(const char* formato, const std::string& texto, const std::string& outro) {
    char linha[512];
    std::snprintf(linha, sizeof linha, formato, texto.c_str(), outro.c_str());
    return linha;
}

// Detail rows have six columns like the main rows, with their text in column 4 so it lines up
// under the address column.
std::vector<std::string> linha_detalhe(const std::string& dados) {
    return {"", "", "", "", dados, ""};
}

}  // namespace

// The path is cut to 255 characters before backslashes become slashes. The constructor throws when
// LeNomes meets a maximum that is not a number.
TVComunicacao::TVComunicacao(std::string caminho)
    : Caminho(std::move(caminho)), TabRedes(kCodigos), TabIFs(kCodigos) {
    if (Caminho.size() > 255) Caminho.resize(255);
    std::replace(Caminho.begin(), Caminho.end(), '\\', '/');
    LeNomes();
    LeRegistros();
}

TVComunicacao::~TVComunicacao() = default;

// Names are stored at their code's index. For example, with MaximoRedes 3, keys 000, 002 and 003
// present and 001 and 004 absent, the list holds 000, Msg(76), 002 and 003: gaps below the maximum
// get the placeholder, and reading stops at the first gap at or past the maximum.
void TVComunicacao::LeNomes() {
    std::string arquivo = ArquivoLinksetBin();
    if (arquivo.empty()) arquivo = "./Linkset.bin";
    TIniSeg leitor(arquivo, SenhaLinksetBin());
    std::string valor;
    // An absent key yields the default "0", so a missing maximum reads as 0 rather than throwing.
    leitor.LeValor("geral", "MaximoRedes", valor, "0");
    MaximoRedes = maximo_de(valor);
    char chave[16];
    for (int k = 0; k <= kLimiteNomes; ++k) {
        std::snprintf(chave, sizeof chave, "%.3d", k);
        leitor.LeValor("redes", chave, valor, "#");
        if (valor == "#" && k >= MaximoRedes) break;
        NomesRedes.push_back(valor == "#" ? Msg(76) : valor);
    }
    leitor.LeValor("geral", "MaximoIFS", valor, "0");
    MaximoIFS = maximo_de(valor);
    for (int k = 0; k <= kLimiteNomes; ++k) {
        std::snprintf(chave, sizeof chave, "%.3d", k);
        leitor.LeValor("ifs", chave, valor, "#");
        std::string rotulo;
        // When no LABEL key exists, the label defaults to the IF's own name. RotulosIFs stays
        // parallel to NomesIFs because both are appended together after the break check.
        leitor.LeValor("LABEL", chave, rotulo, valor);
        if (valor == "#" && k >= MaximoIFS) break;
        NomesIFs.push_back(valor == "#" ? Msg(76) : valor);
        RotulosIFs.push_back(rotulo);
    }
}

// Every table is reset first, so a missing or unreadable file leaves empty tables rather than
// stale ones. Host slots marked kSemValor count as unused everywhere else.
void TVComunicacao::LeRegistros() {
    TabInterfacesHost.fill(TRegInterfaceHost{});
    for (TRegInterfaceHost& h : TabInterfacesHost) h.Numero = kSemValor;
    for (TRegRede& r : TabRedes) r = TRegRede{};
    for (TRegIF& i : TabIFs) i = TRegIF{};
    InterfacePDV = TRegInterfacePDV{};
    Loja.fill(0);
    Palavras.fill(0);

    // The file's first 262,212 bytes (the header and 2017 records); the rest of a longer file
    // is not read.
    int32_t rc = 0;
    uint32_t lidos = 0;
    void* dados = ZV_FileReadAll(&rc, &lidos, Caminho.c_str(), kLimiteArquivo);
    if (dados == nullptr) return;
    // The buffer has a fixed size and is zero-filled: a short file leaves zeros after its data,
    // and a longer one is cut.
    std::vector<uint8_t> buffer(kTamanhoBufferComunic, 0);
    const size_t usados = std::min<size_t>(lidos, buffer.size());
    std::memcpy(buffer.data(), dados, usados);
    ZV_MemFree(dados);
    // Integer division drops a partial trailing record. Records start at offset 2, each one a
    // 16-bit type followed by its payload.
    QtdRegistros = usados / kTamanhoRegistro;
    for (size_t i = 0; i < QtdRegistros; ++i) {
        // The records counted lie inside the buffer: the last one ends at its end at most.
        assert(2 + (i + 1) * kTamanhoRegistro <= buffer.size());
        const uint8_t* registro = buffer.data() + 2 + i * kTamanhoRegistro;
        const uint16_t tipo = le16(registro);
        const uint8_t* d = registro + 2;
        switch (tipo) {
            case TR_INTERFACE_HOST: {
                const TRegInterfaceHost h = TRegInterfaceHost::Le(d);
                // Out-of-range numbers are ignored. A later record with the same number or code
                // overwrites an earlier one, here and in the two cases below.
                if (h.Numero < TabInterfacesHost.size()) TabInterfacesHost[h.Numero] = h;
                break;
            }
            case TR_REDE: {
                const TRegRede r = TRegRede::Le(d);
                if (r.Codigo >= 0 && static_cast<size_t>(r.Codigo) < kCodigos)
                    TabRedes[r.Codigo] = r;
                break;
            }
            case TR_IF: {
                const TRegIF f = TRegIF::Le(d);
                if (f.CodigoIF < kCodigos) TabIFs[f.CodigoIF] = f;
                break;
            }
            case TR_INTERFACE_PDV: InterfacePDV = TRegInterfacePDV::Le(d); break;
            case TR_LOJA: std::memcpy(Loja.data(), d, Loja.size()); break;
            case TR_PALAVRA_6:
            case TR_PALAVRA_7:
            // The type minus TR_PALAVRA_6 picks the slot in Palavras.
            case TR_PALAVRA_8: Palavras[tipo - TR_PALAVRA_6] = le16(d); break;
            default: break;
        }
    }
}

// Returns a copy: 0 gives network names, 1 gives IF names, and any other value gives an empty
// list.
std::vector<std::string> TVComunicacao::ListaNomes(int tipo) const {
    if (tipo == 0) return NomesRedes;
    if (tipo == 1) return NomesIFs;
    return {};
}

// An out-of-range code gives an empty string; otherwise the name comes back with the renaming
// applied.
std::string TVComunicacao::NomeRede(int codigo) const {
    if (codigo < 0 || static_cast<size_t>(codigo) >= NomesRedes.size()) return {};
    return com_edenred(NomesRedes[codigo]);
}

// Takes the label of the last IF whose name exactly equals the network's stored name (before
// renaming), or an empty string when none matches.
std::string TVComunicacao::RotuloRede(int codigo) const {
    if (codigo < 0 || static_cast<size_t>(codigo) >= NomesRedes.size()) return {};
    std::string rotulo;
    for (size_t k = 0; k < NomesIFs.size(); ++k)
        if (NomesIFs[k] == NomesRedes[codigo]) rotulo = RotulosIFs[k];
    return rotulo;
}

// The search starts at 1, so 0 means not found. The comparison uses renamed names, matching what
// NomeRede returns.
int TVComunicacao::IndiceIF(const std::string& nome) const {
    for (size_t k = 1; k < NomesIFs.size(); ++k)
        if (com_edenred(NomesIFs[k]) == nome) return static_cast<int>(k);
    return 0;
}

// Unused slots are skipped; 99 is returned when no used slot carries the number.
int TVComunicacao::TipoInterfaceHost(int numero) const {
    for (const TRegInterfaceHost& h : TabInterfacesHost)
        if (h.Numero != kSemValor && h.Numero == numero) return h.Tipo;
    return 99;
}

// Each byte becomes two upper-case hex digits, so 0x0A, 0xFF gives "0AFF". The length is capped by
// the array size in case TamUserData is larger.
std::string TVComunicacao::HexUserData(int codigo) const {
    if (codigo < 0 || static_cast<size_t>(codigo) >= TabRedes.size()) return {};
    const TRegRedeX25 x25 = TabRedes[codigo].X25();
    const size_t quantos = std::min<size_t>(x25.TamUserData, x25.UserData.size());
    std::string texto;
    char par[3];
    for (size_t i = 0; i < quantos; ++i) {
        std::snprintf(par, sizeof par, "%02X", x25.UserData[i]);
        texto += par;
    }
    return texto;
}

// Fixed-width fields need not end in NUL; strnlen stops at the width, so a 4-byte field holding
// "ABCD" yields "ABCD".
std::string TVComunicacao::CampoTexto(const char* campo, size_t tamanho) {
    return std::string(campo, strnlen(campo, tamanho));
}

// Each exchange file name is cut to 50 characters.
std::string TVComunicacao::ResumoInterfacePDV() const {
    std::string texto = "  Interface PDV :";
    switch (InterfacePDV.TipoComunicacaoPdv) {
        case 0: texto += " TCP/IP "; break;
        case 1: texto += Msg(17); break;
        case 2: texto += Msg(18); break;
        default: texto += Msg(11); break;
    }
    texto += " " + InterfacePDV.ArquivoPdvKorvo.substr(0, 50) + " - " +
             InterfacePDV.ArquivoKorvoPdv.substr(0, 50) + " ";
    texto += Msg(InterfacePDV.TipoMensagem == 0 ? 19 : 20);
    return texto;
}

// Produces one three-column row per used host slot. Classes 2, 6 and 7 all show as TCP/IP.
void TVComunicacao::ListaInterfacesHost(LinhasLista& lista) const {
    for (const TRegInterfaceHost& h : TabInterfacesHost) {
        if (h.Numero == kSemValor) continue;
        std::string classe;
        switch (h.Classe) {
            case 0: classe = " X-25"; break;
            case 1: classe = " BSC3"; break;
            case 2: case 6: case 7: classe = " TCP/IP"; break;
            case 3: classe = " SSL"; break;
            default: classe = Msg(10); break;
        }
        std::string tipo;
        switch (h.Tipo) {
            case 0: tipo = " SSL       "; break;
            case 1: tipo = " EICON     "; break;
            case 2: tipo = " GATEWAY   "; break;
            case 3: tipo = Msg(79); break;
            case 4: tipo = " NETOPEN "; break;
            case 5: tipo = " TCPIP DIRETO "; break;
            case 6: tipo = " RBP "; break;
            case 7: tipo = " ALIGERA "; break;
            default: tipo = Msg(11); break;
        }
        lista.push_back({"  Interface " + std::to_string(h.Numero), classe, tipo});
    }
}

// When an alternative name exists, the sections are tried in order (the code as text, the name,
// then the alternative), and the first with a non-blank HostNamePrimario wins. Otherwise, or when
// none has one, codes below 282 use the name and the rest use the code text, so code 300 gives
// "300".
std::string TVComunicacao::SecaoSsl(int codigo_if, const std::string& nome) const {
    const std::string alternativo = TComunicacao::NomeAlternativoIF(codigo_if);
    if (!alternativo.empty()) {
        const PerfilIni confcom(TComunicacao::ArquivoConfComDe(Caminho));
        for (const std::string& secao : {std::to_string(codigo_if), nome, alternativo}) {
            const std::string host = confcom.LeTexto(secao, "HostNamePrimario", "");
            if (!so_brancos(host)) return secao;
        }
    }
    return codigo_if < 282 ? nome : std::to_string(codigo_if);
}

// Column 4 comes from the conf file when it has HostNamePrimario, otherwise from the record. A
// secondary row appears from the conf file only when both host keys exist; the record's secondary
// address is used only when the network's name is blank. The main row is pushed before its
// details.
void TVComunicacao::DetalheSsl(const TRegRede& rede, std::vector<std::string>& principal,
                               LinhasLista& lista) const {
    const TRegRedeTcpIp t = rede.TcpIp();
    const std::string primario = CampoTexto(t.EnderecoPrimario.data(), t.EnderecoPrimario.size());
    const std::string secundario =
        CampoTexto(t.EnderecoSecundario.data(), t.EnderecoSecundario.size());
    const std::string nome = NomeRede(rede.Codigo);
    LinhasLista detalhes;
    if (!so_brancos(nome)) {
        const PerfilIni confcom(TComunicacao::ArquivoConfComDe(Caminho));
        const std::string secao = SecaoSsl(IndiceIF(nome), nome);
        if (confcom.ExisteChave(secao, "HostNamePrimario"))
            principal[4] = formata("IP Pri: %-16s Porta Tcp: %s",
                                   confcom.LeTexto(secao, "HostNamePrimario", ""),
                                   confcom.LeTexto(secao, "PortaPrimario", ""));
        else
            principal[4] = formata("IP Pri: %-16s Porta Tcp: %d", primario, t.PortaPrimaria);
        if (confcom.ExisteChave(secao, "HostNamePrimario") &&
            confcom.ExisteChave(secao, "HostNameSecundario"))
            detalhes.push_back(linha_detalhe(formata("IP Sec: %-16s Porta Tcp: %s",
                                                     confcom.LeTexto(secao, "HostNameSecundario", ""),
                                                     confcom.LeTexto(secao, "PortaSecundario", ""))));
    } else if (!so_brancos(secundario)) {
        detalhes.push_back(
            linha_detalhe(formata("IP Sec: %-16s Porta Tcp: %d", secundario, t.PortaSecundaria)));
    }
    static const char* const kFormatos[] = {
        "Formato do tamanho: Hi Lo Tam: %d", "Formato do tamanho: Lo Hi Tam: %d",
        "Formato do tamanho: ASCII Tam: %d", "Formato do tamanho: BCD   Tam: %d"};
    char linha[128];
    // Values up to FT_BCD index the four texts in order, and other values apart from
    // FT_SEM_TAMANHO get the generic text.
    if (t.FormatoTamanho <= FT_BCD)
        std::snprintf(linha, sizeof linha, kFormatos[t.FormatoTamanho], t.TamanhoCampo);
    else if (t.FormatoTamanho == FT_SEM_TAMANHO)
        std::snprintf(linha, sizeof linha, "Sem Tamanho");
    else
        std::snprintf(linha, sizeof linha, "Formato do tamanho:       Tam: %d", t.TamanhoCampo);
    detalhes.push_back(linha_detalhe(linha));
    lista.push_back(principal);
    lista.insert(lista.end(), detalhes.begin(), detalhes.end());
}

// Scans all 1000 slots, skipping code 255 and codes above MaximoRedes. Each module yields a main
// row of six columns, its detail rows and a blank six-column separator row.
void TVComunicacao::ListaModulos(LinhasLista& lista) const {
    for (size_t codigo = 0; codigo < TabRedes.size(); ++codigo) {
        const TRegRede& rede = TabRedes[codigo];
        if (rede.Codigo == 255 || rede.Codigo > MaximoRedes) continue;
        std::vector<std::string> principal(6);
        principal[0] = RotuloRede(static_cast<int>(codigo));
        principal[1] = std::to_string(codigo);
        principal[2] = std::to_string(rede.InterfaceHost);
        principal[3] = rede.TipoDados != 0 ? " X " : "";
        // When the label matches no IF, IndiceIF returns 0, so slot 0 supplies the preamble.
        const TRegIF& entrada_if = TabIFs[static_cast<size_t>(IndiceIF(principal[0]))];
        const std::string preambulo =
            CampoTexto(entrada_if.Preambulo.data(), entrada_if.Preambulo.size());
        const int tipo = TipoInterfaceHost(rede.InterfaceHost);
        // The host interface's type picks the layout: 1 and 4 use the X.25 view, and 2, 3, 5, 6
        // and 7 use the TCP/IP view. Type 0 goes to DetalheSsl, which pushes the main row itself,
        // and any other type (including 99 for an unknown interface) gives the main row alone.
        switch (tipo) {
            case 1:
            case 4: {
                const TRegRedeX25 x25 = rede.X25();
                principal[4] = formata("DTE: %-15s",
                                       CampoTexto(x25.EnderecoRemoto.data(), x25.EnderecoRemoto.size()),
                                       0);
                principal[5] = preambulo;
                lista.push_back(principal);
                lista.push_back(linha_detalhe("UserData: " + HexUserData(static_cast<int>(codigo))));
                break;
            }
            case 2: case 3: case 5: case 6: case 7: {
                const TRegRedeTcpIp t = rede.TcpIp();
                const std::string primario =
                    CampoTexto(t.EnderecoPrimario.data(), t.EnderecoPrimario.size());
                const std::string secundario =
                    CampoTexto(t.EnderecoSecundario.data(), t.EnderecoSecundario.size());
                principal[4] = FormataMsg(81, {primario, std::to_string(t.PortaPrimaria)});
                principal[5] = preambulo;
                lista.push_back(principal);
                if (!so_brancos(secundario))
                    lista.push_back(linha_detalhe(
                        FormataMsg(83, {secundario, std::to_string(t.PortaSecundaria)})));
                if (tipo == 5) {
                    // Message 93 covers size formats that are not listed below.
                    int mensagem = 93;
                    switch (t.FormatoTamanho) {
                        case FT_BINARIO_HL: mensagem = 85; break;
                        case FT_BINARIO_LH: mensagem = 87; break;
                        case FT_ASCII: mensagem = 89; break;
                        case FT_BCD: mensagem = 91; break;
                        default: break;
                    }
                    lista.push_back(
                        linha_detalhe(FormataMsg(mensagem, {std::to_string(t.TamanhoCampo)})));
                }
                break;
            }
            case 0:
                principal[5] = preambulo;
                DetalheSsl(rede, principal, lista);
                break;
            default:
                lista.push_back(principal);
                break;
        }
        lista.push_back(std::vector<std::string>(6));
    }
}

// The host is notified twice before anything is read. Construction can throw on a bad name
// maximum, which leaves the content unbuilt.
TConteudoVisao LeConteudoVisao() {
    NotificaHost(0, 100, "");
    NotificaHost(0, 1, "");
    TConteudoVisao conteudo;
    conteudo.Caminho = DiretorioRaiz() + "/config/comunic.cnf";
    const TVComunicacao visao(conteudo.Caminho);
    conteudo.ResumoPDV = visao.ResumoInterfacePDV();
    visao.ListaInterfacesHost(conteudo.Interfaces);
    visao.ListaModulos(conteudo.Modulos);
    return conteudo;
}
