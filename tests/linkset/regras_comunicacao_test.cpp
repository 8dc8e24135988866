// The settings form's rules without widgets: TRegrasComunicacao over a real comunic.cnf and
// confcom.ini in a root of its own, with scripted boxes. The key filters, the size-format and
// enabling rules, the host-interface choice, the checks before a save (message, beep, control,
// nothing written), the order of a save (checks, shared channel, stores, commit, change-log
// entry), the stores, sub-network 02, the deletes, an IF name that cannot name a folder, and the
// shared channel's registration.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "runtime/filesys.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "support/comunic_cnf.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

using zvtest::interface_host;
using zvtest::rede_tcpip;
using zvtest::rede_x25;
using zvtest::registro;
using zvtest::registro_if;
using C = CampoComunicacao;
using T = TipoCampoComunicacao;

// ---- Field rules ------------------------------------------------------------------------------

TEST(RegrasCampos, KeysEachFieldAccepts) {
    struct Caso {
        T campo;
        char tecla;
        char digitada;  // 0: swallowed
        bool alterado;
        bool proximo;
    };
    const Caso casos[] = {
        {T::EnderecoIP, '7', '7', true, false},    {T::EnderecoIP, '.', '.', true, false},
        {T::EnderecoIP, 'a', 0, true, false},      {T::EnderecoIP, 8, 8, true, false},
        {T::Livre, 'x', 'x', true, false},         {T::Livre, ' ', ' ', true, false},
        {T::Numerico, '5', '5', true, false},      {T::Numerico, 'x', 0, true, false},
        {T::Numerico, '.', 0, true, false},        {T::Numerico, 13, 13, true, false},
        {T::Hexadecimal, 'a', 'a', true, false},   {T::Hexadecimal, 'F', 'F', true, false},
        {T::Hexadecimal, 'g', 0, true, false},     {T::Hexadecimal, 'z', 0, true, false},
        {T::Octeto, '.', 0, false, true},          {T::Octeto, '1', '1', true, false},
        {T::Octeto, 'x', 0, false, false},         {T::Octeto, 27, 27, true, false},
        {T::UltimoOcteto, '.', 0, false, false},   {T::UltimoOcteto, '7', '7', true, false},
        {T::URL, ' ', 0, true, false},             {T::URL, '?', '?', true, false},
    };
    for (const Caso& c : casos) {
        const TTeclaCampo r = TRegrasComunicacao::FiltraTecla(c.campo, c.tecla);
        EXPECT_EQ(r.Tecla, c.digitada) << static_cast<int>(c.campo) << " " << int(c.tecla);
        EXPECT_EQ(r.Alterado, c.alterado) << static_cast<int>(c.campo) << " " << int(c.tecla);
        EXPECT_EQ(r.Proximo, c.proximo) << static_cast<int>(c.campo) << " " << int(c.tecla);
    }
    EXPECT_TRUE(TRegrasComunicacao::DeleteAltera(46));
    EXPECT_FALSE(TRegrasComunicacao::DeleteAltera(8));
}

TEST(RegrasCampos, SizeFormats) {
    // Leaving a checked ASCII or BCD radio fills its size and empties the other.
    TFormatoPagina f;
    f.Ascii = true;
    f.TamBcd = "3";
    EXPECT_TRUE(TRegrasComunicacao::SaiRadioAscii(f));
    EXPECT_EQ(f.TamAscii, "4");
    EXPECT_EQ(f.TamBcd, "");
    f = {};
    f.Bcd = true;
    f.TamAscii = "5";
    EXPECT_TRUE(TRegrasComunicacao::SaiRadioBcd(f));
    EXPECT_EQ(f.TamBcd, "2");
    EXPECT_EQ(f.TamAscii, "");
    // An unchecked radio changes nothing.
    f = {};
    f.TamAscii = "5";
    EXPECT_FALSE(TRegrasComunicacao::SaiRadioAscii(f));
    EXPECT_FALSE(TRegrasComunicacao::SaiRadioBcd(f));
    EXPECT_EQ(f.TamAscii, "5");

    // Leaving a size field.
    struct Caso {
        bool ascii;  // else BCD
        bool marcado;
        const char* digitado;
        const char* resultado;
    };
    for (const Caso& c : {Caso{true, true, "1", "4"}, Caso{true, true, "x", "4"},
                          Caso{true, true, "12", "12"}, Caso{false, true, "0", "2"},
                          Caso{false, true, "12", "12"}, Caso{true, false, "7", ""},
                          Caso{false, false, "7", ""}}) {
        TFormatoPagina g;
        if (c.ascii) {
            g.Ascii = c.marcado;
            g.TamAscii = c.digitado;
            TRegrasComunicacao::SaiTamanhoAscii(g);
            EXPECT_EQ(g.TamAscii, c.resultado) << c.digitado;
        } else {
            g.Bcd = c.marcado;
            g.TamBcd = c.digitado;
            TRegrasComunicacao::SaiTamanhoBcd(g);
            EXPECT_EQ(g.TamBcd, c.resultado) << c.digitado;
        }
    }

    // A binary format empties both sizes; "Sem Tamanho" alone does not.
    for (bool hl : {true, false}) {
        TFormatoPagina b;
        b.BinarioHL = hl;
        b.BinarioLH = !hl;
        b.TamAscii = "4";
        b.TamBcd = "2";
        TRegrasComunicacao::SaiRadioBinario(b);
        EXPECT_EQ(b.TamAscii, "");
        EXPECT_EQ(b.TamBcd, "");
    }
    TFormatoPagina sem;
    sem.SemTamanho = true;
    sem.TamAscii = "4";
    TRegrasComunicacao::SaiRadioBinario(sem);
    EXPECT_EQ(sem.TamAscii, "4");
}

TEST(RegrasCampos, EnablingRules) {
    EXPECT_TRUE(TRegrasComunicacao::CodTefGwHabilitado(0));
    EXPECT_FALSE(TRegrasComunicacao::CodTefGwHabilitado(1));

    struct Conjunto {
        int modo;
        int item;
        bool habilitado;
    };
    for (const Conjunto& c : {Conjunto{0, 0, false}, Conjunto{1, 1, false}, Conjunto{128, 0, true},
                              Conjunto{129, 1, true}}) {
        EXPECT_EQ(TRegrasComunicacao::ItemConjuntoCaracteres(c.modo), c.item) << c.modo;
        EXPECT_EQ(TRegrasComunicacao::ConjuntoCaracteresHabilitado(c.modo), c.habilitado) << c.modo;
    }

    // Kind 3 (the product's router, class 2): the port choice; kind 6 (direct, class 3): the size
    // formats and the gateway group, at 155 without the size-in-total permission, else 198.
    struct Tcp {
        int tipo, classe;
        uint8_t flag;
        bool formato, soma, cripto;
        int topo;
        bool cnf_porta;
    };
    for (const Tcp& c : {Tcp{3, 2, 0, false, false, false, 198, true},
                         Tcp{3, 2, 1, false, true, false, 198, true},
                         Tcp{6, 3, 0, true, false, true, 155, false},
                         Tcp{6, 3, 1, true, true, true, 198, false},
                         Tcp{4, 2, 1, false, false, false, 198, false}}) {
        const THabilitacaoTcpIp h = TRegrasComunicacao::HabilitacaoTcpIp(c.tipo, c.classe, c.flag);
        EXPECT_EQ(h.Formato, c.formato) << c.tipo << " " << int(c.flag);
        EXPECT_EQ(h.SomaHeader, c.soma) << c.tipo << " " << int(c.flag);
        EXPECT_EQ(h.CriptoGateway, c.cripto) << c.tipo << " " << int(c.flag);
        EXPECT_EQ(h.TopoCriptoGateway, c.topo) << c.tipo << " " << int(c.flag);
        EXPECT_EQ(h.CnfPorta, c.cnf_porta) << c.tipo << " " << int(c.flag);
    }
}

