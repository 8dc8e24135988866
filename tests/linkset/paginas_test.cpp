// The model's page routines: network entries and confcom.ini keys shown on the X.25, TCP/IP and
// SSL pages and taken back, the host-interface fillers and the text routines, in a product root
// of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "raiz_linkset.h"

namespace {

using zvtest::interface_host;
using zvtest::le16;
using zvtest::rede_tcpip;
using zvtest::rede_x25;
using zvtest::registro;

// Network 10 and interface 100 are the defaults of modelo(). The confcom.ini keys are read under
// "Banco Cem", which is the name given to interface 100 here.
constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=300\nMaximoIFS=300\n[REDES]\n010=Rede Dez\n"
    "[IFS]\n100=Banco Cem\n101=Banco Sem Secao\n";

// All tests share one product root from RaizLinkset, with Linkset.bin rewritten before each test.
class Paginas : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        // An ASSERT failing in the base SetUp only leaves that function, so this check keeps the
        // Linkset.bin write from running on a broken root.
        if (HasFatalFailure()) return;
        grava_linkset_bin(kLinksetBin);
    }

    // Each call builds a new model and loads it from disk. The tests use a fresh modelo() after
    // GravaConfiguracao to see what was really stored. A failed load is reported, but the model is
    // still returned.
    TComunicacao modelo(int rede = 10, int codigo_if = 100) {
        TComunicacao m(nullptr, 0, codigo_if, rede, "", cnf(), "T");
        EXPECT_TRUE(m.Carrega());
        return m;
    }
};

TEST(PaginasTexto, EnderecoIPValido) {
    for (const char* valido : {"10.0.0.1", "1.2.3.00", "192.168.100.255"})
        EXPECT_TRUE(TComunicacao::EnderecoIPValido(valido)) << valido;
    // These cases show that 0 as the first part is refused, and so are a leading zero in the first
    // two parts, a trailing dot, five parts, a part above 255 and letters. "00" in the last part
    // is still accepted.
    for (const char* invalido :
         {"0.1.2.3", "01.1.1.1", "1.01.1.1", "1.2.3.", "1.2.3.4.5", "256.1.1.1", "", "a.b.c.d",
          "1234.1.1.1"})
        EXPECT_FALSE(TComunicacao::EnderecoIPValido(invalido)) << invalido;
}

TEST(PaginasTexto, CompactaHex) {
    struct Caso {
        const char* texto;
        int digitos;
        std::string bytes;
    };
    // Digits are taken in pairs and case is ignored; an odd last digit is dropped, so "0a1B" with
    // 3 digits gives only 0x0A.
    for (const Caso& c : {Caso{"0a1B", 4, std::string("\x0A\x1B", 2)},
                          Caso{"0a1B", 3, std::string("\x0A", 1)},
                          Caso{"ff", 2, std::string("\xFF", 1)}, Caso{"", 0, std::string()}})
        EXPECT_EQ(TComunicacao::CompactaHex(c.texto, c.digitos), c.bytes) << c.texto;
}

TEST_F(Paginas, X25RoundTripAndFiveDigitsStoreTwoBytes) {
    grava({rede_x25(10, 1, 1, 0, "\x12\xAB", 1, "12345", "678")});
    TComunicacao m = modelo();
    TPaginaX25 p;
    // The stored user-data bytes show as upper-case hex, two digits per byte.
    m.CarregaX25(p, 10, 100);
    EXPECT_EQ(p.UserData, "12AB");
    EXPECT_EQ(p.EnderecoRemoto, "12345");
    EXPECT_EQ(p.EnderecoLocal, "678");
    EXPECT_TRUE(p.EnviaEndLocal);
    EXPECT_FALSE(p.Canal0);
    EXPECT_TRUE(p.Canal1);

    // After trimming, " 0a1b2 " has five digits. CompactaHex drops the fifth, so two bytes are
    // stored: 0x0A and 0x1B.
    p.UserData = " 0a1b2 ";
    p.EnderecoRemoto = "999";
    p.Canal0 = true;
    p.Canal1 = false;
    p.EnviaEndLocal = false;
    p.ConjuntoCaracteres = 1;
    // Interface 1 is the one the combo labels Net Open.
    m.GravaX25(p, 1, 10, 100);
    EXPECT_EQ(m.TipoDados, 1);
    const TRegRedeX25 x = m.TabRedes[10].X25();
    EXPECT_EQ(x.TamUserData, 2);
    EXPECT_EQ(x.UserData[0], 0x0A);
    EXPECT_EQ(x.UserData[1], 0x1B);
    // The bytes after the stored ones stay zero.
    EXPECT_EQ(x.UserData[2], 0);
    EXPECT_EQ(m.TabRedes[10].CanalPlaca, 0);  // Net Open keeps the channel
    ASSERT_TRUE(m.GravaConfiguracao());

    TComunicacao lido = modelo();
    TPaginaX25 q;
    lido.CarregaX25(q, 10, 100);
    // Read back, the lower-case digits the user typed show as upper-case hex.
    EXPECT_EQ(q.UserData, "0A1B");
    EXPECT_EQ(q.EnderecoRemoto, "999");
    EXPECT_FALSE(q.EnviaEndLocal);
    EXPECT_TRUE(q.Canal0);
}

