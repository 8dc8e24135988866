// The comunic.cnf model: record codecs, load and write, record changes and queries (see
// linkset/comunicacao.h).
#include "linkset/comunicacao.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <map>
#include <set>

#include "linkset/korvoini.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "runtime/byteorder.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/rootfile.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"

namespace {

FormularioComunicacaoFn g_formulario = nullptr;

// Bytes of a file of 2017 records plus the 129 a partial record may add.
constexpr uint32_t kMaximoBytes = 2 + kMaximoRegistros * kTamanhoRegistro + kTamanhoRegistro - 3;
// The reader takes every file the writer makes: the most records Grava may write fit the cap.
static_assert(2 + kMaximoRegistros * kTamanhoRegistro <= kMaximoBytes);
static_assert(kMaximoBytes / kTamanhoRegistro == kMaximoRegistros);
// A record is its type word and its payload.
static_assert(kTamanhoRegistro == 2 + kTamanhoDados);

uint16_t le16(const uint8_t* p) {
    uint16_t valor = 0;
    ZV_GetLe16(&valor, p);
    return valor;
}
void poe16(uint8_t* p, uint16_t valor) { ZV_PutLe16(p, valor); }

template <size_t N>
void le_texto(std::array<char, N>& destino, const uint8_t* p) {
    std::memcpy(destino.data(), p, N);
}
template <size_t N>
void poe_texto(uint8_t* p, const std::array<char, N>& origem) {
    std::memcpy(p, origem.data(), N);
}

// Copies up to N characters of texto into a zero-padded field.
template <size_t N>
void define_campo(std::array<char, N>& campo, const std::string& texto) {
    campo.fill(0);
    std::memcpy(campo.data(), texto.data(), std::min(N, texto.size()));
}

bool existe(const std::string& caminho) { return ExisteNaRaiz(caminho); }

}  // namespace

void DefineFormularioComunicacao(FormularioComunicacaoFn formulario) { g_formulario = formulario; }

// ---- Record codecs --------------------------------------------------------------------------

TRegInterfaceHost TRegInterfaceHost::Le(const uint8_t* d) {
    return {le16(d), le16(d + 2), le16(d + 4), le16(d + 6), le16(d + 8), le16(d + 10)};
}
void TRegInterfaceHost::Escreve(uint8_t* d) const {
    poe16(d, Numero);
    poe16(d + 2, Classe);
    poe16(d + 4, Tipo);
    poe16(d + 6, Reservado1);
    poe16(d + 8, Reservado2);
    poe16(d + 10, Reservado3);
}

// The variant starts at payload offset 10; the offsets below count from its start.
constexpr size_t kInicioVariante = 10;

TRegRedeX25 TRegRede::X25() const {
    const uint8_t* v = Variante.data();
    TRegRedeX25 x{};
    x.TamUserData = le16(v);
    std::memcpy(x.UserData.data(), v + 2, 16);
    x.EnviaEndLocal = le16(v + 18);
    le_texto(x.EnderecoRemoto, v + 20);
    le_texto(x.EnderecoLocal, v + 36);
    return x;
}
void TRegRede::DefineX25(const TRegRedeX25& x) {
    uint8_t* v = Variante.data();
    poe16(v, x.TamUserData);
    std::memcpy(v + 2, x.UserData.data(), 16);
    poe16(v + 18, x.EnviaEndLocal);
    poe_texto(v + 20, x.EnderecoRemoto);
    poe_texto(v + 36, x.EnderecoLocal);
}
TRegRedeTcpIp TRegRede::TcpIp() const {
    const uint8_t* v = Variante.data();
    TRegRedeTcpIp t{};
    le_texto(t.EnderecoPrimario, v);
    t.PortaPrimaria = le16(v + 16);
    le_texto(t.EnderecoSecundario, v + 18);
    t.PortaSecundaria = le16(v + 34);
    t.FormatoTamanho = v[36];
    t.TamanhoCampo = v[37];
    return t;
}
void TRegRede::DefineTcpIp(const TRegRedeTcpIp& t) {
    uint8_t* v = Variante.data();
    poe_texto(v, t.EnderecoPrimario);
    poe16(v + 16, t.PortaPrimaria);
    poe_texto(v + 18, t.EnderecoSecundario);
    poe16(v + 34, t.PortaSecundaria);
    v[36] = t.FormatoTamanho;
    v[37] = t.TamanhoCampo;
}
TRegRede TRegRede::Le(const uint8_t* d) {
    TRegRede r;
    r.Codigo = static_cast<int16_t>(le16(d));
    r.InterfaceHost = le16(d + 2);
    r.CanalPlaca = le16(d + 4);
    r.Reservado = le16(d + 6);
    r.TipoDados = le16(d + 8);
    std::memcpy(r.Variante.data(), d + kInicioVariante, r.Variante.size());
    return r;
}
void TRegRede::Escreve(uint8_t* d) const {
    poe16(d, static_cast<uint16_t>(Codigo));
    poe16(d + 2, InterfaceHost);
    poe16(d + 4, CanalPlaca);
    poe16(d + 6, Reservado);
    poe16(d + 8, TipoDados);
    std::memcpy(d + kInicioVariante, Variante.data(), Variante.size());
}

TRegIF TRegIF::Le(const uint8_t* d) {
    TRegIF r;
    r.CodigoIF = le16(d);
    r.CodigoRede = le16(d + 2);
    r.TemPreambulo = le16(d + 4);
    std::memcpy(r.Preambulo.data(), d + 6, 5);
    r.Reserva = d[11];
    return r;
}
void TRegIF::Escreve(uint8_t* d) const {
    poe16(d, CodigoIF);
    poe16(d + 2, CodigoRede);
    poe16(d + 4, TemPreambulo);
    std::memcpy(d + 6, Preambulo.data(), 5);
    d[11] = Reserva;
}

