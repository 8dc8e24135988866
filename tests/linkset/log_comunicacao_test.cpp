// The change-log texts of the settings form without widgets: TLogComunicacao over a real
// comunic.cnf and confcom.ini in a root of its own (the before side) and page values (the after
// side), and the entries it records through a capturing sink.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/log_comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/regras_web_services.h"
#include "ui/perfil.h"

#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

using zvtest::rede_tcpip;
using zvtest::rede_x25;

// Each test starts from RaizComLog's root with the Banco Cem linkset.bin written. That gives
// network 10 and IF 100 the name "Banco Cem" that opens every expected entry.
class LogComunicacao : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        // If the base SetUp already failed fatally, the root may be incomplete, so no linkset.bin
        // is written into it.
        if (HasFatalFailure()) return;
        grava_linkset_bin(zvtest::kLinksetBinBancoCem);
    }

    // The model of network 10 stored as rede, IF 100 ("Banco Cem").
    TComunicacao& modelo(const std::string& rede) {
        // The file written holds only the given network record. Each call replaces modelo_, which
        // destroys the model built by an earlier call, so a reference returned before must not be
        // used after a new call.
        grava({rede});
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_TRUE(modelo_->Carrega());
        return *modelo_;
    }

    // The builder as the form makes it, with the host interface of the item that begins with
    // inicio chosen (the item of the stored network's interface when empty).
    TLogComunicacao log(TComunicacao& m, const std::string& inicio = "",
                        bool canal_compartilhado = false) {
        // The combo is filled as the form fills it. With a prefix, the loop keeps the last item
        // that starts with it. With no prefix, the stored network's selected item is used. The
        // EXPECT keeps a test from building a log with no host interface.
        TItensCombo combo;
        m.PreencheComboInterfaces(combo);
        TLogComunicacao::Origem origem;
        origem.CodigoIF = 100;
        origem.CanalCompartilhado = canal_compartilhado;
        origem.NomeIF = m.NomeIFAtual();
        for (const std::string& item : combo.Itens)
            if (!inicio.empty() && item.rfind(inicio, 0) == 0) origem.Interface = item;
        if (inicio.empty() && combo.Selecionado >= 0) origem.Interface = combo.Itens[combo.Selecionado];
        EXPECT_FALSE(origem.Interface.empty()) << inicio;
        // The fixture's evt_ is given as the sink, so Registra reaches the captured texts. A null
        // sink records nothing, as RecordsOnlyATextWithALog shows.
        return TLogComunicacao(m, origem, &evt_);
    }

    // Binary high-low matches a stored format of 0. In the "TCP/IP change" case, stored 0 against
    // this page lists only the address and the port, with no type item.
    static TPaginaTcpIp tcpip(const std::string& endereco, const std::string& porta) {
        TPaginaTcpIp p;
        p.Endereco1 = endereco;
        p.Porta1 = porta;
        p.Formato.BinarioHL = true;
        return p;
    }

    TEvtLogLinkset evt_{"CfKorvo", "/opt/korvo/cfkorvo"};
    std::unique_ptr<TComunicacao> modelo_;
};

// ---- TCP/IP ----------------------------------------------------------------------------------

TEST_F(LogComunicacao, TcpIpListsOnlyWhatChanged) {
    // The model is rebuilt on every turn, so one case's stored state never carries into the next.
    for (const CasoLogTcpIp& c : CasosLogTcpIp()) {
        SCOPED_TRACE(std::string(c.endereco) + ":" + c.porta);
        TComunicacao& m = modelo(rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0));
        EXPECT_EQ(log(m).Monta_Msg_Log_TcpIP("INCLUSAO", tcpip(c.endereco, c.porta)), c.esperado);
    }
}

