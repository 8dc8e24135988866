// Settings files and built-in name tables of the main window: RELKORVO.INI (BIN table,
// SelecionarHorario), Hipercard.ini, the network names, the product list, and the PDV and
// authoriser collections of a listing.
#include "relkorvo/configuracao_relat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "relkorvo/tf_relat.h"
#include "report/arvore_log.h"
#include "report/decodificacao.h"
#include "report/decodificadores.h"
#include "report/grade_combo.h"
#include "report/host.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "ui/perfil.h"

namespace {

// A set of PDV identifiers (an entry's 8 bytes as one number) open-addressed in a fixed array
// that the whole table fills to two thirds at most: a look-up is a multiplication and a load or
// two, where a node set divides by a prime and follows a pointer.
class IdentificadoresPdv {
  public:
    // Every slot goes back to 0, the free mark, so probing after a clear starts from an empty
    // table.
    void Limpa() {
        vagas_.fill(0);
        tem_zero_ = false;
        quantidade_ = 0;
    }
    // Counts the separately kept zero as well, so it can be compared with the PDV table's count.
    size_t Quantidade() const { return quantidade_; }
    // Adds n; false when it is in the set already.
    bool Insere(uint64_t n) {
        if (n == 0) {
            // 0 marks a free place: kept apart.
            if (tem_zero_) return false;
            tem_zero_ = true;
        } else {
            // The top kBits bits of the 64-bit product pick a slot in 0..4095. Probing then moves
            // one slot at a time, with the mask wrapping 4095 back to 0, until it finds n or a
            // free slot.
            size_t vaga = static_cast<size_t>((n * 0x9E3779B97F4A7C15u) >> (64 - kBits));
            for (; vagas_[vaga] != 0; vaga = (vaga + 1) & (kVagas - 1))
                if (vagas_[vaga] == n) return false;
            vagas_[vaga] = n;
        }
        ++quantidade_;
        return true;
    }