TRegInterfacePDV TRegInterfacePDV::Le(const uint8_t* d) {
    TRegInterfacePDV r;
    r.TipoComunicacaoPdv = le16(d);
    r.ArquivoPdvKorvo = CopiaAteCaractere(reinterpret_cast<const char*>(d + 2), 0, 51);
    r.ArquivoKorvoPdv = CopiaAteCaractere(reinterpret_cast<const char*>(d + 53), 0, 51);
    r.TipoMensagem = le16(d + 104);
    return r;
}
bool TRegInterfacePDV::Escreve(uint8_t* d) const {
    if (ArquivoPdvKorvo.size() > kMaximoCaminhoPdv || ArquivoKorvoPdv.size() > kMaximoCaminhoPdv)
        return false;
    std::memset(d, 0, 106);
    poe16(d, TipoComunicacaoPdv);
    std::memcpy(d + 2, ArquivoPdvKorvo.data(), ArquivoPdvKorvo.size());
    std::memcpy(d + 53, ArquivoKorvoPdv.data(), ArquivoKorvoPdv.size());
    poe16(d + 104, TipoMensagem);
    return true;
}

// ---- Construction ---------------------------------------------------------------------------

const std::array<TComunicacao::NomeAlternativo, 2> TComunicacao::TabNomesAlternativos = {
    {{21, "Banrisul"}, {41, "Ticket Accor Service"}}};

TComunicacao::TComunicacao(void* dono, int tipo_dados, int codigo_if, int codigo_rede,
                           std::string preambulo, std::string arquivo_comunic, std::string titulo)
    : TipoDados(tipo_dados),
      Preambulo(std::move(preambulo)),
      ArquivoComunic(std::move(arquivo_comunic)),
      Titulo(std::move(titulo)),
      Dono(dono),
      TabRedes(1000),
      TabIFs(1000),
      RedeAtual_(codigo_rede),
      IFAtual_(codigo_if) {
    std::replace(ArquivoComunic.begin(), ArquivoComunic.end(), '\\', '/');
}

TComunicacao::TComunicacao(void* dono, std::string label_url_logon, std::string label_url,
                           int mostra_urls_logon, int mostra_secundario, int qtd_certificados,
                           int tipo_dados, int codigo_if, int codigo_rede, std::string preambulo,
                           std::string arquivo_comunic, std::string titulo)
    : TComunicacao(dono, tipo_dados, codigo_if, codigo_rede, std::move(preambulo),
                   std::move(arquivo_comunic), std::move(titulo)) {
    LabelUrlLogon = std::move(label_url_logon);
    LabelUrl = std::move(label_url);
    MostraUrlsLogon = mostra_urls_logon;
    MostraSecundario = mostra_secundario;
    QtdCertificados = qtd_certificados;
}

// ---- Loading and writing --------------------------------------------------------------------

namespace {
bool le_registros(const std::string& caminho, std::vector<TRegComunic>& registros, int32_t& rc);
}  // namespace

bool TComunicacao::Carrega() {
    try {
        // The load's file work (the recovery of a change left half-way among it) is the
        // product root's owner's when root runs it.
        const TComoDonoDaRaiz como_dono;
        LimpaTabelas();
        // A change half-way is finished or undone first; one that cannot be keeps the files
        // unread (FalhaCarga), so no form opens on a half-changed set.
        falha_carga_ = TFalhaGravacao{};
        if (!TTransacaoArquivos::Aberta() && !RecuperaTransacao(&falha_carga_)) return false;
        // What a later save takes this model's changes from: the file as read (none when it
        // could not be, so a save keeps every record the file holds then).
        int32_t rc_leitura = ZV_OK;
        const bool leu =
            le_registros(TTransacaoArquivos::ParaLer(ArquivoComunic), Registros, rc_leitura);
        if (!leu && rc_leitura != ZV_OK && rc_leitura != ZV_ENOENT) {
            // A file that is there but cannot be read (a link, a FIFO, no regular file, one
            // the root's owner may not read) is named in the load's box.
            falha_carga_.Guarda(ArquivoComunic, rc_leitura, CausaLeitura(rc_leitura));
            falha_carga_.Leitura = true;
        }
        lidos_ = Registros;
        // confcom.ini's keys as the form read them; a load inside a change (after a write of
        // it) keeps those of the change's start, which its merge compares with.
        if (!TTransacaoArquivos::Aberta()) confcom_lido_ = LeIniInteiro(ArquivoConfCom());
        if (!leu) return false;
        return InterpretaRegistros();
    } catch (const std::exception&) {
        return false;
    }
}

void TComunicacao::LimpaTabelas() {
    TabInterfacesHost.fill(TRegInterfaceHost{});
    std::fill(TabRedes.begin(), TabRedes.end(), TRegRede{});
    std::fill(TabIFs.begin(), TabIFs.end(), TRegIF{});
    InterfacePDV = TRegInterfacePDV{};
    Loja.fill(0);
    Palavras.fill(0);
    TabNomesTipo[0] = "SSL";
    TabNomesTipo[1] = "Eicon";
    TabNomesTipo[2] = Msg(77);
    TabNomesTipo[3] = Msg(78);
    TabNomesTipo[4] = "Net Open";
    TabNomesTipo[5] = "TCP/IP Direto";
    TabNomesTipo[6] = "RBP";
    TabNomesTipo[7] = Msg(80);
    TabNomesTipo[8] = Msg(75);
    for (std::string& nome : TabNomesTipo) nome.resize(18, ' ');
}

