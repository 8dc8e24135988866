// The module descriptor, the host record and the host's callback, on the library's code linked
// in, in a product root of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "raiz_linkset.h"

namespace {

// Each host callback is logged as (indice * 1000 + codigo, texto). SetUp clears the log, so every
// test sees only its own calls.
std::vector<std::pair<int, std::string>> g_chamadas;

// Packs the index and the code into one number. Index 0 with code 100 gives 100, while index 1
// with code 1 would give 1001, so a call that reached the host through a nonzero index would show
// up as a value above 999.
void anota(int indice, int codigo, const char* texto) {
    g_chamadas.emplace_back(indice * 1000 + codigo, texto);
}

// Around the base root setup, each test starts and ends with no stored host record, JaRegistrado
// false and an empty call log, so no state carries from one test to the next.
class Hospedeiro : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        EsqueceHost();
        JaRegistrado = false;
        g_chamadas.clear();
    }
    void TearDown() override {
        EsqueceHost();
        JaRegistrado = false;
        RaizLinkset::TearDown();
    }
    // The buffer is one byte longer than LINKSET_TAMANHO_DESCRITOR and filled with 0xAA. If that
    // spare byte still holds 0xAA afterwards, PreencheInformacoesModulo kept within the size. The
    // guard byte is dropped before returning, so callers get exactly the descriptor.
    std::vector<uint8_t> descritor() {
        std::vector<uint8_t> d(LINKSET_TAMANHO_DESCRITOR + 1, 0xAA);
        PreencheInformacoesModulo(d.data());
        EXPECT_EQ(d.back(), 0xAA) << "written beyond the descriptor";
        d.pop_back();
        return d;
    }
    // Points key NomeArqTraducao of section CfKorvo in TabTraducao.ini at config/<nome>. The file
    // named there is not created here.
    void traducao(const std::string& nome) {
        PerfilIni(raiz_ / "config/TabTraducao.ini")
            .EscreveTexto("CfKorvo", "NomeArqTraducao", raiz_ / ("config/" + nome));
    }
};

// Reads up to the first zero byte from offset. The zero-filled descriptor supplies that terminator
// after each text field.
std::string texto_em(const std::vector<uint8_t>& d, size_t offset) {
    return reinterpret_cast<const char*>(&d[offset]);
}

// Little-endian signed 16-bit read: bytes FF FF give -1, and bytes 04 01 give 260.
int16_t palavra_em(const std::vector<uint8_t>& d, size_t offset) {
    return static_cast<int16_t>(d[offset] | (d[offset + 1] << 8));
}

const char* const kSobrePortugues =
    "Korvo Tecnologia\n\n\nM\363dulo de configura\347\343o operacional da loja e Interface de "
    "comunica\347\343o Pdv/Korvo/Host.\n\n\n";
const char* const kSobreEspanhol =
    "Korvo Tecnologia\n\n\nM\363dulo de configuraci\363n operativo de la tienda y Interface de "
    "comunicaci\363n Pdv/Korvo/Host.\n\n\n";

