// The host-interface form's rules without widgets: TRegrasInterfaceHost over a real comunic.cnf
// and confcom.ini in a root of their own, with scripted boxes, a sink that keeps each change-log
// entry and a count of the writes of comunic.cnf.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_interface_host.h"

#include "gravacoes_cnf.h"
#include "raiz_linkset.h"
#include "textos_log.h"

namespace {

using zvtest::interface_host;
using zvtest::registro;

using Interfaces = std::vector<std::pair<int, int>>;

// A network payload bound to host interface n.
std::string rede(int16_t codigo, uint16_t n) {
    // Builds a network record through the shared helper with every other field fixed, so the
    // networks in these tests differ only in their code and in the host slot they use.
    return zvtest::rede_tcpip(codigo, n, 0, "10.0.0.1", 1, "", 0, 0, 2);
}

// Each test runs in a root of its own from RaizComLog, whose textos_ and dialogos_ hold the log
// entries and dialog boxes produced so far; tests clear them before the step they check.
class RegrasInterfaceHost : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        // Stops before writing the bin file if the base setup already failed fatally, so nothing
        // is written into a root that was never prepared.
        if (HasFatalFailure()) return;
        // Names the networks 010 to 012 and interface 100; refusals later name network 11 as
        // "BANCO ONZE", the upper-cased form of this entry.
        grava_linkset_bin(
            "[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n011=Banco Onze\n"
            "012=Doze\n[IFS]\n100=Banco Cem\n");
    }

    // The model of a comunic.cnf holding registros, loaded.
    TComunicacao& modelo(const std::vector<std::string>& registros) {
        // The records go to disk first, and the model then loads that file; Carrega is checked
        // with EXPECT, so a failed load is reported but the test carries on.
        grava_cnf(registros);
        // modelo_ owns the model, so the returned reference stays valid until the next call to
        // modelo replaces it; each loop case therefore builds its rules after its own call.
        modelo_ = std::make_unique<TComunicacao>(nullptr, 0, 0, 0, "", cnf(), "");
        EXPECT_TRUE(modelo_->Carrega());
        return *modelo_;
    }
    // The form just after its list was filled, slot selected.
    static TTelaInterfaceHost tela(const TRegrasInterfaceHost& regras, int slot) {
        // Lista is read from the rules, so the form starts exactly as loaded.
        const TListaHosts lista = regras.Lista();
        TTelaInterfaceHost t;
        t.Slot = slot;
        t.Tipos = lista.Tipos;
        // Tipos and TiposCarregados start equal, so an untouched form differs from its load in no
        // slot; Salva and MsgLog compare the two.
        for (size_t i = 0; i < lista.Tipos.size(); ++i) t.TiposCarregados[i] = lista.Tipos[i];
        return t;
    }
    // The form after the operator chose kind tipo for slot.
    static TTelaInterfaceHost escolhe(const TRegrasInterfaceHost& regras, int slot, int tipo) {
        // Mirrors the form's handler for a new kind: Direto follows the chosen kind, and
        // AlteradoGateway keeps the false it had from tela.
        TTelaInterfaceHost t = tela(regras, slot);
        t.Tipos[slot] = tipo;
        t.AlteradoInterface = true;
        t.Direto = tipo == TI_TCPIP_DIRETO;
        return t;
    }

    // Passed to most rules objects as their change log; the entries checked in textos_ come from
    // saves made with it, while the helper in the stale-window test passes nullptr instead.
    TEvtLogLinkset log_{"CfKorvo", "/opt/korvo/cfkorvo"};
    std::unique_ptr<TComunicacao> modelo_;
};