namespace {

// The records of the file at caminho (LeArquivo's reading); false with none when it cannot be
// read (rc the cause) or is shorter than its header (rc ZV_OK: it holds no record).
bool le_registros(const std::string& caminho, std::vector<TRegComunic>& registros, int32_t& rc) {
    registros.clear();
    rc = ZV_OK;
    // Read beneath the product root, a regular file only: a link or a FIFO the root's owner lays
    // under the name is refused, never followed nor waited on.
    std::vector<uint8_t> lido;
    rc = ZV_RootReadAll(DiretorioRaiz(), caminho, kMaximoBytes, lido);
    if (rc == ZV_EFBIG) rc = ZV_ERANGE;
    if (rc != ZV_OK) return false;
    const uint32_t lidos = static_cast<uint32_t>(lido.size());
    // Grava writes the header alone when no record is left: that file reads as 0 records. A file
    // shorter than the header (an empty one included) holds no configuration.
    if (lidos < 2) return false;
    const uint8_t* bytes = lido.data();
    assert(lidos <= kMaximoBytes);
    const size_t quantidade = lidos / kTamanhoRegistro;
    assert(quantidade <= kMaximoRegistros);
    registros.resize(quantidade);
    for (size_t i = 0; i < quantidade; ++i) {
        // A file of exactly 130·n bytes lacks the last two bytes of its last record: they
        // read as zero.
        uint8_t registro[kTamanhoRegistro] = {};
        const size_t inicio = 2 + i * kTamanhoRegistro;
        // Every record counted starts inside what was read and lacks at most its type word.
        assert(inicio < lidos && lidos - inicio >= kTamanhoDados);
        std::memcpy(registro, bytes + inicio, std::min(kTamanhoRegistro, lidos - inicio));
        registros[i].TipoRegistro = le16(registro);
        std::memcpy(registros[i].Dados.data(), registro + 2, kTamanhoDados);
    }
    return true;
}

// ---- A save's own changes -------------------------------------------------------------------
//
// A record is known by its key: the model keeps one entry per key (a later record of the same
// key wins), so a key's records, in order, are the key's value.

struct ChaveRegistro {
    uint16_t Tipo = 0;
    int32_t Codigo = -1;  // a host interface's number, a network's or an IF's code; else -1
    std::string Dados;    // the payload of a type the model does not read
    auto operator<=>(const ChaveRegistro&) const = default;
};

ChaveRegistro chave_de(const TRegComunic& registro) {
    const uint8_t* d = registro.Dados.data();
    switch (registro.TipoRegistro) {
        case TR_INTERFACE_HOST:
        case TR_IF:
            return {registro.TipoRegistro, le16(d), {}};
        case TR_REDE:
            return {registro.TipoRegistro, static_cast<int16_t>(le16(d)), {}};
        case TR_INTERFACE_PDV:
        case TR_LOJA:
        case TR_PALAVRA_6:
        case TR_PALAVRA_7:
        case TR_PALAVRA_8:
            return {registro.TipoRegistro, -1, {}};
        default:
            return {registro.TipoRegistro, -1,
                    std::string(reinterpret_cast<const char*>(d), kTamanhoDados)};
    }
}

// The key as a refusal names it.
std::string nome_da_chave(const ChaveRegistro& chave) {
    const std::string codigo = std::to_string(chave.Codigo);
    switch (chave.Tipo) {
        case TR_INTERFACE_HOST: return "a interface do host " + codigo;
        case TR_REDE: return "a rede " + codigo;
        case TR_IF: return "a IF " + codigo;
        case TR_INTERFACE_PDV: return "a interface PDV";
        case TR_LOJA: return "a identifica\347\343o da loja";
        case TR_PALAVRA_6:
        case TR_PALAVRA_7:
        case TR_PALAVRA_8: return "a palavra do tipo " + std::to_string(chave.Tipo);
        default: return "um registro do tipo " + std::to_string(chave.Tipo);
    }
}

using Grupos = std::map<ChaveRegistro, std::vector<TRegComunic>>;

Grupos agrupa(const std::vector<TRegComunic>& registros) {
    Grupos grupos;
    for (const TRegComunic& r : registros) grupos[chave_de(r)].push_back(r);
    return grupos;
}

const std::vector<TRegComunic>& grupo(const Grupos& grupos, const ChaveRegistro& chave) {
    static const std::vector<TRegComunic> vazio;
    const auto i = grupos.find(chave);
    return i == grupos.end() ? vazio : i->second;
}

// The records to write: what this model changed from lidos (its records as it read them) to
// meus (its records now), applied to atuais (the file as it stands under the change's lock). A
// key that only this model changed takes this model's records, in this model's order; one that
// only another writer changed keeps the file's, where this model has the key; one the file
// gained meanwhile follows, in the file's order; one this model removed goes. False, with
// conflitos the keys, when a key this model changed was changed otherwise in the file.
bool mescla(const std::vector<TRegComunic>& lidos, const std::vector<TRegComunic>& atuais,
            const std::vector<TRegComunic>& meus, std::vector<TRegComunic>& saida,
            std::vector<ChaveRegistro>& conflitos) {
    const Grupos base = agrupa(lidos), agora = agrupa(atuais), deste = agrupa(meus);
    const auto mudou_aqui = [&](const ChaveRegistro& k) { return grupo(base, k) != grupo(deste, k); };
    const auto mudou_la = [&](const ChaveRegistro& k) { return grupo(base, k) != grupo(agora, k); };
    conflitos.clear();
    std::set<ChaveRegistro> mudadas;
    for (const Grupos* g : {&base, &deste})
        for (const auto& [chave, registros] : *g)
            if (mudou_aqui(chave)) mudadas.insert(chave);
    for (const ChaveRegistro& chave : mudadas)
        if (mudou_la(chave) && grupo(agora, chave) != grupo(deste, chave)) conflitos.push_back(chave);
    if (!conflitos.empty()) return false;
    saida.clear();
    std::set<ChaveRegistro> postas;
    for (const TRegComunic& r : meus) {
        const ChaveRegistro chave = chave_de(r);
        if (mudadas.count(chave) != 0 || !mudou_la(chave)) {
            saida.push_back(r);
        } else if (postas.insert(chave).second) {
            const std::vector<TRegComunic>& do_arquivo = grupo(agora, chave);
            saida.insert(saida.end(), do_arquivo.begin(), do_arquivo.end());
        }
    }
    for (const TRegComunic& r : atuais) {
        const ChaveRegistro chave = chave_de(r);
        if (base.count(chave) == 0 && deste.count(chave) == 0) saida.push_back(r);
    }
    return true;
}

std::vector<TRegComunic> vivos(const std::vector<TRegComunic>& registros) {
    std::vector<TRegComunic> lista;
    for (const TRegComunic& r : registros)
        if (r.TipoRegistro != TR_EXCLUIDO) lista.push_back(r);
    return lista;
}

}  // namespace

bool TComunicacao::LeArquivo(const std::string& caminho) {
    int32_t rc = ZV_OK;
    return le_registros(caminho, Registros, rc);
}

