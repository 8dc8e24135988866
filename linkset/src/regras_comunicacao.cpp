// TRegrasComunicacao (linkset/regras_comunicacao.h).
#include "linkset/regras_comunicacao.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <utility>

#include "linkset/hospedeiro.h"
#include "linkset/korvoini.h"
#include "linkset/log_comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/cp1252.h"
#include "ui/perfil.h"

namespace {

constexpr int kIFSemGravacaoX25 = 224;
constexpr size_t kMaximoCampoSubRede = 64;
constexpr size_t kTamanhoTextoEscolha = 50;
constexpr int kTeclaDelete = 46;

// confcom.ini keys of the shared channel: "ifs" of "CompartilhaCanalZV_260" lists the registered
// IFs, each in decimal followed by ";"; "CompartilhaCanalZV" holds "0001;" under each
// registered IF's number.
constexpr const char* kSecaoLista = "CompartilhaCanalZV_260";
constexpr const char* kChaveLista = "ifs";
constexpr const char* kSecaoRegistro = "CompartilhaCanalZV";
constexpr const char* kRegistrado = "0001;";

std::string caminho_confcom() { return DiretorioRaiz() + "/config/confcom.ini"; }
// confcom.ini as the shared channel reads it and writes it (see TComunicacao::ConfCom).
PerfilIni confcom() { return PerfilIni(TTransacaoArquivos::ParaLer(caminho_confcom())); }
PerfilIni confcom_para_gravar() {
    return PerfilIni(TTransacaoArquivos::EmTransacao(caminho_confcom()));
}

bool controle(char tecla) {
    return tecla == 8 || tecla == 9 || tecla == 10 || tecla == 13 || tecla == 27;
}
bool digito(char tecla) { return std::isdigit(static_cast<unsigned char>(tecla)) != 0; }

bool porta_valida(const std::string& porta) {
    const int valor = TComunicacao::TextoParaInteiro(porta);
    return valor >= 1 && valor <= 65535;
}

std::string minusculas(std::string texto) {
    for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return texto;
}

// The lower-cased name of network (tipo 0) or IF (1) codigo; empty when Linkset.bin gives none
// or cannot be read.
std::string nome_minusculo(int codigo, int tipo) {
    try {
        return minusculas(ObtemNomeRedeIF(codigo, tipo));
    } catch (const std::exception&) {
        return {};
    }
}

// A box of the saves: beep (unless sem_bipe), then texto captioned with message 8; the refusal
// answers mensagem.
TRecusa recusa_texto(int mensagem, const std::string& texto, CampoComunicacao campo, bool erro,
                     bool sem_bipe = false) {
    Dialogs& dialogos = DialogosLinkset();
    if (!sem_bipe) dialogos.Bipe();
    dialogos.Mensagem(Msg(8), texto, erro ? IconeDialogo::Erro : IconeDialogo::Nenhum, BOTAO_OK);
    return {mensagem, campo};
}

// The same with the text of message mensagem.
TRecusa recusa(int mensagem, CampoComunicacao campo, bool erro = false, bool sem_bipe = false) {
    return recusa_texto(mensagem, Msg(mensagem), campo, erro, sem_bipe);
}

// The checks of an address set of the TCP/IP or SSL page; subrede: the first pair may be empty.
// The fields to focus are those of the main set or, with subrede, of sub-network 02.
TRecusa checa_enderecos(const TEnderecosRede& e, bool subrede) {
    using C = CampoComunicacao;
    const std::string p2 = Apara(e.Porta2);
    if ((!subrede || !Apara(e.Endereco1).empty()) && !ValidaEnderecoIP(e.Endereco1))
        return recusa(119, subrede ? C::Endereco1SubRede2 : C::Endereco1);
    if ((!subrede || !Apara(e.Porta1).empty()) && !porta_valida(e.Porta1))
        return recusa(120, subrede ? C::Porta1SubRede2 : C::Porta1);
    if (!Apara(e.Endereco2).empty() && !ValidaEnderecoIP(Apara(e.Endereco2)))
        return recusa(119, subrede ? C::Endereco2SubRede2 : C::Endereco2);
    if (!p2.empty() && !porta_valida(p2)) return recusa(120, subrede ? C::Porta2SubRede2 : C::Porta2);
    if (e.Endereco2.empty() != p2.empty()) return recusa(121, subrede ? C::Porta2SubRede2 : C::Porta2);
    return {};
}

// The main address set of the TCP/IP or SSL page.
template <typename Pagina>
TEnderecosRede enderecos(const Pagina& p) {
    return {p.Endereco1, p.Porta1, p.Endereco2, p.Porta2};
}

// An address set in the TCP/IP form of a sub-network value: "address:port;" and, when the
// second address is valid too, its pair; empty when the first address is not valid.
std::string valor_tcpip(const TEnderecosRede& e) {
    const std::string endereco1 = Apara(e.Endereco1);
    if (!ValidaEnderecoIP(endereco1)) return {};
    std::string valor = endereco1 + ":" + Apara(e.Porta1) + ";";
    const std::string endereco2 = Apara(e.Endereco2);
    if (ValidaEnderecoIP(endereco2)) valor += endereco2 + ":" + Apara(e.Porta2) + ";";
    return valor;
}

// Splits "address:value;..." at its first ":" and the ";" after it (each part cut at 64
// characters); the text after that ";" is left in resto.
void separa_par(const std::string& valor, std::string& endereco, std::string& dado,
                std::string& resto) {
    const size_t dois_pontos = valor.find(':');
    const size_t fim = valor.find(';', dois_pontos == std::string::npos ? 0 : dois_pontos);
    if (dois_pontos == std::string::npos) {
        endereco = valor.substr(0, fim);
        dado.clear();
    } else {
        endereco = valor.substr(0, dois_pontos);
        dado = valor.substr(dois_pontos + 1,
                            fim == std::string::npos ? std::string::npos : fim - dois_pontos - 1);
    }
    endereco = endereco.substr(0, kMaximoCampoSubRede);
    dado = dado.substr(0, kMaximoCampoSubRede);
    resto = fim == std::string::npos ? std::string() : Apara(valor.substr(fim + 1));
}

// Calls visita with each entry of a list ("a;b;c;"), in order, until it answers false.
template <typename Visita>
void percorre_lista(const std::string& lista, Visita visita) {
    if (lista.size() <= 1) return;
    std::string resto = lista;
    while (!Apara(resto).empty())
        if (!visita(Apara(RetiraItemLista(resto)))) return;
}

}  // namespace

