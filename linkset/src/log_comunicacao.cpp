// TLogComunicacao (linkset/log_comunicacao.h).
#include "linkset/log_comunicacao.h"

#include <algorithm>
#include <cstdio>

#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/regras_web_services.h"
#include "linkset/servicos.h"
#include "ui/perfil.h"

namespace {

// Only TextoWeb uses this, to break the line after the "/Comunicação" title of an inclusion entry.
constexpr const char* kQuebra = "\r\n";
constexpr const char* kHost = "Host: ";

// Two parallel texts built item by item: antes holds the stored values and depois the page's. Each
// item ends with ";" on the side it appears, and a side can get an item the other lacks.
struct Listas {
    std::string antes;
    std::string depois;
};

// A stored text field: up to its first NUL, without the blanks around it.
std::string armazenado(const std::string& campo) { return Apara(campo.substr(0, campo.find('\0'))); }

// A stored zero port reads as empty, the way the page's port edit shows it, so a blank edit
// matches a stored 0.
std::string porta_armazenada(int porta) { return porta == 0 ? std::string() : std::to_string(porta); }

// The page's size-format code: 127 "Sem Tamanho", 1 HL, 2 LH, 3 ASCII, 4 BCD, 0 none.
int codigo_formato(const TFormatoPagina& f) {
    // The radios are tested in this order, so if several are set, the first one checked wins.
    if (f.SemTamanho) return 127;
    if (f.BinarioHL) return 1;
    if (f.BinarioLH) return 2;
    if (f.Ascii) return 3;
    if (f.Bcd) return 4;
    return 0;
}

// Only ASCII and BCD carry a size text. Binary, "Sem Tamanho" and no choice give 0.
int tamanho_formato(const TFormatoPagina& f) {
    const int codigo = codigo_formato(f);
    if (codigo == 3) return TComunicacao::TextoParaInteiro(f.TamAscii);
    if (codigo == 4) return TComunicacao::TextoParaInteiro(f.TamBcd);
    return 0;
}

// The stored format as a page code. "Sem Tamanho" keeps its own code: one more would name no
// format and list an unchanged SSL page as changed.
int codigo_armazenado(int formato) { return formato == FT_SEM_TAMANHO ? 127 : formato + 1; }

// An address and its port against the stored pair (labels of the address and of a lone port).
void par(Listas& l, const std::string& endereco, const std::string& porta,
         const std::string& endereco_armazenado, int porta_arm, int rotulo_endereco,
         int rotulo_porta) {
    const std::string e = armazenado(endereco_armazenado);
    const std::string p = porta_armazenada(porta_arm);
    const bool endereco_mudou = endereco != e;
    const bool porta_mudou = porta != p;
    if (endereco_mudou) {
        l.depois += Msg(rotulo_endereco) + endereco;
        l.antes += Msg(rotulo_endereco) + e;
    }
    if (porta_mudou) {
        // If the address changed too, the port joins its item through label 265. Example: address
        // and port both changed gives "<264>addr<265>port;" on each side. A lone port change uses
        // its own label instead: 266 for the primary, 268 for the secondary.
        const int rotulo = endereco_mudou ? 265 : rotulo_porta;
        l.depois += Msg(rotulo) + porta;
        l.antes += Msg(rotulo) + p;
    }
    // One ";" closes the address-and-port item, whichever of the two changed.
    if (endereco_mudou || porta_mudou) {
        l.depois += ";";
        l.antes += ";";
    }
}

// The size format of a TCP/IP or SSL page against the stored one.
void formato(Listas& l, const TFormatoPagina& pagina, const TResumoComunicacao& r) {
    const int codigo = codigo_formato(pagina);
    // The stored format is mapped to the page's codes before comparing. For example, a stored 2
    // reads as code 3.
    const int codigo_arm = codigo_armazenado(r.FormatoTamanho);
    const int tamanho = tamanho_formato(pagina);
    bool tipo_depois = false, tipo_antes = false;
    // The page side lists a type only when a radio is checked (code not 0). The stored side lists
    // one only when the summary's class is 3.
    if (codigo != codigo_arm) {
        if (codigo != 0) {
            l.depois += Msg(269) + TLogComunicacao::RetornaNomeFmt(codigo);
            tipo_depois = true;
        }
        if (r.Classe == 3) {
            l.antes += Msg(269) + TLogComunicacao::RetornaNomeFmt(codigo_arm);
            tipo_antes = true;
        }
    }
    bool tam_depois = false, tam_antes = false;
    // Sizes are compared even when the types match. A size that follows a listed type uses label
    // 270, and a size standing alone uses 271. A zero size is never listed.
    if (tamanho != r.TamanhoCampo) {
        if (tamanho != 0) {
            l.depois += Msg(tipo_depois ? 270 : 271) + std::to_string(tamanho);
            tam_depois = true;
        }
        if (r.TamanhoCampo != 0) {
            l.antes += Msg(tipo_antes ? 270 : 271) + std::to_string(r.TamanhoCampo);
            tam_antes = true;
        }
    }
    // Each side's ";" closes the type and size as one item, and only when that side got something.
    if (tipo_depois || tam_depois) l.depois += ";";
    if (tipo_antes || tam_antes) l.antes += ";";
}

// The size format of a page listed whole.
std::string formato_completo(int codigo, int tamanho) {
    // An unnamed code or code 0 gives empty text. Example: code 3, size 4 gives Msg(269) + "ASCII"
    // + Msg(270) + "4;". Size 0 drops the size part.
    const std::string nome = TLogComunicacao::RetornaNomeFmt(codigo);
    if (codigo == 0 || nome.empty()) return {};
    return Msg(269) + nome + (tamanho != 0 ? Msg(270) + std::to_string(tamanho) : "") + ";";
}

// The stored X.25 values listed whole (the before side of a move to the TCP/IP family).
std::string x25_completo(const TResumoComunicacao& r) {
    // The local address is listed only when present. The remote address is always listed, with the
    // user data in the same item after label 277 when there is any. The send flag and channel
    // follow as numbers.
    std::string t;
    const std::string local = armazenado(r.EnderecoLocal);
    if (!local.empty()) t += Msg(274) + local + ";";
    const std::string dados = Apara(r.UserData);
    t += Msg(275) + armazenado(r.EnderecoRemoto) + (dados.empty() ? ";" : Msg(277) + dados + ";");
    t += Msg(278) + std::to_string(r.EnviaEndLocal) + ";";
    t += Msg(279) + std::to_string(r.CanalPlaca) + ";";
    return t;
}

// The page's port choice: "Individual;" (item 1), "Padrão;" (item 0), nothing chosen: empty.
std::string escolha_porta(int item) {
    // Any item other than 0 or 1 means nothing is chosen, and Monta_Msg_Log_TcpIP then skips the
    // comparison.
    if (item == 1) return Msg(284);
    if (item == 0) return Msg(285);
    return {};
}

// The size-in-total item when the stored key and the box disagree.
void soma_cabecalho(Listas& l, const std::string& armazenada, bool marcada) {
    // Only a stored "0" or "1" can disagree with the box. Any other stored text, including empty,
    // lists nothing. Example: stored "0" with the box checked gives before "…0;" and after "…1;".
    if ((armazenada == "0" && marcada) || (armazenada == "1" && !marcada)) {
        l.antes += Msg(683) + armazenada + ";";
        l.depois += Msg(683) + (marcada ? "1" : "0") + ";";
    }
}

// The user data of the page as the summary shows it: two upper-case hexadecimal digits and a
// blank per byte, for half the digits rounded up, at most 16 bytes.
std::string dados_usuario(const std::string& digitos) {
    // Example: "ABC" gives (3+1)/2 = 2 bytes. CompactaHex reads 4 digits, the missing last one as
    // 0, giving 0xAB 0xC0, shown as "AB C0 ".
    const int bytes = std::min<int>(static_cast<int>((digitos.size() + 1) / 2), 16);
    const std::string compactado = TComunicacao::CompactaHex(digitos, bytes * 2);
    std::string texto;
    for (unsigned char c : compactado) {
        char par[4];
        std::snprintf(par, sizeof par, "%02X ", c);
        texto += par;
    }
    return texto;
}

}  // namespace