  private:
    static constexpr unsigned kBits = 12;
    static constexpr size_t kVagas = size_t(1) << kBits;
    // Holds QTD_PDV to 2730 or fewer. While no more than QTD_PDV identifiers are inserted, a third
    // of the slots stay free, so each probe loop ends.
    static_assert(QTD_PDV * 3 <= kVagas * 2);
    std::array<uint64_t, kVagas> vagas_{};
    bool tem_zero_ = false;
    size_t quantidade_ = 0;
};

// Pairs a network number with its name; the number minus one is the name's place in TabNomesRedes.
// Numbers leave gaps, and a name may appear under more than one number, in which case det_redeMP
// answers with the lowest.
constexpr std::pair<int32_t, std::string_view> kNomesRedes[] = {
    {1, "TECBAN"}, {2, "ITAU"}, {3, "BRADESCO"}, {4, "CIELO"}, {5, "REDECARD"}, {6, "AMEX"},
    {7, "SOLLO"}, {8, "DINNERS"}, {17, "REPOM"}, {18, "STANDBY"}, {19, "EDMCARD"},
    {20, "CREDICESTA"}, {21, "VERO"}, {22, "REDEBASE"}, {23, "CLUBE CARD"}, {26, "BEM"},
    {29, "SOFTWAY"}, {30, "MULTICHEQUE"}, {31, "TICKET_COMBUSTIVEL"}, {32, "YAMADA"},
    {33, "CITIBANK"}, {35, "BESC"}, {38, "CENTRALCARD"}, {41, "EDENRED"}, {43, "SENFF"},
    {44, "TOKORO"}, {45, "COOPERCRED"}, {46, "TELCELULAR"}, {47, "SOROCRED"}, {50, "FORMOSA"},
    {51, "HIPERCARD"}, {52, "TRICARD"}, {53, "UNNISA"}, {54, "POLICARD"}, {58, "CSU"},
    {59, "TELENET"}, {63, "RedeTotal"}, {65, "Losango"}, {68, "BANESE"}, {69, "RESOMAQ"},
    {70, "SYSDATA"}, {72, "BIGCARD"}, {77, "VALECARD"}, {78, "PORTALCARD"}, {79, "BANPARA"},
    {80, "SOFTNEX"}, {81, "SUPERCARD"}, {82, "GETNET"}, {87, "MAXICRED"}, {89, "EXPANSIVA"},
    {91, "LEADER"}, {92, "SOMAR"}, {93, "AURA"}, {94, "CABAL"}, {95, "CREDSYSTEM"},
    {97, "CARTESYS"}, {98, "CISA"}, {101, "CARDCO"}, {103, "DACASA"}, {105, "PLATINUM"},
    {107, "CHECKEXPRESS2"}, {109, "USECRED"}, {111, "TREDENEXX"}, {113, "CREDISHOP"},
    {115, "IBI"}, {116, "WORKERCARD"}, {118, "OBOE"}, {119, "PROTEGE"}, {120, "SERASACARTOES"},
    {121, "HOTCARD"}, {122, "PANAMERICANO"}, {124, "SIGACRED"}, {125, "CIELO"},
    {128, "COOPELIFE"}, {130, "GCARD"}, {131, "TCREDIT"}, {132, "SISCRED"}, {133, "FOXWINCARD"},
    {134, "CONVCARD"}, {136, "EXPANDCARDS"}, {138, "QUALICARD"}, {141, "SQCF"},
    {142, "Intellisys"}, {144, "ACCREDITO"}, {145, "COMPROCARD"}, {146, "OrgCard"},
    {147, "MinasCred"}, {152, "Fortcard"}, {155, "Interfarmacia"}, {156, "Valecon"},
    {158, "VegasCard"}, {159, "Sccard"}, {160, "Orbitall"}, {161, "iCards"}, {162, "FacilCard"},
    {163, "Marvelta"}, {164, "Finamax"}, {165, "BANCO GE"}, {166, "Unik"}, {167, "Tivit"},
    {169, "BanesCard"}, {170, "CSU CARREF"}, {171, "ValeShop"}, {172, "SomarCard"},
    {173, "Omnion"}, {174, "Condor"}, {175, "StandBy.Dup"}, {178, "Starfiche"}, {180, "TopCard"},
    {181, "GetNetLac"}, {182, "UpSight"}, {183, "M.A.R"}, {186, "Neus"}, {187, "Sicredi"},
    {191, "GridCard"}, {192, "AVista"}, {193, "Algorix"}, {195, "CompreMax"}, {196, "Libercard"},
    {197, "Seicon"}, {199, "SmartN"}, {201, "SmartNet"}, {203, "Peela"}, {204, "Nutrik"},
    {205, "Goldenfarma"}, {206, "GlobalPayments"}, {207, "Elavon"}, {209, "Banestik"},
    {214, "Eletrozema"}, {215, "Barigui"}, {216, "Simec"}, {219, "Mettacard"}, {220, "DDTotal"},
    {221, "Qualidade"}, {223, "Nutricard"}, {225, "Fidelity"}, {228, "Sempre"}, {229, "Bin"},
    {230, "Cocipa"}, {232, "Sianet"}, {235, "Fillip"}, {240, "Cencosud"}, {241, "Hiperlife"},
    {246, "JGV"}, {248, "BrazilianCard"}, {249, "Riachuelo"}, {251, "Simcred"},
    {252, "BancredCard"}, {253, "Conekta"}, {254, "Softcard"}, {255, "DirectFacil"},
    {259, "Banese Voucher"}, {263, "Fitcard"}, {264, "AdianTi"}, {265, "VESSA"}, {266, "DMCard"},
    {269, "BIZ"},
    {270, "SemParar"}, {271, "CardZV"}, {274, "Maxxicard"}, {275, "Onebox"}, {276, "Carto"},
    {277, "WayUp"}, {279, "Sodexo"}, {280, "Kredilig"}, {282, "Getcard"}, {284, "FTC"},
    {287, "ECARDES"}, {289, "Maxiscard"}, {291, "Aptare"}, {293, "Paynet"},
    {294, "Plantão Card"_w1252}, {296, "Safra"}, {297, "Rede Ticket"}, {298, "Pismo"},
    {299, "Zicard"}, {300, "Hs Herval"}, {301, "CTF Frota"}, {302, "PagSeguro"}, {303, "SiPAG"},
    {304, "ItsPay"}, {308, "Starkcard"}, {309, "Adiq"}, {310, "PicPay"}, {313, "ViaCerta"},
};

constexpr std::string_view kProdutos[] = {
    "TODOS", "24 Horas", "Itaú"_w1252, "Bradesco", "Cielo", "Electron", "MasterCard", "Fininvest",
    "Multicheque", "Redecard", "Amex", "J.C.B", "Sollo", "Diners", "PoupCard", "Repom",
    "Convênio"_w1252, "Top Premium", "RedeBase", "Besc", "CCS", "HiperCard", "Telenet",
    "Rede Total", "Losango", "Resomaq", "BigCard", "Sorocred", "CentralCard", "Senff", "CSU",
    "Banese", "Vale Refeição"_w1252, "CooperCred", "TransCheck", "Banestik", "VA Smart",
    "Maestro", "ValeCard", "PortalCard", "BanPara", "DataTransfer", "Valetik", "GetNet",
    "Tricard", "TopCard", "Check Check", "Sysdata", "Maxicred", "Expansiva", "Leader", "Somar",
    "Aura", "SuperCard", "StandBy", "EdmCard", "CredSystem", "Formosa", "Credicesta", "Cisa",
    "CardCo", "Dacasa", "Platinum", "IBI Priv. Label", "Usecred", "Tnexx", "SigaCred", "HotCard",
    "BEM", "Private Label Bradesco", "CheckExpress2", "Workercard", "CrediShop", "Oboe",
    "Protege", "SerasaCartoes", "PanAmericano", "Edenred", "Siscred", "Foxwin Card", "TCredit",
    "GCard", "ConvCard", "ExpandCards", "CoopeLife", "Qualicard", "SQCF", "ACCREDITO", "OrgCard",
    "MinasCred", "Intellisys", "ComproCard", "Interfarmacia", "Orbitall", "Valecon", "VegasCard",
    "Icards", "FacilCard", "SomarCard", "ValeShop", "Unik", "Finamax", "Banco Ge", "BanesCard",
    "CSU Carref", "Marvelta", "Omnion", "Condor", "StandBy.Dup", "Starfiche", "UpSight",
    "GetNetLac", "M.A.R", "Neus", "Sicredi", "GridCard", "AVista", "Algorix", "Sccard", "Seicon",
    "CompreMax", "Libercard", "Policard", "SmartN", "Peela", "Elavon", "Fortcard", "Cartesys",
    "Softnex", "ClubCard", "Nutrik", "GlobalPayments", "Citibank", "Goldenfarma", "Eletrozema",
    "Barigui", "Simec", "Sianet", "DDTotal", "Nutricard", "Qualidade", "Fidelity", "SmartNet",
    "Sempre", "Fillip", "Cencosud", "Mettacard", "JGV", "Bin", "Cocipa", "Simcred",
    "BrazilianCard", "Softcard", "Hiperlife", "Banese Voucher", "Conekta", "BancredCard",
    "Banrisul", "CardZV", "OneBox", "WayUp", "Kredilig", "Carto", "Sodexo", "FTC", "Paynet",
    "AcquirerProvider", "Plantão Card"_w1252, "Rede Ticket", "Pismo", "Zicard", "CTF Frota",
    "Greencard", "Nutricash", "Cabal", "Verocheque", "Sapore", "Cetelem", "Vale Facil", "Mais",
    "Safra", "Fitcard", "Starkcard", "Adiq", "PicPay", "PagSeguro", "ViaCerta",
};

}  // namespace