// Worked case: records put kinds 2, 5, 7 and 6 on slots 0, 2, 4 and 6, but only slots 0 to 4 are
// listed, so slot 6 is dropped and slots 1 and 3 read kSemValor.
TEST_F(RegrasInterfaceHost, TheListHoldsFiveSlotsAndAChosenKindRenamesItsItem) {
    TRegrasInterfaceHost regras(
        modelo({registro(0, interface_host(0, 2)), registro(0, interface_host(2, 5)),
                registro(0, interface_host(4, 7)), registro(0, interface_host(6, 6))}),
        &log_);
    const TListaHosts lista = regras.Lista();
    ASSERT_EQ(lista.Linhas.size(), 5u);
    EXPECT_EQ(lista.Tipos, (std::vector<int>{2, kSemValor, 5, kSemValor, 7}));
    EXPECT_EQ(lista.Linhas[1], "Interface Host 1 - " + Msg(58));
    // Slot 4 is labelled "Compartilhada" rather than with message 136, and kind 7 reads as RBP.
    EXPECT_EQ(lista.Linhas[4].substr(0, 21), "Compartilhada 4 - RBP");

    // TextoItem pads a kind's name to 18 characters ("Eicon" plus 13 spaces, "RBP" plus 15), while
    // an empty slot gets message 58 unpadded.
    const struct Caso {
        int slot, tipo;
        std::string item;
    } casos[] = {
        {2, kSemValor, FormataMsg(136, {"2", Msg(58)})},
        {1, TI_EICON, FormataMsg(136, {"1", "Eicon" + std::string(13, ' ')})},
        {4, TI_RBP, "Compartilhada 4 - RBP" + std::string(15, ' ')},
        {4, kSemValor, "Compartilhada 4 - " + Msg(58)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(regras.TextoItem(c.slot, c.tipo), c.item);
    }
}

// Only TI_TCPIP_DIRETO enables the boxes; for any other kind all four flags are false, whatever
// confcom.ini holds.
TEST_F(RegrasInterfaceHost, GatewayBoxesFollowConfcomForDirectTcpIpOnly) {
    TRegrasInterfaceHost regras(modelo({registro(0, interface_host(0, 6))}), &log_);
    // For a direct slot, KorvoGW is true for "habilitada" or "Habilitada" alone, so case is
    // ignored. Protocolo2 needs both KorvoGW and ZurPrtl "1", and Protocolo2Habilitado follows
    // KorvoGW.
    const struct Caso {
        const char* criptografia;  // nullptr: no key
        const char* zurprtl;
        int tipo;
        bool habilitado, korvogw, protocolo2, protocolo2_habilitado;
    } casos[] = {
        {"habilitada", "1", TI_TCPIP_DIRETO, true, true, true, true},
        {"Habilitada", "0", TI_TCPIP_DIRETO, true, true, false, true},
        {nullptr, "1", TI_TCPIP_DIRETO, true, false, false, false},
        {"Desabilitada", "1", TI_TCPIP_DIRETO, true, false, false, false},
        {"Habilitada", "1", TI_SSL, false, false, false, false},
        {"Habilitada", "1", kSemValor, false, false, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.criptografia != nullptr ? c.criptografia : "-") + " " +
                     std::to_string(c.tipo));
        // Criptografia is deleted first so a key from the previous case cannot leak into this one.
        // The same regras answers every case differently, so Gateway reads confcom.ini at each
        // call.
        PerfilIni ini = confcom();
        ini.ApagaChave("Gateway", "Criptografia");
        if (c.criptografia != nullptr) ini.EscreveTexto("Gateway", "Criptografia", c.criptografia);
        ini.EscreveTexto("Gateway", "ZurPrtl", c.zurprtl);
        const TGatewayHost g = regras.Gateway(c.tipo);
        EXPECT_EQ(g.Habilitado, c.habilitado);
        EXPECT_EQ(g.KorvoGW, c.korvogw);
        EXPECT_EQ(g.Protocolo2, c.protocolo2);
        EXPECT_EQ(g.Protocolo2Habilitado, c.protocolo2_habilitado);
    }
}