TEST_F(LogComunicacao, X25SavedAsTcpIpListsBothPagesWhole) {
    // An X.25 record is logged with interface 6 (TCP/IP) chosen, so neither side is compared item
    // by item. The before list gives every X.25 field, with the user data bytes as spaced hex "01
    // 02". The after list gives every TCP/IP field.
    TComunicacao& m = modelo(rede_x25(10, 1, 1, 0, std::string("\x01\x02", 2), 1, "1234", "99"));
    TPaginaTcpIp p;
    p.Endereco1 = "10.0.0.1";
    p.Porta1 = "3000";
    p.Formato.Ascii = true;
    p.Formato.TamAscii = "4";
    p.CnfPorta = 1;
    // A lowercase operation still gives the inclusion heading (message 280) and not the deletion
    // suffix.
    EXPECT_EQ(log(m, "Interface Host 6").Monta_Msg_Log_TcpIP("inclusao", p),
              "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + Msg(274) + "99;" + Msg(275) + "1234" +
                  Msg(277) + "01 02;" + Msg(278) + "1;" + Msg(279) + "1;\r\n" + Msg(283) + Msg(264) +
                  "10.0.0.1" + Msg(265) + "3000;" + Msg(269) + "ASCII" + Msg(270) + "4;" +
                  Msg(272) + Msg(284));
}

TEST_F(LogComunicacao, StoredBinaryHighLowOnARouterGivesNoBeforeTypeItem) {
    // The record stores FT_BINARIO_HL on interface 3. The before list is empty, and only the
    // page's ASCII type and size 4 appear after.
    TComunicacao& m = modelo(rede_tcpip(10, 3, 0, "10.0.0.9", 3000, "", 0, FT_BINARIO_HL, 0));
    TPaginaTcpIp p = tcpip("10.0.0.9", "3000");
    p.Formato.BinarioHL = false;
    p.Formato.Ascii = true;
    p.Formato.TamAscii = "4";
    EXPECT_EQ(log(m).Monta_Msg_Log_TcpIP("INCLUSAO", p), "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + "\r\n" +
                                                     Msg(283) + Msg(269) + "ASCII" + Msg(270) + "4;");
}

// The port choice, the gateway code and the size-in-total item against the confcom.ini keys.
TEST_F(LogComunicacao, TcpIpConfcomItems) {
    TComunicacao& m = modelo(rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0));
    // These confcom.ini values form the before side. Each one differs from the page (port choice,
    // gateway, size-in-total 0 against SomaHeader true), so each is listed on both sides.
    m.GravaConfComIF(100, "TipoComunicacao", "1");
    m.GravaConfComIF(100, "CodigoRedeGateway", "77");
    m.GravaConfComIF(100, "IncluiTamanhoNoTamanhoTotal", "0");
    TPaginaTcpIp p = tcpip("10.0.0.9", "3000");
    p.CnfPorta = 1;
    p.CodTefGw = "78";
    p.SomaHeader = true;
    const std::string antes = Msg(272) + Msg(285) + Msg(273) + "77;" + Msg(683) + "0;";
    const std::string depois = Msg(272) + Msg(284) + Msg(683) + "1;";  // "Individual": no code
    EXPECT_EQ(log(m).Monta_Msg_Log_TcpIP("INCLUSAO", p),
              "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + antes + "\r\n" + Msg(283) + depois);
}

// ---- SSL -------------------------------------------------------------------------------------