// These codes are the ones codigo_formato and codigo_armazenado produce. Any other code gives
// empty, which formato_completo treats as nothing to list.
std::string TLogComunicacao::RetornaNomeFmt(int codigo) {
    switch (codigo) {
        case 1: return Msg(286);
        case 2: return Msg(287);
        case 3: return "ASCII";
        case 4: return "BCD";
        case 127: return Msg(691);
        default: return {};
    }
}

namespace {

// The entry of a network page: inclusion with both lists, deletion with the before list only.
std::string compoe(const std::string& nome, const std::string& operacao, const Listas& l,
                   const std::string& anterior, const std::string& posterior) {
    // Inclusion or change passes both lists. Any other operation, such as the "EXCLUSAO" of
    // TextoExclusaoRede, records only what was stored.
    if (TEvtLogLinkset::Inclusao(operacao))
        return TEvtLogLinkset::TextoAlteracao(Apara(nome) + Msg(280), anterior, l.antes, posterior, l.depois);
    return TEvtLogLinkset::TextoAlteracao(Apara(nome) + Msg(281), anterior, l.antes, posterior);
}

void item_host(Listas& l, const std::string& novo, const std::string& titulo) {
    // The host chosen on the page is compared with the stored summary's title.
    if (novo == titulo) return;
    l.depois += kHost + novo + ";";
    l.antes += kHost + titulo + ";";
}

}  // namespace