TEST(RegrasCampos, ADirectPageShowsTheFormatItStores) {
    // A stored format stays; none (an entry of a router, or "Sem Tamanho" of an SSL entry, which
    // this page has no radio for) shows low-high, what Salvar stores without a choice.
    struct Caso {
        TFormatoPagina carregado;
        bool hl, lh, ascii;
        const char* tam_ascii;
    };
    TFormatoPagina hl, ascii, nenhum, sem_tamanho;
    hl.BinarioHL = true;
    ascii.Ascii = true;
    ascii.TamAscii = "7";
    sem_tamanho.SemTamanho = true;
    for (const Caso& c : {Caso{hl, true, false, false, ""}, Caso{ascii, false, false, true, "7"},
                          Caso{nenhum, false, true, false, ""},
                          Caso{sem_tamanho, false, true, false, ""}}) {
        TFormatoPagina f = c.carregado;
        TRegrasComunicacao::FormatoDireto(f);
        EXPECT_EQ(f.BinarioHL, c.hl);
        EXPECT_EQ(f.BinarioLH, c.lh);
        EXPECT_EQ(f.Ascii, c.ascii);
        EXPECT_EQ(f.TamAscii, c.tam_ascii);
        EXPECT_FALSE(f.SemTamanho);
    }
}

TEST(RegrasCampos, ButtonStateRule) {
    struct Caso {
        const char* nome;
        bool compartilhado;
        char primeiro;
        bool desabilita;
    };
    for (const Caso& c : {Caso{"KORVO", true, 'C', true}, Caso{"korvo", true, 'I', false},
                          Caso{"KORVO", false, 'I', false}, Caso{"Banco", true, 'I', true},
                          Caso{"Banco", true, 'C', false}, Caso{"Banco", false, 'I', true},
                          Caso{"Banco", false, 'C', true}})
        EXPECT_EQ(TRegrasComunicacao::DesabilitaGravacao(c.nome, c.compartilhado, c.primeiro),
                  c.desabilita)
            << c.nome << " " << c.compartilhado << " " << c.primeiro;
}

TEST(RegrasCampos, NomesPareadosOnlyTheKnownPairsInOrder) {
    struct Caso {
        const char* rede;
        const char* codigo_if;
        bool pareados;
    };
    for (const Caso& c : {Caso{"BOD", "BOD CREDITO", true}, Caso{"cp marisa", "CPresente Marisa", true},
                          Caso{"BODCREDITO", "BOD", false}, Caso{"CPRESENTEMARISA", "CPMARISA", false},
                          Caso{"BOD", "CPMARISA", false}, Caso{"Banco", "Banco", false}})
        EXPECT_EQ(TRegrasComunicacao::NomesPareados(c.rede, c.codigo_if), c.pareados)
            << c.rede << " " << c.codigo_if;
}

TEST(RegrasCanal, ListScanAndRemoval) {
    EXPECT_TRUE(TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo("12;40;", "40"));
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo("12;40;", "4"));
    EXPECT_TRUE(TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo("12;40", "40"));
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo("7", "7"));
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_VerificaIDAtivo("", "7"));
    struct Caso {
        const char* lista;
        const char* codigo_if;
        const char* resultado;
    };
    for (const Caso& c : {Caso{"12;40;12;", "12", "40;"}, Caso{"12;40", "12", "40;"},
                          Caso{"12;", "12", ""}, Caso{"", "12", ""}})
        EXPECT_EQ(TRegrasComunicacao::CanalCompartilhado_RemoveConfAnterior(c.lista, c.codigo_if), c.resultado)
            << c.lista;
    EXPECT_TRUE(TRegrasComunicacao::EscolhaCanal("Compartilhada 4 - TCP/IP Direto"));
    EXPECT_FALSE(TRegrasComunicacao::EscolhaCanal("Interface Host 6 - TCP/IP Direto"));
    EXPECT_FALSE(TRegrasComunicacao::EscolhaCanal(""));
}

// ---- Over a product root ----------------------------------------------------------------------

class RegrasComunicacao : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        EsqueceHost();
        prepara_gravacoes();
        BackupFeito = false;
    }
    void TearDown() override {
        EsqueceHost();
        RaizComLog::TearDown();
    }

    // The choice of the item whose text is interface, with the change log going to textos_.
    TEscolhaGravacao escolha(const char* interface) { return {interface, &evt_}; }

    // Salvar of page 1 (X.25), 3 (TCP/IP) or 9 (SSL) through the rules, with values that pass
    // its checks or, valida false, with its first address empty.
    static TGravacao salva(TRegrasComunicacao& r, int pagina, bool valida, const TEscolhaGravacao& e) {
        const char* endereco = valida ? "10.0.0.5" : "";
        if (pagina == 1) {
            TTelaX25 t;
            t.Pagina.EnderecoRemoto = valida ? "5678" : "";
            return r.SalvaX25(t, e);
        }
        if (pagina == 9) {
            TTelaSsl t;
            t.Pagina.Endereco1 = endereco;
            t.Pagina.Porta1 = "3001";
            return r.SalvaSsl(t, e);
        }
        return r.SalvaTcpIp(tela_tcpip(endereco, "3001"), e);
    }

    // The copies of comunic.cnf in the Backup folder.
    int copias_backup() const {
        int copias = 0;
        DIR* pasta = opendir((raiz_ / "Backup").c_str());
        if (pasta == nullptr) return 0;
        while (const dirent* e = readdir(pasta))
            if (std::string(e->d_name).rfind("comunic.cnf.", 0) == 0) ++copias;
        closedir(pasta);
        return copias;
    }

    // The model of (rede, IF) loaded from comunic.cnf, and its rules.
    TRegrasComunicacao regras(int rede, int codigo_if, bool usa_canal = false) {
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, codigo_if, rede, "", cnf(), "T");
        EXPECT_TRUE(modelo_->Carrega());
        return TRegrasComunicacao(*modelo_, codigo_if, rede, usa_canal);
    }

    // The network entry rede as comunic.cnf holds it now.
    TRegRede no_arquivo(int rede, int codigo_if = 100) const {
        TComunicacao lido(nullptr, 0, codigo_if, rede, "", cnf(), "T");
        EXPECT_TRUE(lido.Carrega());
        return lido.TabRedes[rede];
    }

    // The TCP/IP page of a direct interface (kind 6) as the operator left it.
    static TTelaTcpIp tela_tcpip(const char* e1, const char* p1, const char* e2 = "",
                                 const char* p2 = "") {
        TTelaTcpIp t;
        t.Pagina.Endereco1 = e1;
        t.Pagina.Porta1 = p1;
        t.Pagina.Endereco2 = e2;
        t.Pagina.Porta2 = p2;
        t.Pagina.Formato.BinarioHL = true;
        return t;
    }

    // The refusal shown: one box with the message captioned with message 8, and the beeps.
    void espera_recusa(const TRecusa& r, int mensagem, C campo, int bipes = 1,
                       IconeDialogo icone = IconeDialogo::Nenhum) {
        EXPECT_EQ(r.Mensagem, mensagem);
        EXPECT_EQ(r.Campo, campo);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto, Msg(mensagem));
        EXPECT_EQ(dialogos_.caixas[0].titulo, Msg(8));
        EXPECT_EQ(dialogos_.caixas[0].icone, icone);
        EXPECT_EQ(dialogos_.bipes, bipes);
    }

    TEvtLogLinkset evt_{"CfKorvo", "/opt/korvo/cfkorvo"};
    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(RegrasComunicacao, TheChosenInterface) {
    grava({});
    regras(10, 100);
    EXPECT_EQ(TRegrasComunicacao::TipoSelecionado(*modelo_, "Web Services"), 1);
    EXPECT_EQ(TRegrasComunicacao::TipoSelecionado(*modelo_, "  "), -1);
    EXPECT_EQ(TRegrasComunicacao::TipoSelecionado(*modelo_, "Interface Host 3 - x"), 3);

    const TEscolhaInterface direto = TRegrasComunicacao::Escolha(*modelo_, "Interface Host 6 - TCP/IP Direto");
    EXPECT_EQ(direto.Tipo, 6);
    EXPECT_EQ(direto.Classe, 3);
    EXPECT_FALSE(direto.SemPagina);
    EXPECT_FALSE(direto.Canal());
    const TEscolhaInterface ssl = TRegrasComunicacao::Escolha(*modelo_, "Interface Host 2 - SSL");
    EXPECT_EQ(ssl.Classe, 9);
    const TEscolhaInterface compartilhada = TRegrasComunicacao::Escolha(*modelo_, "Compartilhada 4 - x");
    EXPECT_TRUE(compartilhada.Canal());
    EXPECT_TRUE(TRegrasComunicacao::Escolha(*modelo_, "").SemPagina);
    const std::string incompativel = std::string("Interface Host 6 - ") + Msg(262);
    EXPECT_TRUE(TRegrasComunicacao::Escolha(*modelo_, incompativel).SemPagina);
}