bool TComunicacao::InterpretaRegistros() {
    for (TRegComunic& registro : Registros) {
        const uint8_t* d = registro.Dados.data();
        switch (registro.TipoRegistro) {
            case TR_INTERFACE_HOST: {
                const TRegInterfaceHost entrada = TRegInterfaceHost::Le(d);
                if (entrada.Numero < TabInterfacesHost.size()) TabInterfacesHost[entrada.Numero] = entrada;
                break;
            }
            case TR_REDE: {
                const TRegRede entrada = TRegRede::Le(d);
                if (entrada.Codigo >= 0 && static_cast<size_t>(entrada.Codigo) < TabRedes.size())
                    TabRedes[entrada.Codigo] = entrada;
                break;
            }
            case TR_IF: {
                const TRegIF entrada = TRegIF::Le(d);
                if (entrada.CodigoIF < TabIFs.size()) TabIFs[entrada.CodigoIF] = entrada;
                break;
            }
            case TR_INTERFACE_PDV:
                InterfacePDV = TRegInterfacePDV::Le(d);
                break;
            case TR_LOJA:
                std::memcpy(Loja.data(), d, Loja.size());
                break;
            case TR_PALAVRA_6:
            case TR_PALAVRA_8:
                static_assert(TR_PALAVRA_8 - TR_PALAVRA_6 < std::tuple_size_v<decltype(Palavras)>);
                Palavras[registro.TipoRegistro - TR_PALAVRA_6] = le16(d);
                break;
            case TR_PALAVRA_7:
                Palavras[1] = le16(d);
                poe16(registro.Dados.data(), 1);
                break;
            default:
                break;
        }
    }
    RegraConjuntoCaracteres();
    return true;
}

void TComunicacao::RegraConjuntoCaracteres() {
    const int armazenado = RedeDoCodigo(RedeAtual_).TipoDados;
    if (armazenado != 0 && armazenado != 1) return;
    TipoDados = TipoDados <= 1 ? armazenado : (armazenado | 0x80);
}

bool TComunicacao::Grava() {
    // Tables that a load could not fill (a change of the settings not concluded) are never
    // written over the file.
    if (falha_carga_.Codigo != ZV_OK) {
        falha_.Guarda(falha_carga_.Arquivo, falha_carga_.Codigo, falha_carga_.Causa);
        return false;
    }
    // Run as root on a root another account owns, the whole save is that account's.
    const TComoDonoDaRaiz como_dono;
    if (TTransacaoArquivos::Aberta()) return GravaMesclado();
    // Every writer of this root's file goes through the change and its lock.
    if (DaRaiz()) return GravaTudoOuNada([this] { return GravaMesclado(); });
    // A file of another tree (an entry point's path) is no file of this root's change, whose
    // journal names only this root's settings: it is written alone, merged all the same.
    const bool gravou = GravaMesclado();
    if (!gravou && falha_.Codigo == kFalhaMudouDesde) Carrega();
    return gravou;
}

bool TComunicacao::DaRaiz() const {
    const std::string arquivo = CaminhoNoDisco(ArquivoComunic);
    const size_t barra = arquivo.rfind('/');
    return barra != std::string::npos &&
           arquivo.substr(0, barra) == CaminhoNoDisco(DiretorioRaiz() + "/config");
}

bool TComunicacao::GravaMesclado() {
    // A change that does not own the lock (another one in progress) writes nothing.
    const TTransacaoArquivos* transacao = TTransacaoArquivos::Atual();
    if (transacao != nullptr && transacao->Falha().Codigo != ZV_OK) return false;
    if (IFAtual_ == 5) ExcluiRegistroIF(2, RedeAtual_);
    // The file, or the copy this change made of it (CriaArquivoPadrao's for a missing file).
    const std::string atual = TTransacaoArquivos::ParaLer(ArquivoComunic);
    if (!existe(atual)) return false;
    const std::vector<TRegComunic> meus = vivos(Registros);
    std::vector<TRegComunic> gravar = meus;
    if (lidos_.has_value()) {
        std::vector<TRegComunic> atuais;
        int32_t rc = ZV_OK;
        // A file shorter than its header (the empty copy of one being made) holds nothing to keep.
        if (!le_registros(atual, atuais, rc) && rc != ZV_OK) {
            RegistraFalhaGravacao(ArquivoComunic, rc);
            return false;
        }
        std::vector<ChaveRegistro> conflitos;
        if (!mescla(*lidos_, atuais, meus, gravar, conflitos)) {
            std::vector<std::string> nomes;
            for (const ChaveRegistro& chave : conflitos) nomes.push_back(nome_da_chave(chave));
            RecusaMudadoDesde(ArquivoComunic, nomes);
            return false;
        }
        // The file gained records meanwhile: the merged list must still fit the reader.
        if (gravar.size() > kMaximoRegistros) {
            RegistraFalhaGravacao(ArquivoComunic, ZV_EFBIG);
            return false;
        }
    }
    std::vector<uint8_t> imagem(2);
    poe16(imagem.data(), kCabecalhoComunic);
    for (const TRegComunic& registro : gravar) {
        const size_t inicio = imagem.size();
        imagem.resize(inicio + kTamanhoRegistro);
        poe16(imagem.data() + inicio, registro.TipoRegistro);
        std::memcpy(imagem.data() + inicio + 2, registro.Dados.data(), kTamanhoDados);
    }
    // Every change checks for room first (the merge above too): a file the reader would refuse
    // is never written.
    assert((imagem.size() - 2) % kTamanhoRegistro == 0);
    assert((imagem.size() - 2) / kTamanhoRegistro <= kMaximoRegistros);
    const std::string destino = TTransacaoArquivos::EmTransacao(ArquivoComunic);
    // Inside a change its temporary bears the change's names, which a load removes when the
    // change was killed before its journal.
    // Replaced beneath its folder, reached from the product root as the root's owner.
    const int32_t rc = ZV_RootReplace(
        DiretorioRaiz(), destino,
        std::string_view(reinterpret_cast<const char*>(imagem.data()), imagem.size()),
        TTransacaoArquivos::Aberta() ? "~lk" : "~cnf", ZV_FILE_MODE_NEW);
    RegistraFalhaGravacao(ArquivoComunic, rc);
    if (rc != ZV_OK) return false;
    // The next save of this model takes its changes from what it wrote.
    lidos_ = meus;
    return true;
}

std::string TextoMudadoDesde(const std::vector<std::string>& nomes) {
    std::string lista;
    for (size_t i = 0; i < nomes.size(); ++i)
        lista += (i == 0 ? "" : i + 1 == nomes.size() ? " e " : ", ") + nomes[i];
    return "desde que o formul\341rio foi aberto, outra grava\347\343o mudou " + lista +
           ", que esta tamb\351m muda; nada foi gravado e as configura\347\365es foram lidas "
           "de novo";
}