// ---- Field rules ------------------------------------------------------------------------------

TTeclaCampo TRegrasComunicacao::FiltraTecla(TipoCampoComunicacao campo, char tecla) {
    using T = TipoCampoComunicacao;
    switch (campo) {
        case T::EnderecoIP:
            return {digito(tecla) || tecla == '.' || controle(tecla) ? tecla : '\0', true, false};
        case T::Livre:
            return {tecla, true, false};
        case T::Numerico:
            return {FiltraTeclaNumerica(tecla), true, false};
        case T::Hexadecimal: {
            const bool hexa = std::isxdigit(static_cast<unsigned char>(tecla)) != 0;
            return {hexa || controle(tecla) ? tecla : '\0', true, false};
        }
        case T::Octeto:
        case T::UltimoOcteto:
            if (tecla == '.' && campo == T::Octeto) return {'\0', false, true};
            if (digito(tecla) || controle(tecla)) return {tecla, true, false};
            return {'\0', false, false};
        case T::URL:
            return {tecla == ' ' ? '\0' : tecla, true, false};
    }
    return {tecla, false, false};
}

bool TRegrasComunicacao::TextoAceito(TipoCampoComunicacao campo, const std::string& texto) {
    for (const char c : texto)
        if (controle(c) || FiltraTecla(campo, c).Tecla == '\0') return false;
    return true;
}

bool TRegrasComunicacao::PortaValida(const std::string& porta) { return porta_valida(porta); }

bool TRegrasComunicacao::DeleteAltera(int codigo_tecla) { return codigo_tecla == kTeclaDelete; }

bool TRegrasComunicacao::SaiRadioAscii(TFormatoPagina& f) {
    if (!f.Ascii) return false;
    f.TamBcd.clear();
    f.TamAscii = "4";
    return true;
}

bool TRegrasComunicacao::SaiRadioBcd(TFormatoPagina& f) {
    if (!f.Bcd) return false;
    f.TamAscii.clear();
    f.TamBcd = "2";
    return true;
}