TEST_F(RegrasComunicacao, HostPairs) {
    grava_linkset_bin("[GERAL]\nMaximoRedes=2000\nMaximoIFS=2000\n"
                      "[REDES]\n010=Banco Cem\n011=BOD\n999=Velha\n"
                      "[IFS]\n100=Banco Cem\n101=BOD Credito\n229=Carga\n999=Velha\n");
    struct Caso {
        int16_t rede, codigo_if;
        uint16_t mascara;
        int16_t rede2, if2;
        bool aceito;
        int mensagem;
    };
    for (const Caso& c : {Caso{10, 100, 0, 0, 0, true, 0}, Caso{11, 101, 0, 0, 0, true, 0},
                          Caso{10, 229, 0x100, 0, 0, true, 0}, Caso{10, 229, 0, 0, 0, false, 745},
                          Caso{10, 229, 0, 999, 999, false, 689}}) {
        TInformacoesHost host{};
        host.CodigoRede = c.rede;
        host.CodigoIF = c.codigo_if;
        host.MascaraTipos = c.mascara;
        host.QtdCertificados = c.rede2;
        host.MostraUrlsLogon = c.if2;
        EXPECT_EQ(TRegrasComunicacao::AceitaParHost(host), c.aceito) << c.rede << " " << c.codigo_if;
        if (!c.aceito) {
            EXPECT_EQ(TRegrasComunicacao::MensagemParRecusado(host), c.mensagem);
        }
    }
}

// ---- Checks before a save ---------------------------------------------------------------------

TEST_F(RegrasComunicacao, TcpIpChecksRefuseInOrderAndWriteNothing) {
    struct Caso {
        const char* e1;
        const char* p1;
        const char* e2;
        const char* p2;
        int mensagem;  // 0: the save passes
        C campo;
    };
    const Caso casos[] = {
        {"", "3000", "", "", 119, C::Endereco1},          {"010.1.1.1", "3000", "", "", 119, C::Endereco1},
        {"0.1.1.1", "3000", "", "", 119, C::Endereco1},   {"1.1.1", "3000", "", "", 119, C::Endereco1},
        {"256.1.1.1", "3000", "", "", 119, C::Endereco1}, {"10.0.0.1", "0", "", "", 120, C::Porta1},
        {"10.0.0.1", "65536", "", "", 120, C::Porta1},    {"10.0.0.1", "ab", "", "", 120, C::Porta1},
        {"10.0.0.1", "1", "10.0.0.300", "5", 119, C::Endereco2},
        {"10.0.0.1", "1", "10.0.0.2", "99999", 120, C::Porta2},
        {"10.0.0.1", "1", "10.0.0.2", "", 121, C::Porta2}, {"10.0.0.1", "1", "", "5", 121, C::Porta2},
        {"10.0.0.1", "1", "", "", 0, C::Nenhum},          {"10.0.0.1", "65535", "10.0.0.2", "7", 0, C::Nenhum},
    };
    for (const Caso& c : casos) {
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        TRegrasComunicacao r = regras(10, 100);
        const TTelaTcpIp tela = tela_tcpip(c.e1, c.p1, c.e2, c.p2);
        const TRecusa recusa = r.ChecaTcpIp(tela);
        if (c.mensagem == 0) {
            EXPECT_FALSE(recusa.Recusada()) << c.e1 << " " << c.p1;
            EXPECT_TRUE(dialogos_.caixas.empty());
            r.GravaTcpIp(tela, 6);
            ASSERT_TRUE(r.Confirma());
            EXPECT_EQ(no_arquivo(10).TcpIp().PortaPrimaria, TComunicacao::TextoParaInteiro(c.p1));
            continue;
        }
        espera_recusa(recusa, c.mensagem, c.campo);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    }
}

TEST_F(RegrasComunicacao, TcpIpCharacterSetAndGatewayCode) {
    grava({rede_tcpip(10, 3, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    TRegrasComunicacao r = regras(10, 100);
    TTelaTcpIp tela = tela_tcpip("10.0.0.1", "1");
    tela.ConjuntoHabilitado = true;
    tela.Pagina.ConjuntoCaracteres = -1;
    espera_recusa(r.ChecaTcpIp(tela), 117, C::ConjuntoCaracteres);
    dialogos_.caixas.clear();
    tela.ConjuntoHabilitado = false;  // a disabled group is not asked for
    tela.CodTefGwHabilitado = true;
    tela.Pagina.CnfPorta = 0;
    espera_recusa(r.ChecaTcpIp(tela), 122, C::CodTefGw, 2);
    dialogos_.caixas.clear();
    // The code is digits however it came into its field.
    for (const char* codigo : {"x;", "4\n[Outra]", "4 2"}) {
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        tela.Pagina.CodTefGw = codigo;
        espera_recusa(r.ChecaTcpIp(tela), 122, C::CodTefGw);
    }
    tela.Pagina.CodTefGw = "42";
    EXPECT_FALSE(r.ChecaTcpIp(tela).Recusada());
    tela.Pagina.CodTefGw.clear();
    tela.Pagina.CnfPorta = 1;  // "Individual" needs no code
    EXPECT_FALSE(r.ChecaTcpIp(tela).Recusada());
}

TEST_F(RegrasComunicacao, SslChecks) {
    const std::string existente = raiz_ / "cert.pem";
    std::ofstream(existente) << "x";
    mkdir((raiz_ / "pasta.pem").c_str(), 0700);
    const std::string pasta = raiz_ / "pasta.pem";
    struct Caso {
        const char* e1;
        const char* p1;
        const char* e2;
        const char* p2;
        std::string certificado;
        int mensagem;
        C campo;
        IconeDialogo icone;
    };
    const Caso casos[] = {
        {"  ", "443", "", "", "", 697, C::Endereco1, IconeDialogo::Erro},
        {"servidor.exemplo", "0", "", "", "", 120, C::Porta1, IconeDialogo::Nenhum},
        {"servidor.exemplo", "443", "outro", "", "", 120, C::Porta2, IconeDialogo::Nenhum},
        {"servidor.exemplo", "443", "", "8", "", 121, C::Porta2, IconeDialogo::Nenhum},
        {"servidor.exemplo", "443", "", "", "/nao/existe.pem", 698, C::ArquivoCert, IconeDialogo::Erro},
        {"servidor.exemplo", "443", "", "", pasta, 698, C::ArquivoCert, IconeDialogo::Erro},
        {"servidor.exemplo", "443", "", "", existente, 0, C::Nenhum, IconeDialogo::Nenhum},
        // A line break in a host name or the certificate path, however it came into its field,
        // would add lines to confcom.ini.
        {"host\n[Outra]\nHostNamePrimario=evil", "443", "", "", "", 697, C::Endereco1,
         IconeDialogo::Erro},
        {"servidor.exemplo", "443", "outro\r\n[x]", "443", "", 697, C::Endereco2, IconeDialogo::Erro},
        {"servidor.exemplo", "443", "", "", existente + "\n[x]", 698, C::ArquivoCert,
         IconeDialogo::Erro},
    };
    for (const Caso& c : casos) {
        grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        TRegrasComunicacao r = regras(10, 100);
        TTelaSsl tela;
        tela.Pagina.Endereco1 = c.e1;
        tela.Pagina.Porta1 = c.p1;
        tela.Pagina.Endereco2 = c.e2;
        tela.Pagina.Porta2 = c.p2;
        tela.Pagina.ArquivoCert = c.certificado;
        const TRecusa recusa = r.ChecaSsl(tela);
        if (c.mensagem == 0) {
            EXPECT_FALSE(recusa.Recusada());
            r.GravaSsl(tela, 2);
            ASSERT_TRUE(r.Confirma());
            EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "servidor.exemplo");
            EXPECT_EQ(confcom().LeTexto("Banco Cem", "ArquivoCert"), existente);
            continue;
        }
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        espera_recusa(recusa, c.mensagem, c.campo, 1, c.icone);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes) << c.e1;
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes) << c.e1;
    }
}