// Built on first use and kept for the process. Slot n-1 holds network n's name, and an empty
// string marks a number without a network.
std::array<std::string, QTD_NOMES_REDES>& TabNomesRedes() {
    static std::array<std::string, QTD_NOMES_REDES> tabela;
    return tabela;
}

void CarregaNomesRedes() {
    auto& tabela = TabNomesRedes();
    // Every slot is emptied first, so a reload leaves no earlier name, and numbers missing from
    // kNomesRedes stay empty.
    for (std::string& nome : tabela) nome.clear();
    for (const auto& [rede, nome] : kNomesRedes) {
        std::string texto(nome);
        // resize pads the name with spaces or cuts it to TAM_NOME_REDE. This makes each listed
        // network's slot non-empty, which is what Carrega_Datas_Log tests; det_redeMP trims before
        // comparing.
        texto.resize(TAM_NOME_REDE, ' ');
        // Each number in kNomesRedes must lie in 1..QTD_NOMES_REDES for this index to fall inside
        // the table.
        tabela[static_cast<size_t>(rede - 1)] = texto;
    }
}

const std::array<std::string_view, QTD_PRODUTOS_COMBO>& ProdutosCombo() {
    static_assert(std::size(kProdutos) == QTD_PRODUTOS_COMBO);
    // Built once from kProdutos. The views point at string literals, which last for the whole
    // program, so callers may keep them.
    static const std::array<std::string_view, QTD_PRODUTOS_COMBO> produtos = [] {
        std::array<std::string_view, QTD_PRODUTOS_COMBO> a;
        std::copy(std::begin(kProdutos), std::end(kProdutos), a.begin());
        return a;
    }();
    return produtos;
}

// ---- Presence of settings files -----------------------------------------------------------

bool Tf_relat::ArquivoPresente(const std::string& nome, const std::string& pasta) const {
    // Looked at as the journal tree's names are (report/arvore_log.h): beneath its folder, a
    // regular file only, never through a link nor across a mount point another account made.
    char cwd[4096];
    // The working directory is tried first. If it cannot be read, only pasta + nome is checked;
    // these are joined without a separator, so pasta must end with one.
    if (ZV_PathGetCwd(cwd, sizeof cwd) == ZV_OK && ArquivoNaArvoreLog(std::string(cwd) + "/" + nome))
        return true;
    return ArquivoNaArvoreLog(pasta + nome);
}

