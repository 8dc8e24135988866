// The module descriptor, the host record and the host's callback (linkset/hospedeiro.h).
#include "linkset/hospedeiro.h"

#include <algorithm>
#include <cstring>

#include "linkset/comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "runtime/path.h"
#include "ui/perfil.h"

namespace {

// All zero until GuardaInformacoesHost copies the host's record in; EsqueceHost sets it back to
// zero.
TInformacoesHost g_host{};

constexpr const char* kVersaoModulo = "2.1.2.12";
constexpr const char* kLinhaFabricante = "Korvo Tecnologia";
constexpr const char* kModuloPortugues =
    "M\363dulo de configura\347\343o operacional da loja e Interface de comunica\347\343o "
    "Pdv/Korvo/Host.";
constexpr const char* kModuloEspanhol =
    "M\363dulo de configuraci\363n operativo de la tienda y Interface de comunicaci\363n "
    "Pdv/Korvo/Host.";

// One menu line of the descriptor. legenda_espanhol replaces legenda when a Spanish translation
// file exists. flags is written as a 16-bit word, and classe names the form class.
struct EntradaMenu {
    const char* legenda;
    const char* legenda_espanhol;
    uint16_t flags;
    const char* classe;
};

// The first and last entries both name Tf_Comunicacao, with different flags.
constexpr EntradaMenu kMenu[LINKSET_ENTRADAS_MENU] = {
    {"Comunica\347\343o", "Comunicaci\363n", 0x8000, "Tf_Comunicacao"},
    {"Interface PDV/Korvo", "Interface PDV/Korvo", 1, "Tf_InterfacePDVKorvo"},
    {"Interface Korvo/Host", "Interface Korvo/Host", 1, "Tf_InterfaceKorvoHost"},
    {"Loja", "Tienda", 1, "Tf_Loja"},
    {"Visualiza Comunica\347\343o", "Visualiza Comunicaci\363n", 1,
     "TFormConfiguradorComunicacao"},
    {"Canal Compartilhado", "Canal Compartido", 1, "Tf_Comunicacao"},
};

// Copies texto into a field of tamanho bytes, cut so that a NUL always ends it.
void texto_em(uint8_t* destino, size_t tamanho, const std::string& texto) {
    // The NUL comes from the field's bytes being zero already (PreencheInformacoesModulo clears
    // the descriptor first). tamanho must be at least 1.
    std::memcpy(destino, texto.data(), std::min(texto.size(), tamanho - 1));
}

// Little-endian: 260 gives bytes 0x04 then 0x01.
void palavra_em(uint8_t* destino, uint16_t valor) {
    destino[0] = static_cast<uint8_t>(valor & 0xFF);
    destino[1] = static_cast<uint8_t>(valor >> 8);
}

// The name of a file path, after its last "/" or "\".
std::string nome_de(const std::string& caminho) {
    // Both separators count: "a\\b/c.ini" gives "c.ini".
    const size_t barra = caminho.find_last_of("/\\");
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

}  // namespace

// Set by GuardaInformacoesHost and cleared by EsqueceHost; NotificaHost does nothing while it is
// false.
bool HostInformado = false;
// When true, the word at offset 325 of the descriptor becomes 0xFFFF instead of 0.
bool JaRegistrado = false;

const TInformacoesHost& InformacoesHost() { return g_host; }

// d must hold LINKSET_TAMANHO_DESCRITOR bytes. It is zeroed first, so gaps between the
// fixed-offset fields stay zero. Spanish captions need a named translation file that exists. The
// Spanish about text also needs that file to be named exactly ESP_CfKorvo.ini.
void PreencheInformacoesModulo(uint8_t* d) {
    std::memset(d, 0, LINKSET_TAMANHO_DESCRITOR);
    const std::string idioma = ArquivoTraducao();
    const bool espanhol = !idioma.empty() && PerfilIni(idioma).Existe();
    const bool sobre_espanhol = espanhol && nome_de(idioma) == "ESP_CfKorvo.ini";

    texto_em(d + 0, 11, kVersaoModulo);
    texto_em(d + 11, 51, Msg(193));
    const std::string sobre = std::string(kLinhaFabricante) + "\n\n\n" +
                              (sobre_espanhol ? kModuloEspanhol : kModuloPortugues) + "\n\n\n";
    texto_em(d + 62, 257, sobre);
    palavra_em(d + 319, 260);
    palavra_em(d + 321, 278);
    palavra_em(d + 323, 0);
    palavra_em(d + 325, JaRegistrado ? 0xFFFF : 0);
    palavra_em(d + 392, LINKSET_ENTRADAS_MENU);
    for (size_t i = 0; i < LINKSET_ENTRADAS_MENU; ++i) {
        // Entry i starts at 394 + i * LINKSET_TAMANHO_ENTRADA_MENU. It holds the caption in 33
        // bytes, two words at +33 and +35, and the class name at +41.
        uint8_t* entrada = d + 394 + i * LINKSET_TAMANHO_ENTRADA_MENU;
        texto_em(entrada, 33, espanhol ? kMenu[i].legenda_espanhol : kMenu[i].legenda);
        palavra_em(entrada + 33, 1);
        palavra_em(entrada + 35, kMenu[i].flags);
        texto_em(entrada + 41, 33, kMenu[i].classe);
    }
    texto_em(d + 9944, 439, " ");
    palavra_em(d + 10383, 0);
}

void GuardaInformacoesHost(const TInformacoesHost& registro) {
    HostInformado = true;
    g_host = registro;
}

// Only index 0 reaches the host. Another index, a host not yet informed or a null callback leaves
// the call doing nothing.
void NotificaHost(int indice, int codigo, const std::string& texto) {
    if (!HostInformado || indice != 0 || g_host.CallBack == nullptr) return;
    g_host.CallBack(0, codigo, texto.c_str());
}

void EsqueceHost() {
    HostInformado = false;
    g_host = TInformacoesHost{};
}

// Tells the host 100 and then 1, and builds the model from the stored host record. Null label
// pointers become empty texts, and the preamble is read up to its first NUL or its whole array.
// comunic.cnf is created under the root's config folder when it is missing.
std::unique_ptr<TComunicacao> CriaModeloDoHost(void* dono) {
    NotificaHost(0, 100, "");
    NotificaHost(0, 1, "");
    const TInformacoesHost& host = InformacoesHost();
    const std::string caminho = DiretorioRaiz() + "/config/comunic.cnf";
    auto modelo = std::make_unique<TComunicacao>(
        dono, host.LabelUrlLogon != nullptr ? host.LabelUrlLogon : "",
        host.LabelUrl != nullptr ? host.LabelUrl : "", host.MostraUrlsLogon,
        host.MostraSecundario, host.QtdCertificados, host.TipoDados, host.CodigoIF,
        host.CodigoRede, std::string(host.Preambulo, strnlen(host.Preambulo, sizeof host.Preambulo)),
        caminho, "");
    modelo->MascaraTipos = host.MascaraTipos;
    modelo->Flag = host.Flag;
    if (!ExisteNaRaiz(caminho)) modelo->CriaArquivoPadrao();
    return modelo;
}