TEST_F(LogComunicacao, SslTakesTheStoredHostsFromConfcomAndTheDeletionEndsWithTheAfterLabel) {
    // With no confcom.ini keys, a page equal to the stored address gives no entry at all, shown by
    // the empty string.
    TComunicacao& m = modelo(rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0));
    TPaginaSsl p;
    p.Endereco1 = "10.0.0.9";
    p.Porta1 = "443";
    p.Formato.BinarioHL = true;
    EXPECT_EQ(log(m).Monta_Msg_Log_SSL("INCLUSAO", p), "");

    m.GravaConfComIF(100, "HostNamePrimario", "host.example");
    m.GravaConfComIF(100, "PortaPrimario", "443");
    m.GravaConfComIF(100, "ArquivoCERT", "ca.pem");
    p.Endereco1 = "host.example";
    p.ArquivoCert = "ca.pem";
    EXPECT_EQ(log(m).Monta_Msg_Log_SSL("INCLUSAO", p), "");
    p.Endereco1 = "10.0.0.9";
    p.ArquivoCert = "";
    EXPECT_EQ(log(m).Monta_Msg_Log_SSL("INCLUSAO", p),
              "Banco Cem" + Msg(280) + "\r\n[ Anterior ]" + Msg(264) + "host.example;" + Msg(699) +
                  "ca.pem;\r\n[ Posterior ]" + Msg(264) + "10.0.0.9;" + Msg(699) + ";");

    // The SSL entry's markers are fixed, without the blank of messages 282 and 283.
    const std::string e = log(m).Monta_Msg_Log_SSL("EXCLUSAO", TPaginaSsl{});
    // rfind with position 0 is a prefix test. The deletion entry opens with message 281 and then
    // the before list, and it ends with the after marker and nothing else.
    EXPECT_EQ(e.rfind("Banco Cem" + Msg(281) + "\r\n[ Anterior ]Prim", 0), 0u) << e;
    const std::string fim = "\r\n[ Posterior ]";
    ASSERT_GE(e.size(), fim.size());
    EXPECT_EQ(e.substr(e.size() - fim.size()), fim);
}

// On the shared channel the keys come from the section of the IF's name; otherwise by the IF's
// own section rule (for an IF above 281 its number).
TEST_F(LogComunicacao, SharedChannelReadsTheSectionOfTheIFName) {
    // MaximoIFS is raised to 400 so that IF 300, named Trezentos, exists. Its own section is
    // "300". Each section gets a different value, so the answer shows which one was read.
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n"
                      "[IFS]\n300=Trezentos\n");
    grava({rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0)});
    TComunicacao m(nullptr, 0, 300, 10, "", cnf(), "T");
    ASSERT_TRUE(m.Carrega());
    PerfilIni confcom(m.ArquivoConfCom());
    confcom.EscreveTexto("300", "CodigoRedeGateway", "proprio");
    confcom.EscreveTexto("Trezentos", "CodigoRedeGateway", "canal");
    for (bool compartilhado : {false, true}) {
        TLogComunicacao::Origem origem;
        origem.CodigoIF = 300;
        origem.CanalCompartilhado = compartilhado;
        // LeChave only reads, so no sink is needed.
        EXPECT_EQ(TLogComunicacao(m, origem, nullptr).LeChave("CodigoRedeGateway"),
                  compartilhado ? "canal" : "proprio");
    }
}

// ---- X.25 ------------------------------------------------------------------------------------

TEST_F(LogComunicacao, X25ChangeLog) {
    // The stored user data is bytes 0A BC. The page text "abc" is packed from the left and padded
    // with 0, which gives AB C0. Channel 0 is stored and Canal1 gives 1. The later "0abc" packs to
    // 0A BC, which equals what is stored.
    TComunicacao& m = modelo(rede_x25(10, 1, 0, 0, std::string("\x0A\xBC", 2), 0, "1234", ""));
    TPaginaX25 p;
    p.EnderecoRemoto = "1234";
    p.UserData = "abc";
    p.Canal1 = true;
    EXPECT_EQ(log(m).Monta_Msg_Log_X25("INCLUSAO", p), "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + Msg(276) +
                                                   "0A BC;" + Msg(279) + "0;\r\n" + Msg(283) +
                                                   Msg(276) + "AB C0;" + Msg(279) + "1;");
    // Nothing changed: both lists empty, no entry.
    p.UserData = "0abc";
    p.Canal1 = false;
    p.Canal0 = true;
    EXPECT_EQ(log(m).Monta_Msg_Log_X25("INCLUSAO", p), "");
}

