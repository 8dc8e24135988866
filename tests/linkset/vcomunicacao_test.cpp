// TVComunicacao, the read-only model of the view: its name lists from Linkset.bin and its lines
// of comunic.cnf, in a product root of their own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/vcomunicacao.h"
#include "ui/perfil.h"

#include "cnf_registros.h"
#include "raiz_linkset.h"

namespace {

using namespace cnftest;

// Five network slots (MaximoRedes=5) and three IF slots; network 3 is named "#" and network 5 is
// absent, so the name lists show a placeholder for both, while the label section overrides only IF
// 1.
constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=5\nMaximoIFS=3\n"
    "[REDES]\n001=Rede Um\n002=SSL Um\n003=#\n004=Ticket Accor Service\n"
    "[IFS]\n001=Rede Um\n002=SSL Um\n"
    "[LABEL]\n001=R1\n";

// A PDV-interface payload.
std::string interface_pdv(uint16_t tipo, const std::string& arquivo1, const std::string& arquivo2,
                          uint16_t tipo_mensagem) {
    TRegInterfacePDV r;
    r.TipoComunicacaoPdv = tipo;
    r.ArquivoPdvKorvo = arquivo1;
    r.ArquivoKorvoPdv = arquivo2;
    r.TipoMensagem = tipo_mensagem;
    uint8_t dados[kTamanhoDados] = {};
    r.Escreve(dados);
    // Only the first 106 bytes of the written buffer form the payload; the remainder of
    // kTamanhoDados is dropped.
    return std::string(reinterpret_cast<const char*>(dados), 106);
}

std::string if_preambulo(uint16_t codigo_if, uint16_t rede, const std::string& preambulo) {
    std::string d = if_rede(codigo_if, rede) + le16(1) + preambulo;
    // Pads the record with zero bytes to 12 bytes, or cuts it there, so a long preamble is
    // truncated rather than spilling into later fields.
    d.resize(12, '\0');
    return d;
}

class VComunicacao : public RaizLinkset {
  protected:
    // Every test starts with kLinksetBin in the fresh root; tests that need other limits overwrite
    // it after this.
    void SetUp() override {
        RaizLinkset::SetUp();
        grava_linkset_bin(kLinksetBin);
    }
};

// Index 0 of each list is the placeholder, then slots 1 up to the maximum; list 2 has no data and
// comes back empty.
TEST_F(VComunicacao, NameListsStopAtTheFirstGapPastTheMaximum) {
    const TVComunicacao v(cnf());
    EXPECT_EQ(v.ListaNomes(0), (std::vector<std::string>{"desconhecida", "Rede Um", "SSL Um",
                                                         "desconhecida", "Ticket Accor Service"}));
    EXPECT_EQ(v.ListaNomes(1), (std::vector<std::string>{"desconhecida", "Rede Um", "SSL Um"}));
    EXPECT_TRUE(v.ListaNomes(2).empty());
    EXPECT_EQ(v.RotulosIFs, (std::vector<std::string>{"#", "R1", "SSL Um"}));
    EXPECT_EQ(v.NomeRede(4), "Edenred");
    EXPECT_EQ(v.RotuloRede(1), "R1");
    // An unnamed network matches the unnamed IF 0, whose label is the "#" read for it.
    EXPECT_EQ(v.RotuloRede(3), "#");
    // A network past the maximum has no label, so an empty string comes back instead of a failure.
    EXPECT_EQ(v.RotuloRede(9), "");
    EXPECT_EQ(v.IndiceIF("SSL Um"), 2);
    // An IF name that matches nothing maps to IF 0.
    EXPECT_EQ(v.IndiceIF("nenhum"), 0);
    EXPECT_EQ(v.QtdRegistros, 0u);  // no comunic.cnf
}

TEST_F(VComunicacao, AnUnreadableLinksetBinFailsTheView) {
    std::remove((raiz_ / "Linkset.bin").c_str());
    // The constructor itself throws, so no half-built view can be used.
    EXPECT_THROW(TVComunicacao v(cnf()), std::runtime_error);
}

TEST_F(VComunicacao, PdvSummaryLine) {
    const struct {
        uint16_t tipo, tipo_mensagem;
        const char* esperado;
    } casos[] = {
        {1, 0, "  Interface PDV : ARQUIVOS KORVO  /pdv/ent - /pdv/sai  Codificada "},
        {0, 1, "  Interface PDV : TCP/IP  /pdv/ent - /pdv/sai  N\303O codificada "},
        {2, 0, "  Interface PDV : OUTRO TIPO DE ARQUIVO  /pdv/ent - /pdv/sai  Codificada "},
        {7, 0, "  Interface PDV : ERRO  /pdv/ent - /pdv/sai  Codificada "},
    };
    // Each case rewrites comunic.cnf with a single kind-3 record and builds a fresh view. An
    // unknown type such as 7 prints ERRO, and tipo_mensagem 1 flips the coding word.
    for (const auto& c : casos) {
        grava_cnf({registro(3, interface_pdv(c.tipo, "/pdv/ent", "/pdv/sai", c.tipo_mensagem))});
        EXPECT_EQ(TVComunicacao(cnf()).ResumoInterfacePDV(), c.esperado);
    }
}

TEST_F(VComunicacao, HostInterfacesAreListedByNumber) {
    // Written in the order 9, 0, 3, but the expectation below is sorted as 0, 3, 9.
    grava_cnf({registro(0, interface_host(9, 6)), registro(0, interface_host(0, 2)),
               registro(0, interface_host(3, 1))});
    LinhasLista linhas;
    TVComunicacao(cnf()).ListaInterfacesHost(linhas);
    EXPECT_EQ(linhas, (LinhasLista{{"  Interface 0", " X-25", " EICON     "},
                                   {"  Interface 3", " TCP/IP", " SSL       "},
                                   {"  Interface 9", " TCP/IP", " TCPIP DIRETO "}}));
}

TEST_F(VComunicacao, NetworkRowsByKindOfHostInterface) {
    PerfilIni(raiz_ / "config/confcom.ini").EscreveTexto("SSL Um", "HostNamePrimario", "ssl.host");
    PerfilIni(raiz_ / "config/confcom.ini").EscreveTexto("SSL Um", "PortaPrimario", "443");
    grava_cnf({
        registro(0, interface_host(1, 6)),  // direct TCP/IP
        registro(0, interface_host(2, 1)),  // SSL
        registro(1, rede_tcpip(1, 1, 1, "10.0.0.1", 3000, "10.0.0.2", 3001, 127, 2)),
        registro(1, rede_tcpip(2, 2, 0, "10.0.0.3", 4000, "", 0, 127, 0)),
        registro(1, rede_tcpip(3, 7, 0, "10.0.0.4", 5000, "", 0, 0, 2)),  // no interface 7
        registro(1, rede_tcpip(5, 1, 0, "10.0.0.5", 6000, "", 0, 0, 2)),
        registro(2, if_preambulo(1, 1, "PR1")),
        registro(2, if_preambulo(2, 2, "PR2")),
    });
    LinhasLista linhas;
    TVComunicacao(cnf()).ListaModulos(linhas);
    // Every network ends with a separator row of six empty cells.
    const std::vector<std::string> vazia(6);
    // Detail rows carry text only in the fifth column.
    auto detalhe = [](const std::string& dados) {
        return std::vector<std::string>{"", "", "", "", dados, ""};
    };
    // The size rows trace the last two rede_tcpip arguments: 127 with 2 gives a blank format and
    // "Tam: 2", 127 with 0 gives "Sem Tamanho", and 0 with 2 gives "Hi Lo Tam: 2". Network 3 names
    // an interface that does not exist, so it shows only its label and numbers.
    EXPECT_EQ(linhas,
              (LinhasLista{
                  // The preamble is that of the IF named like the label: none for R1.
                  {"R1", "1", "1", " X ", "IP Pri: 10.0.0.1         Porta Tcp: 3000", ""},
                  detalhe("IP Sec: 10.0.0.2         Porta Tcp: 3001"),
                  detalhe("Formato do tamanho:       Tam: 2"),
                  vazia,
                  {"SSL Um", "2", "2", "", "IP Pri: ssl.host         Porta Tcp: 443", "PR2"},
                  detalhe("Sem Tamanho"),
                  vazia,
                  {"#", "3", "7", "", "", ""},
                  vazia,
                  {"", "5", "1", "", "IP Pri: 10.0.0.5         Porta Tcp: 6000", ""},
                  detalhe("Formato do tamanho: Hi Lo Tam: 2"),
                  vazia,
              }));
}

TEST_F(VComunicacao, Network999IsListedWhenTheMaximumReachesIt) {
    // With the maximum at 999, network 999 gives two rows: its main row and the separator.
    grava_linkset_bin("[GERAL]\nMaximoRedes=999\nMaximoIFS=0\n[REDES]\n999=Ultima\n");
    grava_cnf({registro(1, rede_tcpip(999, 4, 0, "", 0, "", 0, 0, 0))});
    LinhasLista linhas;
    TVComunicacao(cnf()).ListaModulos(linhas);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0][1], "999");

    // Lowering the maximum to 998 hides the same cnf record completely.
    grava_linkset_bin("[GERAL]\nMaximoRedes=998\nMaximoIFS=0\n");
    linhas.clear();
    TVComunicacao(cnf()).ListaModulos(linhas);
    EXPECT_TRUE(linhas.empty());
}

