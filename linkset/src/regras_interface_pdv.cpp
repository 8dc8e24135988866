// TRegrasInterfacePDV (linkset/regras_interface_pdv.h).
#include "linkset/regras_interface_pdv.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "linkset/comunicacao.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/cp1252.h"
#include "runtime/dirfd.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/path.h"
#include "runtime/rootfile.h"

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

// A PDV folder Salvar makes: its owner and group read and enter, others get nothing.
constexpr uint32_t kModoPastaPdv = 0750;

// Makes the folders of relativo (components separated by "/") beneath the folder open at
// inicio, one at a time: each existing one opened beneath the one above it (ZV_DirOpenBeneath:
// a link or a mount point on the way is refused, never followed nor entered), each missing one
// made there with kModoPastaPdv in the mkdirat call (ZV_DirEnsureOwnAt: a link under the name
// is refused). ZV_OK once the last is a folder.
int32_t cria_abaixo(int inicio, const std::string& relativo) {
    ZV_FdHold atual;
    int32_t rc = ZV_DirOpenBeneath(inicio, "", atual.put());
    for (size_t comeco = 0; rc == ZV_OK && comeco < relativo.size();) {
        const size_t barra = std::min(relativo.find('/', comeco), relativo.size());
        const std::string nome = relativo.substr(comeco, barra - comeco);
        comeco = barra + 1;
        if (nome.empty()) continue;
        ZV_FdHold proxima;
        rc = ZV_DirOpenBeneath(atual.get(), nome, proxima.put(), ZV_BENEATH_NOCASE);
        if (rc == ZV_ENOENT) {
            rc = ZV_DirEnsureOwnAt(atual.get(), nome.c_str(), kModoPastaPdv);
            if (rc == ZV_OK) rc = ZV_DirOpenBeneath(atual.get(), nome, proxima.put());
        }
        if (rc == ZV_OK) atual = std::move(proxima);
    }
    return rc;
}

// Creates the folder of that Windows-1252 text (the setting's), under the file system's name of
// it, with its parents; true when it is a folder afterwards. Run as root on a product root
// another account owns, everything is done as that account (TComoDonoDaRaiz), so whatever is
// made, wherever the path leads, is the account's, and nothing is made where it could not make
// it. A folder below the root is walked from the root's descriptor (ZV_RootRun); one elsewhere
// from its nearest existing folder, opened by its own path as the operator named it; below the
// start, cria_abaixo. "." and ".." are taken out of the path by its text first: no link is
// followed below the start, so the text says where each one leads.
bool cria_pasta(const std::string& texto) {
    std::error_code erro;
    const std::filesystem::path dado(Cp1252ParaNomeSistema(texto));
    const std::filesystem::path caminho = std::filesystem::absolute(dado, erro).lexically_normal();
    if (erro || caminho.empty()) return false;
    const TComoDonoDaRaiz como_dono;
    if (como_dono.Result() != ZV_OK) return false;
    const std::string raiz = DiretorioRaiz();
    // A missing folder outside the root: the names below its nearest existing folder.
    std::string abaixo;
    for (std::filesystem::path inicio = caminho;; inicio = inicio.parent_path()) {
        const int32_t rc = ZV_RootRun(raiz, inicio.string(), true,
                                      [&](int pasta, const std::string& relativo) {
                                          std::string resto = relativo;
                                          if (!abaixo.empty())
                                              resto += (resto.empty() ? "" : "/") + abaixo;
                                          return cria_abaixo(pasta, resto);
                                      });
        if (rc != ZV_ENOENT || inicio == inicio.root_path() || !inicio.has_relative_path())
            return rc == ZV_OK;
        const std::string nome = inicio.filename().string();
        abaixo = abaixo.empty() ? nome : nome + "/" + abaixo;
    }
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