// The certificate path a setting keeps is a Windows-1252 text; the file it names is found under
// the file system's name (UTF-8): "Área de Trabalho/caacento.pem" is accepted and stored as the
// text, not refused as a file that does not exist.
TEST_F(RegrasComunicacao, ACertificatePathWithAnAccentNamesItsFile) {
    const std::string pasta = raiz_ / "\xC3\x81rea de Trabalho";
    ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
    std::ofstream(pasta + "/caacento.pem") << "x";
    const std::string texto = raiz_ / "\xC1rea de Trabalho/caacento.pem";
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    TRegrasComunicacao r = regras(10, 100);
    TTelaSsl tela;
    tela.Pagina.Endereco1 = "servidor.exemplo";
    tela.Pagina.Porta1 = "443";
    tela.Pagina.ArquivoCert = texto;
    EXPECT_FALSE(r.ChecaSsl(tela).Recusada());
    EXPECT_TRUE(dialogos_.caixas.empty());
    r.GravaSsl(tela, 2);
    ASSERT_TRUE(r.Confirma());
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "ArquivoCert"), texto);
}

// A certificate path typed with a character Windows-1252 lacks names a file that exists, but the
// setting cannot store it: the save is refused with the chooser's box, which says why (not
// "Arquivo de certificação inválido."), the field is the one to focus, and nothing is written.
TEST_F(RegrasComunicacao, ATypedCertificatePathTheCodePageLacksGetsTheChoosersBox) {
    const std::string pasta = raiz_ / "\xE8\xAF\x81\xE4\xB9\xA6";
    ASSERT_EQ(mkdir(pasta.c_str(), 0700), 0);
    std::ofstream(pasta + "/c.pem") << "x";
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    TRegrasComunicacao r = regras(10, 100);
    TTelaSsl tela;
    tela.Pagina.Endereco1 = "servidor.exemplo";
    tela.Pagina.Porta1 = "443";
    tela.Pagina.ArquivoCertNoSistema = pasta + "/c.pem";
    tela.Pagina.ArquivoCert = raiz_ / "?\?/c.pem";   // the field's text as Windows-1252
    const TRecusa recusa = r.ChecaSsl(tela);
    EXPECT_TRUE(recusa.Recusada());
    EXPECT_EQ(recusa.Campo, CampoComunicacao::ArquivoCert);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto,
              "O caminho " + (raiz_ / "\x81\xE8\xAF\x81\x81\xE4\xB9\xA6/c.pem") +
                  " tem caracteres que as configura\xE7\xF5" "es n\xE3o podem guardar: escolha uma "
                  "pasta ou um arquivo cujo caminho s\xF3 tenha letras do alfabeto latino.");
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_EQ(dialogos_.bipes, 1);
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
}

// A save whose settings file cannot be written says which file and why, and leaves no entry:
// confcom.ini refused by a read-only folder (the SSL host names go there) or a value the INI
// writer refuses, comunic.cnf refused by a read-only folder.
TEST_F(RegrasComunicacao, AFailedWriteNamesTheFileAndItsCause) {
    const std::string pasta = raiz_ / "config";
    struct Caso {
        const char* nome;
        const char* host;  // the SSL page's primary host, or null for the TCP/IP page
        bool somente_leitura;
        std::string arquivo;
        std::string causa;
    };
    const Caso casos[] = {
        {"ssl-read-only", "servidor.exemplo", true, confcom_caminho(), std::strerror(EROFS)},
        {"tcpip-read-only", nullptr, true, cnf(), std::strerror(EROFS)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TRegrasComunicacao r = regras(10, 100);
        TGravacao g;
        {
            zvtest::PastaSomenteLeitura somente_leitura(pasta);
            if (c.host != nullptr) {
                TTelaSsl t;
                t.Pagina.Endereco1 = c.host;
                t.Pagina.Porta1 = "443";
                g = r.SalvaSsl(t, escolha("Interface Host 2 - SSL"));
            } else {
                g = r.SalvaTcpIp(tela_tcpip("10.0.0.5", "3001"), escolha("Interface Host 6 - TCP/IP Direto"));
            }
        }
        EXPECT_EQ(g.Desfecho, DesfechoGravacao::NaoConfirmada);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + c.arquivo + ": " + c.causa});
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_TRUE(textos_.textos.empty());
    }

    // A value with a line break that got past the page's checks is refused by the INI writer
    // itself: the model's store names confcom.ini and the cause, and no line of it reaches the
    // file (the page's other keys are written, each on its line).
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0)});
    TComunicacao m(nullptr, 0, 100, 10, "", cnf(), "");
    ASSERT_TRUE(m.Carrega());
    TPaginaSsl pagina;
    pagina.Endereco1 = "host\n[Outra]\nHostNamePrimario=evil";
    pagina.Porta1 = "443";
    m.LimpaFalhaGravacao();
    m.GravaSsl(pagina, 1, 10, 100);
    EXPECT_EQ(m.FalhaGravacao().Arquivo, confcom_caminho());
    EXPECT_EQ(m.TextoFalhaGravacao(),
              Msg(552) + "\n" + confcom_caminho() + ": um texto com quebra de linha ou longo demais n\343o pode ser gravado");
    EXPECT_EQ(confcom().Secoes(), (std::vector<std::string>{"Geral", "Banco Cem"}));
    EXPECT_EQ(confcom().Chaves("Banco Cem"), std::vector<std::string>{"PortaPrimario"});
}

// A save or a deletion is one change of every settings file it touches: when one of them is
// refused (comunic.cnf's new text never takes its name, or the INI writer refuses a value too
// long for its line), confcom.ini and comunic.cnf stay byte for byte as they were, the box names
// the file and the cause, nothing is logged, no staged copy is left, and the model reads what
// the files hold.
TEST_F(RegrasComunicacao, ARefusedFileLeavesEverySettingsFileAsItWas) {
    // A certificate that exists under a path of 4,060 bytes: the field takes it, the INI line
    // cannot.
    std::string cert = raiz_ / "c";
    mkdir(cert.c_str(), 0700);
    while (cert.size() < 3800) {
        cert += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(cert.c_str(), 0700), 0);
    }
    cert += "/" + std::string(4060 - cert.size() - 1, 'k');
    ASSERT_EQ(cert.size(), 4060u);
    zvtest::put_file(cert, "certificado");
    const std::string sem_causa = "um texto com quebra de linha ou longo demais n\343o pode ser gravado";

    enum class Acao { Ssl, TcpIp, Exclui };
    struct Caso {
        const char* nome;
        Acao acao;
        const char* guardado;  // the stored host name of the SSL entry, or null (an address)
        const char* endereco;  // what the operator typed as the first host
        bool cert_longo;       // the certificate path too long for the INI line
    };
    const Caso casos[] = {
        {"ssl: an address over stored host names", Acao::Ssl, "srv.antigo", "10.0.0.5", false},
        {"ssl: a new host name over an address", Acao::Ssl, nullptr, "srv.novo", false},
        {"ssl: a certificate path too long", Acao::Ssl, "srv.antigo", "srv.novo", true},
        {"tcp/ip over an ssl entry", Acao::TcpIp, "srv.antigo", "10.0.0.5", false},
        {"excluir", Acao::Exclui, "srv.antigo", "", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::remove_tree(confcom_caminho());
        confcom().EscreveTexto("Geral", "Versao", "1");
        if (c.guardado != nullptr) {
            grava({rede_tcpip(10, 2, 0, "255.255.255.255", 65535, "255.255.255.255", 65535, 1, 2)});
            PerfilIni ini = confcom();
            ini.EscreveTexto("Banco Cem", "HostNamePrimario", c.guardado);
            ini.EscreveTexto("Banco Cem", "PortaPrimario", "443");
            ini.EscreveTexto("Banco Cem", "HostNameSecundario", "srv.reserva");
            ini.EscreveTexto("Banco Cem", "PortaSecundario", "444");
        } else {
            grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 1, 2)});
        }
        confcom().EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TRegrasComunicacao r = regras(10, 100);
        const std::string recusado = c.cert_longo ? confcom_caminho() : cnf();
        const std::string causa = c.cert_longo ? sem_causa : std::strerror(EROFS);
        {
            std::optional<zvtest::ArquivoSomenteLeitura> somente_leitura;
            if (!c.cert_longo) somente_leitura.emplace(cnf());
            if (c.acao == Acao::Ssl) {
                TTelaSsl t;
                t.Pagina.Endereco1 = c.endereco;
                t.Pagina.Porta1 = "443";
                if (c.cert_longo) t.Pagina.ArquivoCert = cert;
                const TGravacao g = r.SalvaSsl(t, escolha("Interface Host 2 - SSL"));
                EXPECT_EQ(g.Desfecho, DesfechoGravacao::NaoConfirmada);
            } else if (c.acao == Acao::TcpIp) {
                const TGravacao g = r.SalvaTcpIp(tela_tcpip(c.endereco, "3001"),
                                                 escolha("Interface Host 6 - TCP/IP Direto"));
                EXPECT_EQ(g.Desfecho, DesfechoGravacao::NaoConfirmada);
            } else {
                EXPECT_FALSE(r.ExcluiRede(modelo_->ClasseInterfaceAtual()));
            }
        }
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + recusado + ": " + causa});
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
        // The model holds what the file holds: the SSL page shows the stored entry again.
        TPaginaSsl pagina;
        modelo_->CarregaSsl(pagina, 10, 100);
        EXPECT_EQ(pagina.Endereco1, c.guardado != nullptr ? c.guardado : "10.0.0.9");
        EXPECT_EQ(no_arquivo(10).TcpIp().PortaPrimaria, c.guardado != nullptr ? 65535 : 443);
        EXPECT_EQ(modelo_->TabRedes[10].Codigo, 10);
    }
}

