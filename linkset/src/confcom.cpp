// The confcom.ini side of the model: the sections of an IF, reads and writes over them, the
// encryption override, the gateway choice, the clean-up routines and the migration of the
// sections of IFs that once had other names (see linkset/comunicacao.h).
#include <cstring>
#include <set>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/errors.h"
#include "runtime/ini_lexer.h"
#include "runtime/text.h"
#include "ui/perfil.h"

namespace {

std::string apara(std::string texto) {
    ZV_StrTrim(texto.data(), " ", nullptr);
    texto.resize(std::strlen(texto.c_str()));
    return texto;
}

bool iguais_sem_caixa(const std::string& a, const std::string& b) {
    return ZV_StrCaseCompare(a.c_str(), b.c_str()) == 0;
}

constexpr const char* kSecaoGateway = "Gateway";

std::string minusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}

int32_t guarda_chave(ZV_INI_LINE* linha, void* usuario) {
    if (linha->kind != ZV_INILINE_KEY) return ZV_OK;
    auto& lido = *static_cast<TIniLido*>(usuario);
    TEntradaIni entrada{std::string(linha->section.text, linha->section.length),
                        std::string(linha->key.text, linha->key.length),
                        std::string(linha->value.text, linha->value.length)};
    lido.emplace(std::pair{minusculas(entrada.Secao), minusculas(entrada.Chave)}, std::move(entrada));
    return ZV_OK;
}

// The value of chave in lido; null when the key is not there.
const std::string* valor_em(const TIniLido& lido, const TIniLido::key_type& chave) {
    const auto i = lido.find(chave);
    return i == lido.end() ? nullptr : &i->second.Valor;
}

bool mesmo_valor(const std::string* a, const std::string* b) {
    return a == nullptr || b == nullptr ? a == b : *a == *b;
}

// The same value for every reader: an absent key reads as an empty one.
bool mesmo_lido(const std::string* a, const std::string* b) {
    return (a != nullptr ? *a : std::string()) == (b != nullptr ? *b : std::string());
}

}  // namespace

TIniLido LeIniInteiro(const std::string& caminho) {
    TIniLido lido;
    // Each value as every reader reads it (one pair of enclosing quotes dropped), which the INI
    // writer quotes back when it puts the value in again.
    if (ZV_InifileParse(&guarda_chave, &lido, caminho.c_str(), 0) != ZV_OK)
        lido.clear();
    return lido;
}

bool MesclaIni(const std::string& arquivo, const std::string& copia, const TIniLido& base,
               std::vector<std::string>& conflitos, int32_t& falha, TIniLido* gravado) {
    conflitos.clear();
    falha = ZV_OK;
    // Under the change's lock the file is as the copy was made from it.
    const TIniLido agora = LeIniInteiro(arquivo);
    TIniLido novo = LeIniInteiro(copia);
    std::set<TIniLido::key_type> chaves;
    for (const TIniLido* lido : {&agora, static_cast<const TIniLido*>(&novo)})
        for (const auto& [chave, entrada] : *lido) chaves.insert(chave);
    std::vector<const TEntradaIni*> de_volta;   // the file's value put back
    std::vector<const TEntradaIni*> sem_chave;  // a key the file does not have, taken out again
    for (const TIniLido::key_type& chave : chaves) {
        const std::string* o = valor_em(agora, chave);
        const std::string* n = valor_em(novo, chave);
        const std::string* b = valor_em(base, chave);
        // The same in both, or the file as the model read it: the copy's value stands.
        if (mesmo_valor(o, n) || mesmo_valor(o, b)) continue;
        // Another writer changed the key since. An absent key and an empty one read the same: a
        // writer that only dropped an empty key (or wrote one the model read absent) changed
        // nothing there.
        if (mesmo_lido(n, b)) {
            // Written as the model read it: another writer's value since stays.
            if (o != nullptr) de_volta.push_back(&agora.at(chave));
            else sem_chave.push_back(&novo.at(chave));
        } else if (!mesmo_lido(o, b) && !mesmo_lido(o, n)) {
            const TEntradaIni& e = (o != nullptr ? agora : novo).at(chave);
            conflitos.push_back("a chave " + e.Chave + " da se\347\343o [" + e.Secao + "]");
        }
    }
    if (!conflitos.empty()) return false;
    PerfilIni ini(copia);
    for (const TEntradaIni* e : de_volta) ini.EscreveTexto(e->Secao, e->Chave, e->Valor);
    for (const TEntradaIni* e : sem_chave) ini.ApagaChave(e->Secao, e->Chave);
    falha = ini.Falha();
    if (falha != ZV_OK) return false;
    // What the change wrote, before the put-backs: the next save's own changes are taken from it.
    if (gravado != nullptr) *gravado = std::move(novo);
    return true;
}