TEST_F(Paginas, TcpIpLoadShowsPortsSizesAndNothingForOtherClasses) {
    struct Caso {
        const char* nome;
        std::string rede;
        TPaginaTcpIp esperado;
    };
    TPaginaTcpIp ascii7;
    ascii7.Endereco1 = "10.0.0.1";
    ascii7.Endereco2 = "10.0.0.2";
    ascii7.Porta2 = "99";
    ascii7.Formato.Ascii = true;
    ascii7.Formato.TamAscii = "7";
    TPaginaTcpIp sem_tamanho;
    sem_tamanho.Endereco1 = "10.0.0.1";
    sem_tamanho.Porta1 = "1";
    // The interface classes follow the combo labels: 6 is TCP/IP Direto and 2 is SSL, so the third
    // case must leave the TCP/IP page empty.
    const std::vector<Caso> casos = {
        // Ports stored as 0 show empty, primary and secondary alike.
        {"ascii 7, port 0", rede_tcpip(10, 6, 0, "10.0.0.1", 0, "10.0.0.2", 99, 2, 7), ascii7},
        {"format 127 checks nothing", rede_tcpip(10, 6, 0, "10.0.0.1", 1, "", 0, 127, 0),
         sem_tamanho},
        {"SSL entry on the TCP/IP page", rede_tcpip(10, 2, 0, "10.0.0.1", 1, "", 0, 0, 2), {}},
    };
    for (const Caso& c : casos) {
        grava({c.rede});
        TComunicacao m = modelo();
        TPaginaTcpIp p;
        p.HabKorvoGW = true;  // cleared by the load
        m.CarregaTcpIp(p, 10, 100);
        EXPECT_EQ(p.Endereco1, c.esperado.Endereco1) << c.nome;
        EXPECT_EQ(p.Porta1, c.esperado.Porta1) << c.nome;
        EXPECT_EQ(p.Endereco2, c.esperado.Endereco2) << c.nome;
        EXPECT_EQ(p.Porta2, c.esperado.Porta2) << c.nome;
        EXPECT_EQ(p.Formato.Ascii, c.esperado.Formato.Ascii) << c.nome;
        EXPECT_EQ(p.Formato.TamAscii, c.esperado.Formato.TamAscii) << c.nome;
        // No case sets any other size format, so each one must come back cleared.
        EXPECT_FALSE(p.Formato.BinarioHL || p.Formato.BinarioLH || p.Formato.Bcd ||
                     p.Formato.SemTamanho)
            << c.nome;
        EXPECT_FALSE(p.HabKorvoGW) << c.nome;
    }
}

TEST_F(Paginas, EmptyEntryShowsTheGatewayBoxesFallingBackToSectionGateway) {
    grava({});
    // The settings are written to confcom.ini on disk before the model is built.
    PerfilIni ini = confcom();
    ini.EscreveTexto("Gateway", "Criptografia", "habilitada");
    ini.EscreveTexto("Gateway", "ZurPrtl", "1");
    TComunicacao m = modelo();
    TPaginaTcpIp p;
    m.CarregaTcpIp(p, 10, 100);
    EXPECT_TRUE(p.Endereco1.empty());
    EXPECT_TRUE(p.HabKorvoGW);
    EXPECT_TRUE(p.Protocolo2);
    EXPECT_TRUE(p.Protocolo2Habilitado);

    // The same model is loaded again after this write and sees the change. So CarregaTcpIp reads
    // confcom.ini each time it is called, and the interface's own section overrides the Gateway
    // section.
    ini.EscreveTexto("Banco Cem", "Criptografia", "Desabilitada");
    m.CarregaTcpIp(p, 10, 100);
    EXPECT_FALSE(p.HabKorvoGW);
    EXPECT_FALSE(p.Protocolo2Habilitado);
}

