// Authoriser names by network code and the product-name rules: the table of "RELKORVO.INI"
// first, then the network's own rule, the "VISA ELECTRON" spelling and the upper-casing.
#include "report/nomes.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "report/bin.h"
#include "report/decodificadores.h"
#include "report/extensao.h"
#include "report/registro.h"
#include "report/utilitarios.h"

namespace {

// One row of a name table: a network code and the authoriser text written for it. Some texts carry
// trailing blanks, and those blanks reach the report column as written.
struct NomeRede {
    uint16_t codigo;
    const char* nome;
};

// Authoriser names of the 8-bit network codes at 140, in code order.
constexpr NomeRede kAutorizadores8[] = {
    {1, "Tecban"},
    {2, "Ita\xFA"},
    {3, "Bradesco"},
    {4, "Cielo"},
    {5, "Redecard"},
    {6, "Amex"},
    {7, "Sollo"},
    {10, "P\xE3o de A\xE7ucar"},
    {15, "Lasa"},
    {17, "Repom"},
    {18, "StandBy"},
    {19, "EdmCard"},
    {20, "Credicesta"},
    {21, "Vero"},
    {22, "RedeBase"},
    {23, "ClubCard"},
    {26, "BEM        "},
    {27, "Angeloni   "},
    {30, "Multicheque"},
    {31, "Ticket Comb"},
    {32, "Yamada     "},
    {33, "Citibank"},
    {35, "Besc       "},
    {36, "CCS        "},
    {37, "Cheque Cash"},
    {38, "CentralCard"},
    {39, "V. Refei\xE7\xE3o"},
    {41, "Edenred"},
    {43, "Senff"},
    {44, "Tokoto     "},
    {45, "CooperCred"},
    {47, "Sorocred   "},
    {50, "Formosa"},
    {51, "HiperCard"},
    {52, "Tricard"},
    {54, "Policard"},
    {58, "CSU"},
    {59, "Telenet    "},
    {63, "Rede Total "},
    {65, "Losango"},
    {68, "Banese     "},
    {69, "Resomaq    "},
    {70, "Sysdata"},
    {72, "BigCard    "},
    {73, "DataTransfer"},
    {77, "ValeCard"},
    {78, "PortalCard "},
    {79, "BanPara"},
    {80, "Softnex"},
    {81, "Supercard"},
    {82, "GetNet"},
    {87, "Maxicred"},
    {89, "Expansiva"},
    {91, "Leader2"},
    {92, "Somar"},
    {93, "Aura"},
    {94, "Cabal"},
    {95, "CredSystem"},
    {97, "Cartesys"},
    {98, "Cisa"},
    {101, "CardCo"},
    {102, "Check Check"},
    {103, "Dacasa"},
    {104, "Bradesco Prv.Lb"},
    {105, "Platinum"},
    {107, "CheckExpress2"},
    {109, "Usecred"},
    {111, "Tnexx"},
    {113, "CrediShop"},
    {115, "Bradescard"},
    {116, "Workercard"},
    {118, "Oboe"},
    {119, "Protege"},
    {120, "SerasaCartoes"},
    {121, "HotCard"},
    {122, "PanAmericano"},
    {124, "SigaCred"},
    {125, "Cielo"},
    {128, "CoopeLife"},
    {130, "GCard"},
    {131, "TCredit"},
    {132, "Siscred"},
    {133, "Foxwin Card"},
    {134, "ConvCard"},
    {136, "ExpandCards"},
    {138, "Qualicard"},
    {141, "SQCF"},
    {142, "Intellisys"},
    {144, "ACCREDITO"},
    {145, "ComproCard"},
    {146, "OrgCard"},
    {147, "MinasCred"},
    {152, "Fortcard"},
    {155, "Interfarmacia"},
    {156, "Valecon"},
    {158, "VegasCard"},
    {159, "Sccard"},
    {160, "Orbitall"},
    {161, "iCards"},
    {162, "FacilCard"},
    {163, "Marvelta"},
    {164, "Finamax"},
    {165, "Banco GE"},
    {166, "Unik"},
    {167, "Tivit"},
    {169, "BanesCard"},
    {170, "CSU Carref"},
    {171, "ValeShop"},
    {172, "SomarCard"},
    {173, "Omnion"},
    {174, "Condor"},
    {175, "StandBy.Dup"},
    {178, "Starfiche"},
    {180, "TopCard"},
    {181, "GetNetLac"},
    {182, "UpSight"},
    {183, "M.A.R."},
    {186, "Neus"},
    {187, "Sicredi"},
    {191, "GridCard"},
    {192, "AVista"},
    {193, "Algorix"},
    {195, "CompreMax"},
    {196, "Libercard"},
    {197, "Seicon"},
    {199, "SmartN"},
    {201, "SmartNet"},
    {203, "Peela"},
    {204, "Nutrik"},
    {205, "Goldenfarma"},
    {206, "Global Payments"},
    {207, "Elavon"},
    {209, "Banestik"},
    {214, "Eletrozema"},
    {215, "Barigui"},
    {216, "Simec"},
    {219, "Mettacard"},
    {220, "DDTotal"},
    {221, "Qualidade"},
    {222, "RedeConv"},
    {223, "Nutricard"},
    {225, "Fidelity"},
    {228, "Sempre"},
    {229, "Bin"},
    {230, "Cocipa"},
    {232, "Sianet"},
    {235, "Fillip"},
    {240, "Cencosud"},
    {241, "Hiperlife"},
    {246, "JGV"},
    {248, "BrazilianCard"},
    {249, "Riachuelo"},
    {251, "Simcred"},
    {252, "BancredCard"},
    {253, "Conekta"},
    {254, "Softcard"},
    {255, "DirectFacil"},
};

// Authoriser names of the 16-bit network codes at 210, in code order.
constexpr NomeRede kAutorizadores16[] = {
    {259, "Banese Voucher"},
    {263, "Fitcard"},
    {264, "AdianTi"},
    {266, "DMCard"},
    {269, "BIZ"},
    {270, "SemParar"},
    {271, "CardZV"},
    {274, "Maxxicard"},
    {275, "OneBox"},
    {276, "Carto"},
    {277, "WayUp"},
    {279, "Sodexo"},
    {280, "Kredilig"},
    {282, "Getcard"},
    {284, "FTC"},
    {287, "Ecardes"},
    {288, "AcquirerProvider"},
    {289, "Maxiscard"},
    {291, "Aptare"},
    {293, "Paynet"},
    {294, "Plant\xE3o Card"},
    {296, "Safra"},
    {297, "Rede Ticket"},
    {298, "Pismo"},
    {299, "Zicard"},
    {300, "Hs Herval"},
    {301, "CTF Frota"},
    {302, "PagSeguro"},
    {303, "SiPAG"},
    {304, "ItsPay"},
    {308, "Starkcard"},
    {309, "Adiq"},
    {310, "PicPay"},
    {313, "ViaCerta"},
};

// True only when each code is strictly greater than the one before it, so the table is both sorted
// and free of duplicates, which BuscaNome's binary search needs. Example: codes 1, 2, 2 fail at i
// = 2 because 2 >= 2.
constexpr bool EmOrdem(std::span<const NomeRede> tabela) {
    for (size_t i = 1; i < tabela.size(); ++i) {
        if (tabela[i - 1].codigo >= tabela[i].codigo) return false;
    }
    return true;
}
// Checked at compile time: adding, dropping or misordering a row stops the build until the count
// here is updated and the order is restored.
static_assert(std::size(kAutorizadores8) == 157 && EmOrdem(kAutorizadores8));
static_assert(std::size(kAutorizadores16) == 34 && EmOrdem(kAutorizadores16));

// lower_bound finds the first row whose code is not below the wanted one, and its name is returned
// only on an exact match; otherwise the result is nullptr. Example: code 8 lands on the row for
// 10, which differs, so the result is nullptr. Names are string literals, so the pointer stays
// valid.
const char* BuscaNome(std::span<const NomeRede> tabela, uint16_t codigo) {
    const auto it = std::lower_bound(tabela.begin(), tabela.end(), codigo,
                                     [](const NomeRede& n, uint16_t c) { return n.codigo < c; });
    return it != tabela.end() && it->codigo == codigo ? it->nome : nullptr;
}

// Returns a reference into the state's column array, so an assignment through it writes the report
// column itself.
std::string& Campo(EstadoRelatorio& r, ColunaRelatorio coluna) { return r.campos[coluna]; }

// The card text at REG_CARTAO, at most 46 bytes and cut at the first zero byte by CampoTexto; it
// is empty when the first byte is zero.
std::string Cartao(const EstadoRelatorio& r) { return CampoTexto(r, REG_CARTAO, 46); }

// rfind starting at position 0 can only match at the very start, so this is a prefix test that
// never scans the rest of the text.
bool ComecaCom(const std::string& texto, const char* prefixo) {
    return texto.rfind(prefixo, 0) == 0;
}

// Groups of transaction codes by their high four bits.
bool EhGrupo(const EstadoRelatorio& r, uint8_t alto) {
    // Shifting right by four keeps the high nibble. Example: code 0x35 gives 3 (credit), and 0x27
    // gives 2 (debit).
    return (CodigoTransacaoRegistro(r) >> 4) == alto;
}
bool EhDebito(const EstadoRelatorio& r) { return EhGrupo(r, 0x2); }
bool EhCredito(const EstadoRelatorio& r) { return EhGrupo(r, 0x3); }
bool EhPreAutorizacao(const EstadoRelatorio& r) { return EhGrupo(r, 0x1); }

// The opening (1) and closing (2) of a PDV, which several networks name without reading their
// extension record.
bool EhAberturaFechamento(const EstadoRelatorio& r) {
    // These are the same two codes that EhAberturaTerminal and EhFechamentoTerminal test.
    const uint8_t codigo = CodigoTransacaoRegistro(r);
    return codigo == 1 || codigo == 2;
}

using LeitorNome = void (*)(std::string& nome, EstadoRelatorio& r);

// A network whose product is a fixed name on openings and closings and its extension reader's
// name otherwise.
struct ProdutoExtensao {
    // Compared with RedeRegistro for kProdutos8 rows and with CodigoRedeRegistro for kProdutos16
    // rows.
    uint16_t rede;
    const char* abertura;
    // Called only for records that are not openings or closings; it writes the product name into
    // its first argument and fills Extensao() as a side effect.
    LeitorNome leitor;
};

// Scanned linearly by ProdutoDaTabela, so row order does not matter here, and a duplicate code
// would hide the later row. These networks skip NomeProdutoPorRede's switch entirely.
constexpr ProdutoExtensao kProdutos8[] = {
    {70, "Sysdata", LeArqExtRede070},       {125, "Cielo", LeArqExtRede125},
    {160, "Orbitall", LeArqExtRede160},     {161, "ICARDS", LeArqExtRede161},
    {181, "GetNetLac", LeArqExtRede181},    {206, "GlobalPayments", LeArqExtRede206},
    {207, "Elavon", LeArqExtRede207},       {229, "Bin", LeArqExtRede229},
};

// Consulted only when the 8-bit network code is zero, through NomeProdutoPorRedeEstendida.
constexpr ProdutoExtensao kProdutos16[] = {
    {271, "CardZV", LeArqExtRede271},       {279, "Sodexo", LeArqExtRede279},
    {284, "FTC", LeArqExtRede284},          {296, "Safra", LeArqExtRede296},
    {297, "Rede Ticket", LeArqExtRede297},  {302, "PagSeguro", LeArqExtRede302},
    {303, "SiPAG", LeArqExtRede303},        {308, "Starkcard", LeArqExtRede308},
    {309, "Adiq", LeArqExtRede309},
};

// The product name of a network of the table; false when the network has no row.
bool ProdutoDaTabela(EstadoRelatorio& r, std::span<const ProdutoExtensao> tabela, uint16_t rede,
                     std::string& nome) {
    // The first row with a matching network decides the result. Openings and closings take the
    // fixed name without reading the extension record.
    for (const ProdutoExtensao& linha : tabela) {
        if (linha.rede != rede) continue;
        if (EhAberturaFechamento(r)) {
            nome = linha.abertura;
        } else {
            linha.leitor(nome, r);
        }
        return true;
    }
    return false;
}

// Network 41: the brand byte at 213 names the product of every transaction but the opening and
// closing.
std::string NomeProdutoRede041(const EstadoRelatorio& r) {
    if (EhAberturaFechamento(r)) return "EDENRED";
    // Any byte other than 1 to 4 falls back to the same name that openings and closings get.
    switch (r.registro[REG_BANDEIRA_REDE41]) {
        case 1: return "Ticket Car";
        case 2: return "Alimenta\xE7\xE3o";
        case 3: return "Restaurante";
        case 4: return "Cultura";
        default: return "EDENRED";
    }
}

// A name beginning "VISA" whose copy without blanks continues "ELE" is the Visa Electron
// product, however the network spelled it.
void AjustaVisaElectron(std::string& nome) {
    // The cheap prefix test comes first, so most names skip the copy.
    if (!ComecaCom(nome, "VISA")) return;
    // Blanks are removed from a copy, so the original spelling survives unless it matches.
    // Example: "VISA ELET" becomes "VISAELET", whose characters 4 to 6 are "ELE". The second
    // ComecaCom guarantees the copy has at least four characters before compare is called.
    std::string copia = nome;
    RetiraBrancos(copia);
    if (ComecaCom(copia, "VISA") && copia.compare(4, 3, "ELE") == 0) nome = "VISA ELECTRON";
}

}  // namespace