// The stored summary and the confcom.ini keys form the before side. If the stored class is 1, the
// page is listed whole against the stored X.25 values. Otherwise each item is compared and only
// changes are listed.
std::string TLogComunicacao::Monta_Msg_Log_TcpIP(const std::string& operacao, const TPaginaTcpIp& p) const {
    TResumoComunicacao r;
    modelo_.PegaResumo(r);
    const std::string tipo_comunicacao = LeChave("TipoComunicacao");
    const std::string codigo_gateway = LeChave("CodigoRedeGateway");
    Listas l;
    const int codigo = codigo_formato(p.Formato);
    if (r.Classe != 1) {
        item_host(l, HostEscolhido(), r.TituloResumo);
        par(l, p.Endereco1, p.Porta1, r.EnderecoPrimario, r.PortaPrimaria, 264, 266);
        par(l, p.Endereco2, p.Porta2, r.EnderecoSecundario, r.PortaSecundaria, 267, 268);
        formato(l, p.Formato, r);
        const std::string pagina = escolha_porta(p.CnfPorta);
        // The stored port choice is inferred from the TipoComunicacao key: absent or empty gives
        // 284, any value gives 285.
        const std::string guardada = Msg(tipo_comunicacao.empty() ? 284 : 285);
        // Nothing is compared while the page has no port choice.
        if (!pagina.empty() && pagina != guardada) {
            l.depois += Msg(272) + pagina;
            l.antes += Msg(272) + guardada;
        }
        // The page's code is listed only when the port choice is not 1. The stored code is listed
        // only when TipoComunicacao holds something.
        if (p.CodTefGw != codigo_gateway) {
            if (p.CnfPorta != 1) l.depois += Msg(273) + p.CodTefGw + ";";
            if (!tipo_comunicacao.empty()) l.antes += Msg(273) + codigo_gateway + ";";
        }
        soma_cabecalho(l, LeChave("IncluiTamanhoNoTamanhoTotal"), p.SomaHeader);
    } else {
        // The whole page list: the primary pair always, the secondary parts only when filled. The
        // secondary port is attached with label 265.
        l.depois += Msg(264) + p.Endereco1 + Msg(265) + p.Porta1 + ";";
        if (!p.Endereco2.empty()) l.depois += Msg(267) + p.Endereco2;
        if (!p.Porta2.empty()) l.depois += Msg(265) + p.Porta2 + ";";
        l.depois += formato_completo(codigo, tamanho_formato(p.Formato));
        l.depois += Msg(272) + escolha_porta(p.CnfPorta);
        if (!p.CodTefGw.empty()) l.depois += Msg(273) + p.CodTefGw + ";";
        // The before side replaces anything built so far with the stored X.25 values.
        l.antes = x25_completo(r);
    }
    // An empty after side means no change, and the result is then empty.
    if (l.depois.empty()) return {};
    return compoe(origem_.NomeIF, operacao, l, Msg(282), Msg(283));
}

// Same comparison as the TCP/IP family, without port choice or gateway code, but with the
// certificate file.
std::string TLogComunicacao::Monta_Msg_Log_SSL(const std::string& operacao, const TPaginaSsl& p) const {
    TResumoComunicacao r;
    modelo_.PegaResumo(r);
    if (!LeChave("HostNamePrimario").empty()) {
        r.EnderecoPrimario = LeChave("HostNamePrimario");
        r.PortaPrimaria = TComunicacao::TextoParaInteiro(LeChave("PortaPrimario"));
        r.EnderecoSecundario = LeChave("HostNameSecundario");
        r.PortaSecundaria = TComunicacao::TextoParaInteiro(LeChave("PortaSecundario"));
    }
    Listas l;
    if (r.Classe != 1) {
        item_host(l, HostEscolhido(), r.TituloResumo);
        par(l, p.Endereco1, p.Porta1, r.EnderecoPrimario, r.PortaPrimaria, 264, 266);
        par(l, p.Endereco2, p.Porta2, r.EnderecoSecundario, r.PortaSecundaria, 267, 268);
        formato(l, p.Formato, r);
        soma_cabecalho(l, LeChave("IncluiTamanhoNoTamanhoTotal"), p.SomaHeader);
        // The stored certificate key and the page's file are compared as untrimmed text, and any
        // difference is listed.
        const std::string certificado = LeChave("ArquivoCERT");
        if (certificado != p.ArquivoCert) {
            l.antes += Msg(699) + certificado + ";";
            l.depois += Msg(699) + p.ArquivoCert + ";";
        }
    } else {
        l.depois += Msg(264) + p.Endereco1 + Msg(265) + p.Porta1 + ";";
        if (!p.Endereco2.empty()) l.depois += Msg(267) + p.Endereco2;
        if (!p.Porta2.empty()) l.depois += Msg(265) + p.Porta2 + ";";
        l.depois += formato_completo(codigo_formato(p.Formato), tamanho_formato(p.Formato));
        l.antes = x25_completo(r);
    }
    if (l.depois.empty()) return {};
    // The SSL entry's markers are fixed texts, without the blank messages 282 and 283 end in.
    return compoe(origem_.NomeIF, operacao, l, "[ Anterior ]", "[ Posterior ]");
}