// Builds the expected 10460-byte image from zeros plus the listed fields only, then compares the
// whole vector, so any stray byte written elsewhere fails the test. The fields are the texts at 0,
// 11 and 62, the words at 319, 321 and 392, six entries and one space at 9944.
TEST_F(Hospedeiro, DescriptorIsZeroButTheListedFields) {
    const std::vector<uint8_t> d = descritor();
    ASSERT_EQ(d.size(), 10460u);
    std::vector<uint8_t> esperado(10460, 0);
    auto texto = [&](size_t offset, const std::string& t) {
        std::memcpy(&esperado[offset], t.data(), t.size());
    };
    auto palavra = [&](size_t offset, uint16_t v) {
        esperado[offset] = static_cast<uint8_t>(v);
        esperado[offset + 1] = static_cast<uint8_t>(v >> 8);
    };
    texto(0, "2.1.2.12");
    texto(11, "Comunica\347\343o");
    texto(62, kSobrePortugues);
    palavra(319, 260);
    palavra(321, 278);
    palavra(392, 6);
    const struct {
        const char* legenda;
        uint16_t flags;
        const char* classe;
    } entradas[] = {
        {"Comunica\347\343o", 0x8000, "Tf_Comunicacao"},
        {"Interface PDV/Korvo", 1, "Tf_InterfacePDVKorvo"},
        {"Interface Korvo/Host", 1, "Tf_InterfaceKorvoHost"},
        {"Loja", 1, "Tf_Loja"},
        {"Visualiza Comunica\347\343o", 1, "TFormConfiguradorComunicacao"},
        {"Canal Compartilhado", 1, "Tf_Comunicacao"},
    };
    for (size_t i = 0; i < 6; ++i) {
        // Entries are 74 bytes apart. For example, entry 2 starts at 542: its caption is at 542,
        // word 1 at 575, flags at 577 and class name at 583.
        const size_t base = 394 + i * 74;
        texto(base, entradas[i].legenda);
        palavra(base + 33, 1);
        palavra(base + 35, entradas[i].flags);
        texto(base + 41, entradas[i].classe);
    }
    texto(9944, " ");
    EXPECT_EQ(d, esperado);
    EXPECT_EQ(d[10459], 0);
}

// The captions turn Spanish whenever the named file exists, whatever its name. The about text
// turns Spanish only for ESP_CfKorvo.ini. A file that is named but missing keeps everything
// Portuguese, as does naming none. Captions 2 and 3 stay the same in every case.
TEST_F(Hospedeiro, LanguageFileChoosesCaptionsAndAboutText) {
    const struct Caso {
        const char* arquivo;  // the language file named (nullptr: none)
        bool existe;
        const char* legenda1;
        const char* legenda4;
        const char* legenda5;
        const char* legenda6;
        const char* sobre;
    } casos[] = {
        {nullptr, false, "Comunica\347\343o", "Loja", "Visualiza Comunica\347\343o",
         "Canal Compartilhado", kSobrePortugues},
        {"ESP_CfKorvo.ini", true, "Comunicaci\363n", "Tienda", "Visualiza Comunicaci\363n",
         "Canal Compartido", kSobreEspanhol},
        {"Outro.ini", true, "Comunicaci\363n", "Tienda", "Visualiza Comunicaci\363n",
         "Canal Compartido", kSobrePortugues},
        {"ESP_CfKorvo.ini", false, "Comunica\347\343o", "Loja", "Visualiza Comunica\347\343o",
         "Canal Compartilhado", kSobrePortugues},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo != nullptr ? c.arquivo : "none");
        // All three files are removed before each case, so no translation setup from the previous
        // case carries over.
        std::remove((raiz_ / "config/TabTraducao.ini").c_str());
        std::remove((raiz_ / "config/ESP_CfKorvo.ini").c_str());
        std::remove((raiz_ / "config/Outro.ini").c_str());
        if (c.arquivo != nullptr) {
            traducao(c.arquivo);
            // A minimal INI file. The cases vary only its existence and name, never its content.
            if (c.existe) zvtest::put_file(raiz_ / ("config/" + std::string(c.arquivo)), "[x]\n");
        }
        const std::vector<uint8_t> d = descritor();
        EXPECT_EQ(texto_em(d, 394), c.legenda1);
        EXPECT_EQ(texto_em(d, 394 + 74), "Interface PDV/Korvo");
        EXPECT_EQ(texto_em(d, 394 + 2 * 74), "Interface Korvo/Host");
        EXPECT_EQ(texto_em(d, 394 + 3 * 74), c.legenda4);
        EXPECT_EQ(texto_em(d, 394 + 4 * 74), c.legenda5);
        EXPECT_EQ(texto_em(d, 394 + 5 * 74), c.legenda6);
        EXPECT_EQ(texto_em(d, 62), c.sobre);
    }
}

// Only the JaRegistrado flag is changed between the two reads. It turns the word at 325 from 0
// into -1.
TEST_F(Hospedeiro, WordAt325TellsAClassWasAlreadyRegistered) {
    EXPECT_EQ(palavra_em(descritor(), 325), 0);
    JaRegistrado = true;
    EXPECT_EQ(palavra_em(descritor(), 325), -1);
}