// The 8-bit code at REG_REDE is tried first, then the 16-bit code. A code found in neither table
// gives the padded "OUTROS     ". An 8-bit code of 0 is never in kAutorizadores8, whose lowest
// code is 1, so it always falls through to the 16-bit lookup.
void DeterminaNomeAutorizador(EstadoRelatorio& r) {
    const char* nome = BuscaNome(kAutorizadores8, RedeRegistro(r));
    if (nome == nullptr) nome = BuscaNome(kAutorizadores16, CodigoRedeRegistro(r));
    Campo(r, COL_AUTORIZ) = nome != nullptr ? nome : "OUTROS     ";
}

// Overwrites the authoriser text that DeterminaNomeAutorizador set, then picks the product by card
// prefix. The branches are tried in order, so a card starting with 530219 on a non-credit code
// goes on to the later tests. Example: a "37..." card on a debit code fails the Amex branch and
// gets the default.
void NomeProdutoRede001(EstadoRelatorio& r) {
    Campo(r, COL_AUTORIZ) = "Tecban ";
    const std::string cartao = Cartao(r);
    std::string& produto = Campo(r, COL_NOMEPROD);
    if (ComecaCom(cartao, "530219") && EhCredito(r)) {
        produto = "Banestik   ";
    } else if (ComecaCom(cartao, "603389")) {
        produto = "TransCheck ";
    } else if ((ComecaCom(cartao, "34") || ComecaCom(cartao, "37")) && EhCredito(r)) {
        produto = "Amex       ";
    } else if (ComecaCom(cartao, "603316") || (ComecaCom(cartao, "600818") && EhDebito(r))) {
        produto = "V.Refei\xE7\xE3o";
    } else {
        produto = "Bco24Horas ";
    }
}