void TComunicacao::RecusaMudadoDesde(const std::string& arquivo,
                                     const std::vector<std::string>& nomes) {
    const std::string causa = TextoMudadoDesde(nomes);
    falha_.Guarda(arquivo, kFalhaMudouDesde, causa);
    if (TTransacaoArquivos* aberta = TTransacaoArquivos::Atual())
        aberta->RegistraFalha(arquivo, kFalhaMudouDesde, causa);
}

void TComunicacao::RegistraFalhaGravacao(const std::string& arquivo, int32_t codigo) const {
    falha_.Guarda(arquivo, codigo);
    TTransacaoArquivos::RegistraFalhaAtual(arquivo, codigo);
}

TComunicacao::TTabelas TComunicacao::Tabelas() const {
    return {TipoDados, Registros, TabInterfacesHost, TabRedes, TabIFs,
            InterfacePDV, Loja, Palavras, RedeAtual_, IFAtual_, lidos_, confcom_lido_};
}

void TComunicacao::RestauraTabelas(const TTabelas& t) {
    TipoDados = t.TipoDados;
    Registros = t.Registros;
    TabInterfacesHost = t.TabInterfacesHost;
    TabRedes = t.TabRedes;
    TabIFs = t.TabIFs;
    InterfacePDV = t.InterfacePDV;
    Loja = t.Loja;
    Palavras = t.Palavras;
    RedeAtual_ = t.RedeAtual;
    IFAtual_ = t.IFAtual;
    lidos_ = t.Lidos;
    confcom_lido_ = t.ConfComLido;
}

bool TComunicacao::GravaTudoOuNada(const std::function<bool()>& muda) {
    const TTabelas antes = Tabelas();
    LimpaFalhaGravacao();
    TFalhaGravacao falha;
    std::optional<TIniLido> confcom_gravado;
    const bool gravou =
        ::GravaTudoOuNada(falha, [&] { return muda() && MesclaConfCom(confcom_gravado); });
    // Every failure of the model's writes reached the transaction too: its first is the first.
    if (falha.Codigo != ZV_OK) falha_ = falha;
    if (!gravou) RestauraTabelas(antes);
    // The next save takes its changes from what this one wrote.
    if (gravou && confcom_gravado.has_value()) confcom_lido_ = std::move(confcom_gravado);
    // Refused for a key another writer changed since the load: the files as they are now.
    if (falha_.Codigo == kFalhaMudouDesde) Carrega();
    return gravou;
}

std::string TComunicacao::TextoFalhaGravacao() const { return ::TextoFalhaGravacao(falha_); }

namespace {

// The cause of a failure in words: its own, the INI writer's refusal, or the system's text.
std::string causa_falha(const TFalhaGravacao& falha) {
    std::string causa;
    if (!falha.Causa.empty()) {
        causa = falha.Causa;
    } else if (falha.Codigo == ZV_EINVAL) {
        // The INI writer's refusal: the only invalid argument a settings write meets (the keys
        // are the form's own).
        causa = "um texto com quebra de linha ou longo demais n\343o pode ser gravado";
    } else if (falha.Codigo == ZV_EILSEQ) {
        // The INI writer's other refusal: a file it cannot read whole, left as it was.
        causa = "o arquivo tem um byte nulo ou uma linha longa demais e n\343o pode ser lido "
                "inteiro; nada dele foi mudado";
    } else {
        char sistema[256];
        ZV_ErrorSystemText(static_cast<uint32_t>(falha.Codigo), sistema, sizeof sistema);
        causa = sistema;
    }
    return causa;
}

}  // namespace

std::string TextoFalhaGravacao(const TFalhaGravacao& falha) {
    std::string texto = Msg(552);
    if (falha.Codigo == ZV_OK) return texto;
    // The path is the file system's (UTF-8), the box's text Windows-1252.
    return texto + "\n" + NomeSistemaParaCaixa(falha.Arquivo) + ": " + causa_falha(falha);
}

std::string CausaLeitura(int32_t codigo) {
    if (codigo == ZV_ELOOP) return "\351 um link simb\363lico e n\343o \351 seguido";
    if (codigo == ZV_EXDEV)
        return "\351 um ponto de montagem de outro sistema de arquivos e n\343o \351 lido";
    if (codigo == ZV_EACCES)
        return "n\343o \351 um arquivo comum (um FIFO, um dispositivo) ou o dono da "
               "instala\347\343o n\343o pode l\352-lo";
    return {};
}

std::string TextoFalhaCarga(const TFalhaGravacao& falha) {
    if (falha.Leitura)
        return "As configura\347\365es n\343o foram abertas: um arquivo delas n\343o p\364de "
               "ser lido.\n" +
               NomeSistemaParaCaixa(falha.Arquivo) + ": " + causa_falha(falha);
    return "As configura\347\365es n\343o foram abertas: uma altera\347\343o delas n\343o "
           "est\341 conclu\355da; a pr\363xima abertura tenta de novo.\n" +
           NomeSistemaParaCaixa(falha.Arquivo) + ": " + causa_falha(falha);
}

void MostraFalhaCarga(const TFalhaGravacao& falha) {
    DialogosLinkset().Bipe();
    DialogosLinkset().MostraErro(Msg(8), TextoFalhaCarga(falha));
}

void MostraFalhaGravacao(const TComunicacao& modelo) { MostraFalhaGravacao(modelo.FalhaGravacao()); }

void MostraFalhaGravacao(const TFalhaGravacao& falha) {
    DialogosLinkset().MostraErro(Msg(8), TextoFalhaGravacao(falha));
}