// Neither channel button checked: the channel the save stores, which the page then shows: a Net
// Open interface stores 1, any other keeps the entry's own.
TEST_F(LogComunicacao, X25WithoutAChannelCheckedListsTheChannelItStores) {
    // Host interface 0 is an Eicon card and network 10 stores channel 0. Choosing interface 0
    // keeps that channel, so nothing differs and the result is "". Choosing interface 1, Net Open,
    // stores channel 1, so the host and the channel are both listed.
    grava({rede_x25(10, 0, 0, 0, "", 0, "1234", "")},
          {zvtest::registro(0, zvtest::interface_host(0, TI_EICON))});
    modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(modelo_->Carrega());
    TPaginaX25 p;
    p.EnderecoRemoto = "1234";
    EXPECT_EQ(log(*modelo_, "Interface Host 0").Monta_Msg_Log_X25("INCLUSAO", p), "");
    EXPECT_EQ(log(*modelo_, "Interface Host 1").Monta_Msg_Log_X25("INCLUSAO", p),
              "Banco Cem" + Msg(280) + "\r\n" + Msg(282) + "Host: Eicon;" + Msg(279) + "0;\r\n" +
                  Msg(283) + "Host: Net Open;" + Msg(279) + "1;");
}

// The first save of a network (no record of it yet, while host interface 0 is an X.25 one):
// no stored state of either family is made up. The TCP/IP and SSL pages are compared with the
// empty state; the X.25 page is listed whole after an empty before list.
TEST_F(LogComunicacao, TheFirstSaveOfANetworkListsNoStateThatNeverExisted) {
    // No network record exists, only Eicon on host interface 0. PegaResumo answers 0 with Classe
    // 0, so no family's stored state is assumed.
    grava({}, {zvtest::registro(0, zvtest::interface_host(0, TI_EICON))});
    modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(modelo_->Carrega());
    TComunicacao& m = *modelo_;
    TResumoComunicacao resumo;
    EXPECT_EQ(m.PegaResumo(resumo), 0);
    EXPECT_EQ(resumo.Classe, 0);
    const std::string inicio = "Banco Cem" + Msg(280) + "\r\n" + Msg(282);
    // The empty TCP/IP before state: a blank host, address and port, with their labels kept.
    const std::string vazio = "Host: ;" + Msg(264) + Msg(265) + ";\r\n" + Msg(283);

    TPaginaTcpIp tcp = tcpip("10.0.0.1", "3000");
    tcp.CnfPorta = 1;
    EXPECT_EQ(log(m, "Interface Host 6").Monta_Msg_Log_TcpIP("INCLUSAO", tcp),
              inicio + vazio + "Host: TCP/IP Direto;" + Msg(264) + "10.0.0.1" + Msg(265) + "3000;");
    TPaginaSsl ssl;
    ssl.Endereco1 = "10.0.0.2";
    ssl.Porta1 = "443";
    ssl.Formato.BinarioHL = true;
    EXPECT_EQ(log(m, "Interface Host 2").Monta_Msg_Log_SSL("INCLUSAO", ssl),
              "Banco Cem" + Msg(280) + "\r\n[ Anterior ]Host: ;" + Msg(264) + Msg(265) +
                  ";\r\n[ Posterior ]Host: SSL;" + Msg(264) + "10.0.0.2" + Msg(265) + "443;");
    TPaginaX25 x;
    x.EnderecoRemoto = "1234";
    x.Canal0 = true;
    // The X.25 before list is empty, so the heading is followed directly by CR LF and the after
    // marker.
    EXPECT_EQ(log(m, "Interface Host 0").Monta_Msg_Log_X25("INCLUSAO", x),
              inicio + "\r\n" + Msg(283) + "Host: Eicon;" + Msg(275) + "1234;" + Msg(278) + "0;" +
                  Msg(279) + "0;");
}

// ---- Web Services, names, recording ------------------------------------------------------------

TEST_F(LogComunicacao, WebServicesEntries) {
    // The name " Banco Cem " comes out trimmed. The proxy octets are joined with dots, the URL is
    // kept as given (its blank included), and the empty fields keep their labels and padding.
    TPaginaWeb p;
    p.ProxyIP = {"10", "1", "2", "3"};
    p.ProxyPorta = "8080";
    p.Url = "https://a/b?c=d e";
    EXPECT_EQ(TLogComunicacao::TextoWeb(" Banco Cem ", "INCLUSAO", p),
              "Banco Cem/Comunica\347\343o\r\nEndIP: 10.1.2.3; Porta: 8080; "
              "URL:   https://a/b?c=d e; URLSec:; URLLogon:    ; URLLogonSec: ; ");
    // A deletion gives only the name and the deletion suffix, with no page fields.
    EXPECT_EQ(TLogComunicacao::TextoWeb("Banco Cem", "EXCLUSAO", p),
              "Banco Cem/Comunica\347\343o - Op\347\343o Exclus\343o");
}