void TRegrasComunicacao::SaiRadioBinario(TFormatoPagina& f) {
    if (!f.BinarioHL && !f.BinarioLH) return;
    f.TamAscii.clear();
    f.TamBcd.clear();
}

void TRegrasComunicacao::SaiTamanhoAscii(TFormatoPagina& f) {
    if (!f.Ascii)
        f.TamAscii.clear();
    else if (TComunicacao::TextoParaInteiro(f.TamAscii) < 2)
        f.TamAscii = "4";
}

void TRegrasComunicacao::SaiTamanhoBcd(TFormatoPagina& f) {
    if (!f.Bcd)
        f.TamBcd.clear();
    else if (TComunicacao::TextoParaInteiro(f.TamBcd) < 1)
        f.TamBcd = "2";
}

bool TRegrasComunicacao::CodTefGwHabilitado(int item_cnf_porta) { return item_cnf_porta != 1; }

int TRegrasComunicacao::ItemConjuntoCaracteres(int tipo_dados) {
    return tipo_dados == 1 || tipo_dados == 129 ? 1 : 0;
}

bool TRegrasComunicacao::ConjuntoCaracteresHabilitado(int tipo_dados) { return tipo_dados > 1; }

// ---- The page switch ----------------------------------------------------------------------------

char TRegrasComunicacao::PrimeiroCaractere(const std::string& texto) {
    const std::string aparado = Apara(texto);
    return aparado.empty() ? '\0'
                           : static_cast<char>(std::toupper(static_cast<unsigned char>(aparado[0])));
}

int TRegrasComunicacao::NumeroInterface(const std::string& texto) {
    const std::string antes = Apara(texto.substr(0, texto.find('-')));
    if (antes.empty() || !std::isdigit(static_cast<unsigned char>(antes.back()))) return 0;
    return antes.back() - '0';
}

int TRegrasComunicacao::TipoSelecionado(const TComunicacao& modelo, const std::string& texto_combo) {
    const std::string texto = Apara(texto_combo);
    if (texto.empty()) return -1;
    if (texto == "Web Services") return 1;
    return modelo.TipoInterface(NumeroInterface(texto) + 1);
}

TEscolhaInterface TRegrasComunicacao::Escolha(const TComunicacao& modelo,
                                              const std::string& texto_combo) {
    TEscolhaInterface e;
    e.Texto = texto_combo.substr(0, kTamanhoTextoEscolha);
    const std::string& t = e.Texto;
    e.Primeiro = TRegrasComunicacao::PrimeiroCaractere(Apara(t.substr(0, t.find('-'))));
    e.Tipo = t.empty() ? 0 : modelo.TipoInterface(NumeroInterface(t) + 1);
    e.Classe = TComunicacao::ClasseInterface(e.Tipo);
    e.SemPagina = e.Classe == 0 || t.empty() || (t.size() > 19 && t.substr(19).rfind(Msg(262), 0) == 0);
    return e;
}

THabilitacaoTcpIp TRegrasComunicacao::HabilitacaoTcpIp(int tipo, int classe, uint8_t flag) {
    THabilitacaoTcpIp h;
    const bool direto = classe == 3;
    h.Formato = direto;
    h.SomaHeader = (direto || tipo == 3) && flag != 0;
    h.CriptoGateway = direto;
    h.TopoCriptoGateway = direto && flag == 0 ? 155 : 198;
    h.CnfPorta = tipo == 3;
    return h;
}

void TRegrasComunicacao::FormatoDireto(TFormatoPagina& f) {
    if (f.BinarioHL || f.BinarioLH || f.Ascii || f.Bcd) return;
    f = TFormatoPagina{};
    f.BinarioLH = true;
}

bool TRegrasComunicacao::DesabilitaGravacao(const std::string& nome_if, bool compartilhado,
                                            char f) {
    const bool korvo = Maiusculas(nome_if) == "KORVO";
    return (korvo && compartilhado && f != 'I') || (!korvo && compartilhado && f == 'I') ||
           (!korvo && !compartilhado);
}