bool TComunicacao::CriaArquivoPadrao() {
    const auto cria = [this] {
        // Made 0644 whatever the umask (the switch relies on it, only its writer may change it;
        // the rewrites keep this mode) and, made by root, its folder's owner's, as every
        // settings file a save makes: in a change, as its staged copy of a missing file.
        if (!existe(ArquivoComunic)) {
            if (TTransacaoArquivos::Aberta()) {
                TTransacaoArquivos::EmTransacao(ArquivoComunic, 0644);
            } else {
                const int32_t rc = ZV_RootReplace(DiretorioRaiz(), ArquivoComunic, {}, "~cnf",
                                                  0644, ZV_REPLACE_EXACT_MODE);
                RegistraFalhaGravacao(ArquivoComunic, rc);
                if (rc != ZV_OK) return false;
            }
        }
        // This model read no record: whatever another writer put in meanwhile is theirs.
        lidos_.emplace();
        Registros.clear();
        return GravaRegistrosPadrao();
    };
    if (TTransacaoArquivos::Aberta() || !DaRaiz()) return cria();
    return GravaTudoOuNada(cria);
}

bool TComunicacao::GravaRegistrosPadrao() {
    Registros.clear();
    const uint8_t um[2] = {1, 0};
    Acrescenta(TR_INTERFACE_PDV, nullptr, 0);
    Acrescenta(TR_PALAVRA_7, um, sizeof um);
    Acrescenta(TR_LOJA, nullptr, 0);
    return Grava();
}

bool TComunicacao::Acrescenta(uint16_t tipo, const uint8_t* dados, size_t tamanho) {
    // The payload fits its record; the type word is no deleted mark.
    assert(tamanho <= kTamanhoDados && (tamanho == 0 || dados != nullptr));
    assert(tipo != TR_EXCLUIDO);
    const auto vivos = std::count_if(Registros.begin(), Registros.end(), [](const TRegComunic& r) {
        return r.TipoRegistro != TR_EXCLUIDO;
    });
    if (static_cast<size_t>(vivos) >= kMaximoRegistros) return false;
    TRegComunic registro;
    registro.TipoRegistro = tipo;
    if (tamanho > 0) std::memcpy(registro.Dados.data(), dados, tamanho);
    Registros.push_back(registro);
    return true;
}

// ---- Record changes -------------------------------------------------------------------------

namespace {

// Marks every record of tipo for which deve(payload) holds; true when any was marked.
template <typename Pred>
bool marca(std::vector<TRegComunic>& registros, uint16_t tipo, Pred deve) {
    bool marcou = false;
    for (TRegComunic& registro : registros) {
        if (registro.TipoRegistro == tipo && deve(registro.Dados.data())) {
            registro.TipoRegistro = TR_EXCLUIDO;
            marcou = true;
        }
    }
    return marcou;
}

// Room for extra more records beside those not marked deleted.
bool cabe(const std::vector<TRegComunic>& registros, size_t extra) {
    const auto vivos = std::count_if(registros.begin(), registros.end(), [](const TRegComunic& r) {
        return r.TipoRegistro != TR_EXCLUIDO;
    });
    return static_cast<size_t>(vivos) + extra <= kMaximoRegistros;
}

}  // namespace

bool TComunicacao::ExcluiRegistrosAtuais() {
    const bool ifs = marca(Registros, TR_IF, [&](const uint8_t* d) { return le16(d) == IFAtual_; });
    const bool redes = marca(Registros, TR_REDE, [&](const uint8_t* d) {
        return static_cast<int16_t>(le16(d)) == RedeAtual_;
    });
    return ifs || redes;
}

bool TComunicacao::ExcluiRegistroIF(int codigo_if, int codigo_rede) {
    return marca(Registros, TR_IF, [&](const uint8_t* d) {
        return le16(d) == codigo_if && le16(d + 2) == static_cast<uint16_t>(codigo_rede);
    });
}

bool TComunicacao::ExcluiConfiguracao() {
    if (!ExcluiRegistrosAtuais()) return false;
    const bool gravou = Grava();
    Carrega();
    return gravou;
}

void TComunicacao::DefinePreambulo(TRegIF& entrada) const {
    entrada.Preambulo.fill(0);
    if (!Preambulo.empty() && Preambulo.size() <= 4) {
        entrada.TemPreambulo = 1;
        std::memcpy(entrada.Preambulo.data(), Preambulo.data(), Preambulo.size());
    } else {
        entrada.TemPreambulo = 0;
    }
}

bool TComunicacao::AtualizaRegistros() {
    ExcluiRegistrosAtuais();
    const TRegRede& rede = RedeDoCodigo(RedeAtual_);
    if (TipoInterface(rede.InterfaceHost + 1) == kSemValor) return true;
    if (IFAtual_ < 0 || static_cast<size_t>(IFAtual_) >= TabIFs.size()) return false;
    const bool com_rede = rede.Codigo != 255;
    if (!cabe(Registros, com_rede ? 2 : 1)) return false;
    TRegIF& entrada = TabIFs[IFAtual_];
    entrada = TRegIF{};
    entrada.CodigoIF = static_cast<uint16_t>(IFAtual_);
    entrada.CodigoRede = static_cast<uint16_t>(RedeAtual_);
    DefinePreambulo(entrada);
    uint8_t dados[kTamanhoDados] = {};
    if (com_rede) {
        rede.Escreve(dados);
        Acrescenta(TR_REDE, dados, 62);
    }
    std::memset(dados, 0, sizeof dados);
    entrada.Escreve(dados);
    Acrescenta(TR_IF, dados, 12);
    return true;
}

bool TComunicacao::GravaConfiguracao() {
    try {
        if (RedeAtual_ < 0 || static_cast<size_t>(RedeAtual_) >= TabRedes.size()) return false;
        TabRedes[RedeAtual_].TipoDados = static_cast<uint16_t>(TipoDados);
        if (!AtualizaRegistros()) return false;
        return Grava();
    } catch (const std::exception&) {
        return false;
    }
}