bool TComunicacao::MesclaConfCom(std::optional<TIniLido>& gravado) {
    const std::string arquivo = ArquivoConfCom();
    const std::string copia = TTransacaoArquivos::ParaLer(arquivo);
    // Not written in this change, or never read by this model (its writes stand as they are).
    if (copia == arquivo || !confcom_lido_.has_value()) return true;
    std::vector<std::string> conflitos;
    int32_t falha = ZV_OK;
    TIniLido novo;
    if (!MesclaIni(arquivo, copia, *confcom_lido_, conflitos, falha, &novo)) {
        if (!conflitos.empty()) RecusaMudadoDesde(arquivo, conflitos);
        else RegistraFalhaGravacao(arquivo, falha);
        return false;
    }
    gravado = std::move(novo);
    return true;
}

void TComunicacao::TomaConfComMostrada(const std::string& secao) {
    // Inside a change the base stays the change's start, which its merge compares with.
    if (!confcom_lido_.has_value() || TTransacaoArquivos::Aberta()) return;
    const std::string nome = minusculas(secao);
    std::erase_if(*confcom_lido_, [&](const auto& par) { return par.first.first == nome; });
    for (auto& [chave, entrada] : LeIniInteiro(ArquivoConfCom()))
        if (chave.first == nome) confcom_lido_->emplace(chave, std::move(entrada));
}

std::string TComunicacao::ArquivoConfCom() const { return ArquivoConfComDe(ArquivoComunic); }

PerfilIni TComunicacao::ConfCom() const {
    return PerfilIni(TTransacaoArquivos::ParaLer(ArquivoConfCom()));
}

PerfilIni TComunicacao::ConfComParaGravar() const {
    return PerfilIni(TTransacaoArquivos::EmTransacao(ArquivoConfCom()));
}

std::string TComunicacao::ArquivoConfComDe(const std::string& arquivo_comunic) {
    const size_t barra = arquivo_comunic.rfind('/');
    const std::string pasta = barra == std::string::npos ? "." : arquivo_comunic.substr(0, barra);
    return pasta + "/confcom.ini";
}

std::vector<std::string> TComunicacao::SecoesIF(int codigo_if) const {
    const std::string alternativo = NomeAlternativoIF(codigo_if);
    if (!alternativo.empty())
        return {std::to_string(codigo_if), NomeIFAparado(codigo_if), alternativo};
    if (codigo_if <= 281) return {NomeIFAparado(codigo_if)};
    return {std::to_string(codigo_if)};
}

std::string TComunicacao::SecaoConfComIF(int codigo_if, const std::string& chave) const {
    const PerfilIni ini = ConfCom();
    const std::vector<std::string> secoes = SecoesIF(codigo_if);
    for (const std::string& secao : secoes)
        if (!ini.LeTexto(secao, chave).empty()) return secao;
    return secoes.back();
}

std::string TComunicacao::LeConfComIF(int codigo_if, const std::string& chave) const {
    return ConfCom().LeTexto(SecaoConfComIF(codigo_if, chave), chave);
}

void TComunicacao::GravaConfComIF(int codigo_if, const std::string& chave,
                                  const std::string& valor) const {
    PerfilIni ini = ConfComParaGravar();
    for (const std::string& secao : SecoesIF(codigo_if))
        if (!ini.EscreveTexto(secao, chave, valor)) RegistraFalhaGravacao(ArquivoConfCom(), ini.Falha());
}

void TComunicacao::ApagaConfComIF(int codigo_if, const std::string& chave) const {
    // A key that is nowhere changes nothing (and, inside a transaction, stages no copy).
    for (const std::string& secao : SecoesIF(codigo_if)) {
        if (!ConfCom().ExisteChave(secao, chave)) continue;
        PerfilIni ini = ConfComParaGravar();
        if (!ini.ApagaChave(secao, chave)) RegistraFalhaGravacao(ArquivoConfCom(), ini.Falha());
    }
}