TEST_F(Paginas, TcpIpRoundTrips) {
    // Direct TCP/IP: addresses, ports, BCD size, header inclusion and encryption.
    grava({});
    TComunicacao m = modelo();
    TPaginaTcpIp p;
    p.Endereco1 = " 10.1.1.1 ";
    p.Porta1 = "8000";
    p.Endereco2 = "10.1";  // shorter than an address: stored empty
    p.Porta2 = "";
    p.Formato.Bcd = true;
    p.Formato.TamBcd = "3";
    p.SomaHeaderVisivel = true;
    p.SomaHeader = true;
    p.HabKorvoGW = true;
    p.Protocolo2 = true;
    p.ConjuntoCaracteres = 1;
    // Interface 6 is TCP/IP Direto in the combo.
    m.GravaTcpIpTela(p, 6, 10, 100);
    ASSERT_TRUE(m.GravaConfiguracao());
    // The header-inclusion box writes IncluiTamanhoNoTamanhoTotal=1, and the gateway box writes
    // Criptografia=Habilitada under the interface's section.
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal"), "1");
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "Criptografia"), "Habilitada");

    TComunicacao lido = modelo();
    TPaginaTcpIp q;
    q.SomaHeaderVisivel = true;
    lido.CarregaTcpIp(q, 10, 100);
    EXPECT_EQ(q.Endereco1, "10.1.1.1");
    EXPECT_EQ(q.Porta1, "8000");
    EXPECT_EQ(q.Endereco2, "");
    EXPECT_EQ(q.Porta2, "");
    EXPECT_TRUE(q.Formato.Bcd);
    EXPECT_EQ(q.Formato.TamBcd, "3");
    EXPECT_TRUE(q.SomaHeader);
    EXPECT_TRUE(q.HabKorvoGW);
    EXPECT_TRUE(q.Protocolo2);

    // Korvo router: the gateway port choice and its code; the size bytes stay 0.
    TPaginaTcpIp r;
    r.Endereco1 = "10.2.2.2";
    r.Porta1 = "7000";
    r.CnfPortaVisivel = true;
    r.CnfPorta = 0;
    r.CodTefGw = "42";
    r.Formato.Ascii = true;
    r.Formato.TamAscii = "4";
    // Interface 3 is the router labelled with Msg(77). Even with the Ascii box set, its entry
    // keeps a size format of 0, and the page reads back without Ascii.
    lido.GravaTcpIpTela(r, 3, 10, 100);
    EXPECT_EQ(lido.TabRedes[10].TcpIp().FormatoTamanho, 0);
    ASSERT_TRUE(lido.GravaConfiguracao());
    // CnfPorta 0 writes TipoComunicacao=Gateway and the CodTefGw code.
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "TipoComunicacao"), "Gateway");
    TComunicacao roteador = modelo();
    TPaginaTcpIp s;
    s.CnfPortaVisivel = true;
    roteador.CarregaTcpIp(s, 10, 100);
    EXPECT_EQ(s.Endereco1, "10.2.2.2");
    EXPECT_EQ(s.CnfPorta, 0);
    EXPECT_EQ(s.CodTefGw, "42");
    EXPECT_FALSE(s.Formato.Ascii);

    r.CnfPorta = 1;
    // GravaConfiguracao is not called before these checks, so GravaTcpIpTela writes the
    // confcom.ini keys at once. CnfPorta 1 removes both keys.
    roteador.GravaTcpIpTela(r, 3, 10, 100);
    EXPECT_FALSE(confcom().ExisteChave("Banco Cem", "TipoComunicacao"));
    EXPECT_FALSE(confcom().ExisteChave("Banco Cem", "CodigoRedeGateway"));
}