void NomeProdutoRede004(EstadoRelatorio& r) {
    Campo(r, COL_AUTORIZ) = "Cielo    ";
    std::string& produto = Campo(r, COL_NOMEPROD);
    // The default is written before the card is read, so an empty card, or a code outside the
    // three groups tested below, keeps it.
    produto = "Cielo    ";
    const std::string cartao = Cartao(r);
    if (cartao.empty()) return;
    if (EhDebito(r)) {
        if (ComecaCom(cartao, "499904")) {
            produto = "Valetik";
        } else if (ComecaCom(cartao, "402587") || ComecaCom(cartao, "402588")) {
            produto = "Visa Vale";
        } else {
            produto = "Electron";
        }
    } else if (EhCredito(r) || EhPreAutorizacao(r)) {
        if (ComecaCom(cartao, "9")) {
            produto = "Fininvest";
        } else if (ComecaCom(cartao, "37")) {
            produto = "Amex       ";
        } else if (ComecaCom(cartao, "35")) {
            produto = "J.C.B.";
        } else if (ComecaCom(cartao, "6")) {
            produto = "PRV Label";
        } else if (ComecaCom(cartao, "38")) {
            produto = "HiperCard  ";
        } else {
            produto = "Cielo";  // first digit 4 and every other card
        }
    }
}