bool TComunicacao::LimpaConfComTcpIp() const {
    if (NomeIFAtual().empty()) return false;
    for (const char* chave : {"CodigoRedeGateway", "TipoComunicacao",
                              "IncluiTamanhoNoTamanhoTotal", "Criptografia"})
        ApagaConfComIF(chave);
    return true;
}

bool TComunicacao::LimpaConfComSsl() const {
    if (ClasseInterfaceAtual() != 9 || NomeIFAtual().empty()) return false;
    for (const char* chave :
         {"HostNamePrimario", "PortaPrimario", "HostNameSecundario", "PortaSecundario",
          "ArquivoCert"})
        ApagaConfComIF(chave);
    return true;
}

bool TComunicacao::LimpaConfComCabecalho() const {
    ApagaConfComIF("HabilitaInclusaoHeaderTcpIp");
    return true;
}

void TComunicacao::GravaCriptografiaIF(int codigo_if, bool gateway, bool protocolo) const {
    const std::string c = gateway ? "Habilitada" : "Desabilitada";
    const std::string p = gateway && protocolo ? "1" : "0";
    const PerfilIni ini = ConfCom();
    const std::string gc = apara(ini.LeTexto(kSecaoGateway, "Criptografia"));
    const std::string gp = apara(ini.LeTexto(kSecaoGateway, "ZurPrtl"));
    // The IF keeps keys of its own only where they differ from the installation's default.
    const bool proprias = !gc.empty() ? !iguais_sem_caixa(c, gc) || !iguais_sem_caixa(p, gp)
                                      : !iguais_sem_caixa(c, "DESABILITADA");
    if (proprias) {
        GravaConfComIF(codigo_if, "Criptografia", c);
        GravaConfComIF(codigo_if, "ZurPrtl", p);
    } else {
        ApagaConfComIF(codigo_if, "Criptografia");
        ApagaConfComIF(codigo_if, "ZurPrtl");
    }
    if (gateway) ApagaConfComIF(codigo_if, "HabilitaInclusaoHeaderTcpIp");
}

void TComunicacao::LeCriptografiaIF(int codigo_if, bool& criptografia, bool& protocolo) const {
    std::string c = LeConfComIF(codigo_if, "Criptografia");
    std::string p;
    if (!c.empty()) {
        p = ConfCom().LeTexto(SecaoConfComIF(codigo_if, "Criptografia"),
                                                 "ZurPrtl");
    } else {
        const PerfilIni ini = ConfCom();
        c = ini.LeTexto(kSecaoGateway, "Criptografia");
        p = ini.LeTexto(kSecaoGateway, "ZurPrtl");
    }
    criptografia = iguais_sem_caixa(apara(c), "HABILITADA");
    protocolo = apara(p) == "1";
}

void TComunicacao::GravaEscolhaGateway(int codigo_if, int item,
                                       const std::string& codigo_gateway) const {
    if (item == 0) {
        GravaConfComIF(codigo_if, "TipoComunicacao", "Gateway");
        GravaConfComIF(codigo_if, "CodigoRedeGateway", codigo_gateway);
    } else if (item == 1) {
        ApagaConfComIF(codigo_if, "TipoComunicacao");
        ApagaConfComIF(codigo_if, "CodigoRedeGateway");
    }
}

bool TComunicacao::MigraSecoesConfCom(const std::string& confcom) const {
    const auto migra = [&] {
        const std::string destino = TTransacaoArquivos::EmTransacao(confcom);
        bool migradas = true;
        for (const NomeAlternativo& par : TabNomesAlternativos) {
            std::string nome;
            try {
                nome = ObtemNomeRedeIF(par.CodigoIF, 1);
            } catch (const std::exception&) {
                nome.clear();
            }
            const int32_t rc = CopiaSecaoConfcom(destino, par.Nome, nome, par.CodigoIF);
            RegistraFalhaGravacao(confcom, rc);
            migradas = migradas && rc == ZV_OK;
        }
        return migradas;
    };
    if (TTransacaoArquivos::Aberta()) return migra();
    // As every writer of the file, through the change and its lock; a migration that copies
    // nothing is not confirmed, so the file is not rewritten each time a form closes.
    TFalhaGravacao falha;
    ::GravaTudoOuNada(falha, [&] {
        return migra() &&
               LeIniInteiro(TTransacaoArquivos::ParaLer(confcom)) != LeIniInteiro(confcom);
    });
    if (falha.Codigo == ZV_OK) return true;
    if (falha_.Codigo == ZV_OK) falha_ = falha;
    return false;
}
