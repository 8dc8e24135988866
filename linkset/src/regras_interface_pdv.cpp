// TRegrasInterfacePDV (linkset/regras_interface_pdv.h).
#include "linkset/regras_interface_pdv.h"

#include <filesystem>
#include <system_error>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/cp1252.h"

namespace {

constexpr uint16_t kDeletaRegistro = 99;

// The folder part of a stored path (without the final "/") and its file-name part.
std::string pasta_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? std::string() : caminho.substr(0, barra);
}
std::string nome_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// Creates the folder of that Windows-1252 text (the setting's), under the file system's name of
// it, with its parents; true when it exists afterwards.
bool cria_pasta(const std::string& texto) {
    const std::filesystem::path pasta(Cp1252ParaNomeSistema(texto));
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    return std::filesystem::is_directory(pasta, erro);
}

uint16_t item(int indice) { return static_cast<uint16_t>(indice < 0 ? 0 : indice); }

// A base name names a file inside each folder: no folder separator, not "." nor "..".
bool nome_base_valido(const std::string& nome) {
    return nome != "." && nome != ".." && nome.find_first_of("/\\") == std::string::npos;
}

}  // namespace

TTelaInterfacePDV TRegrasInterfacePDV::Carrega() {
    // A change of the settings not concluded: said; every save is refused (Grava).
    if (!modelo_.Carrega() && modelo_.FalhaCarga().Codigo != 0) MostraFalhaCarga(modelo_.FalhaCarga());
    const TRegInterfacePDV r = modelo_.PegaInterfacePDV();
    TTelaInterfacePDV tela;
    tela.TipoComunicacao = r.TipoComunicacaoPdv;
    tela.TipoMensagem = r.TipoMensagem;
    if (r.TipoComunicacaoPdv != 0) {
        tela.NomeBase = nome_de(r.ArquivoPdvKorvo);
        tela.PdvKorvo = pasta_de(r.ArquivoPdvKorvo);
        tela.KorvoPdv = pasta_de(r.ArquivoKorvoPdv);
    }
    return tela;
}

std::string TRegrasInterfacePDV::NomeTipo(int valor, const std::string& tipo) {
    if (Maiusculas(tipo) == "C") {
        switch (valor) {
            case 0: return "TCP/IP";
            case 1: return Msg(295);
            case 2: return Msg(296);
            default: return {};
        }
    }
    switch (valor) {
        case 0: return Msg(297);
        case 1: return Msg(298);
        default: return {};
    }
}

std::string TRegrasInterfacePDV::MsgLog(const std::string& operacao,
                                        const TTelaInterfacePDV& tela) const {
    const TRegInterfacePDV r = modelo_.PegaInterfacePDV();
    std::string antes, depois;
    auto difere = [&](int rotulo, const std::string& armazenado, const std::string& na_tela) {
        antes += Msg(rotulo) + armazenado + ";";
        depois += Msg(rotulo) + na_tela + ";";
    };
    if (r.TipoComunicacaoPdv != tela.TipoComunicacao)
        difere(288, NomeTipo(r.TipoComunicacaoPdv, "C"), NomeTipo(tela.TipoComunicacao, "C"));
    if (r.TipoMensagem != tela.TipoMensagem)
        difere(289, NomeTipo(r.TipoMensagem, "M"), NomeTipo(tela.TipoMensagem, "M"));
    const std::string pasta1 = Apara(pasta_de(r.ArquivoPdvKorvo));
    const std::string edit1 = Apara(tela.PdvKorvo);
    if (Maiusculas(pasta1) != Maiusculas(edit1)) difere(290, pasta1, edit1);
    const std::string pasta2 = Apara(pasta_de(r.ArquivoKorvoPdv));
    const std::string edit2 = Apara(tela.KorvoPdv);
    if (Maiusculas(pasta2) != Maiusculas(edit2)) difere(291, pasta2, edit2);
    const std::string nome = nome_de(r.ArquivoPdvKorvo);
    if (nome != tela.NomeBase) difere(292, nome, tela.NomeBase);
    if (antes.empty()) return {};
    if (TEvtLogLinkset::Inclusao(operacao))
        return TEvtLogLinkset::TextoAlteracao(Msg(293), Msg(282), antes, Msg(283), depois);
    return TEvtLogLinkset::TextoAlteracao(Msg(294), Msg(282), antes, Msg(283));
}