bool TRegrasComunicacao::AceitaParHost(const TInformacoesHost& host) {
    const std::string rede = nome_minusculo(host.CodigoRede, 0);
    const std::string codigo_if = nome_minusculo(host.CodigoIF, 1);
    return (host.CodigoRede < 999 && host.CodigoIF < 999 && rede == codigo_if) ||
           (host.MascaraTipos & 0x100) != 0 || NomesPareados(rede, codigo_if);
}

int TRegrasComunicacao::MensagemParRecusado(const TInformacoesHost& host) {
    // The host's second pair (network, IF) travels in the fields of the certificate count and
    // the logon-URL flag.
    const std::string rede = nome_minusculo(host.QtdCertificados, 0);
    const std::string codigo_if = nome_minusculo(host.MostraUrlsLogon, 1);
    const bool linkset_antigo =
        (host.QtdCertificados >= 999 || host.MostraUrlsLogon >= 999) && rede == codigo_if;
    return linkset_antigo ? 689 : 745;
}

bool TRegrasComunicacao::NomesPareados(const std::string& rede, const std::string& codigo_if) {
    const std::string r = Maiusculas(RetiraBrancos(rede));
    const std::string i = Maiusculas(RetiraBrancos(codigo_if));
    return (r == "BOD" && i == "BODCREDITO") || (r == "CPMARISA" && i == "CPRESENTEMARISA");
}

// ---- The IF -------------------------------------------------------------------------------------

std::string TRegrasComunicacao::NomeIF() const { return Apara(modelo_.NomeIFAparado(if_)); }

std::string TRegrasComunicacao::NomeIFGravacao() const {
    return usa_canal_ ? NomeIF() : modelo_.NomeIFAtual();
}

bool TRegrasComunicacao::SubRedeHabilitada() const {
    if (modelo_.NomeIFAparado(if_).empty()) return false;
    return TComunicacao::TextoParaInteiro(modelo_.LeConfComIF(if_, "HabilitaSubRede")) == 1;
}

int TRegrasComunicacao::MensagemCriptoGateway() const {
    return Apara(modelo_.LeConfComIF(if_, "Criptografia")).empty() ? 256 : 707;
}

// ---- The save order -----------------------------------------------------------------------------

TLogComunicacao TRegrasComunicacao::LogGravacao(const TEscolhaGravacao& escolha) const {
    TLogComunicacao::Origem origem;
    origem.CodigoIF = if_;
    origem.CanalCompartilhado = usa_canal_;
    origem.NomeIF = NomeIFGravacao();
    origem.Interface = escolha.Interface;
    return TLogComunicacao(modelo_, std::move(origem), escolha.Log);
}

template <typename Monta, typename Grava>
TGravacao TRegrasComunicacao::Salva(const TRecusa& recusa, const TEscolhaGravacao& escolha,
                                    bool toma_tipo, Monta monta, Grava grava) {
    TGravacao gravacao;
    if (recusa.Recusada()) {
        gravacao.Desfecho = DesfechoGravacao::Recusada;
        gravacao.Recusa = recusa;
        return gravacao;
    }
    const int classe = modelo_.ClasseInterfaceAtual();
    const int interface_host = NumeroInterface(escolha.Interface);
    bool canal = false;   // the shared channel took the save over
    bool pagina = false;  // the page was stored
    bool titulo = false;  // the gateway group's caption follows the IF's keys
    std::string entrada;  // recorded once every file holds the change
    // The channel's part, the page's confcom.ini keys and comunic.cnf are one change: a write
    // refused anywhere leaves every file as it was.
    const bool gravou = modelo_.GravaTudoOuNada([&] {
        if (CanalCompartilhado_GravaConfComINI(escolha, gravacao, entrada)) {
            canal = true;
            return gravacao.Desfecho == DesfechoGravacao::Registrada;
        }
        entrada = monta(LogGravacao(escolha));
        titulo = grava(interface_host);
        pagina = true;
        return modelo_.GravaConfiguracao();
    });
    if (canal && gravacao.Desfecho == DesfechoGravacao::Mantida) return gravacao;
    // Read back after the change went in or was undone: the caption shows what the file holds.
    if (titulo || (canal && classe != 9)) gravacao.TituloCriptoGateway = MensagemCriptoGateway();
    if (pagina && toma_tipo) gravacao.TipoInterface = modelo_.TipoInterface(interface_host + 1);
    if (!gravou) {
        MostraFalhaGravacao(modelo_);
        gravacao.Desfecho = DesfechoGravacao::NaoConfirmada;
        return gravacao;
    }
    LogGravacao(escolha).Registra(entrada);
    gravacao.Desfecho = canal ? DesfechoGravacao::Registrada : DesfechoGravacao::Gravada;
    return gravacao;
}