TEST_F(Paginas, GravaSslWithAHostNameWritesTheHostKeys) {
    grava({});
    TComunicacao m = modelo();
    TPaginaSsl p;
    p.Endereco1 = "host.example.com";
    p.Porta1 = "443";
    p.Endereco2 = "10.0.0.2";
    p.Porta2 = "8443";
    p.Formato.SemTamanho = true;
    p.ArquivoCert = "/certs/ca.pem";
    m.GravaSsl(p, 2, 10, 100);
    const TRegRedeTcpIp t = m.TabRedes[10].TcpIp();
    EXPECT_EQ(std::string(t.EnderecoPrimario.data()), "255.255.255.255");
    EXPECT_EQ(std::string(t.EnderecoSecundario.data()), "255.255.255.255");
    EXPECT_EQ(t.PortaPrimaria, 65535);
    EXPECT_EQ(t.PortaSecundaria, 65535);
    EXPECT_EQ(t.FormatoTamanho, FT_SEM_TAMANHO);
    // These keys are read before GravaConfiguracao, so GravaSsl writes confcom.ini itself.
    const PerfilIni ini = confcom();
    EXPECT_EQ(ini.LeTexto("Banco Cem", "HostNamePrimario"), "host.example.com");
    EXPECT_EQ(ini.LeTexto("Banco Cem", "PortaPrimario"), "443");
    EXPECT_EQ(ini.LeTexto("Banco Cem", "HostNameSecundario"), "10.0.0.2");
    EXPECT_EQ(ini.LeTexto("Banco Cem", "PortaSecundario"), "8443");
    EXPECT_EQ(ini.LeTexto("Banco Cem", "ArquivoCert"), "/certs/ca.pem");
    ASSERT_TRUE(m.GravaConfiguracao());

    TComunicacao lido = modelo();
    TPaginaSsl q;
    lido.CarregaSsl(q, 10, 100);
    EXPECT_EQ(q.Endereco1, "host.example.com");
    EXPECT_EQ(q.Porta1, "443");
    EXPECT_EQ(q.Endereco2, "10.0.0.2");
    EXPECT_EQ(q.Porta2, "8443");
    EXPECT_TRUE(q.Formato.SemTamanho);
    EXPECT_EQ(q.ArquivoCert, "/certs/ca.pem");

    // Back to addresses: the host keys go, the entry holds the addresses.
    q.Endereco1 = "10.0.0.1";
    q.Porta1 = "443";
    q.Endereco2 = "";
    q.Porta2 = "";
    // The format is reset first so that SemTamanho does not stay set next to Ascii.
    q.Formato = TFormatoPagina{};
    q.Formato.Ascii = true;
    q.Formato.TamAscii = "4";
    q.ArquivoCert = "";
    // With two addresses and no certificate, the host-name keys and the ArquivoCert key are
    // removed rather than left empty.
    lido.GravaSsl(q, 2, 10, 100);
    EXPECT_FALSE(confcom().ExisteChave("Banco Cem", "HostNamePrimario"));
    EXPECT_FALSE(confcom().ExisteChave("Banco Cem", "ArquivoCert"));
    ASSERT_TRUE(lido.GravaConfiguracao());
    TComunicacao relido = modelo();
    TPaginaSsl r;
    relido.CarregaSsl(r, 10, 100);
    EXPECT_EQ(r.Endereco1, "10.0.0.1");
    EXPECT_EQ(r.Porta1, "443");
    EXPECT_EQ(r.Endereco2, "");
    EXPECT_TRUE(r.Formato.Ascii);
    EXPECT_EQ(r.Formato.TamAscii, "4");
}

// Any host text that is not a dotted address, however short, names the host: the entry holds
// the host-name mark and confcom.ini the names; a dotted address is the entry's own. Each
// reads back into the page as typed (trimmed).
TEST_F(Paginas, GravaSslTakesAnyTextThatIsNoAddressAsAHostName) {
    struct Caso {
        const char* primario;
        const char* secundario;
        bool nome;
        const char* lido1;
        const char* lido2;
    };
    // "k=v" holds the ini key separator and is still kept and read back whole. In the fifth case
    // only the secondary is a name, yet that is enough to store both hosts as names.
    const Caso casos[] = {
        {"gw01", "", true, "gw01", ""},
        {" gw01 ", "", true, "gw01", ""},
        {"k=v", "", true, "k=v", ""},
        {"gw-0001", "", true, "gw-0001", ""},
        {"10.0.0.1", "gw02", true, "10.0.0.1", "gw02"},
        {"10.0.0.1", "", false, "10.0.0.1", ""},
        {"10.0.0.1", "10.0.0.2", false, "10.0.0.1", "10.0.0.2"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.primario + std::string("|") + c.secundario);
        grava({});
        // confcom.ini is deleted so that keys from the previous case cannot be read in this one.
        // grava({}) also empties the network entries.
        unlink(confcom_caminho().c_str());
        TComunicacao m = modelo();
        TPaginaSsl p;
        p.Endereco1 = c.primario;
        p.Porta1 = "443";
        p.Endereco2 = c.secundario;
        // A secondary port is given only when there is a secondary host.
        p.Porta2 = *c.secundario != '\0' ? "8443" : "";
        m.GravaSsl(p, 2, 10, 100);
        const TRegRedeTcpIp t = m.TabRedes[10].TcpIp();
        const PerfilIni ini = confcom();
        if (c.nome) {
            EXPECT_EQ(std::string(t.EnderecoPrimario.data()), "255.255.255.255");
            EXPECT_EQ(t.PortaPrimaria, 65535);
            EXPECT_EQ(ini.LeTexto("Banco Cem", "HostNamePrimario"), c.lido1);
            EXPECT_EQ(ini.LeTexto("Banco Cem", "PortaPrimario"), "443");
        } else {
            // When neither host is a name, the addresses and port 443 go into the entry itself,
            // and no host keys are written.
            EXPECT_EQ(std::string(t.EnderecoPrimario.data()), c.primario);
            EXPECT_EQ(std::string(t.EnderecoSecundario.data()), c.secundario);
            EXPECT_EQ(t.PortaPrimaria, 443);
            EXPECT_FALSE(ini.ExisteChave("Banco Cem", "HostNamePrimario"));
        }
        ASSERT_TRUE(m.GravaConfiguracao());
        TPaginaSsl q;
        modelo().CarregaSsl(q, 10, 100);
        EXPECT_EQ(q.Endereco1, c.lido1);
        EXPECT_EQ(q.Porta1, "443");
        EXPECT_EQ(q.Endereco2, c.lido2);
    }
}