TRegrasInterfacePDV::Resultado TRegrasInterfacePDV::Salva(const TTelaInterfacePDV& tela) {
    auto recusa = [](int mensagem, CampoPDV campo) {
        return Resultado{Gravacao::Recusada, mensagem, campo};
    };
    // What is checked is what is created and stored: the fields trimmed.
    TTelaInterfacePDV aparada = tela;
    for (std::string* campo : {&aparada.PdvKorvo, &aparada.KorvoPdv, &aparada.NomeBase})
        *campo = Apara(*campo);
    TRegInterfacePDV r;
    if (aparada.TipoComunicacao > 0) {
        if (aparada.PdvKorvo.empty()) return recusa(126, CampoPDV::PdvKorvo);
        if (aparada.KorvoPdv.empty()) return recusa(127, CampoPDV::KorvoPdv);
        if (aparada.NomeBase.empty()) return recusa(128, CampoPDV::NomeBase);
        if (!nome_base_valido(aparada.NomeBase)) return recusa(142, CampoPDV::NomeBase);
        r.ArquivoPdvKorvo = aparada.PdvKorvo + "/" + aparada.NomeBase;
        r.ArquivoKorvoPdv = aparada.KorvoPdv + "/" + aparada.NomeBase;
        // A path the record's field cannot hold is refused before anything is created.
        if (r.ArquivoPdvKorvo.size() > kMaximoCaminhoPdv) return recusa(133, CampoPDV::PdvKorvo);
        if (r.ArquivoKorvoPdv.size() > kMaximoCaminhoPdv) return recusa(133, CampoPDV::KorvoPdv);
        if (!cria_pasta(aparada.PdvKorvo)) return recusa(129, CampoPDV::PdvKorvo);
        if (!cria_pasta(aparada.KorvoPdv)) return recusa(130, CampoPDV::KorvoPdv);
    }
    BackupArquivoComunic(DiretorioRaiz());
    r.TipoComunicacaoPdv = item(aparada.TipoComunicacao);
    r.TipoMensagem = item(aparada.TipoMensagem);
    const std::string log = MsgLog("INCLUSAO", aparada);
    if (!Grava(r)) return {Gravacao::Falhou};
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    return {};
}

bool TRegrasInterfacePDV::Exclui() {
    const std::string log = MsgLog("EXCLUSAO", TTelaInterfacePDV{});
    TRegInterfacePDV r;
    r.TipoComunicacaoPdv = kDeletaRegistro;
    if (!Grava(r)) return false;
    if (log_ != nullptr) log_->RegistraAlteracao(log);
    MostraCaixa(Msg(115), IconeDialogo::Informacao);
    return true;
}

bool TRegrasInterfacePDV::Grava(const TRegInterfacePDV& r) {
    // The model keeps what the file holds when the write does not go in.
    if (modelo_.GravaTudoOuNada([&] { return modelo_.GravaInterfacePDV(r); })) return true;
    MostraFalhaGravacao(modelo_);
    return false;
}

bool TRegrasInterfacePDV::EscolhePasta(int titulo, std::string& pasta) {
    // The chooser starts in the working directory and leaves it as it was.
    std::string no_sistema;
    if (!DialogosLinkset().EscolhePasta(Msg(titulo), ".", &no_sistema)) return false;
    // The folder is kept as the Windows-1252 text the setting stores.
    std::string escolhida;
    if (!CaminhoEscolhidoParaTexto(no_sistema, &escolhida)) return false;
    escolhida = Apara(escolhida);
    if (escolhida.empty()) return false;
    if (escolhida.size() >= kLimitePastaEscolhida) {
        DialogosLinkset().Bipe();
        MostraCaixa(Msg(133));
        return false;
    }
    pasta = escolhida;
    return true;
}