TEST_F(VComunicacao, X25NetworkShowsItsRemoteAddressAndUserData) {
    // A hand-built X-25 network record: user data of length 3 padded to 16 bytes, then the DTE
    // digits padded to 16 bytes; the X-25 type comes from host interface 0.
    std::string x25 = le16(1) + le16(0) + le16(0) + le16(0) + le16(0);
    x25 += le16(3) + std::string("\x01\xAB\x7F", 3) + std::string(13, '\0');
    x25 += le16(0) + std::string("12345") + std::string(11, '\0');
    grava_cnf({registro(0, interface_host(0, 2)), registro(1, x25)});
    LinhasLista linhas;
    TVComunicacao(cnf()).ListaModulos(linhas);
    ASSERT_EQ(linhas.size(), 3u);
    // The DTE is padded to 20 characters, and the user data bytes are shown in hex.
    EXPECT_EQ(linhas[0][4], "DTE: 12345          ");
    EXPECT_EQ(linhas[1][4], "UserData: 01AB7F");
}

std::vector<int> g_codigos_visao;
// Records only the code each host callback carries, ignoring the other two arguments.
void anota_visao(int, int codigo, const char*) { g_codigos_visao.push_back(codigo); }

// What the view form shows when the host opens it: the host hears 100 and 1, then the summary and
// both lists of <root>/config/comunic.cnf.
TEST_F(VComunicacao, TheViewsContentsComeFromTheRootsFileAfterTheHostIsNotified) {
    TInformacoesHost host{};
    host.CallBack = anota_visao;
    GuardaInformacoesHost(host);
    g_codigos_visao.clear();
    grava_cnf({registro(0, interface_host(1, 6)),
               registro(1, rede_tcpip(1, 1, 0, "10.0.0.1", 3000, "", 0, 0, 0))});
    const TConteudoVisao conteudo = LeConteudoVisao();
    // The host is forgotten before any assertion can stop the test, so no later test inherits the
    // callback.
    EsqueceHost();
    EXPECT_EQ(g_codigos_visao, (std::vector<int>{100, 1}));
    EXPECT_EQ(conteudo.Caminho, raiz_ / "config/comunic.cnf");
    // Without a PDV record, the summary shows type 0 as TCP/IP with empty file names.
    EXPECT_EQ(conteudo.ResumoPDV, "  Interface PDV : TCP/IP   -   Codificada ");
    ASSERT_EQ(conteudo.Interfaces.size(), 1u);
    EXPECT_EQ(conteudo.Interfaces[0][2], " TCPIP DIRETO ");
    ASSERT_EQ(conteudo.Modulos.size(), 3u);  // main row, size row, separator
    EXPECT_EQ(conteudo.Modulos[0][4], "IP Pri: 10.0.0.1         Porta Tcp: 3000");
    EXPECT_EQ(conteudo.Modulos[1][4], "Formato do tamanho: Hi Lo Tam: 0");

    // The same read fails once Linkset.bin is gone, as the direct view construction does.
    std::remove((raiz_ / "Linkset.bin").c_str());
    EXPECT_THROW(LeConteudoVisao(), std::runtime_error);
}

}  // namespace