bool TComunicacao::CopiaRegistro(int nova_rede, int novo_if, int tipo_dados) {
    if (nova_rede < 0 || static_cast<size_t>(nova_rede) >= TabRedes.size() || novo_if < 0 ||
        static_cast<size_t>(novo_if) >= TabIFs.size())
        return false;
    const TRegRede rede_antiga = RedeDoCodigo(RedeAtual_);
    const TRegIF if_antigo = (IFAtual_ >= 0 && static_cast<size_t>(IFAtual_) < TabIFs.size())
                                 ? TabIFs[IFAtual_]
                                 : TRegIF{};
    RedeAtual_ = nova_rede;
    IFAtual_ = novo_if;
    if (tipo_dados != -1) TipoDados = tipo_dados;
    ExcluiRegistrosAtuais();
    if (!cabe(Registros, 2)) return false;
    TRegRede& rede = TabRedes[nova_rede];
    rede = rede_antiga;
    rede.Codigo = static_cast<int16_t>(nova_rede);
    rede.TipoDados = static_cast<uint16_t>(TipoDados);
    TRegIF& entrada = TabIFs[novo_if];
    entrada = if_antigo;
    entrada.CodigoIF = static_cast<uint16_t>(novo_if);
    entrada.CodigoRede = static_cast<uint16_t>(nova_rede);
    DefinePreambulo(entrada);
    uint8_t dados[kTamanhoDados] = {};
    rede.Escreve(dados);
    Acrescenta(TR_REDE, dados, 62);
    std::memset(dados, 0, sizeof dados);
    entrada.Escreve(dados);
    Acrescenta(TR_IF, dados, 12);
    return Grava();
}

bool TComunicacao::IncluiRegistroIF(int codigo_if, const std::string& preambulo) {
    return IncluiRegistroRedeIF(kSemValor, codigo_if, preambulo);
}

bool TComunicacao::IncluiRegistroRedeIF(int codigo_rede, int codigo_if,
                                        const std::string& preambulo) {
    if (codigo_if == kSemValor) return false;
    if (codigo_if < 0 || static_cast<size_t>(codigo_if) >= TabIFs.size()) return false;
    ExcluiRegistrosAtuais();
    if (!cabe(Registros, 1)) return false;
    TRegIF& entrada = TabIFs[codigo_if];
    entrada.CodigoIF = static_cast<uint16_t>(codigo_if);
    entrada.CodigoRede = static_cast<uint16_t>(codigo_rede);
    const std::string guardado = Preambulo;
    Preambulo = preambulo;
    DefinePreambulo(entrada);
    Preambulo = guardado;
    uint8_t dados[kTamanhoDados] = {};
    entrada.Escreve(dados);
    Acrescenta(TR_IF, dados, 12);
    return Grava();
}

bool TComunicacao::AcrescentaInterfaceHost(int numero, int tipo) {
    if (tipo == kSemValor) return true;
    if (!cabe(Registros, 1)) return false;
    TRegInterfaceHost entrada;
    entrada.Numero = static_cast<uint16_t>(numero);
    entrada.Classe = ClasseInterface(tipo) == 1 ? 0 : 2;
    entrada.Tipo = static_cast<uint16_t>(tipo - 1);
    entrada.Reservado1 = kSemValor;
    uint8_t dados[kTamanhoDados] = {};
    entrada.Escreve(dados);
    return Acrescenta(TR_INTERFACE_HOST, dados, 12);
}

bool TComunicacao::GravaInterfaceHost(int numero, int tipo, bool mantem_outras) {
    if (!mantem_outras) marca(Registros, TR_INTERFACE_HOST, [](const uint8_t*) { return true; });
    if (!AcrescentaInterfaceHost(numero, tipo)) return false;
    if (!Grava()) return false;
    Carrega();
    return true;
}

bool TComunicacao::AlteraInterfaceHost(int numero, int tipo) {
    marca(Registros, TR_INTERFACE_HOST, [&](const uint8_t* d) { return le16(d) == numero; });
    return AcrescentaInterfaceHost(numero, tipo);
}

bool TComunicacao::GravaLoja(const std::string& codigo) {
    if (!codigo.empty() && codigo.size() != 4) return false;
    marca(Registros, TR_LOJA, [](const uint8_t*) { return true; });
    if (!codigo.empty()) {
        if (!cabe(Registros, 1)) return false;
        uint8_t dados[6] = {};
        std::memcpy(dados, codigo.data(), 4);
        Acrescenta(TR_LOJA, dados, sizeof dados);
    }
    if (!Grava()) return false;
    Carrega();
    return true;
}

std::string TComunicacao::PegaLoja() const {
    return std::string(reinterpret_cast<const char*>(Loja.data()), 4);
}

bool TComunicacao::GravaInterfacePDV(const TRegInterfacePDV& r) {
    uint8_t dados[kTamanhoDados] = {};
    if (r.TipoComunicacaoPdv != 99 && !r.Escreve(dados)) return false;
    marca(Registros, TR_INTERFACE_PDV, [](const uint8_t*) { return true; });
    if (r.TipoComunicacaoPdv != 99) {
        if (!cabe(Registros, 1)) return false;
        Acrescenta(TR_INTERFACE_PDV, dados, 106);
    }
    if (!Grava()) return false;
    Carrega();
    return true;
}

int TComunicacao::GravaTcpIp(const std::string& endereco_primario,
                             const std::string& porta_primaria, int tamanho,
                             const std::string& formato, const std::string& endereco_secundario,
                             const std::string& porta_secundaria) {
    try {
        if (RedeAtual_ < 0 || static_cast<size_t>(RedeAtual_) >= TabRedes.size()) return -1;
        ExcluiRegistrosAtuais();
        const int direta = InterfaceTcpIpDireto();
        TRegRede& rede = TabRedes[RedeAtual_];
        rede.Codigo = static_cast<int16_t>(RedeAtual_);
        rede.InterfaceHost = direta == -1 ? kSemValor : static_cast<uint16_t>(direta);
        rede.Variante.fill(0);
        TRegRedeTcpIp t{};
        define_campo(t.EnderecoPrimario, endereco_primario);
        t.PortaPrimaria =
            static_cast<uint16_t>(TextoParaInteiro(porta_primaria.substr(0, 16)));
        define_campo(t.EnderecoSecundario, endereco_secundario);
        t.PortaSecundaria = porta_secundaria.empty()
                                ? 0
                                : static_cast<uint16_t>(TextoParaInteiro(porta_secundaria));
        if (formato == "HL") {
            t.FormatoTamanho = FT_BINARIO_HL;
            t.TamanhoCampo = 2;
        } else if (formato == "ASCII" || formato == "BCD") {
            t.FormatoTamanho = formato == "ASCII" ? FT_ASCII : FT_BCD;
            t.TamanhoCampo = static_cast<uint8_t>(tamanho);
        } else {
            t.FormatoTamanho = FT_BINARIO_LH;
            t.TamanhoCampo = 2;
        }
        rede.DefineTcpIp(t);
        return direta;
    } catch (const std::exception&) {
        return -1;
    }
}