// A crash half-way through putting a save in place (confcom.ini renamed in, comunic.cnf not
// yet) leaves a journal; the next load of the settings finishes the change, so both files hold
// the new settings and nothing of the change is left beside them.
TEST_F(RegrasComunicacao, ACrashHalfWayIsFinishedAtTheNextLoad) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 1, 2)});
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // The process ends at the rename that would put comunic.cnf's new text in place.
        static std::string alvo;
        alvo = cnf();
        ZV_FileSyscalls()->rename_at = zvtest::rename_at_by_path;
        ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
            if (alvo == para) _exit(0);
            return ZV_FileSyscallsDefault()->rename(de, para, flags);
        };
        TRegrasComunicacao r = regras(10, 100);
        TTelaSsl t;
        t.Pagina.Endereco1 = "srv.novo";
        t.Pagina.Porta1 = "443";
        r.SalvaSsl(t, escolha("Interface Host 2 - SSL"));
        _exit(3);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    // Half-way: the host name is in confcom.ini, comunic.cnf is the old one.
    ASSERT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "srv.novo");
    ASSERT_EQ(zvtest::file_bytes(cnf()), cnf_antes);

    TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(lido.Carrega());
    EXPECT_EQ(std::string(lido.TabRedes[10].TcpIp().EnderecoPrimario.data()), "255.255.255.255");
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "srv.novo");
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// A save through the staged copies changes only the lines it must, as the same writes made on
// the file itself do: the comments, the order of the sections and keys, the other IFs' sections
// and the headers' own style stay as the file had them; the file keeps its mode.
TEST_F(RegrasComunicacao, ASaveChangesOnlyTheLinesItMust) {
    grava({rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 1, 2)});
    const std::string antes =
        "; configura\347\365es\r\n"
        "[Geral]   ; a cabe\347a\r\n"
        "Versao=1\r\n"
        "\r\n"
        "[Banco Cem] ; o IF\r\n"
        "  Observacao = x\r\n"
        "; fim do IF\r\n"
        "[Outro]\r\n"
        "Chave=valor\r\n";
    // The same two keys written on a copy of the file, straight.
    const std::string direto = raiz_ / "direto.ini";
    zvtest::put_file(direto, antes);
    PerfilIni(direto).EscreveTexto("Banco Cem", "HostNamePrimario", "srv.novo");
    PerfilIni(direto).EscreveTexto("Banco Cem", "PortaPrimario", "443");
    zvtest::put_file(confcom_caminho(), antes);
    ASSERT_EQ(chmod(confcom_caminho().c_str(), 0640), 0);
    TRegrasComunicacao r = regras(10, 100);
    TTelaSsl t;
    t.Pagina.Endereco1 = "srv.novo";
    t.Pagina.Porta1 = "443";
    ASSERT_EQ(r.SalvaSsl(t, escolha("Interface Host 2 - SSL")).Desfecho, DesfechoGravacao::Gravada);
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), zvtest::file_bytes(direto));
    EXPECT_NE(zvtest::file_bytes(confcom_caminho()).find("[Geral]   ; a cabe\347a\r\n"), std::string::npos);
    EXPECT_NE(zvtest::file_bytes(confcom_caminho()).find("; fim do IF\r\n"), std::string::npos);
    struct stat estado {};
    ASSERT_EQ(stat(confcom_caminho().c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0640u);
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

TEST_F(RegrasComunicacao, X25Checks) {
    grava({rede_x25(10, 1, 0, 0, "", 0, "1234", "")});
    const std::string antes = zvtest::file_bytes(cnf());

    // IF 224's X.25 page is never saved: message 552 without a beep.
    TRegrasComunicacao bloqueada = regras(10, 224);
    TTelaX25 tela;
    tela.Pagina.EnderecoRemoto = "5678";
    espera_recusa(bloqueada.ChecaX25(tela), 552, C::Nenhum, 0);

    struct Caso {
        const char* remoto;
        bool conjunto_habilitado;
        int conjunto;
        int mensagem;
        C campo;
    };
    for (const Caso& c : {Caso{"  ", false, 0, 116, C::EnderecoRemoto},
                          Caso{"1234", true, -1, 117, C::ConjuntoCaracteres},
                          Caso{"1234", false, -1, 0, C::Nenhum}, Caso{"1234", true, 1, 0, C::Nenhum}}) {
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        TRegrasComunicacao r = regras(10, 100);
        TTelaX25 t;
        t.Pagina.EnderecoRemoto = c.remoto;
        t.ConjuntoHabilitado = c.conjunto_habilitado;
        t.Pagina.ConjuntoCaracteres = c.conjunto;
        const TRecusa recusa = r.ChecaX25(t);
        if (c.mensagem == 0)
            EXPECT_FALSE(recusa.Recusada()) << c.remoto;
        else
            espera_recusa(recusa, c.mensagem, c.campo);
    }
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

TEST_F(RegrasComunicacao, X25SaveStoresThePage) {
    grava({rede_x25(10, 1, 0, 0, "", 0, "1234", "")});
    TRegrasComunicacao r = regras(10, 100);
    TTelaX25 tela;
    tela.Pagina.EnderecoRemoto = "5678";
    tela.Pagina.UserData = "0aB1c";  // five digits: two bytes, the fifth digit dropped
    tela.Pagina.EnviaEndLocal = true;
    tela.Pagina.Canal1 = true;
    ASSERT_FALSE(r.ChecaX25(tela).Recusada());
    r.GravaX25(tela, 1);
    ASSERT_TRUE(r.Confirma());
    const TRegRedeX25 x25 = no_arquivo(10).X25();
    EXPECT_EQ(std::string(x25.EnderecoRemoto.data()), "5678");
    EXPECT_EQ(x25.TamUserData, 2);
    EXPECT_EQ(x25.UserData[0], 0x0A);
    EXPECT_EQ(x25.UserData[1], 0xB1);
    EXPECT_EQ(x25.EnviaEndLocal, 1);
    EXPECT_EQ(no_arquivo(10).CanalPlaca, 1);  // interface 1 is a Net Open board
}

TEST_F(RegrasComunicacao, AnIFWithoutANameIsNeverSaved) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    TRegrasComunicacao r = regras(10, 101);
    espera_recusa(r.ChecaTcpIp(tela_tcpip("10.0.0.1", "1")), 689, C::Nenhum, 1, IconeDialogo::Erro);
    dialogos_.caixas.clear();
    TTelaSsl ssl;
    ssl.Pagina.Endereco1 = "x";
    ssl.Pagina.Porta1 = "1";
    espera_recusa(r.ChecaSsl(ssl), 689, C::Nenhum, 2, IconeDialogo::Erro);
}

TEST_F(RegrasComunicacao, AFailedCommitSaysSo) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    TRegrasComunicacao r = regras(10, 100);
    ASSERT_EQ(std::remove(cnf().c_str()), 0);  // the model never creates the file
    EXPECT_FALSE(r.Confirma());
    EXPECT_TRUE(mostrou(552));
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    EXPECT_TRUE(r.Confirma());
}