// ---- RELKORVO.INI ---------------------------------------------------------------------------

bool Tf_relat::Verifica_Seleciona_horario() const {
    std::string valor = "Nao";
    if (ArquivoPresente("RELKORVO.INI", pastas_.pasta_config))
        valor =
            PerfilIni(pastas_.pasta_config + "RELKORVO.INI").LeTexto("Geral", "SelecionarHorario");
    // A missing file or key leaves Nao, so only the exact, case-sensitive text Sim turns the
    // choice on.
    return valor == "Sim";
}

void Tf_relat::LeCodRedeIni() {
    // The global LeCodRedeIni fills the BIN table from the folder; the scope operator is needed
    // because this member has the same name.
    if (ArquivoPresente("RELKORVO.INI", pastas_.pasta_config))
        ::LeCodRedeIni(TabBin(), pastas_.pasta_config);
}

// ---- Hipercard.ini --------------------------------------------------------------------------

void Tf_relat::VerifMascaraNumCartaoHipercard() {
    // Without the file the mask keeps its current value; with the file but no key it becomes 1.
    if (ArquivoPresente("Hipercard.ini", pastas_.pasta_config))
        cartoes_.mascara_hipercard = PerfilIni(pastas_.pasta_config + "Hipercard.ini")
                                         .LeInteiro("Ticket", "MascaraCartao", 1);
}

// ---- Network names and products -------------------------------------------------------------

std::string Tf_relat::det_redeMP(const std::string& nome) const {
    // Both sides are trimmed and upper-cased in ASCII, so " abc" matches a stored "ABC" padded
    // with spaces. The answer is the 1-based network number as decimal text, the lowest one for a
    // repeated name, or empty when nothing matches.
    const std::string procurado = MaiusculasAscii(AparaBrancos(nome));
    const auto& tabela = TabNomesRedes();
    for (size_t i = 0; i < tabela.size(); ++i) {
        if (!tabela[i].empty() && MaiusculasAscii(AparaBrancos(tabela[i])) == procurado)
            return std::to_string(i + 1);
    }
    return {};
}

void Tf_relat::Carrega_produtos() {
    cb_produto.ordenada = true;
    for (std::string_view produto : ProdutosCombo()) cb_produto.Adiciona(std::string(produto));
}

// ---- Collections of a listing ---------------------------------------------------------------

void Tf_relat::CarregaTabPDV() {
    ContagemPdv& contagem = ContagemTabPdv();
    // Nothing is added once the table is full, or when ReaproveitaTerminal says no.
    if (contagem.cheia || !ReaproveitaTerminal()) return;
    EntradaPdv entrada{};
    const std::string& terminal = Relatorio().copias.terminal;
    // The terminal is copied into a zeroed 8-byte entry. "PDV01" fills five bytes and leaves three
    // zeros, and a longer name is cut to eight.
    std::copy_n(terminal.begin(), std::min(terminal.size(), TAM_ENTRADA_PDV), entrada.begin());
    auto& tabela = TabPdv();
    // The identifiers of the table in a set beside it (built again when the table was
    // emptied), each entry's 8 bytes as one number, so a record of a whole day's listing costs
    // one look-up.
    static_assert(sizeof(uint64_t) == TAM_ENTRADA_PDV);
    const auto numero = [](const EntradaPdv& e) {
        uint64_t n = 0;
        // memcpy reads the bytes without alignment or aliasing concerns. Byte order does not
        // matter because the numbers are only compared for equality.
        std::memcpy(&n, e.data(), sizeof n);
        return n;
    };
    static IdentificadoresPdv presentes;
    // A count that differs from the table's rebuilds the set from the table, as happens when the
    // table was emptied while the set still held entries.
    if (presentes.Quantidade() != contagem.quantidade) {
        presentes.Limpa();
        for (size_t i = 0; i < contagem.quantidade; ++i) presentes.Insere(numero(tabela[i]));
    }
    // A false insert means the terminal is listed already, so the table is left as is.
    if (!presentes.Insere(numero(entrada))) return;
    tabela[contagem.quantidade++] = entrada;
    // At QTD_PDV entries the flag makes every later call return before it could write past the
    // table.
    if (contagem.quantidade == QTD_PDV) contagem.cheia = true;
}

void Tf_relat::CarregaTabAutorizador() {
    // Names are compared trimmed on both sides and added trimmed, so each authoriser appears once
    // however it was padded in the record.
    const std::string_view nome = AparaBrancosVista(Relatorio().campos[COL_AUTORIZ]);
    for (const std::string& item : ListBox4.itens)
        if (AparaBrancosVista(item) == nome) return;
    ListBox4.Adiciona(std::string(nome));
}