TGravacao TRegrasComunicacao::SalvaX25(const TTelaX25& tela, const TEscolhaGravacao& escolha) {
    return Salva(
        ChecaX25(tela), escolha, false,
        [&](const TLogComunicacao& log) { return log.Monta_Msg_Log_X25("INCLUSAO", tela.Pagina); },
        [&](int interface_host) {
            GravaX25(tela, interface_host);
            return false;
        });
}

TGravacao TRegrasComunicacao::SalvaTcpIp(const TTelaTcpIp& tela, const TEscolhaGravacao& escolha) {
    return Salva(
        ChecaTcpIp(tela), escolha, true,
        [&](const TLogComunicacao& log) { return log.Monta_Msg_Log_TcpIP("INCLUSAO", tela.Pagina); },
        [&](int interface_host) {
            GravaTcpIp(tela, interface_host);
            // The IF's Criptografia key may have been written with the page.
            return true;
        });
}

TGravacao TRegrasComunicacao::SalvaSsl(const TTelaSsl& tela, const TEscolhaGravacao& escolha) {
    return Salva(
        ChecaSsl(tela), escolha, true,
        [&](const TLogComunicacao& log) { return log.Monta_Msg_Log_SSL("INCLUSAO", tela.Pagina); },
        [&](int interface_host) {
            GravaSsl(tela, interface_host);
            return false;
        });
}

// ---- The saves ----------------------------------------------------------------------------------

TRecusa TRegrasComunicacao::ChecaX25(const TTelaX25& tela) const {
    using C = CampoComunicacao;
    if (if_ == kIFSemGravacaoX25) return recusa(552, C::Nenhum, false, true);
    if (NomeIFGravacao().empty()) return RecusaSemNome();
    if (Apara(tela.Pagina.EnderecoRemoto).empty()) return recusa(116, C::EnderecoRemoto);
    if (tela.ConjuntoHabilitado && tela.Pagina.ConjuntoCaracteres < 0)
        return recusa(117, C::ConjuntoCaracteres);
    if (SubRedeHabilitada() && Apara(tela.SubRede2.EnderecoRemoto).empty())
        return recusa(116, C::EnderecoRemotoSubRede2);
    return {};
}

TRecusa TRegrasComunicacao::ChecaTcpIp(const TTelaTcpIp& tela) const {
    using C = CampoComunicacao;
    const TPaginaTcpIp& p = tela.Pagina;
    if (NomeIFGravacao().empty()) return RecusaSemNome();
    if (TRecusa r = checa_enderecos(enderecos(p), false);
        r.Recusada())
        return r;
    if (tela.ConjuntoHabilitado && p.ConjuntoCaracteres < 0) return recusa(117, C::ConjuntoCaracteres);
    // The gateway code is digits, however it came into its field.
    if (tela.CodTefGwHabilitado && p.CnfPorta == 0 &&
        (p.CodTefGw.empty() || !TextoAceito(TipoCampoComunicacao::Numerico, p.CodTefGw)))
        return recusa(122, C::CodTefGw);
    if (SubRedeHabilitada()) return checa_enderecos(tela.SubRede2, true);
    return {};
}