// ---- The save order ---------------------------------------------------------------------------

// Each page's Salvar over network 10 stored as direct TCP/IP at 10.0.0.9:3000: checks, stores,
// commit, then the entry; a refusal writes and logs nothing, and so does a commit that failed
// after the stores.
TEST_F(RegrasComunicacao, EachSaveStoresCommitsThenLogs) {
    struct Caso {
        int pagina;
        const char* item;
        int interface_host;
        std::optional<int> tipo;  // the kind the form takes as its selection
        int titulo;               // the caption of the gateway group; 0: left alone
        int recusa;               // the message of the empty first address
    };
    const Caso casos[] = {
        {1, "Interface Host 1 - X.25 Net Open", 1, std::nullopt, 0, 116},
        {3, "Interface Host 6 - TCP/IP Direto", 6, 6, 256, 119},
        {9, "Interface Host 2 - SSL", 2, 1, 0, 697},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TRegrasComunicacao r = regras(10, 100);
        const TGravacao recusada = salva(r, c.pagina, false, escolha(c.item));
        EXPECT_EQ(recusada.Desfecho, DesfechoGravacao::Recusada);
        EXPECT_EQ(recusada.Recusa.Mensagem, c.recusa);
        EXPECT_EQ(recusada.Recusa.Campo, c.pagina == 1 ? C::EnderecoRemoto : C::Endereco1);
        EXPECT_FALSE(recusada.TipoInterface.has_value());
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_TRUE(textos_.textos.empty());

        dialogos_.caixas.clear();
        const TGravacao g = salva(r, c.pagina, true, escolha(c.item));
        EXPECT_EQ(g.Desfecho, DesfechoGravacao::Gravada);
        EXPECT_EQ(g.TipoInterface, c.tipo);
        EXPECT_EQ(g.TituloCriptoGateway, c.titulo);
        EXPECT_TRUE(dialogos_.caixas.empty());
        const TRegRede rede = no_arquivo(10);
        EXPECT_EQ(rede.InterfaceHost, c.interface_host);
        if (c.pagina == 1)
            EXPECT_EQ(std::string(rede.X25().EnderecoRemoto.data()), "5678");
        else
            EXPECT_EQ(std::string(rede.TcpIp().EnderecoPrimario.data()), "10.0.0.5");
        // The entry's "previous" side is what was stored before the save.
        ASSERT_EQ(textos_.textos.size(), 1u);
        EXPECT_NE(textos_.textos[0].find("10.0.0.9"), std::string::npos) << textos_.textos[0];

        // The stores run, the commit fails: said, and no entry.
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        TRegrasComunicacao sem_arquivo = regras(10, 100);
        ASSERT_EQ(std::remove(cnf().c_str()), 0);
        textos_.textos.clear();
        const TGravacao falha = salva(sem_arquivo, c.pagina, true, escolha(c.item));
        EXPECT_EQ(falha.Desfecho, DesfechoGravacao::NaoConfirmada);
        EXPECT_TRUE(mostrou(552));
        EXPECT_TRUE(textos_.textos.empty());
    }
}

// The change-log cases of the TCP/IP page, run through the save: the entry is built before the
// stores and recorded after the commit.
TEST_F(RegrasComunicacao, TcpIpSaveLogsWhatChanged) {
    for (const CasoLogTcpIp& c : CasosLogTcpIp()) {
        SCOPED_TRACE(std::string(c.endereco) + ":" + c.porta);
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        textos_.textos.clear();
        TRegrasComunicacao r = regras(10, 100);
        const TGravacao g = r.SalvaTcpIp(tela_tcpip(c.endereco, c.porta),
                                         escolha("Interface Host 6 - TCP/IP Direto"));
        EXPECT_EQ(g.Desfecho, DesfechoGravacao::Gravada);
        if (c.esperado.empty()) {
            EXPECT_TRUE(textos_.textos.empty());
        } else {
            ASSERT_EQ(textos_.textos.size(), 1u);
            EXPECT_EQ(textos_.textos[0], c.esperado);
        }
    }
}

// ---- Sub-network 02 ---------------------------------------------------------------------------

TEST_F(RegrasComunicacao, SubNetwork02EmptySetPassesOnTcpIpAndSslNotOnX25) {
    confcom().EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    TRegrasComunicacao tcp = regras(10, 100);
    const TTelaTcpIp tela = tela_tcpip("10.0.0.9", "3000");
    ASSERT_FALSE(tcp.ChecaTcpIp(tela).Recusada());
    tcp.GravaTcpIp(tela, 6);
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_01"), "10.0.0.9:3000;");
    EXPECT_TRUE(confcom().ExisteChave("Banco Cem", "SubRede_02"));
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_02"), "");

    // The sub-network's own checks: the first pair may be empty, not wrong.
    TTelaTcpIp errada = tela;
    errada.SubRede2 = {"10.1.1.1", "0", "", ""};
    espera_recusa(tcp.ChecaTcpIp(errada), 120, C::Porta1SubRede2);
    dialogos_.caixas.clear();
    errada.SubRede2 = {"", "", "10.1.1.2", ""};
    espera_recusa(tcp.ChecaTcpIp(errada), 121, C::Porta2SubRede2, 2);
    dialogos_.caixas.clear();

    // An SSL entry keeps the sets of its own page.
    grava({rede_tcpip(10, 2, 0, "10.0.0.8", 443, "", 0, 0, 0)});
    TRegrasComunicacao ssl = regras(10, 100);
    TTelaSsl t;
    t.Pagina.Endereco1 = "10.0.0.8";
    t.Pagina.Porta1 = "443";
    t.SubRede2 = {"10.1.1.1", "444", "", ""};
    ASSERT_FALSE(ssl.ChecaSsl(t).Recusada());
    ssl.GravaSsl(t, 2);
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_01"), "10.0.0.8:443;");
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_02"), "10.1.1.1:444;");

    grava({rede_x25(10, 1, 0, 0, "", 0, "1234", "")});
    TRegrasComunicacao x25 = regras(10, 100);
    TTelaX25 tx;
    tx.Pagina.EnderecoRemoto = "1234";
    espera_recusa(x25.ChecaX25(tx), 116, C::EnderecoRemotoSubRede2, 3);
    tx.SubRede2 = {" 77 ", "0A"};
    dialogos_.caixas.clear();
    ASSERT_FALSE(x25.ChecaX25(tx).Recusada());
    x25.GravaX25(tx, 1);
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_01"), "1234:;");
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "SubRede_02"), "77:0A;");
}

TEST_F(RegrasComunicacao, SubNetworkKeysGoToTheSectionsOfTheIF) {
    struct Caso {
        int codigo_if;
        std::vector<std::string> secoes;
    };
    const Caso casos[] = {
        {41, {"41", "Cartao Ticket", "Ticket Accor Service"}},
        {300, {"300"}},
        {100, {"Banco Cem"}},
    };
    for (const Caso& c : casos) {
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        confcom().EscreveTexto(c.secoes[0], "HabilitaSubRede", "1");
        TRegrasComunicacao r = regras(10, c.codigo_if);
        TTelaTcpIp tela = tela_tcpip("10.0.0.9", "3000");
        tela.SubRede2 = {"10.2.2.2", "22", "", ""};
        ASSERT_FALSE(r.ChecaTcpIp(tela).Recusada()) << c.codigo_if;
        r.GravaTcpIp(tela, 6);
        for (const std::string& secao : c.secoes) {
            EXPECT_EQ(confcom().LeTexto(secao, "SubRede_01"), "10.0.0.9:3000;") << secao;
            EXPECT_EQ(confcom().LeTexto(secao, "SubRede_02"), "10.2.2.2:22;") << secao;
        }
        confcom().ApagaSecao(c.secoes[0]);
    }
}