// When depois is empty, the file must match its bytes from before and no write may happen;
// otherwise exactly one write holds the whole list. log is the single expected entry, or nullptr
// for none.
TEST_F(RegrasInterfaceHost, SaveChecksTheSlotThenWritesTheListOnceAndLogsTheChangedSlots) {
    const struct Caso {
        const char* nome;
        std::vector<std::string> registros;
        int slot, tipo;
        TRegrasInterfaceHost::Gravacao resultado;
        Interfaces depois;                  // empty: the file is unchanged
        std::vector<std::string> caixas;
        const char* log;                    // nullptr: no entry
    } casos[] = {
        {"none on slot 2 writes no record for it",
         {registro(0, interface_host(0, 2)), registro(0, interface_host(2, 5))},
         2, kSemValor, TRegrasInterfaceHost::Gravacao::Gravada, {{0, 2}}, {},
         "Interface Korvo/Host\r\n[ Anterior ] InterHost 2: Net Open;\r\n"
         "[ Posterior ] InterHost 2: N\343o Configurada;"},
        {"the kind of another slot is refused",
         {registro(0, interface_host(1, 7))},
         3, TI_RBP, TRegrasInterfaceHost::Gravacao::Recusada, {}, {Msg(702)}, nullptr},
        {"the shared slot may repeat a kind",
         {registro(0, interface_host(1, 7))},
         4, TI_RBP, TRegrasInterfaceHost::Gravacao::Gravada, {{1, 7}, {4, 7}}, {},
         "Interface Korvo/Host\r\n[ Anterior ] InterHost 4: N\343o Configurada;\r\n"
         "[ Posterior ] InterHost 4: RBP;"},
        {"a slot in use keeps its kind",
         {registro(0, interface_host(1, 7)), registro(1, rede(11, 1))},
         1, TI_EICON, TRegrasInterfaceHost::Gravacao::Recusada, {},
         {FormataMsg(675, {"1", "BANCO ONZE"})}, nullptr},
        {"slots 5 to 9 are kept",
         {registro(0, interface_host(0, 2)), registro(0, interface_host(1, 5)),
          registro(0, interface_host(5, 3)), registro(0, interface_host(9, 1)),
          registro(1, rede(10, 5))},
         0, TI_RBP, TRegrasInterfaceHost::Gravacao::Gravada, {{5, 3}, {9, 1}, {0, 7}, {1, 5}}, {},
         "Interface Korvo/Host\r\n[ Anterior ] InterHost 0: Eicon;\r\n[ Posterior ] InterHost 0: RBP;"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The fixture lives across all cases, so both sinks are emptied before each one.
        textos_.textos.clear();
        dialogos_.caixas.clear();
        TRegrasInterfaceHost regras(modelo(c.registros), &log_);
        // Captured before the save so that refused cases can prove the file is byte for byte
        // unchanged.
        const std::string antes = zvtest::file_bytes(cnf());
        TTelaInterfaceHost t = escolhe(regras, c.slot, c.tipo);
        // escolhe never sets AlteradoGateway, so no gateway question comes before any of these
        // saves.
        EXPECT_EQ(regras.PerguntaGateway(t), "");
        // Created after modelo has written the file, so only the writes made by Salva are counted.
        GravacoesCnf gravacoes;
        EXPECT_EQ(regras.Salva(t), c.resultado);
        EXPECT_EQ(textos_caixas(), c.caixas);
        if (c.depois.empty()) {
            EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
            EXPECT_EQ(gravacoes.gravacoes, 0);
        } else {
            EXPECT_EQ(interfaces(), c.depois);
            EXPECT_EQ(gravacoes.gravacoes, 1);
        }
        if (c.log != nullptr) {
            EXPECT_EQ(textos_.textos, std::vector<std::string>{c.log});
        } else {
            EXPECT_TRUE(textos_.textos.empty());
        }
    }
    // A refused kind warns.
    TRegrasInterfaceHost regras(modelo({registro(0, interface_host(1, 7))}), &log_);
    TTelaInterfaceHost t = escolhe(regras, 0, TI_RBP);
    dialogos_.caixas.clear();
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::Recusada);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Aviso);
}

// With AlteradoGateway alone, Salva touches only confcom.ini and reports SoGateway; the counter
// stays at zero throughout.
TEST_F(RegrasInterfaceHost, GatewayOnlyChangesWriteTheKeysButNotComunicCnf) {
    TRegrasInterfaceHost regras(modelo({registro(0, interface_host(0, 6))}), &log_);
    GravacoesCnf gravacoes;
    TTelaInterfaceHost t = tela(regras, 0);
    t.AlteradoGateway = true;
    t.Direto = true;
    t.KorvoGW = true;
    EXPECT_EQ(regras.PerguntaGateway(t), "");  // no network uses the slot: no question
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::SoGateway);
    // KorvoGW on with Protocolo2 off writes "Habilitada" and ZurPrtl "0"; ticking Protocolo2 turns
    // the latter into "1".
    EXPECT_EQ(confcom().LeTexto("Gateway", "Criptografia"), "Habilitada");
    EXPECT_EQ(confcom().LeTexto("Gateway", "ZurPrtl"), "0");
    t.Protocolo2 = true;
    regras.Salva(t);
    EXPECT_EQ(confcom().LeTexto("Gateway", "ZurPrtl"), "1");

    // Unchecking "Korvo-GW" deletes both keys and unchecks "Pranoxa".
    t.KorvoGW = false;
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::SoGateway);
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "Criptografia"));
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "ZurPrtl"));
    // Salva changes the caller's form: clearing KorvoGW also clears Protocolo2 in t.
    EXPECT_FALSE(t.Protocolo2);

    // Another kind checked: nothing is written.
    t.Direto = false;
    t.KorvoGW = true;
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::SoGateway);
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "Criptografia"));
    EXPECT_EQ(gravacoes.gravacoes, 0);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_TRUE(textos_.textos.empty());
}

