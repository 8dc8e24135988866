// TRegrasInterfaceHost (linkset/regras_interface_host.h).
#include "linkset/regras_interface_host.h"

#include <algorithm>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "ui/perfil.h"

namespace {

constexpr const char* kSecaoGateway = "Gateway";

// The listed slots of a list of kinds.
size_t listados(const std::vector<int>& tipos) {
    // The number of kinds walked by MsgLog, GravaInterfaces and Exclui: the list's size, capped at
    // kSlotsInterfaceHost, so slots past the cap are never compared, written or checked.
    return std::min(tipos.size(), static_cast<size_t>(kSlotsInterfaceHost));
}

}  // namespace

// The model fills the lines. A kind is fetched only for the first lines, up to
// kSlotsInterfaceHost, so Tipos is never longer than Linhas or the cap.
TListaHosts TRegrasInterfaceHost::Lista() const {
    TListaHosts lista;
    modelo_.PreencheListaInterfaces(lista.Linhas);
    for (size_t i = 0; i < lista.Linhas.size() && i < kSlotsInterfaceHost; ++i)
        lista.Tipos.push_back(modelo_.TipoInterfaceHost(static_cast<int>(i)));
    return lista;
}

std::string TRegrasInterfaceHost::TextoItem(int slot, int tipo) const {
    // A slot with no kind (kSemValor) is named by Msg(58) instead of a kind name.
    const std::string nome = tipo == kSemValor ? Msg(58) : modelo_.NomeTipoInterface(tipo);
    // The shared slot gets its own fixed wording; every other slot goes through message 136 with
    // its number and the name.
    if (slot == kSlotCompartilhado) return "Compartilhada " + std::to_string(slot) + " - " + nome;
    return FormataMsg(136, {std::to_string(slot), nome});
}

TGatewayHost TRegrasInterfaceHost::Gateway(int tipo) const {
    TGatewayHost gateway;
    // Only the direct TCP/IP kind gets a filled gateway; any other kind returns a default
    // TGatewayHost.
    if (tipo != TI_TCPIP_DIRETO) return gateway;
    // The boxes show the keys as they are now, and a save of them merges against what they
    // showed: a key another window changed after this one showed it is not turned back.
    modelo_.TomaConfComMostrada(kSecaoGateway);
    const PerfilIni ini = modelo_.ConfCom();
    gateway.Habilitado = true;
    // The value is trimmed and upper-cased before the compare, so "habilitada " also turns KorvoGW
    // on.
    gateway.KorvoGW =
        Maiusculas(Apara(ini.LeTexto(kSecaoGateway, "Criptografia"))) == "HABILITADA";
    // Protocolo2 needs ZurPrtl equal to "1" and KorvoGW on, so it never reads as on while
    // encryption is off.
    gateway.Protocolo2 = Apara(ini.LeTexto(kSecaoGateway, "ZurPrtl")) == "1" && gateway.KorvoGW;
    gateway.Protocolo2Habilitado = gateway.KorvoGW;
    return gateway;
}

std::string TRegrasInterfaceHost::MsgLog(const std::string& operacao,
                                         const TTelaInterfaceHost& tela) const {
    // For example, with slot 2 loaded as a kind and now kSemValor, antes gets Msg(299)+"2:
    // <name>;" and depois gets Msg(299)+"2"+Msg(300).
    auto item = [this](size_t i, int tipo) {
        const std::string inicio = Msg(299) + std::to_string(i);
        if (tipo == kSemValor) return inicio + Msg(300);
        return inicio + ": " + Apara(modelo_.NomeTipoInterface(tipo)) + ";";
    };
    std::string antes, depois;
    for (size_t i = 0; i < listados(tela.Tipos); ++i) {
        if (tela.Tipos[i] == tela.TiposCarregados[i]) continue;
        depois += item(i, tela.Tipos[i]);
        antes += item(i, tela.TiposCarregados[i]);
    }
    // No listed slot changed, so the text is empty.
    if (depois.empty()) return {};
    // An inclusion logs both the old and the new values; any other operation logs only the old
    // ones.
    if (TEvtLogLinkset::Inclusao(operacao))
        return TEvtLogLinkset::TextoAlteracao(Msg(301), Msg(282), antes, Msg(283), depois);
    return TEvtLogLinkset::TextoAlteracao(Msg(302), Msg(282), antes, Msg(283));
}

std::string TRegrasInterfaceHost::PerguntaGateway(const TTelaInterfaceHost& tela) const {
    if (!tela.AlteradoGateway) return {};
    const int redes = modelo_.ContaRedesDaInterface(tela.Slot);
    // The question is asked only when the slot still has networks; message 712 carries their
    // count.
    return redes > 0 ? FormataMsg(712, {std::to_string(redes)}) : std::string();
}