TEST_F(RegrasComunicacao, StoredSubNetworksLoad) {
    grava({});
    TRegrasComunicacao r = regras(10, 100);
    TSubRede2X25 x25{"nao", "mexe"};
    EXPECT_FALSE(r.CarregaSubRede2X25(x25));  // sub-network 02 off: fields untouched
    EXPECT_EQ(x25.EnderecoRemoto, "nao");

    PerfilIni ini = confcom();
    ini.EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
    struct Caso {
        const char* armazenado;
        const char* remoto;
        const char* dados;
    };
    for (const Caso& c : {Caso{"12:3", "", ""}, Caso{"1234:56;", "1234", "56"}, Caso{"1.2:56;", "", ""}}) {
        ini.EscreveTexto("Banco Cem", "SubRede_02", c.armazenado);
        TSubRede2X25 s{"velho", "velho"};
        EXPECT_TRUE(r.CarregaSubRede2X25(s));
        EXPECT_EQ(s.EnderecoRemoto, c.remoto) << c.armazenado;
        EXPECT_EQ(s.UserData, c.dados) << c.armazenado;
    }

    struct CasoTcp {
        const char* armazenado;
        TEnderecosRede esperado;
    };
    for (const CasoTcp& c : {CasoTcp{"10.3.3.3:33;10.4.4.4:44;", {"10.3.3.3", "33", "10.4.4.4", "44"}},
                             CasoTcp{"10.3.3.3:33;", {"10.3.3.3", "33", "", ""}},
                             CasoTcp{"10.3.3.3:33;x:44;", {"10.3.3.3", "33", "", ""}},
                             CasoTcp{"01.3.3.3:33;", {"", "", "", ""}}}) {
        ini.EscreveTexto("Banco Cem", "SubRede_02", c.armazenado);
        TEnderecosRede s{"velho", "velho", "velho", "velho"};
        EXPECT_TRUE(r.CarregaSubRede2TcpIp(s));
        EXPECT_EQ(s.Endereco1, c.esperado.Endereco1) << c.armazenado;
        EXPECT_EQ(s.Porta1, c.esperado.Porta1) << c.armazenado;
        EXPECT_EQ(s.Endereco2, c.esperado.Endereco2) << c.armazenado;
        EXPECT_EQ(s.Porta2, c.esperado.Porta2) << c.armazenado;
    }
}

// ---- Deleting ---------------------------------------------------------------------------------

TEST_F(RegrasComunicacao, DeletingATcpIpEntryRemovesItsKeysAndSubNetwork) {
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    PerfilIni ini = confcom();
    ini.EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
    ini.EscreveTexto("Banco Cem", "HabilitaSubRede", "1");
    ini.EscreveTexto("Banco Cem", "SubRede_01", "10.0.0.9:3000;");
    TRegrasComunicacao r = regras(10, 100);
    ASSERT_TRUE(r.PodeExcluir());
    EXPECT_TRUE(r.ExcluiRede(modelo_->ClasseInterfaceAtual()));
    EXPECT_FALSE(ini.ExisteChave("Banco Cem", "IncluiTamanhoNoTamanhoTotal"));
    EXPECT_FALSE(ini.ExisteChave("Banco Cem", "SubRede_01"));
    EXPECT_EQ(no_arquivo(10).Codigo, 255);
    EXPECT_TRUE(dialogos_.caixas.empty());

    // IF 41 with a switch that is not a number: read as off, the keys stay, no failure.
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    ini.EscreveTexto("41", "HabilitaSubRede", "sim");
    ini.EscreveTexto("41", "SubRede_01", "x");
    TRegrasComunicacao r41 = regras(10, 41);
    EXPECT_TRUE(r41.ExcluiRede(modelo_->ClasseInterfaceAtual()));
    EXPECT_EQ(ini.LeTexto("41", "SubRede_01"), "x");
}

TEST_F(RegrasComunicacao, DeletingAnX25EntryLeavesTheTcpIpKeys) {
    grava({rede_x25(10, 1, 0, 0, "", 0, "1234", "")});
    confcom().EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
    TRegrasComunicacao r = regras(10, 100);
    ASSERT_EQ(modelo_->ClasseInterfaceAtual(), 1);
    EXPECT_TRUE(r.ExcluiRede(1));
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal"), "1");
    EXPECT_EQ(no_arquivo(10).Codigo, 255);
}

// IF 100 named "../vitima" in Linkset.bin: its folders would be <root>/vitima instead of
// config/<IF> and tmp/<IF>. The rules give it no name, refuse its deletion with the text that
// says why, refuse its saves, and touch nothing.
TEST_F(RegrasComunicacao, AnIFNameThatLeavesItsFolderTouchesNothing) {
    for (const char* nome : {"../vitima", "../../vitima"}) {
        grava_linkset_bin(std::string("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n"
                                      "[IFS]\n100=") + nome + "\n");
        grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        for (bool usa_canal : {false, true}) {
            TRegrasComunicacao r = regras(10, 100, usa_canal);
            EXPECT_EQ(r.NomeIF(), "") << nome;
            EXPECT_EQ(r.NomeIFGravacao(), "") << nome;
            EXPECT_FALSE(r.SubRedeHabilitada());
            dialogos_.caixas.clear();
            EXPECT_FALSE(r.PodeExcluir()) << nome;
            ASSERT_EQ(dialogos_.caixas.size(), 1u);
            EXPECT_EQ(dialogos_.caixas[0].texto, modelo_->AvisoNomeIFRecusado(100));
            EXPECT_NE(dialogos_.caixas[0].texto.find(nome), std::string::npos);
            EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
            // Each save says the same real cause, not a stale Linkset.bin.
            dialogos_.caixas.clear();
            TTelaX25 x25;
            x25.Pagina.EnderecoRemoto = "5678";
            TTelaSsl ssl;
            ssl.Pagina.Endereco1 = "x";
            ssl.Pagina.Porta1 = "1";
            for (const TRecusa& recusa : {r.ChecaTcpIp(tela_tcpip("10.0.0.1", "1")), r.ChecaX25(x25),
                                          r.ChecaSsl(ssl)}) {
                EXPECT_EQ(recusa.Mensagem, 689);
                EXPECT_EQ(recusa.Campo, C::Nenhum);
            }
            ASSERT_EQ(dialogos_.caixas.size(), 3u);
            for (const zvtest::CaixaMostrada& caixa : dialogos_.caixas) {
                EXPECT_EQ(caixa.texto, modelo_->AvisoNomeIFRecusado(100));
                EXPECT_EQ(caixa.icone, IconeDialogo::Erro);
            }
        }
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    }
}

// ---- Shared channel ---------------------------------------------------------------------------

class RegrasCanalCompartilhado : public RegrasComunicacao {
  protected:
    // Interfaces 4 (the shared one) and 6, the channel's entry 260 bound to IF 278, and IF 7's
    // own entry 10.
    void grava_canal() {
        zvtest::grava_comunic(cnf(), {registro(0, interface_host(4, 6)), registro(0, interface_host(6, 6)),
                                      registro(2, registro_if(7, 10)), registro(2, registro_if(278, 260)),
                                      registro(1, rede_tcpip(10, 6, 0, "10.0.0.7", 7000, "", 0, 0, 0)),
                                      registro(1, rede_tcpip(260, 4, 0, "10.9.9.9", 9000, "", 0, 0, 0))});
    }
};

TEST_F(RegrasCanalCompartilhado, RegistrationIsReadFromConfcom) {
    PerfilIni ini = confcom();
    ini.EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;40;278;");
    ini.EscreveTexto("CompartilhaCanalZV", "40", "0001;");
    ini.EscreveTexto("CompartilhaCanalZV", "278", "0001;");
    EXPECT_TRUE(TRegrasComunicacao::CanalCompartilhado_LeConfComINI(40));
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_LeConfComINI(12));  // key blank
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_LeConfComINI(278));
    ini.EscreveTexto("CompartilhaCanalZV", "40", "  ");
    EXPECT_FALSE(TRegrasComunicacao::CanalCompartilhado_LeConfComINI(40));
}

