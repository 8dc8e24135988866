// TRegrasLoja (linkset/regras_loja.h).
#include "linkset/regras_loja.h"

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"

std::string TRegrasLoja::Armazenada() const {
    const std::string loja = modelo_.PegaLoja();
    // The stored field is cut at its first NUL and trimmed, so a padded record compares equal to
    // the typed text.
    return Apara(loja.substr(0, loja.find('\0')));
}

std::string TRegrasLoja::MsgLog(const std::string& operacao, const std::string& digitada) const {
    const std::string armazenada = Armazenada();
    // An unchanged store yields empty log text.
    if (digitada == armazenada) return {};
    if (TEvtLogLinkset::Inclusao(operacao))
        return TEvtLogLinkset::TextoAlteracao(Msg(207), Msg(304), armazenada, Msg(305), digitada);
    return TEvtLogLinkset::TextoAlteracao(Msg(303), Msg(304), armazenada, Msg(283));
}

TRegrasLoja::Gravacao TRegrasLoja::Salva(const std::string& digitada) {
    // Only text of exactly kTamanhoLoja characters that TRegrasComunicacao accepts as numeric is
    // saved. A refusal backs up and writes nothing.
    if (digitada.size() != kTamanhoLoja ||
        !TRegrasComunicacao::TextoAceito(TipoCampoComunicacao::Numerico, digitada))
        return Gravacao::Recusada;
    BackupArquivoComunic(DiretorioRaiz());
    const std::string log = MsgLog("INCLUSAO", digitada);
    if (!modelo_.GravaTudoOuNada([&] { return modelo_.GravaLoja(digitada); })) {
        MostraFalhaGravacao(modelo_);
        return Gravacao::Falhou;
    }
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    return Gravacao::Gravada;
}

bool TRegrasLoja::Exclui() {
    // Deletion stores an empty loja, so the log compares the stored value against "".
    const std::string log = MsgLog("EXCLUSAO", "");
    if (!modelo_.GravaTudoOuNada([&] { return modelo_.GravaLoja(""); })) {
        // The form shows what the file holds, and the box says why it still holds it.
        MostraFalhaGravacao(modelo_);
        return false;
    }
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    MostraCaixa(Msg(115), IconeDialogo::Informacao);
    return true;
}