// Two windows on the gateway keys. B loads while the gateway is off; the gateway is turned on;
// B shows its direct slot (on); A turns the gateway off. B, stale, saves: its boxes as they were
// shown leave A's "off" standing (the kinds list goes in), and B's own change of "Pranoxa" after
// A's is refused by section and key, nothing written.
TEST_F(RegrasInterfaceHost, AStaleWindowNeverTurnsTheGatewayBackOn) {
    // Slot 0 is direct TCP/IP in every case, so B's shown boxes are those of a direct slot.
    const std::vector<std::string> registros = {registro(0, interface_host(0, 6))};
    // Plays the other window, with its own model and no log, so its saves add no entries and leave
    // B's model as loaded.
    const auto liga = [&](bool ligado) {
        TComunicacao m(nullptr, 0, 0, 0, "", cnf(), "");
        EXPECT_TRUE(m.Carrega());
        TRegrasInterfaceHost r(m, nullptr);
        TTelaInterfaceHost t = tela(r, 0);
        t.AlteradoGateway = t.Direto = true;
        t.KorvoGW = ligado;
        EXPECT_EQ(r.Salva(t), TRegrasInterfaceHost::Gravacao::SoGateway);
    };
    const struct Caso {
        const char* nome;
        bool protocolo2;    // B ticks "Pranoxa" too
        bool recusada;
    } casos[] = {{"another kind", false, false}, {"Pranoxa ticked", true, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts with the gateway off, so B loads before any key exists.
        PerfilIni(confcom_caminho()).ApagaSecao("Gateway");
        TRegrasInterfaceHost b(modelo(registros), &log_);
        liga(true);
        const TGatewayHost mostrado = b.Gateway(TI_TCPIP_DIRETO);
        ASSERT_TRUE(mostrado.KorvoGW);
        liga(false);
        // B changes slot 1 to SSL while keeping its boxes as shown; in the first case only the
        // list differs, and A's deletion of the keys stands.
        TTelaInterfaceHost t = escolhe(b, 1, TI_SSL);
        t.Direto = true;
        t.KorvoGW = mostrado.KorvoGW;
        t.Protocolo2 = c.protocolo2;
        dialogos_.caixas.clear();
        const auto resultado = b.Salva(t);
        EXPECT_FALSE(confcom().ExisteChave("Gateway", "Criptografia"));
        EXPECT_FALSE(confcom().ExisteChave("Gateway", "ZurPrtl"));
        if (!c.recusada) {
            EXPECT_EQ(resultado, TRegrasInterfaceHost::Gravacao::Gravada);
            EXPECT_EQ(interfaces(), (Interfaces{{0, 6}, {1, TI_SSL}}));
            continue;
        }
        // Ticking Pranoxa changes a key that A changed after B loaded it, so the whole save fails:
        // neither the list nor the keys are written, and the box names the ZurPrtl key of
        // [Gateway] in confcom.ini.
        EXPECT_EQ(resultado, TRegrasInterfaceHost::Gravacao::Falhou);
        EXPECT_EQ(interfaces(), (Interfaces{{0, 6}}));
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                       confcom_caminho(), "a chave ZurPrtl da se\347\343o [Gateway]")});
    }
}

TEST_F(RegrasInterfaceHost, AGatewayChangeOnAUsedSlotAsks712WithTheNetworkCount) {
    TRegrasInterfaceHost regras(
        modelo({registro(0, interface_host(0, 6)), registro(1, rede(10, 0)),
                registro(1, rede(11, 0)), registro(1, rede(12, 0))}),
        &log_);
    TTelaInterfaceHost t = tela(regras, 0);
    // The question depends on AlteradoGateway, not on the slot's networks alone: with the flag
    // clear it is empty despite three networks.
    EXPECT_EQ(regras.PerguntaGateway(t), "");  // nothing changed in the boxes
    t.AlteradoGateway = true;
    // Networks 10, 11 and 12 all use slot 0, so message 712 gets the count "3".
    EXPECT_EQ(regras.PerguntaGateway(t), FormataMsg(712, {"3"}));
}