// Salvar with the shared interface chosen: asked first, No writes nothing; Yes backs
// comunic.cnf up, deletes the IF's own settings with an entry, and registers. The IF's own
// interface again: it leaves the channel and its page is saved. The product's own IF is never
// registered.
TEST_F(RegrasCanalCompartilhado, ASaveOnTheSharedInterfaceAsksBacksUpAndRegisters) {
    grava_canal();
    confcom().EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;");
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    TRegrasComunicacao r = regras(10, 7);
    const TEscolhaGravacao canal = escolha("Compartilhada 4 - TCP/IP Direto");
    dialogos_.respostas = {BOTAO_NAO};
    EXPECT_EQ(salva(r, 3, true, canal).Desfecho, DesfechoGravacao::Mantida);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(114)});
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    EXPECT_EQ(copias_backup(), 0);
    EXPECT_TRUE(textos_.textos.empty());

    dialogos_.respostas = {BOTAO_SIM};
    const TGravacao g = salva(r, 3, true, canal);
    EXPECT_EQ(g.Desfecho, DesfechoGravacao::Registrada);
    EXPECT_EQ(g.TituloCriptoGateway, 256);
    EXPECT_FALSE(g.TipoInterface.has_value());
    EXPECT_EQ(copias_backup(), 1);
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;7;");
    EXPECT_EQ(no_arquivo(10, 7).Codigo, 255);
    EXPECT_EQ(no_arquivo(260, 7).TcpIp().PortaPrimaria, 9000);  // the channel is untouched
    ASSERT_EQ(textos_.textos.size(), 1u);
    EXPECT_EQ(textos_.textos[0].rfind("Loja Sete" + Msg(281) + "\r\n", 0), 0u) << textos_.textos[0];

    dialogos_.caixas.clear();
    TRegrasComunicacao registrado = regras(10, 7, true);
    EXPECT_EQ(salva(registrado, 3, true, escolha("Interface Host 6 - TCP/IP Direto")).Desfecho,
              DesfechoGravacao::Gravada);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;");
    EXPECT_FALSE(confcom().ExisteChave("CompartilhaCanalZV", "7"));
    EXPECT_EQ(no_arquivo(10, 7).TcpIp().PortaPrimaria, 3001);

    const std::string ini_korvo = zvtest::file_bytes(confcom_caminho());
    TRegrasComunicacao korvo = regras(10, 8);
    salva(korvo, 3, true, canal);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_korvo);
}

// Joining or leaving the channel while confcom.ini or comunic.cnf cannot be written: the box
// names the file and its cause and the save ends unconfirmed, with both files as they were and
// no entry, whatever part of the change the refused file held (the IF's own keys, its records,
// the registration).
TEST_F(RegrasCanalCompartilhado, ARegistrationThatCannotBeWrittenIsNamedAndNotLogged) {
    struct Caso {
        const char* nome;
        bool registrado;
        bool chave_propria;
        const char* interface;
        bool cnf_recusado;  // else confcom.ini is refused
    };
    for (const Caso& c : {Caso{"joining", false, true, "Compartilhada 4 - TCP/IP Direto", false},
                          Caso{"joining without keys of its own", false, false,
                               "Compartilhada 4 - TCP/IP Direto", false},
                          Caso{"joining, comunic.cnf refused", false, true,
                               "Compartilhada 4 - TCP/IP Direto", true},
                          Caso{"leaving", true, false, "Interface Host 6 - TCP/IP Direto", false}}) {
        SCOPED_TRACE(c.nome);
        grava_canal();
        zvtest::remove_tree(confcom_caminho());
        confcom().EscreveTexto("CompartilhaCanalZV_260", "ifs", c.registrado ? "12;7;" : "12;");
        if (c.registrado) confcom().EscreveTexto("CompartilhaCanalZV", "7", "0001;");
        if (c.chave_propria) confcom().EscreveTexto("Loja Sete", "IncluiTamanhoNoTamanhoTotal", "1");
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        dialogos_.respostas = {BOTAO_SIM};
        TRegrasComunicacao r = regras(10, 7, c.registrado);
        const bool rede_propria = r.TemRedePropria();
        TGravacao g;
        const std::string recusado = c.cnf_recusado ? cnf() : confcom_caminho();
        {
            zvtest::ArquivoSomenteLeitura somente_leitura(recusado);
            g = salva(r, 3, true, escolha(c.interface));
        }
        EXPECT_EQ(g.Desfecho, DesfechoGravacao::NaoConfirmada);
        const std::string falha = Msg(552) + "\n" + recusado + ": " + std::strerror(EROFS);
        ASSERT_FALSE(dialogos_.caixas.empty());
        EXPECT_EQ(dialogos_.caixas.back().texto, falha);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_TRUE(textos_.textos.empty());
        // The model holds what the files hold: registered nowhere, its own network still there.
        EXPECT_EQ(r.CanalRegistrado(), c.registrado);
        EXPECT_EQ(r.TemRedePropria(), rede_propria);
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
}

TEST_F(RegrasCanalCompartilhado, JoiningDeletesTheOwnSettingsAndRegisters) {
    grava_canal();
    PerfilIni ini = confcom();
    ini.EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;");
    ini.EscreveTexto("Loja Sete", "IncluiTamanhoNoTamanhoTotal", "1");
    TRegrasComunicacao r = regras(10, 7);
    EXPECT_FALSE(r.CanalRegistrado());
    EXPECT_TRUE(r.TemRedePropria());
    std::string entrada;
    EXPECT_TRUE(r.CanalCompartilhado_ExcluiConfiguracao({}, entrada));
    EXPECT_FALSE(r.TemRedePropria());
    r.CanalRegistra();
    EXPECT_EQ(ini.LeTexto("CompartilhaCanalZV_260", "ifs"), "12;7;");
    EXPECT_EQ(ini.LeTexto("CompartilhaCanalZV", "7"), "0001;");
    EXPECT_TRUE(r.CanalRegistrado());
    EXPECT_FALSE(ini.ExisteChave("Loja Sete", "IncluiTamanhoNoTamanhoTotal"));
    TComunicacao lido(nullptr, 0, 7, 10, "", cnf(), "T");
    ASSERT_TRUE(lido.Carrega());
    EXPECT_EQ(lido.TabRedes[10].Codigo, 255);
    for (const TRegComunic& reg : lido.Registros)
        EXPECT_FALSE(reg.TipoRegistro == TR_IF && TRegIF::Le(reg.Dados.data()).CodigoIF == 7);
    EXPECT_EQ(lido.TabRedes[260].TcpIp().PortaPrimaria, 9000);  // the channel is untouched

    // Leaving: the key and every entry of the IF go; the others stay.
    ini.EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;7;40;7;");
    r.CanalCancelaRegistro();
    EXPECT_EQ(ini.LeTexto("CompartilhaCanalZV_260", "ifs"), "12;40;");
    EXPECT_FALSE(ini.ExisteChave("CompartilhaCanalZV", "7"));

    // An IF that never was on the channel leaves confcom.ini as it was.
    const std::string antes = zvtest::file_bytes(confcom_caminho());
    regras(10, 100).CanalCancelaRegistro();
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), antes);
}

}  // namespace

namespace {

// A text a field may hold, however it came in: each character one its key rule types, the
// control keys excepted.
TEST(RegrasCampos, TextsPassTheKeyRuleOfTheirField) {
    using T = TipoCampoComunicacao;
    const struct {
        T campo;
        const char* texto;
        bool aceito;
    } casos[] = {
        {T::Numerico, "", true},           {T::Numerico, "0123", true},
        {T::Numerico, "x/..", false},      {T::Numerico, "12\b", false},
        {T::Numerico, " 12", false},       {T::EnderecoIP, "10.0.0.1", true},
        {T::EnderecoIP, "10.0.0.1 ", false}, {T::Hexadecimal, "0aBf", true},
        {T::Hexadecimal, "0g", false},     {T::Octeto, "255", true},
        {T::Octeto, "1.", false},          {T::UltimoOcteto, "7", true},
        {T::UltimoOcteto, "7.", false},    {T::URL, "https://a/b?c=d", true},
        {T::URL, "https://a b", false},    {T::URL, "https://a\tb", false},
        {T::Livre, "host name", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TRegrasComunicacao::TextoAceito(c.campo, c.texto), c.aceito)
            << static_cast<int>(c.campo) << " \"" << c.texto << "\"";
    for (const char* porta : {"1", "65535", "443"}) EXPECT_TRUE(TRegrasComunicacao::PortaValida(porta));
    for (const char* porta : {"", "0", "65536", "ab12", "12a"}) EXPECT_FALSE(TRegrasComunicacao::PortaValida(porta));
}

}  // namespace