void NomeProdutoRede010(EstadoRelatorio& r) {
    // The literal is split after the escape because a hex escape absorbs every following hex
    // digit, and 'c' and 'a' are hex digits.
    Campo(r, COL_AUTORIZ) = "P\xE3o A\xE7\xFA" "car ";
    std::string& produto = Campo(r, COL_NOMEPROD);
    // Copies the authoriser text, trailing blank included, as the default product.
    produto = Campo(r, COL_AUTORIZ);
    if (!Cartao(r).empty() && EhCredito(r)) produto = "SpecialCard";
}

// The kProdutos8 table is checked before the switch. Networks 1, 4 and 10 write the product column
// themselves and return it. Networks 3 and 58 only replace the authoriser text, then fall through
// to returning it. Every other network returns the authoriser text from DeterminaNomeAutorizador.
std::string NomeProdutoPorRede(EstadoRelatorio& r) {
    const uint8_t rede = RedeRegistro(r);
    std::string nome;
    if (ProdutoDaTabela(r, kProdutos8, rede, nome)) return nome;
    switch (rede) {
        case 1:
            NomeProdutoRede001(r);
            return Campo(r, COL_NOMEPROD);
        case 3:
            Campo(r, COL_AUTORIZ) = NomeAutorizadorRede003(r);
            break;
        case 4:
            NomeProdutoRede004(r);
            return Campo(r, COL_NOMEPROD);
        case 5:
            if (EhAberturaFechamento(r)) return "REDECARD";
            LeArqExtRede005(nome, r);
            return nome;
        case 10:
            NomeProdutoRede010(r);
            return Campo(r, COL_NOMEPROD);
        case 21:
            // Unlike network 5, the extension is read before the opening or closing test, and its
            // name is then overwritten for those records.
            LeArqExtRede021(nome, r);
            if (EhAberturaFechamento(r)) nome = "Vero";
            return nome;
        case 41:
            return NomeProdutoRede041(r);
        case 58: {
            const std::string cartao_csu = NomeAutorizadorRede058(r);
            // An empty result from the network-58 reader keeps the name that came from the table.
            if (!cartao_csu.empty()) Campo(r, COL_AUTORIZ) = cartao_csu;
            break;
        }
        default:
            break;
    }
    return Campo(r, COL_AUTORIZ);
}

std::string NomeProdutoPorRedeEstendida(EstadoRelatorio& r) {
    std::string nome;
    if (ProdutoDaTabela(r, kProdutos16, CodigoRedeRegistro(r), nome)) return nome;
    return Campo(r, COL_AUTORIZ);
}

// The authoriser name is set first because several rules return it as the product. When
// BuscaNomeProdutoPorBin reports a match, this function returns early and skips both the spelling
// adjustment and the upper-casing below. A nonzero 8-bit code selects the 8-bit rules; otherwise
// the 16-bit code is used. The final text overwrites any product column that a network rule
// already wrote.
void DeterminaNomeProduto(EstadoRelatorio& r) {
    DeterminaNomeAutorizador(r);
    if (BuscaNomeProdutoPorBin(r)) return;
    std::string nome =
        RedeRegistro(r) != 0 ? NomeProdutoPorRede(r) : NomeProdutoPorRedeEstendida(r);
    AjustaVisaElectron(nome);
    Campo(r, COL_NOMEPROD) = MaiusculasCp1252(std::move(nome));
}