TEST_F(RegrasInterfaceHost, ANewDirectSlotWritesItsGatewayKeysWithTheList) {
    TRegrasInterfaceHost regras(modelo({registro(0, interface_host(0, 2))}), &log_);
    // The new direct slot 2 goes into the list as kind 6 beside slot 0, and in the same save its
    // keys become "Habilitada" and ZurPrtl "1".
    TTelaInterfaceHost t = escolhe(regras, 2, TI_TCPIP_DIRETO);
    t.KorvoGW = true;
    t.Protocolo2 = true;
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::Gravada);
    EXPECT_EQ(interfaces(), (Interfaces{{0, 2}, {2, 6}}));
    EXPECT_EQ(confcom().LeTexto("Gateway", "Criptografia"), "Habilitada");
    EXPECT_EQ(confcom().LeTexto("Gateway", "ZurPrtl"), "1");
}

TEST_F(RegrasInterfaceHost, AFailedWriteRecordsNothingAndTheModelHoldsTheFile) {
    TRegrasInterfaceHost regras(modelo({registro(0, interface_host(0, 2))}), &log_);
    const std::string antes = zvtest::file_bytes(cnf());
    GravacoesCnf gravacoes;
    // Makes the next write of comunic.cnf fail; the box then reports ENOSPC as the cause.
    gravacoes.falha = true;
    TTelaInterfaceHost t = escolhe(regras, 0, TI_RBP);
    EXPECT_EQ(regras.Salva(t), TRegrasInterfaceHost::Gravacao::Falhou);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    // The box names the file and the cause.
    const std::string falha = Msg(552) + "\n" + cnf() + ": " + std::strerror(ENOSPC);
    EXPECT_EQ(dialogos_.caixas[0].texto, falha);
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
    // After the failure the model still shows kind 2 as TI_EICON on slot 0, so it agrees with the
    // unchanged file.
    EXPECT_EQ(regras.Lista().Tipos[0], TI_EICON);

    dialogos_.caixas.clear();
    // Exclui reports Falhou without a box of its own; InformaExclusao shows the same text that
    // Salva showed.
    EXPECT_EQ(regras.Exclui(tela(regras, 0)), TRegrasInterfaceHost::Exclusao::Falhou);
    regras.InformaExclusao(TRegrasInterfaceHost::Exclusao::Falhou);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{falha});
    EXPECT_EQ(regras.Lista().Tipos[0], TI_EICON);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

// The gateway keys that cannot be written in confcom.ini (config/ read-only, or confcom.ini
// alone refused after comunic.cnf took the list) are named with their cause, and the save
// records no entry: with the list and alone.
TEST_F(RegrasInterfaceHost, GatewayKeysThatCannotBeWrittenNameConfcomAndAreNotLogged) {
    // Writes confcom.ini so that it exists with content before it is made read-only.
    confcom().EscreveTexto("Geral", "Versao", "1");
    struct Caso {
        const char* nome;
        bool so_gateway;
    };
    for (const Caso& c : {Caso{"with the list", false}, Caso{"alone", true}}) {
        SCOPED_TRACE(c.nome);
        TRegrasInterfaceHost regras(modelo({registro(0, interface_host(0, 2))}), &log_);
        TTelaInterfaceHost t = escolhe(regras, 2, TI_TCPIP_DIRETO);
        if (c.so_gateway) {
            // The "alone" case saves only the gateway of slot 0, with no change to the list.
            t = tela(regras, 0);
            t.Direto = true;
            t.AlteradoGateway = true;
        }
        t.KorvoGW = true;
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        TRegrasInterfaceHost::Gravacao g;
        {
            // The guard makes confcom.ini read-only only for the call to Salva and restores it
            // when the block ends, so the reads that follow still work.
            zvtest::ArquivoSomenteLeitura recusado(confcom_caminho());
            g = regras.Salva(t);
        }
        // Even when comunic.cnf took the list, a refused confcom.ini makes the save Falhou; the
        // ini bytes stay as they were and nothing is logged.
        EXPECT_EQ(g, TRegrasInterfaceHost::Gravacao::Falhou);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + confcom_caminho() +
                                                           ": " + std::strerror(EROFS)});
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_TRUE(textos_.textos.empty());
    }
}