// ---- Queries --------------------------------------------------------------------------------

int TComunicacao::ClasseInterface(int tipo) {
    switch (tipo) {
        case TI_SSL: return 9;
        case TI_EICON:
        case TI_NET_OPEN: return 1;
        case TI_ROTEADOR_KORVO:
        case TI_ROTEADOR_CYCLADES:
        case TI_RBP:
        case TI_ROTEADOR_ALIGERA: return 2;
        case TI_TCPIP_DIRETO: return 3;
        default: return 0;
    }
}

const TRegRede& TComunicacao::RedeDoCodigo(int codigo) const {
    static const TRegRede vazia{};
    if (codigo < 0 || static_cast<size_t>(codigo) >= TabRedes.size()) return vazia;
    return TabRedes[codigo];
}

int TComunicacao::ClasseInterfaceAtual() const {
    return ClasseInterface(TipoInterface(RedeDoCodigo(RedeAtual_).InterfaceHost + 1));
}

int TComunicacao::TipoInterfaceHost(int numero) const {
    if (numero < 0 || static_cast<size_t>(numero) >= TabInterfacesHost.size() ||
        TabInterfacesHost[numero].Numero == kSemValor)
        return kSemValor;
    return TabInterfacesHost[numero].Tipo + 1;
}

int TComunicacao::TipoInterface(int numero_mais_um) const {
    const int numero = numero_mais_um - 1;
    // A number without a slot (0xFFFF: none) reads as the empty kind.
    if (numero < 0 || static_cast<size_t>(numero) >= TabInterfacesHost.size()) return kSemValor;
    return static_cast<uint16_t>(TabInterfacesHost[numero].Tipo + 1);
}

int TComunicacao::PrimeiraRedeDaInterface(int numero) const {
    for (size_t codigo = 0; codigo < TabRedes.size(); ++codigo)
        if (TabRedes[codigo].Codigo != 255 && TabRedes[codigo].InterfaceHost == numero)
            return static_cast<int>(codigo);
    return -1;
}

int TComunicacao::ContaRedesDaInterface(int numero) const {
    return static_cast<int>(std::count_if(TabRedes.begin(), TabRedes.end(), [&](const TRegRede& r) {
        return r.Codigo != 255 && r.InterfaceHost == numero;
    }));
}

std::string TComunicacao::NomeTipoInterface(int tipo) const {
    if (tipo < 1 || static_cast<size_t>(tipo) > TabNomesTipo.size()) return {};
    return TabNomesTipo[tipo - 1];
}

int TComunicacao::InterfaceTcpIpDireto() const {
    for (size_t i = TabInterfacesHost.size(); i-- > 0;)
        if (TabInterfacesHost[i].Numero != kSemValor &&
            ClasseInterface(TabInterfacesHost[i].Tipo + 1) == 3)
            return TabInterfacesHost[i].Numero;
    return -1;
}

std::string TComunicacao::NomeIF(int codigo) const {
    try {
        return LeNomeLinksetBin(codigo, 1);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TComunicacao::NomeRede(int codigo) const {
    std::string nome;
    try {
        nome = LeNomeLinksetBin(codigo, 0);
    } catch (const std::exception&) {
        return {};
    }
    if (nome.empty()) return nome;
    // The name cleaned of punctuation and accents, in upper case; the network listed as
    // "Ticket Accor Service" is now called "Edenred".
    nome = RetiraAcentos(LimpaNome(nome));
    ZV_StrUpper(nome.data());
    return nome == "TICKET ACCOR SERVICE" ? "Edenred" : nome;
}

std::string TComunicacao::NomeIFAtual() const { return NomeIFAparado(IFAtual_); }

std::string TComunicacao::TextoSemNomeIF(int codigo) const {
    return NomeIFRecusado(codigo) ? AvisoNomeIFRecusado(codigo) : Msg(689);
}

namespace {

std::string sem_brancos(const std::string& nome) {
    const size_t inicio = nome.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    return nome.substr(inicio, nome.find_last_not_of(' ') - inicio + 1);
}

}  // namespace

std::string TComunicacao::NomeIFAparado(int codigo) const {
    std::string nome = sem_brancos(NomeIF(codigo));
    return NomeDePastaSeguro(nome) ? nome : std::string();
}

bool TComunicacao::NomeIFRecusado(int codigo) const {
    const std::string nome = sem_brancos(NomeIF(codigo));
    return !nome.empty() && !NomeDePastaSeguro(nome);
}

std::string TComunicacao::AvisoNomeIFRecusado(int codigo) const {
    std::string nome;
    for (const char c : sem_brancos(NomeIF(codigo)))
        nome += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return "O nome da IF " + std::to_string(codigo) + " (\"" + nome +
           "\") n\343o pode ser usado como nome de pasta: nenhum arquivo foi alterado.";
}

std::string TComunicacao::NomeAlternativoIF(int codigo_if) {
    for (const NomeAlternativo& par : TabNomesAlternativos)
        if (par.CodigoIF == codigo_if) return par.Nome;
    return {};
}

int TComunicacao::TextoParaInteiro(const std::string& texto) { return TextoParaInteiroLib(texto); }

bool TComunicacao::MostraConfiguracao() {
    Dialogs& dialogos = DialogosLinkset();
    if (!existe(ArquivoComunic)) {
        dialogos.Bipe();
        dialogos.MostraErro(Msg(8), FormataMsg(56, {ArquivoComunic}));
        return false;
    }
    if (RedeAtual_ > 998 || IFAtual_ > 998) {
        dialogos.Bipe();
        dialogos.MostraErro(Msg(8), FormataMsg(57, {std::to_string(RedeAtual_),
                                                    std::to_string(IFAtual_)}));
        return false;
    }
    if (!Carrega()) {
        if (falha_carga_.Codigo != ZV_OK) MostraFalhaCarga(falha_carga_);
        return false;
    }
    MostraLeiturasRecusadas();
    const bool salvou = g_formulario != nullptr && g_formulario(*this);
    LimpaFalhaGravacao();
    if (!MigraSecoesConfCom(DiretorioRaiz() + "/config/confcom.ini")) MostraFalhaGravacao(*this);
    return salvou;
}