// With no host record stored, NotificaHost reaches no callback and InformacoesHost reads as zeros.
// After GuardaInformacoesHost, only index-0 calls reach the callback, in call order, so the logged
// values equal the codes.
TEST_F(Hospedeiro, NotificationsNeedTheHostRecordAndIndexZero) {
    NotificaHost(0, 1, "");  // no host record yet
    EXPECT_FALSE(HostInformado);
    EXPECT_EQ(InformacoesHost().CodigoRede, 0);

    TInformacoesHost registro{};
    registro.CodigoRede = 125;
    registro.CodigoIF = 21;
    std::strcpy(registro.Preambulo, "ABC");
    registro.CallBack = anota;
    GuardaInformacoesHost(registro);
    EXPECT_TRUE(HostInformado);
    EXPECT_EQ(InformacoesHost().CodigoRede, 125);
    EXPECT_STREQ(InformacoesHost().Preambulo, "ABC");
    NotificaHost(0, 100, "dica");
    NotificaHost(1, 1, "");  // only index 0 reaches the host
    NotificaHost(0, 0, "");
    EXPECT_EQ(g_chamadas, (std::vector<std::pair<int, std::string>>{{100, "dica"}, {0, ""}}));

    registro.CodigoRede = 7;
    GuardaInformacoesHost(registro);  // a second record replaces the copy
    EXPECT_EQ(InformacoesHost().CodigoRede, 7);
}

// The host-mode start of the forms: the host hears 100 and 1, the model takes the host record's
// values and a missing comunic.cnf is created with its default records.
TEST_F(Hospedeiro, TheHostModelTakesTheHostRecordAndCreatesAMissingFile) {
    TInformacoesHost registro{};
    registro.CodigoRede = 10;
    registro.CodigoIF = 100;
    registro.TipoDados = 1;
    std::memcpy(registro.Preambulo, "ABCDEF", 6);  // six characters, no NUL
    registro.MascaraTipos = 0x120;
    registro.Flag = 3;
    registro.CallBack = anota;
    GuardaInformacoesHost(registro);
    const std::string cnf = raiz_ / "config/comunic.cnf";
    ASSERT_FALSE(zvtest::exists(cnf));

    // Creating the model while a host record is stored makes the host hear 100 and then 1, both on
    // index 0. The model takes RedeAtual from CodigoRede, IFAtual from CodigoIF, and MascaraTipos
    // and Flag from the record.
    const std::unique_ptr<TComunicacao> modelo = CriaModeloDoHost(nullptr);
    ASSERT_NE(modelo, nullptr);
    EXPECT_EQ(g_chamadas, (std::vector<std::pair<int, std::string>>{{100, ""}, {1, ""}}));
    EXPECT_EQ(modelo->RedeAtual(), 10);
    EXPECT_EQ(modelo->IFAtual(), 100);
    EXPECT_EQ(modelo->MascaraTipos, 0x120);
    EXPECT_EQ(modelo->Flag, 3);
    EXPECT_EQ(modelo->ArquivoConfCom(), raiz_ / "config/confcom.ini");
    // The default records: PDV interface, the type-7 word and the store.
    const std::string bytes = zvtest::file_bytes(cnf);
    // The created file is a 2-byte header plus three 130-byte records, 392 bytes in all, and
    // Carrega must accept it.
    ASSERT_EQ(bytes.size(), 2 + 3 * 130u);
    EXPECT_TRUE(modelo->Carrega());

    // An existing file is left as it is.
    zvtest::put_file(cnf, std::string("\x38\x01", 2));
    // With a 2-byte file already present, creating a second model leaves the file at 2 bytes. The
    // default records are written only when the file is missing.
    const std::unique_ptr<TComunicacao> outro = CriaModeloDoHost(nullptr);
    EXPECT_EQ(zvtest::file_bytes(cnf).size(), 2u);
}

}  // namespace