TRecusa TRegrasComunicacao::ChecaSsl(const TTelaSsl& tela) const {
    using C = CampoComunicacao;
    const TPaginaSsl& p = tela.Pagina;
    if (NomeIFGravacao().empty()) return RecusaSemNome();
    // Host names or IP addresses: only the primary one must be there. Neither may hold a line
    // break or another control key, however it came into its field: the names go to
    // confcom.ini, one line each.
    const auto texto_livre = [](const std::string& texto) {
        return TextoAceito(TipoCampoComunicacao::Livre, texto);
    };
    if (Apara(p.Endereco1).empty() || !texto_livre(p.Endereco1))
        return recusa(697, C::Endereco1, true);
    if (!texto_livre(p.Endereco2)) return recusa(697, C::Endereco2, true);
    if (!porta_valida(p.Porta1)) return recusa(120, C::Porta1);
    const std::string p2 = Apara(p.Porta2);
    if (!Apara(p.Endereco2).empty() && !porta_valida(p2)) return recusa(120, C::Porta2);
    if (p.Endereco2.empty() != p2.empty()) return recusa(121, C::Porta2);
    if (tela.ConjuntoHabilitado && p.ConjuntoCaracteres < 0) return recusa(117, C::ConjuntoCaracteres);
    // A typed path the stored text cannot hold (a character Windows-1252 lacks) gets the
    // chooser's box, which says why: the file may well be there.
    if (std::string texto; !p.ArquivoCertNoSistema.empty() &&
                           !NomeSistemaParaCp1252(p.ArquivoCertNoSistema, &texto)) {
        DialogosLinkset().Bipe();
        CaminhoEscolhidoParaTexto(p.ArquivoCertNoSistema, &texto);
        return {698, C::ArquivoCert};
    }
    // The stored path is a Windows-1252 text; the file is looked for under its own name.
    struct stat info {};
    if (!p.ArquivoCert.empty() &&
        (!texto_livre(p.ArquivoCert) ||
         stat(Cp1252ParaNomeSistema(p.ArquivoCert).c_str(), &info) != 0 || !S_ISREG(info.st_mode)))
        return recusa(698, C::ArquivoCert, true);
    if (SubRedeHabilitada()) return checa_enderecos(tela.SubRede2, true);
    return {};
}


void TRegrasComunicacao::GravaX25(const TTelaX25& tela, int interface_host) {
    if (SubRedeHabilitada())
        GravaSubRede2_X25(tela);
    else
        BackupArquivoComunic(DiretorioRaiz());
    modelo_.LimpaConfComSsl();
    modelo_.GravaX25(tela.Pagina, interface_host, rede_, if_);
}

void TRegrasComunicacao::GravaTcpIp(const TTelaTcpIp& tela, int interface_host) {
    GravaSubRede2OuBackup(enderecos(tela.Pagina), tela.SubRede2);
    modelo_.LimpaConfComSsl();
    modelo_.GravaTcpIpTela(tela.Pagina, interface_host, rede_, if_);
}

void TRegrasComunicacao::GravaSsl(const TTelaSsl& tela, int interface_host) {
    // An SSL entry keeps its sub-network sets from the SSL page, whose fields its checks went
    // through.
    GravaSubRede2OuBackup(enderecos(tela.Pagina), tela.SubRede2);
    modelo_.LimpaConfComTcpIp();
    modelo_.GravaSsl(tela.Pagina, interface_host, rede_, if_);
}

void TRegrasComunicacao::GravaSubRede2OuBackup(const TEnderecosRede& principal,
                                               const TEnderecosRede& segunda) const {
    if (SubRedeHabilitada())
        GravaSubRede2_TcpIp(principal, segunda);
    else
        BackupArquivoComunic(DiretorioRaiz());
}

bool TRegrasComunicacao::Confirma() {
    if (modelo_.GravaTudoOuNada([this] { return modelo_.GravaConfiguracao(); })) return true;
    MostraFalhaGravacao(modelo_);
    return false;
}

// ---- Sub-network 02 -----------------------------------------------------------------------------

void TRegrasComunicacao::GravaSubRede2_X25(const TTelaX25& tela) const {
    BackupArquivoComunic(DiretorioRaiz());
    if (TComunicacao::NomeAlternativoIF(if_).empty() && if_ <= 281 &&
        modelo_.NomeIFAparado(if_).empty())
        return;
    modelo_.GravaConfComIF(if_, "SubRede_01",
                           Apara(tela.Pagina.EnderecoRemoto) + ":" + Apara(tela.Pagina.UserData) + ";");
    modelo_.GravaConfComIF(if_, "SubRede_02",
                           Apara(tela.SubRede2.EnderecoRemoto) + ":" +
                               Apara(tela.SubRede2.UserData) + ";");
}

void TRegrasComunicacao::GravaSubRede2_TcpIp(const TEnderecosRede& principal,
                                            const TEnderecosRede& segunda) const {
    BackupArquivoComunic(DiretorioRaiz());
    if (NomeIF().empty()) return;
    modelo_.GravaConfComIF(if_, "SubRede_01", valor_tcpip(principal));
    modelo_.GravaConfComIF(if_, "SubRede_02", valor_tcpip(segunda));
}

