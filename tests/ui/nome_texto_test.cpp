// A path or a name the user gave becomes the Windows-1252 text a setting stores only when the
// code page can write it as the user sees it; otherwise one box says why and names it as given.
#include <gtest/gtest.h>

#include <string>

#include "runtime/cp1252.h"
#include "support/dialogs_fake.h"
#include "ui/nome_texto.h"

namespace {

const std::string kPorque =
    " tem caracteres que as configura\xE7\xF5" "es n\xE3o podem guardar: escolha uma pasta ou um "
    "arquivo cujo caminho s\xF3 tenha letras do alfabeto latino.";

TEST(NomeTexto, ATextTheCodePageCannotWriteIsRefusedWithTheBoxNamingItAsGiven) {
    const struct Caso {
        std::string nome;    // UTF-8, as the user sees it
        bool aceito;
        std::string texto;   // the stored text when accepted
    } casos[] = {
        {"/srv/pdv/entrada", true, "/srv/pdv/entrada"},
        {"/srv/\xC3\x81rea/sa\xC3\xAD" "da", true, "/srv/\xC1rea/sa\xED" "da"},
        {"servidor.exemplo", true, "servidor.exemplo"},
        // Pasted with a letter the code page lacks: converted, it would read "/srv/?paste".
        {"/srv/\xCE\xA9paste", false, ""},
        {"/srv/\xE6\x97\xA5", false, ""},
        // Bytes that are no UTF-8 (a name from a Latin-1 file system).
        {"/srv/\xC1rea", false, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::DialogsFake dialogos;
        std::string texto = "antes";
        EXPECT_EQ(NomeParaTexto(dialogos, "ATEN\xC7\xC3O", c.nome, &texto), c.aceito);
        if (c.aceito) {
            EXPECT_EQ(texto, c.texto);
            EXPECT_TRUE(dialogos.caixas.empty());
            continue;
        }
        EXPECT_EQ(texto, "antes");
        ASSERT_EQ(dialogos.caixas.size(), 1u);
        EXPECT_EQ(dialogos.caixas[0].titulo, "ATEN\xC7\xC3O");
        EXPECT_EQ(dialogos.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(dialogos.caixas[0].texto, "O caminho " + NomeSistemaParaCaixa(c.nome) + kPorque);
    }
    // Two refused names are told apart in their boxes.
    zvtest::DialogsFake dialogos;
    std::string texto;
    NomeParaTexto(dialogos, "t", "/srv/\xCE\xA9", &texto);
    NomeParaTexto(dialogos, "t", "/srv/\xD0\x96", &texto);
    ASSERT_EQ(dialogos.caixas.size(), 2u);
    EXPECT_EQ(TextoCaixaParaUtf16(dialogos.caixas[0].texto).substr(0, 16), u"O caminho /srv/\u03A9");
    EXPECT_EQ(TextoCaixaParaUtf16(dialogos.caixas[1].texto).substr(0, 16), u"O caminho /srv/\u0416");
}

}  // namespace
