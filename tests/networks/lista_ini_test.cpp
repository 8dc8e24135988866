/*
 * Tests the INI list reader and writer, the local date and time helper, right alignment and field
 * validation. A DescritorListaIni names an index, a count key in one section, and an item section
 * with a printf-style key format. LeListaIni reads up to the stored count and hands each value to
 * a builder callback, returning a malloc'ed array of kept records. The writers feed an integrity
 * sum whose text VerificaHtIni later checks. Each fixture test writes its file under its own
 * product root with a fixed clock.
 */
#include "networks/lista_ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/integrity.h"
#include "support/product_root.h"

namespace {

// Reads the whole file byte for byte, so line ends and blanks can be compared exactly.
std::string Le(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Escreve(const std::string& path, const std::string& text) {
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the code under test reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A record is a malloc'ed copy of its text; "x" refuses.
void* MontaCopia(const char* texto, void* usuario) {
    // Counts every call, refused or not, through the int behind usuario, so tests see how many
    // values reached the builder.
    ++*static_cast<int*>(usuario);
    // A null return is how the builder refuses a value; any other text gets a strdup copy that the
    // caller must free.
    return std::strcmp(texto, "x") == 0 ? nullptr : strdup(texto);
}

// Takes ownership and frees every record and the array, so each list LeListaIni returns must pass
// through here exactly once. On an empty list the array is null, the loop does not run, and
// free(nullptr) does nothing.
std::vector<std::string> Textos(void** registros, int32_t quantidade) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < quantidade; ++i) {
        out.emplace_back(static_cast<char*>(registros[i]));
        std::free(registros[i]);
    }
    std::free(registros);
    return out;
}

// Index 1; the count sits at geral/NumeroItens; items sit under itens with keys item_001, item_002
// and so on from the %03d format.
const DescritorListaIni kLista{1, "geral", "NumeroItens", "itens", "item_%03d"};

class ListaIniTest : public ::testing::Test {
  protected:
    zvtest::ProductRoot root_{{.provisioned = false, .clock = 1765540800}};  // 2025-12-12 12:00 UTC
    std::string file_ = root_ / "tabela.ini";
};

TEST_F(ListaIniTest, ReadsTheItemsTheCountNames) {
    // calls counts builder calls. Empty values never reach the builder: with a count of 3 and
    // item_002 empty, it runs twice. Refused values are dropped after it. Keys match by name,
    // whatever their case or place: %03d of 1000 gives item_1000, since the width is only a
    // minimum, while item_02 is no index's name.
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> expected;
        int calls;
    } cases[] = {
        {"count key missing", "[itens]\nitem_001=a\n", {}, 0},
        {"empty second item", "[geral]\nNumeroItens=3\n[itens]\nitem_001=a\nitem_002=\nitem_003=c\n", {"a", "c"}, 2},
        {"refused record", "[geral]\nNumeroItens=2\n[itens]\nitem_001=x\nitem_002=b\n", {"b"}, 2},
        {"nothing kept", "[geral]\nNumeroItens=1\n[itens]\nitem_001=x\n", {}, 1},
        {"items past the count", "[geral]\nNumeroItens=1\n[itens]\nitem_001=a\nitem_002=b\n", {"a"}, 1},
        // The count is bounded by the keys the file holds: a damaged one costs nothing more.
        {"count far beyond the file", "[geral]\nNumeroItens=2147483647\n[itens]\nitem_001=a\nitem_002=b\n",
         {"a", "b"}, 2},
        {"keys far apart, in another order and case, among others",
         "[geral]\nNumeroItens=1000\n[itens]\nitem_1000=z\nnota=1\nITEM_002=b\nitem_02=q\nitem_001=a\n",
         {"a", "b", "z"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Escreve(file_, c.file);
        HashIntegridadeIni ht{};
        ASSERT_EQ(CriaHashIntegridade(&ht), 0);
        int calls = 0;
        // Starts at -1 so the test proves LeListaIni sets the count on every path.
        int32_t quantidade = -1;
        void** registros = LeListaIni(&ht, &kLista, &calls, file_.c_str(), MontaCopia, &quantidade);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(quantidade, static_cast<int32_t>(c.expected.size()));
        if (c.expected.empty()) {
            // An empty result comes back as a null array, not a zero-length one.
            EXPECT_EQ(registros, nullptr);
        }
        EXPECT_EQ(Textos(registros, quantidade), c.expected);
        LiberaHashIntegridade(&ht);
    }
}

TEST_F(ListaIniTest, ListNeedsASumHolder) {
    Escreve(file_, "[geral]\nNumeroItens=1\n[itens]\nitem_001=a\n");
    int calls = 0;
    int32_t quantidade = -1;
    // Without an integrity sum holder the list is refused: the result is null and quantidade is
    // still set to 0.
    EXPECT_EQ(LeListaIni(nullptr, &kLista, &calls, file_.c_str(), MontaCopia, &quantidade), nullptr);
    EXPECT_EQ(quantidade, 0);
}

TEST_F(ListaIniTest, ReadsOneValueAndTheCount) {
    Escreve(file_, "[geral]\nNumeroItens=4\n[itens]\nitem_002=b\n");
    DescritorListaIni d = kLista;
    d.indice = 2;
    char texto[16];
    int32_t quantidade = 0;
    // With indice 2 the key read is item_002, and the count key's value 4 comes back alongside it.
    EXPECT_STREQ(LeValorIni(nullptr, &d, texto, file_.c_str(), sizeof texto, &quantidade), "b");
    EXPECT_EQ(quantidade, 4);
    const DescritorListaIni sem_contador{0, nullptr, nullptr, "geral", "NumeroItens"};
    // With no count section or key, the last two fields name the value itself: it reads as "4" and
    // quantidade is 1.
    EXPECT_STREQ(LeValorIni(nullptr, &sem_contador, texto, file_.c_str(), sizeof texto, &quantidade), "4");
    EXPECT_EQ(quantidade, 1);
}

// The list file as a writer leaves it: a golden of its bytes, since other programs read it.
TEST_F(ListaIniTest, AppendsAfterTheStoredCount) {
    Escreve(file_, "[geral]\nNumeroItens=4\n[itens]\nitem_001=a\n");
    DescritorListaIni d = kLista;
    // An index of -1 appends: the stored count 4 becomes 5 and the value goes to item_005, though
    // items 2 to 4 are absent. The existing file keeps its LF lines and unindented keys.
    d.indice = -1;
    ASSERT_EQ(GravaValorIni(nullptr, &d, "e", file_.c_str()), 0);
    EXPECT_EQ(Le(file_), "[geral]\nNumeroItens=5\n[itens]\nitem_001=a\nitem_005=e\n");
}

char* RemontaTabela(const void* tabela, int32_t i) {
    // Returns a new strdup copy of entry i of the string table passed in as tabela.
    return strdup(static_cast<const char* const*>(tabela)[i]);
}

TEST_F(ListaIniTest, WritesAListAndItsControlValues) {
    const char* itens[] = {"um", "dois"};
    const DescritorListaIni dv{0, nullptr, nullptr, "geral", "Versao"};
    const DescritorListaIni dd{0, nullptr, nullptr, "geral", "Data"};
    const DescritorListaIni dh{0, nullptr, nullptr, "geral", "Hora"};
    const DescritorListaIni dht{0, nullptr, nullptr, "geral", "HT"};
    HashIntegridadeIni ht{};
    ASSERT_EQ(CriaHashIntegridade(&ht), 0);
    ASSERT_EQ(GravaListaIni(&ht, &kLista, 2, itens, file_.c_str(), RemontaTabela), 0);
    ASSERT_EQ(GravaControleIni(&ht, file_.c_str(), &dv, "00000042", &dd, &dh, &dht), 0);
    // Writing the control values uses up the sum held in ht, leaving soma null.
    EXPECT_EQ(ht.soma, nullptr);

    char data[9];
    char hora[7];
    DataHoraAtual(data, hora);
    uint8_t soma[ZV_INTEGRITY_SUM_SIZE];
    // Rebuilds the expected HT text by summing the same section, key and value triples in write
    // order. The count key and HT itself are not part of the sum.
    IniciaHashIntegridade(soma);
    AcumulaHashIntegridade(soma, "itens", "item_001", "um");
    AcumulaHashIntegridade(soma, "itens", "item_002", "dois");
    AcumulaHashIntegridade(soma, "geral", "Versao", "00000042");
    AcumulaHashIntegridade(soma, "geral", "Data", data);
    AcumulaHashIntegridade(soma, "geral", "Hora", hora);
    char texto[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(texto, soma);
    // A new file as the INI writer makes it: CRLF lines, keys indented by two blanks.
    EXPECT_EQ(Le(file_), std::string("[geral]\r\n  NumeroItens=2\r\n  Versao=00000042\r\n  Data=") + data +
                             "\r\n  Hora=" + hora + "\r\n  HT=" + texto +
                             "\r\n[itens]\r\n  item_001=um\r\n  item_002=dois\r\n");

    // A reader that sums the same values in another order proves the file whole.
    auto verifica = [&]() {
        HashIntegridadeIni leitor{};
        EXPECT_EQ(CriaHashIntegridade(&leitor), 0);
        char valor[16];
        for (const DescritorListaIni* d : {&dh, &dd, &dv}) LeValorIni(&leitor, d, valor, file_.c_str(), sizeof valor, nullptr);
        int calls = 0;
        int32_t quantidade = 0;
        void** registros = LeListaIni(&leitor, &kLista, &calls, file_.c_str(), MontaCopia, &quantidade);
        EXPECT_EQ(Textos(registros, quantidade).size(), 2u);
        // Compares the reader's sum of every value read with the stored HT, and releases the sum,
        // as the null soma check below shows.
        const int32_t r = VerificaHtIni(&leitor, file_.c_str(), &dht);
        EXPECT_EQ(leitor.soma, nullptr);
        return r;
    };
    EXPECT_EQ(verifica(), 0);
    // Changing one item through the INI library without updating HT makes the next check fail.
    ASSERT_TRUE(BK_IniWriteString("itens", "item_002", "tres", file_.c_str()));
    EXPECT_EQ(verifica(), ZV_ENOMEM);
}

TEST_F(ListaIniTest, DateAndTimeComeFromTheFrameworkClock) {
    char data[9];
    char hora[7];
    DataHoraAtual(data, hora);
    struct tm t {};
    // The expected text comes from a local-time conversion of the same clock value, so the test
    // holds in any time zone.
    BK_LocalTime64(1765540800, &t);
    char esperado[32];
    std::snprintf(esperado, sizeof esperado, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_EQ(std::string(data) + hora, esperado);
}

// Pads only when the text is shorter than the width. Texts of 8 or 9 digits at width 8 are left as
// they are; the empty text at width 3 becomes "000".
TEST(AlinhaTextoDireita, FillsOnTheLeftOnlyWhenShorter) {
    struct Case {
        const char* in;
        int32_t largura;
        const char* out;
    } cases[] = {{"123", 8, "00000123"}, {"12345678", 8, "12345678"}, {"123456789", 8, "123456789"}, {"", 3, "000"}};
    for (const Case& c : cases) {
        char buffer[16];
        std::strcpy(buffer, c.in);
        AlinhaTextoDireita(buffer, c.largura, '0');
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

struct Campo {
    int32_t posicao;
    int32_t tamanho;
    // The cases below use kind 0 for digits, 1 signed, 2 alphanumeric, 3 printable, 4 letters, 5
    // hex and 6 pattern; any other kind passes.
    int32_t tipo;
    const char* padrao;  // kind 6 only
};

// Adds a pattern field when padrao is set and a kind field otherwise, runs one check and frees the
// list. Setup failures count as test failures, not as results.
int32_t Valida(std::vector<Campo> campos, const char* texto) {
    BK_ValidacaoCampos* lista = nullptr;
    EXPECT_EQ(CriaValidacaoCampos(&lista), 0);
    for (const Campo& c : campos) {
        if (c.padrao != nullptr) EXPECT_EQ(IncluiCampoRegexValidacao(lista, c.posicao, c.tamanho, c.padrao), 0);
        else EXPECT_EQ(IncluiCampoValidacao(lista, c.posicao, c.tamanho, c.tipo), 0);
    }
    const int32_t r = ValidaCampos(lista, texto);
    LiberaValidacaoCampos(lista);
    return r;
}

TEST(ValidacaoCampos, ChecksEachFieldWithItsKind) {
    // The sign case shows a minus is accepted only first: "-12" passes and "1-2" fails. The
    // printable kind accepts blank and \x7e but not a tab.
    struct Case {
        const char* name;
        std::vector<Campo> campos;
        const char* texto;
        int32_t expected;
    } cases[] = {
        {"digits", {{0, 3, 0, nullptr}}, "123", 0},
        {"digits with a letter", {{0, 3, 0, nullptr}}, "1a3", ZV_ENOMEM},
        {"signed -12", {{0, 3, 1, nullptr}}, "-12", 0},
        {"signed 1-2", {{0, 3, 1, nullptr}}, "1-2", ZV_ENOMEM},
        {"alphanumeric", {{0, 4, 2, nullptr}}, "a1B2", 0},
        {"alphanumeric blank", {{0, 4, 2, nullptr}}, "a1 2", ZV_ENOMEM},
        {"printable", {{0, 3, 3, nullptr}}, "a \x7e", 0},
        {"printable tab", {{0, 3, 3, nullptr}}, "a\tb", ZV_ENOMEM},
        {"letters", {{0, 3, 4, nullptr}}, "abC", 0},
        {"letters digit", {{0, 3, 4, nullptr}}, "ab1", ZV_ENOMEM},
        {"hex", {{0, 4, 5, nullptr}}, "09aF", 0},
        {"hex g", {{0, 4, 5, nullptr}}, "09aG", ZV_ENOMEM},
        {"other kind passes", {{0, 2, 9, nullptr}}, "?!", 0},
        {"fields at offsets", {{2, 2, 0, nullptr}, {0, 2, 4, nullptr}}, "ab12", 0},
        {"pattern matches", {{0, 5, 6, "^A\\d+$"}}, "A1234", 0},
        {"pattern fails", {{0, 5, 6, "^A\\d+$"}}, "A12x4", ZV_ENOMEM},
        {"pattern sees only its field", {{1, 3, 6, "^\\d\\d\\d$"}}, "x123y", 0},
        {"pattern that does not compile", {{0, 2, 6, "a**"}}, "aa", ZV_ENOMEM},
        // Every field fits inside the text, yet the text is shorter than the lengths summed.
        {"shorter than the sum", {{0, 2, 0, nullptr}, {0, 2, 0, nullptr}}, "123", ZV_ENOMEM},
        {"field past the end", {{3, 2, 0, nullptr}}, "123", ZV_ENOMEM},
    };
    for (const Case& c : cases) EXPECT_EQ(Valida(c.campos, c.texto), c.expected) << c.name;
}

TEST(ValidacaoCampos, RefusesFieldsPastItsCapacity) {
    BK_ValidacaoCampos* lista = nullptr;
    ASSERT_EQ(CriaValidacaoCampos(&lista), 0);
    // Fills the list to BK_VALIDACAO_CAPACIDADE; after that, either kind of add returns ZV_ENOSPC
    // and leaves quantidade unchanged.
    for (int32_t i = 0; i < BK_VALIDACAO_CAPACIDADE; ++i) ASSERT_EQ(IncluiCampoValidacao(lista, i, 1, 0), 0);
    EXPECT_EQ(IncluiCampoValidacao(lista, 0, 1, 0), ZV_ENOSPC);
    EXPECT_EQ(IncluiCampoRegexValidacao(lista, 0, 1, "a"), ZV_ENOSPC);
    EXPECT_EQ(lista->quantidade, BK_VALIDACAO_CAPACIDADE);
    LiberaValidacaoCampos(lista);
    ASSERT_EQ(CriaValidacaoCampos(&lista), 0);
    // Patterns are limited to 64 characters: 65 are refused with ZV_EINVAL and 64 are accepted.
    EXPECT_EQ(IncluiCampoRegexValidacao(lista, 0, 1, std::string(65, 'a').c_str()), ZV_EINVAL);
    EXPECT_EQ(IncluiCampoRegexValidacao(lista, 0, 1, std::string(64, 'a').c_str()), 0);
    LiberaValidacaoCampos(lista);
}

TEST(ValidacaoCampos, BuildsTheRecordOnlyAfterTheCheck) {
    struct Case {
        const char* texto;
        bool registro;
        int32_t resultado;
        int calls;
    } cases[] = {{"12", true, 0, 1}, {"1a", false, ZV_ENOMEM, 0}, {"x", false, ZV_ENOMEM, 0}};
    for (const Case& c : cases) {
        BK_ValidacaoCampos* lista = nullptr;
        ASSERT_EQ(CriaValidacaoCampos(&lista), 0);
        // The one-character text "x" gets a one-character field so that only the digit check
        // refuses it; the other texts get two.
        IncluiCampoValidacao(lista, 0, std::strcmp(c.texto, "x") == 0 ? 1 : 2, 0);
        int calls = 0;
        int32_t resultado = -1;
        void* r = ValidaEMontaRegistro(c.texto, lista, &resultado, MontaCopia, &calls);
        EXPECT_EQ(r != nullptr, c.registro) << c.texto;
        EXPECT_EQ(resultado, c.resultado) << c.texto;
        EXPECT_EQ(calls, c.calls) << c.texto;
        std::free(r);
    }
    // A record the parse routine refuses after a passing check.
    BK_ValidacaoCampos* lista = nullptr;
    ASSERT_EQ(CriaValidacaoCampos(&lista), 0);
    int calls = 0;
    int32_t resultado = -1;
    EXPECT_EQ(ValidaEMontaRegistro("x", lista, &resultado, MontaCopia, &calls), nullptr);
    // A record the builder refuses reports the same code as a failed check.
    EXPECT_EQ(resultado, ZV_ENOMEM);
}

}  // namespace