bool TRegrasComunicacao::CarregaSubRede2X25(TSubRede2X25& s) const {
    if (!SubRedeHabilitada()) return false;
    s = {};
    const std::string valor = Apara(modelo_.LeConfComIF(if_, "SubRede_02")) + ";";
    if (valor.find('.') != std::string::npos || valor.size() <= 5) return true;
    std::string resto;
    separa_par(valor, s.EnderecoRemoto, s.UserData, resto);
    return true;
}

bool TRegrasComunicacao::CarregaSubRede2TcpIp(TEnderecosRede& s) const {
    if (!SubRedeHabilitada()) return false;
    s = {};
    const std::string valor = Apara(modelo_.LeConfComIF(if_, "SubRede_02")) + ";";
    std::string endereco, porta, resto;
    separa_par(valor, endereco, porta, resto);
    if (!ValidaEnderecoIP(endereco)) return true;
    s.Endereco1 = endereco;
    s.Porta1 = porta;
    if (resto.find(':') == std::string::npos) return true;
    std::string ignorado;
    separa_par(resto, endereco, porta, ignorado);
    if (!ValidaEnderecoIP(endereco)) return true;
    s.Endereco2 = endereco;
    s.Porta2 = porta;
    return true;
}

void TRegrasComunicacao::ExcluiSubRede2() const {
    // A value that is not a number reads as 0 (sub-network 02 off).
    if (!SubRedeHabilitada()) return;
    modelo_.ApagaConfComIF(if_, "SubRede_01");
    modelo_.ApagaConfComIF(if_, "SubRede_02");
}

// ---- Deleting -----------------------------------------------------------------------------------

TRecusa TRegrasComunicacao::RecusaSemNome() const {
    // A name Linkset.bin gives but no folder may carry is not a stale Linkset.bin: say which.
    return recusa_texto(689, modelo_.TextoSemNomeIF(if_), CampoComunicacao::Nenhum, true);
}

bool TRegrasComunicacao::PodeExcluir() const {
    if (!NomeIFGravacao().empty()) return true;
    RecusaSemNome();
    return false;
}

bool TRegrasComunicacao::ApagaRegistros() {
    if (!modelo_.ExcluiConfiguracao()) return false;
    ExcluiSubRede2();
    return true;
}

bool TRegrasComunicacao::ExcluiRede(int classe) {
    // The IF's keys in confcom.ini and its records in comunic.cnf go together or not at all.
    const bool excluida = modelo_.GravaTudoOuNada([&] {
        LimpaConfCom(classe);
        return modelo_.FalhaGravacao().Codigo == 0 && ApagaRegistros();
    });
    if (!excluida && modelo_.FalhaGravacao().Codigo != 0) MostraFalhaGravacao(modelo_);
    return excluida;
}

void TRegrasComunicacao::LimpaConfCom(int classe) const {
    if (classe == 9) {
        modelo_.LimpaConfComSsl();
    } else if (classe != 1) {
        modelo_.LimpaConfComTcpIp();
        modelo_.LimpaConfComCabecalho();
    }
}

// ---- Shared channel -----------------------------------------------------------------------------

bool TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo(const std::string& lista,
                                              const std::string& codigo_if) {
    const std::string procurado = Maiusculas(codigo_if);
    bool achou = false;
    percorre_lista(lista, [&](const std::string& item) {
        achou = Maiusculas(item) == procurado;
        return !achou;
    });
    return achou;
}

std::string TRegrasComunicacao::CanalCompartilhado_RemoveConfAnterior(const std::string& lista,
                                                        const std::string& codigo_if) {
    const std::string procurado = Maiusculas(codigo_if);
    std::string nova;
    percorre_lista(lista, [&](const std::string& item) {
        if (Maiusculas(item) != procurado) nova += item + ";";
        return true;
    });
    return nova;
}