TEST_F(RegrasInterfaceHost, DeletingTheListEmptiesTheListedSlotsUnlessOneIsInUse) {
    TRegrasInterfaceHost em_uso(
        modelo({registro(0, interface_host(1, 7)), registro(1, rede(11, 1))}), &log_);
    const std::string antes = zvtest::file_bytes(cnf());
    // The form is on slot 0, yet the network on slot 1 blocks deleting the whole list. Two boxes
    // follow: message 135 naming the slot and the network, then message 138.
    EXPECT_EQ(em_uso.Exclui(tela(em_uso, 0)), TRegrasInterfaceHost::Exclusao::EmUso);
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{FormataMsg(135, {"1", "BANCO ONZE"}), Msg(138)}));
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_TRUE(textos_.textos.empty());

    dialogos_.caixas.clear();
    TRegrasInterfaceHost regras(
        modelo({registro(0, interface_host(0, 7)), registro(0, interface_host(1, 5)),
                registro(0, interface_host(5, 3)), registro(0, interface_host(9, 1)),
                registro(1, rede(10, 5))}),
        &log_);
    // The listed slots 0 to 4 are emptied while slots 5 and 9 are kept, so the network on slot 5
    // does not block. The entry lists every earlier kind and an empty "Posterior".
    EXPECT_EQ(regras.Exclui(tela(regras, 3)), TRegrasInterfaceHost::Exclusao::Gravada);
    EXPECT_EQ(interfaces(), (Interfaces{{5, 3}, {9, 1}}));
    EXPECT_EQ(textos_.textos,
              std::vector<std::string>{"Interface Korvo/Host - Op\347\343o Exclus\343o\r\n"
                                       "[ Anterior ] InterHost 0: RBP;InterHost 1: Net Open;\r\n"
                                       "[ Posterior ] "});
    // The model is reloaded empty, and no box appears until InformaExclusao, which shows message
    // 139 as information.
    EXPECT_EQ(regras.Lista().Tipos, (std::vector<int>(5, kSemValor)));
    EXPECT_TRUE(dialogos_.caixas.empty());  // the form reloads its list first
    regras.InformaExclusao(TRegrasInterfaceHost::Exclusao::Gravada);
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(139));
    EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Informacao);

    // An empty list: written again, nothing to log.
    textos_.textos.clear();
    // Deleting an already empty list still writes and returns Gravada, but with no slot changed
    // there is no entry.
    EXPECT_EQ(regras.Exclui(tela(regras, 0)), TRegrasInterfaceHost::Exclusao::Gravada);
    EXPECT_TRUE(textos_.textos.empty());
}

TEST_F(RegrasInterfaceHost, TheLogNamesOnlyChangedSlotsWhateverTheOperationCase) {
    TRegrasInterfaceHost regras(
        modelo({registro(0, interface_host(0, 2)), registro(0, interface_host(3, 1))}), &log_);
    TTelaInterfaceHost t = tela(regras, 0);
    // With no slot changed MsgLog returns an empty string, which is why unchanged saves log
    // nothing.
    EXPECT_EQ(regras.MsgLog("INCLUSAO", t), "");
    t.Tipos[0] = TI_RBP;
    t.Tipos[1] = TI_NET_OPEN;
    t.Tipos[3] = kSemValor;
    const std::string antes =
        "[ Anterior ] InterHost 0: Eicon;InterHost 1: N\343o Configurada;InterHost 3: SSL;";
    // The lower-case "inclusao" gives the same heading as an upper-case one, so the operation name
    // is matched regardless of case. Only the changed slots 0, 1 and 3 are named.
    EXPECT_EQ(regras.MsgLog("inclusao", t),
              "Interface Korvo/Host\r\n" + antes +
                  "\r\n[ Posterior ] InterHost 0: RBP;InterHost 1: Net Open;"
                  "InterHost 3: N\343o Configurada;");
    // For a deletion the heading gains its own suffix and "Posterior" is empty, whatever kinds the
    // form holds.
    EXPECT_EQ(regras.MsgLog("EXCLUSAO", t),
              "Interface Korvo/Host - Op\347\343o Exclus\343o\r\n" + antes + "\r\n[ Posterior ] ");
}

}  // namespace