// Compares the X.25 page with what is stored. With class 1 stored, each item is compared. With
// another non-zero class, the stored TCP/IP-family values are listed whole before the whole page.
// With class 0, only the page is listed.
std::string TLogComunicacao::Monta_Msg_Log_X25(const std::string& operacao, const TPaginaX25& p) const {
    TResumoComunicacao r;
    modelo_.PegaResumo(r);
    const std::string novo_host = HostEscolhido();
    // The send flag is compared as "1" or "0" against the stored number's decimal text.
    const std::string envia = p.EnviaEndLocal ? "1" : "0";
    // Neither channel button chosen: the channel the save stores, which the page shows next.
    const std::string canal =
        p.Canal0   ? "0"
        : p.Canal1 ? "1"
                   : std::to_string(modelo_.CanalGravado(
                         p, TRegrasComunicacao::NumeroInterface(origem_.Interface),
                         modelo_.RedeAtual()));
    Listas l;
    if (r.Classe == 1) {
        // Each X.25 item here is listed only when the trimmed page value differs from the stored
        // one.
        item_host(l, novo_host, r.TituloResumo);
        const std::string local = Apara(p.EnderecoLocal);
        const std::string local_arm = armazenado(r.EnderecoLocal);
        if (local != local_arm) {
            l.antes += Msg(274) + local_arm + ";";
            l.depois += Msg(274) + local + ";";
        }
        const std::string remoto = Apara(p.EnderecoRemoto);
        const std::string remoto_arm = armazenado(r.EnderecoRemoto);
        // grupo makes the remote address and user data share one item. User data that follows the
        // remote address uses label 277, and user data standing alone uses 276.
        bool grupo = false;
        if (remoto != remoto_arm) {
            l.antes += Msg(275) + remoto_arm;
            l.depois += Msg(275) + remoto;
            grupo = true;
        }
        // The page's hex digits are turned into the spaced two-digit form and trimmed before being
        // compared with the stored user data.
        const std::string dados = Apara(dados_usuario(p.UserData));
        const std::string dados_arm = Apara(r.UserData);
        if (dados != dados_arm) {
            const int rotulo = grupo ? 277 : 276;
            l.antes += Msg(rotulo) + dados_arm;
            l.depois += Msg(rotulo) + dados;
            grupo = true;
        }
        if (grupo) {
            l.antes += ";";
            l.depois += ";";
        }
        if (envia != std::to_string(r.EnviaEndLocal)) {
            l.antes += Msg(278) + std::to_string(r.EnviaEndLocal) + ";";
            l.depois += Msg(278) + envia + ";";
        }
        // The channel here may be derived by CanalGravado when no button is checked. It is
        // compared as decimal text.
        if (canal != std::to_string(r.CanalPlaca)) {
            l.antes += Msg(279) + std::to_string(r.CanalPlaca) + ";";
            l.depois += Msg(279) + canal + ";";
        }
    } else if (r.Classe != 0) {
        // The stored title opens the before side as the host, so this side is never empty for
        // these classes.
        l.antes += kHost + r.TituloResumo + ";";
        // A stored pair with neither address nor port says nothing.
        auto par_completo = [&](const std::string& endereco, int porta, int rotulo_endereco,
                                int rotulo_porta) {
            const std::string e = armazenado(endereco);
            if (!e.empty())
                l.antes += Msg(rotulo_endereco) + e +
                           (porta != 0 ? Msg(265) + std::to_string(porta) : "") + ";";
            else if (porta != 0)
                l.antes += Msg(rotulo_porta) + std::to_string(porta) + ";";
        };
        par_completo(r.EnderecoPrimario, r.PortaPrimaria, 264, 266);
        par_completo(r.EnderecoSecundario, r.PortaSecundaria, 267, 268);
        // Only class 3 stores a size format to list.
        if (r.Classe == 3)
            l.antes += formato_completo(codigo_armazenado(r.FormatoTamanho), r.TamanhoCampo);
        l.antes += Msg(272) + Msg(LeChave("TipoComunicacao").empty() ? 284 : 285);
        // The gateway code is listed only when non-empty after trimming.
        const std::string codigo_gateway = Apara(LeChave("CodigoRedeGateway"));
        if (!codigo_gateway.empty()) l.antes += Msg(273) + codigo_gateway + ";";
    }
    if (r.Classe != 1) {
        // The page whole, after the TCP/IP family's state or after nothing stored.
        l.depois += kHost + novo_host + ";";
        const std::string local = Apara(p.EnderecoLocal);
        if (!local.empty()) l.depois += Msg(274) + local + ";";
        const std::string remoto = Apara(p.EnderecoRemoto);
        const std::string dados = Apara(p.UserData);
        // The remote address and user data share one item. User data without a remote address
        // stands alone under 276.
        if (!remoto.empty())
            l.depois += Msg(275) + remoto + (dados.empty() ? "" : Msg(277) + dados) + ";";
        else if (!dados.empty())
            l.depois += Msg(276) + dados + ";";
        // The send flag and channel are always listed on the whole page, even at their defaults.
        l.depois += Msg(278) + envia + ";";
        l.depois += Msg(279) + canal + ";";
    }
    // With nothing stored there is no before list: a network's first save lists its page alone.
    if ((r.Classe != 0 && l.antes.empty()) || l.depois.empty()) return {};
    return compoe(origem_.NomeIF, operacao, l, Msg(282), Msg(283));
}