bool TRegrasComunicacao::CanalCompartilhado_LeConfComINI(int codigo_if) {
    if (codigo_if == kIFCanal) return false;
    const PerfilIni ini = confcom();
    const std::string registro = ini.LeTexto(kSecaoRegistro, std::to_string(codigo_if));
    const std::string lista = ini.LeTexto(kSecaoLista, kChaveLista);
    return !Apara(registro).empty() && CanalCompartilhado_VerificaIDAtivo(lista, std::to_string(codigo_if));
}

bool TRegrasComunicacao::EscolhaCanal(const std::string& texto_combo) {
    const char f = TRegrasComunicacao::PrimeiroCaractere(texto_combo.substr(0, texto_combo.find('-')));
    return f != 'I' && f != '\0';
}

bool TRegrasComunicacao::CanalRegistrado() const {
    return CanalCompartilhado_VerificaIDAtivo(confcom().LeTexto(kSecaoLista, kChaveLista), std::to_string(if_));
}

bool TRegrasComunicacao::TemRedePropria() const {
    return rede_ >= 0 && static_cast<size_t>(rede_) < modelo_.TabRedes.size() &&
           modelo_.TabRedes[rede_].Codigo != 255;
}

bool TRegrasComunicacao::CanalCompartilhado_GravaConfComINI(const TEscolhaGravacao& escolha,
                                                            TGravacao& gravacao,
                                                            std::string& entrada) {
    if (Maiusculas(NomeIFGravacao()) == "KORVO") return false;
    if (!EscolhaCanal(escolha.Interface)) {
        // The IF keeps an interface of its own: it leaves the channel.
        CanalCancelaRegistro();
        return false;
    }
    // Joining the channel deletes the IF's own settings: only once the operator agreed. A No
    // ends the save with nothing written.
    if (TemRedePropria() && !DialogosLinkset().Pergunta(Msg(8), Msg(114))) {
        gravacao.Desfecho = DesfechoGravacao::Mantida;
        return true;
    }
    BackupArquivoComunic(DiretorioRaiz());
    if (CanalCompartilhado_ExcluiConfiguracao(escolha, entrada)) CanalRegistra();
    gravacao.Desfecho = modelo_.FalhaGravacao().Codigo != 0 ? DesfechoGravacao::NaoConfirmada
                                                            : DesfechoGravacao::Registrada;
    return true;
}

bool TRegrasComunicacao::CanalCompartilhado_ExcluiConfiguracao(const TEscolhaGravacao& escolha,
                                                               std::string& entrada) {
    // The deletion's entry is made as the page's Excluir makes it, from the stored state alone
    // (the page shows the channel's values).
    const int classe = modelo_.ClasseInterfaceAtual();
    const std::string texto = LogGravacao(escolha).TextoExclusaoRede(classe, {}, {}, {});
    // An X.25 entry's IF loses its TCP/IP and header keys too.
    LimpaConfCom(classe == 1 ? 0 : classe);
    if (modelo_.FalhaGravacao().Codigo != 0 || !ApagaRegistros()) return false;
    entrada = texto;
    return true;
}

void TRegrasComunicacao::CanalRegistra() const {
    const std::string codigo = std::to_string(if_);
    PerfilIni ini = confcom_para_gravar();
    if (ini.EscreveTexto(kSecaoLista, kChaveLista, ini.LeTexto(kSecaoLista, kChaveLista) + codigo + ";"))
        ini.EscreveTexto(kSecaoRegistro, codigo, kRegistrado);
    modelo_.RegistraFalhaGravacao(caminho_confcom(), ini.Falha());
}

void TRegrasComunicacao::CanalCancelaRegistro() const {
    // An IF that never was on the channel leaves confcom.ini as it was.
    const std::string codigo = std::to_string(if_);
    const PerfilIni lido = confcom();
    const bool registrado = lido.ExisteChave(kSecaoRegistro, codigo);
    const std::string lista = lido.LeTexto(kSecaoLista, kChaveLista);
    const std::string nova = CanalCompartilhado_RemoveConfAnterior(lista, codigo);
    if (!registrado && nova == lista) return;
    PerfilIni ini = confcom_para_gravar();
    if (registrado) ini.ApagaChave(kSecaoRegistro, codigo);
    if (ini.Falha() == 0 && nova != lista) ini.EscreveTexto(kSecaoLista, kChaveLista, nova);
    modelo_.RegistraFalhaGravacao(caminho_confcom(), ini.Falha());
}