TEST(RetornaNomeFmt, Names) {
    // Restores the message table before comparing. Codes 1, 2 and 127 map to messages, 3 and 4 to
    // fixed names, and 0 and 5 to the empty string.
    RestauraMensagens();
    const struct {
        int codigo;
        std::string nome;
    } casos[] = {{1, Msg(286)}, {2, Msg(287)}, {3, "ASCII"}, {4, "BCD"}, {127, Msg(691)}, {0, ""}, {5, ""}};
    for (const auto& c : casos) EXPECT_EQ(TLogComunicacao::RetornaNomeFmt(c.codigo), c.nome) << c.codigo;
}

TEST_F(LogComunicacao, RecordsOnlyATextWithALog) {
    TComunicacao& m = modelo(rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0));
    // An empty text records nothing, and a log built with a null sink records nothing. So "uma" is
    // the only text captured.
    log(m).Registra("");
    log(m).Registra("uma");
    TLogComunicacao(m, {}, nullptr).Registra("nenhuma");
    EXPECT_EQ(textos_.textos, std::vector<std::string>{"uma"});
}

}  // namespace

namespace {

// Every kind of entry, byte for byte: an inclusion (the network's first save), a change and a
// deletion of each network page, and the Web Services page's two entries. Their parts are
// separated by CR LF; the SSL entry's markers carry no trailing blank.
TEST_F(LogComunicacao, EveryEntryKindByteForByte) {
    struct Caso {
        const char* nome;
        std::function<std::string()> monta;
        std::string esperado;
    };
    // primeira writes a comunic.cnf with no networks and Eicon on host interface 0, the same state
    // as TheFirstSaveOfANetworkListsNoStateThatNeverExisted, and replaces modelo_.
    const auto primeira = [this]() -> TComunicacao& {
        grava({}, {zvtest::registro(0, zvtest::interface_host(0, TI_EICON))});
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_TRUE(modelo_->Carrega());
        return *modelo_;
    };
    // The expected texts are written out in full rather than built with Msg(), so these cases pin
    // the message texts and their separators too. A deletion lists the stored record whole,
    // including the TCP/IP format. After its marker, TCP/IP and X.25 keep a blank and SSL has
    // none.
    const Caso casos[] = {
        {"TCP/IP inclusion",
         [&] {
             TPaginaTcpIp p = tcpip("10.0.0.1", "3000");
             p.CnfPorta = 1;
             return log(primeira(), "Interface Host 6").Monta_Msg_Log_TcpIP("INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ] Host: ;Prim\341rio: Endere\347o - /Porta - ;\r\n"
         "[ Posterior ] Host: TCP/IP Direto;Prim\341rio: Endere\347o - 10.0.0.1/Porta - 3000;"},
        {"TCP/IP change",
         [&] {
             TComunicacao& m = modelo(rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0));
             return log(m).Monta_Msg_Log_TcpIP("INCLUSAO", tcpip("10.0.0.5", "3001"));
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ] Prim\341rio: Endere\347o - 10.0.0.9/Porta - 3000;\r\n"
         "[ Posterior ] Prim\341rio: Endere\347o - 10.0.0.5/Porta - 3001;"},
        {"TCP/IP deletion",
         [&] {
             TComunicacao& m = modelo(rede_tcpip(10, 6, 0, "10.0.0.9", 3000, "", 0, 0, 0));
             return log(m).Monta_Msg_Log_TcpIP("EXCLUSAO", TPaginaTcpIp{});
         },
         "Banco Cem/Comunica\347\343o/ - Op\347\343o Exclus\343o\r\n"
         "[ Anterior ] Prim\341rio: Endere\347o - 10.0.0.9/Porta - 3000;FormatTam: Tipo - Binario (HL);\r\n"
         "[ Posterior ] "},
        {"X.25 inclusion",
         [&] {
             TPaginaX25 p;
             p.EnderecoRemoto = "1234";
             p.Canal0 = true;
             return log(primeira(), "Interface Host 0").Monta_Msg_Log_X25("INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ] \r\n"
         "[ Posterior ] Host: Eicon;EndRemoto - 1234;EnviaEndLoc: 0;CPlaca: 0;"},
        {"X.25 change",
         [&] {
             TComunicacao& m = modelo(rede_x25(10, 1, 0, 0, "", 0, "1234", ""));
             TPaginaX25 p;
             p.EnderecoRemoto = "5678";
             p.Canal0 = true;
             return log(m).Monta_Msg_Log_X25("INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ] EndRemoto - 1234;\r\n"
         "[ Posterior ] EndRemoto - 5678;"},
        {"X.25 deletion",
         [&] {
             TComunicacao& m = modelo(rede_x25(10, 1, 0, 0, "", 0, "1234", ""));
             return log(m).Monta_Msg_Log_X25("EXCLUSAO", TPaginaX25{});
         },
         "Banco Cem/Comunica\347\343o/ - Op\347\343o Exclus\343o\r\n"
         "[ Anterior ] EndRemoto - 1234;CPlaca: 0;\r\n"
         "[ Posterior ] "},
        {"SSL inclusion",
         [&] {
             TPaginaSsl p;
             p.Endereco1 = "10.0.0.2";
             p.Porta1 = "443";
             p.Formato.BinarioHL = true;
             return log(primeira(), "Interface Host 2").Monta_Msg_Log_SSL("INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ]Host: ;Prim\341rio: Endere\347o - /Porta - ;\r\n"
         "[ Posterior ]Host: SSL;Prim\341rio: Endere\347o - 10.0.0.2/Porta - 443;"},
        {"SSL change",
         [&] {
             TComunicacao& m = modelo(rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0));
             TPaginaSsl p;
             p.Endereco1 = "10.0.0.9";
             p.Porta1 = "8443";
             p.Formato.BinarioHL = true;
             return log(m).Monta_Msg_Log_SSL("INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o/\r\n"
         "[ Anterior ]Prim\341rio: Porta - 443;\r\n"
         "[ Posterior ]Prim\341rio: Porta - 8443;"},
        {"SSL deletion",
         [&] {
             TComunicacao& m = modelo(rede_tcpip(10, 2, 0, "10.0.0.9", 443, "", 0, 0, 0));
             return log(m).Monta_Msg_Log_SSL("EXCLUSAO", TPaginaSsl{});
         },
         "Banco Cem/Comunica\347\343o/ - Op\347\343o Exclus\343o\r\n"
         "[ Anterior ]Prim\341rio: Endere\347o - 10.0.0.9/Porta - 443;\r\n"
         "[ Posterior ]"},
        {"Web Services inclusion",
         [] {
             TPaginaWeb p;
             p.ProxyIP = {"10", "1", "2", "3"};
             p.ProxyPorta = "8080";
             p.Url = "https://a";
             p.UrlLogon = "https://l";
             return TLogComunicacao::TextoWeb("Banco Cem", "INCLUSAO", p);
         },
         "Banco Cem/Comunica\347\343o\r\n"
         "EndIP: 10.1.2.3; Porta: 8080; URL:   https://a; URLSec:; URLLogon:    https://l; URLLogonSec: ; "},
        {"Web Services deletion",
         [] { return TLogComunicacao::TextoWeb("Banco Cem", "EXCLUSAO", TPaginaWeb{}); },
         "Banco Cem/Comunica\347\343o - Op\347\343o Exclus\343o"},
    };
    // The lambdas run one at a time and each replaces modelo_. SCOPED_TRACE names the case that
    // failed.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.monta(), c.esperado);
    }
}

}  // namespace