// A non-inclusion operation yields a fixed deletion line. An inclusion lists the four proxy
// address parts joined by dots, then the port and the four URLs, each as "label value; ".
std::string TLogComunicacao::TextoWeb(const std::string& nome_if, const std::string& operacao,
                                      const TPaginaWeb& p) {
    const std::string nome = Apara(nome_if);
    if (!TEvtLogLinkset::Inclusao(operacao)) return nome + "/Comunica\347\343o - Op\347\343o Exclus\343o";
    return nome + "/Comunica\347\343o" + kQuebra + "EndIP: " + p.ProxyIP[0] + "." + p.ProxyIP[1] +
           "." + p.ProxyIP[2] + "." + p.ProxyIP[3] + "; " + "Porta: " + p.ProxyPorta + "; " +
           "URL:   " + p.Url + "; " + "URLSec:" + p.UrlSecundario + "; " + "URLLogon:    " +
           p.UrlLogon + "; " + "URLLogonSec: " + p.UrlLogonSecundario + "; ";
}

std::string TLogComunicacao::LeChave(const std::string& chave) const {
    // A shared channel reads the IF's section, named by its trimmed name, straight from the
    // confcom profile. Any other channel goes through LeConfComIF.
    if (origem_.CanalCompartilhado)
        return modelo_.ConfCom()
            .LeTexto(Apara(modelo_.NomeIFAparado(origem_.CodigoIF)), chave);
    return modelo_.LeConfComIF(origem_.CodigoIF, chave);
}

// Class 1 builds the X.25 entry and class 9 the SSL entry. Every other class falls to the TCP/IP
// entry. All three use the "EXCLUSAO" operation, so only the stored side is kept.
std::string TLogComunicacao::TextoExclusaoRede(int classe, const TPaginaX25& x25,
                                               const TPaginaTcpIp& tcpip, const TPaginaSsl& ssl) const {
    if (classe == 1) return Monta_Msg_Log_X25("EXCLUSAO", x25);
    if (classe == 9) return Monta_Msg_Log_SSL("EXCLUSAO", ssl);
    return Monta_Msg_Log_TcpIP("EXCLUSAO", tcpip);
}

// Everything after the first 18 characters is taken and trimmed. Text of 18 characters or fewer
// gives empty.
std::string TLogComunicacao::HostEscolhido() const {
    const std::string& texto = origem_.Interface;
    return texto.size() > 18 ? Apara(texto.substr(18)) : std::string();
}

// Without a log object the text is dropped.
void TLogComunicacao::Registra(const std::string& texto) const {
    if (log_ != nullptr) log_->RegistraAlteracao(texto);
}