bool TRegrasInterfaceHost::GravaInterfaces(const std::vector<int>& tipos) {
    bool cabe = true;
    // Slots are written in order, and the loop stops at the first one the model refuses. The file
    // is written only if every slot was accepted.
    for (size_t i = 0; i < listados(tipos) && cabe; ++i)
        cabe = modelo_.AlteraInterfaceHost(static_cast<int>(i), tipos[i]);
    const bool gravado = cabe && modelo_.Grava();
    // The model holds what the file holds, written or not.
    modelo_.Carrega();
    return gravado;
}

bool TRegrasInterfaceHost::GravaGateway(TTelaInterfaceHost& tela) const {
    PerfilIni ini = modelo_.ConfComParaGravar();
    bool gravado;
    if (tela.KorvoGW) {
        gravado = ini.EscreveTexto(kSecaoGateway, "Criptografia", "Habilitada") &&
                  ini.EscreveTexto(kSecaoGateway, "ZurPrtl", tela.Protocolo2 ? "1" : "0");
    } else {
        // With KorvoGW off, both keys are removed, and the screen's Protocolo2 is cleared so the
        // form matches what was stored.
        gravado = ini.ApagaChave(kSecaoGateway, "Criptografia") &&
                  ini.ApagaChave(kSecaoGateway, "ZurPrtl");
        tela.Protocolo2 = false;
    }
    // The ini's failure state is handed to the model under the confcom file whether or not the
    // write succeeded.
    modelo_.RegistraFalhaGravacao(modelo_.ArquivoConfCom(), ini.Falha());
    return gravado;
}

TRegrasInterfaceHost::Gravacao TRegrasInterfaceHost::Salva(TTelaInterfaceHost& tela) {
    if (!tela.AlteradoInterface && tela.AlteradoGateway) {
        // Only the gateway changed, so it is written only for a direct interface. Otherwise
        // nothing is written and the result is still SoGateway.
        if (tela.Direto && !modelo_.GravaTudoOuNada([&] { return GravaGateway(tela); })) {
            MostraFalhaGravacao(modelo_);
            return Gravacao::Falhou;
        }
        return Gravacao::SoGateway;
    }
    const int slot = tela.Slot;
    const int rede = modelo_.PrimeiraRedeDaInterface(slot);
    // A slot still used by a network is refused, and the first such network is named.
    if (rede != -1) {
        MostraCaixa(FormataMsg(675, {std::to_string(slot), modelo_.NomeRede(rede)}));
        return Gravacao::Recusada;
    }
    // A slot outside the list counts as having no kind, which skips the duplicate check.
    const int tipo = slot >= 0 && static_cast<size_t>(slot) < tela.Tipos.size()
                         ? tela.Tipos[slot]
                         : static_cast<int>(kSemValor);
    // The same kind in two slots is refused, except for no kind or the shared slot.
    if (tipo != kSemValor && slot != kSlotCompartilhado) {
        for (size_t i = 0; i < tela.Tipos.size(); ++i) {
            if (static_cast<int>(i) == slot || tela.Tipos[i] != tipo) continue;
            MostraCaixa(Msg(702), IconeDialogo::Aviso);
            return Gravacao::Recusada;
        }
    }
    BackupArquivoComunic(DiretorioRaiz());
    const std::string log = MsgLog("INCLUSAO", tela);
    // The kinds in comunic.cnf and the gateway keys in confcom.ini go in together or not at all.
    if (!modelo_.GravaTudoOuNada(
            [&] { return GravaInterfaces(tela.Tipos) && (!tela.Direto || GravaGateway(tela)); })) {
        MostraFalhaGravacao(modelo_);
        return Gravacao::Falhou;
    }
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    return Gravacao::Gravada;
}

TRegrasInterfaceHost::Exclusao TRegrasInterfaceHost::Exclui(const TTelaInterfaceHost& tela) {
    // Deletion is refused if any listed slot is used by a network; messages 135 and 138 say which
    // one.
    for (size_t i = 0; i < listados(tela.Tipos); ++i) {
        const int rede = modelo_.PrimeiraRedeDaInterface(static_cast<int>(i));
        if (rede == -1) continue;
        MostraCaixa(FormataMsg(135, {std::to_string(i), modelo_.NomeRede(rede)}));
        MostraCaixa(Msg(138));
        return Exclusao::EmUso;
    }
    TTelaInterfaceHost vazia = tela;
    // A copy with every kind set to kSemValor makes the log show each changed slot going to none,
    // and makes GravaInterfaces clear them.
    std::fill(vazia.Tipos.begin(), vazia.Tipos.end(), kSemValor);
    const std::string log = MsgLog("EXCLUSAO", vazia);
    if (!modelo_.GravaTudoOuNada([&] { return GravaInterfaces(vazia.Tipos); }))
        return Exclusao::Falhou;
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    return Exclusao::Gravada;
}

void TRegrasInterfaceHost::InformaExclusao(Exclusao resultado) const {
    // EmUso gets no box here, because Exclui already showed one.
    if (resultado == Exclusao::Gravada)
        MostraCaixa(Msg(139), IconeDialogo::Informacao);
    else if (resultado == Exclusao::Falhou)
        MostraFalhaGravacao(modelo_);
}