TEST_F(Paginas, PreencheComboInterfaces) {
    grava({rede_tcpip(10, 6, 0, "", 0, "", 0, 0, 0)});
    TComunicacao m = modelo();
    struct Caso {
        uint16_t mascara;
        std::vector<std::string> itens;
        int selecionado;
        int resultado;
    };
    // Msg(77) is the router's label text from the message table, so the expected item is built the
    // same way the model builds it.
    const std::string korvo = "Interface Host 3 - " + Msg(77);
    // Mask 0x0002 leaves only the router item, 0 lists four interfaces with the fourth selected,
    // and 0x0100 gives the single "Web Services" item. The returned value is checked as given and
    // is not the item count.
    const std::vector<Caso> casos = {
        {0x0002, {korvo}, 0, 4},
        {0, {"Interface Host 1 - Net Open          ", "Interface Host 2 - SSL               ",
             korvo, "Interface Host 6 - TCP/IP Direto     "}, 3, 4},
        {0x0100, {"Web Services"}, 0, 1},
    };
    for (const Caso& c : casos) {
        m.MascaraTipos = c.mascara;
        TItensCombo combo;
        EXPECT_EQ(m.PreencheComboInterfaces(combo), c.resultado) << c.mascara;
        ASSERT_EQ(combo.Itens.size(), c.itens.size()) << c.mascara;
        // Only the start of each item is compared, because the labels are padded with spaces and
        // may carry more text after them.
        for (size_t i = 0; i < c.itens.size(); ++i)
            EXPECT_EQ(combo.Itens[i].substr(0, c.itens[i].size()), c.itens[i]) << c.mascara;
        EXPECT_EQ(combo.Selecionado, c.selecionado) << c.mascara;
    }
    EXPECT_FALSE(TComunicacao::TemItemCompartilhado({"Interface Host 1 - X"}));
    EXPECT_TRUE(TComunicacao::TemItemCompartilhado({"Interface Host 1 - X", " Compartilhada 4"}));
    // The index of the shared item is 1 here, and it is also 0 when the list has no shared item.
    EXPECT_EQ(TComunicacao::IndiceItemCompartilhado({"Interface Host 1 - X", " Compartilhada 4"}), 1);
    EXPECT_EQ(TComunicacao::IndiceItemCompartilhado({"Interface Host 1 - X"}), 0);
}

TEST_F(Paginas, PreencheListaInterfacesReplacesConfiguredLinesOnly) {
    // Only the record for host 2 falls inside the five lines listed; the one for host 7 adds no
    // line.
    zvtest::grava_comunic(cnf(), {registro(0, interface_host(2, 3)), registro(0, interface_host(7, 6))});
    TComunicacao m = modelo();
    std::vector<std::string> linhas;
    EXPECT_EQ(m.PreencheListaInterfaces(linhas), 1);
    ASSERT_EQ(linhas.size(), 5u);
    EXPECT_EQ(linhas[0], "Interface Host 0 - " + Msg(58));
    EXPECT_EQ(linhas[2], "Interface Host 2 - " + Msg(77));
    EXPECT_EQ(linhas[4], "Compartilhada 4 - " + Msg(58));
}

}  // namespace
