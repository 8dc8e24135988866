/*
 * Tests reading, writing and downloading the table kept in "elavon.ini". The record helpers build
 * fixed-width texts, and Arquivo assembles an ini with a [geral] section of counts and control
 * values and a [dadosdoestabelecimento] section of items. Its integrity text HT covers the
 * non-empty items and three control values. The ElavonTest fixture works in a temporary product
 * root with a fixed clock. The download tests follow the call order AbreElavonCarga, then
 * GravaElavonRegistro once per record (into memory and "elavon.tmp"), then FinalizaElavonCarga,
 * which either commits or leaves the old table in place. The last test covers each company's
 * terminal id file.
 */
#include "networks/elavon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/integrity.h"
#include "support/product_root.h"

namespace {

// Right-pads s to n characters. s must not be longer than n: the subtraction would wrap, and
// std::string would throw length_error.
std::string P(const std::string& s, size_t n, char fill = ' ') { return s + std::string(n - s.size(), fill); }

// Transaction parameter layout: code 3, type 2, name 20, "0000", installments 2, limit 12, two
// percentages of 2 each, for 47 characters in all. The limit starts at offset 3+2+20+4+2 = 31, the
// offsets the writer test checks.
std::string Param(const std::string& codigo, const std::string& tipo = "01") {
    return codigo + tipo + P("COMPRA A VISTA", 20) + "0000" + "03" + "000000001000" + "10" + "20";
}
// Issuer layout: code 3, name 20, product type 2, six hex flag digits at offset 25, two 2-digit
// masks, then the 3-digit function group code.
std::string Issuer(const std::string& codigo, const std::string& grupo) {
    return codigo + P("VISA CREDITO", 20) + "01" + "800001" + "04" + "05" + grupo;
}
// Range layout: a 10-digit start, a 10-digit end made of the start's first digit and nine 9s, then
// a 3-digit issuer code. For example, "4000000000" with issuer "010" gives
// "40000000004999999999010".
std::string Range(const std::string& inicio, const std::string& issuer) {
    return inicio + std::string(1, inicio[0]) + "999999999" + issuer;
}
std::string Estab(const std::string& nome = "LOJA") {
    return P(nome, 38) + P("RUA", 38) + P("CIDADE", 38) + P("SP", 4) + "123" + "1" + "456" + "7890" + "A50001" +
           "111" + "222";
}
// The AID text packs the list code, the AID length 14, and the AID zero-padded to 32 characters,
// followed by the label and the numeric and text fields in their fixed widths.
std::string Aid(const std::string& lista) {
    return lista + "14" + P("A0000000031010", 32, '0') + P("VISA", 16) + "01" + "0002" + "0001" + "0002" + "0003" +
           P("T4", 40, '0') + P("T5", 40, '0') + "AA" + "BB" + "CC" + "DD" + "03" + "T10XXX" + P("11", 10, '0') +
           P("12", 10, '0') + P("13", 10, '0') + P("14", 10, '0') + "04" + "0005" + "06" + "Z";
}
// "008" is the length of the modulus that follows; loading yields modulo "ABCDEF12".
const std::string kChave = "A000000003" "01" "1" "3" "008" "ABCDEF12" "1" + std::string(48, 'C');
// PIN encryption of type 1, text1 "AB" and a 32-character text2.
const std::string kPin = "1AB" + std::string(32, 'F');

// An "elavon.ini" as the test wants it: [geral] values, then the items, with the integrity
// text over the items and the three control values.
struct Arquivo {
    // Pairs are kept in insertion order, which Texto writes out and the "lines moved" case
    // reverses.
    std::vector<std::pair<std::string, std::string>> geral;
    std::vector<std::pair<std::string, std::string>> itens;

    // Replaces the value of an existing key in place, or appends the key, so a redefined key keeps
    // its position in the file.
    void Define(bool item, const std::string& chave, const std::string& valor) {
        auto& lista = item ? itens : geral;
        for (auto& [k, v] : lista)
            if (k == chave) {
                v = valor;
                return;
            }
        lista.emplace_back(chave, valor);
    }
    // Removes the key from both sections.
    void Remove(const std::string& chave) {
        for (auto* lista : {&geral, &itens})
            std::erase_if(*lista, [&](const auto& kv) { return kv.first == chave; });
    }
    // Hashes each non-empty item under the section name "dadosdoestabelecimento" and then the
    // three control values under "geral". Empty items are left out, which is what lets a file with
    // an empty range_002 load.
    std::string Ht() const {
        uint8_t soma[ZV_INTEGRITY_SUM_SIZE];
        IniciaHashIntegridade(soma);
        for (const auto& [k, v] : itens)
            if (!v.empty()) AcumulaHashIntegridade(soma, "dadosdoestabelecimento", k.c_str(), v.c_str());
        for (const auto& [k, v] : geral)
            if (k == "VersaoTabela" || k == "DataUltimaInicializacao" || k == "HorarioUltimaInicializacao")
                AcumulaHashIntegridade(soma, "geral", k.c_str(), v.c_str());
        char texto[ZV_INTEGRITY_TEXT_SIZE];
        FinalizaHashIntegridade(texto, soma);
        return texto;
    }
    // com_ht false leaves out the generated HT, so a case can store a stale one through Define.
    // invertido reverses the lines and puts the items section first; the loader still accepts such
    // a file with the HT computed in the original order.
    std::string Texto(bool com_ht = true, bool invertido = false) const {
        std::vector<std::string> g;
        std::vector<std::string> i;
        for (const auto& [k, v] : geral) g.push_back(k + "=" + v + "\n");
        if (com_ht) g.push_back("HT=" + Ht() + "\n");
        for (const auto& [k, v] : itens) i.push_back(k + "=" + v + "\n");
        if (invertido) {  // the same keys and values, lines and sections in reverse order
            std::reverse(g.begin(), g.end());
            std::reverse(i.begin(), i.end());
        }
        std::string secao_geral = "[geral]\n";
        for (const auto& l : g) secao_geral += l;
        std::string secao_itens = "[dadosdoestabelecimento]\n";
        for (const auto& l : i) secao_itens += l;
        return invertido ? secao_itens + secao_geral : secao_geral + secao_itens;
    }
};

// The smallest file that loads, with every count matching its items. Group "00103005006007" is
// group 001 with three codes (5, 6 and 7), but only 5 and 7 have transaction parameters. The
// issuer points to group 001 and the range points to issuer 010.
Arquivo Base() {
    Arquivo a;
    a.geral = {{"NumeroParamTransacoes", "2"},          {"NumeroFuncHab", "1"},
               {"NumeroIssuers", "1"},                  {"NumeroRanges", "1"},
               {"numero_tag_emv_obrigatoria", "1"},     {"numero_tag_emv_opcional", "1"},
               {"numero_tag_emv_obrigatoria2nd", "1"},  {"numero_tag_emv_opcional2nd", "1"},
               {"NumeroEmvAid", "1"},                   {"NumeroChavesPublicas", "1"},
               {"VersaoTabela", "00000001"},            {"DataUltimaInicializacao", "20251212"},
               {"HorarioUltimaInicializacao", "120000"}};
    a.itens = {{"param_transacao_001", Param("005")},
               {"param_transacao_002", Param("007")},
               {"func_hab_001", "00103005006007"},
               {"issuer_001", Issuer("010", "001")},
               {"range_001", Range("4000000000", "010")},
               {"parametros_estab", Estab()},
               {"tag_emv_obrigatoria_001", "019F02"},
               {"tag_emv_opcional_001", "019F03"},
               {"tag_emv_obrigatoria2nd_001", "019F04"},
               {"tag_emv_opcional2nd_001", "019F05"},
               {"emv_aid_001", Aid("01")},
               {"cripto_pin", kPin},
               {"chave_publica_001", kChave}};
    return a;
}

// A missing file reads as an empty string.
std::string Le(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Existe(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The texts of every record of a list, rebuilt.
std::vector<std::string> Textos(const ElavonTabela* t, int32_t lista) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < t->listas[lista].quantidade; ++i) {
        // The rebuilt text is heap-allocated and freed here with std::free.
        char* texto = ElavonMontaRegistro(lista, t->listas[lista].itens[i]);
        out.emplace_back(texto);
        std::free(texto);
    }
    return out;
}

class ElavonTest : public ::testing::Test {
  protected:
    // Writes into the product root folder, replacing any earlier file of the same name.
    void Escreve(const std::string& texto, const char* nome = "elavon.ini") {
        std::ofstream(pasta_ + "/" + nome, std::ios::binary) << texto;
    }
    // Frees any earlier table first, so the pointer handed to the loader is null. The third
    // argument 0 loads "elavon.ini"; 1 loads the staging file "elavon.tmp".
    int32_t Carrega(const Arquivo& a) {
        Escreve(a.Texto());
        LiberaElavonTabela(&tabela_);
        return CarregaElavonTabela(pasta_.c_str(), &tabela_, 0);
    }
    void TearDown() override { LiberaElavonTabela(&tabela_); }

    // Declared before pasta_ because members are initialized in declaration order, and pasta_
    // takes the root's path.
    zvtest::ProductRoot root_{{.provisioned = false, .clock = 1765540800}};
    std::string pasta_ = root_.path();
    ElavonTabela* tabela_ = nullptr;
};

// Every text is stored through GravaElavonRegistro with a folder that cannot be written. The call
// returns ZV_EIO, yet the record is already in memory, and rebuilding it must give back the same
// text.
TEST(ElavonRegistros, ReadBackAsTheyWereWritten) {
    struct Case {
        int32_t lista;
        std::string texto;
    } cases[] = {
        {ELAVON_RANGES, Range("4000000000", "010")},
        {ELAVON_ISSUERS, Issuer("010", "001")},
        {ELAVON_PARAM_TRANSACOES, Param("005", "50")},
        {ELAVON_FUNC_HAB, "00103005006007"},
        {ELAVON_TAG_OBRIGATORIA, "019F029F03"},
        {ELAVON_AIDS, Aid("01")},
        {ELAVON_CHAVES_PUBLICAS, kChave},
        {ELAVON_CRIPTO_PIN, kPin},
        {ELAVON_CRIPTO_PIN, "0"},
        {ELAVON_PARAM_ESTAB, Estab()},
    };
    for (const Case& c : cases) {
        ElavonTabela* t = nullptr;
        ASSERT_EQ(CriaElavonTabela(&t), 0);
        // Maps list index to record type. The two numberings differ only in two swapped pairs:
        // lists 8 and 9 map to types 9 and 8, and lists 12 and 13 map to types 13 and 12.
        static const int32_t tipo[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11, 13, 12};
        ASSERT_EQ(GravaElavonRegistro(t, "/nonexistent-elavon", tipo[c.lista], c.texto.c_str()), ZV_EIO);
        ASSERT_EQ(t->listas[c.lista].quantidade, 1) << c.texto;
        EXPECT_EQ(Textos(t, c.lista), std::vector<std::string>{c.texto});
        LiberaElavonTabela(&t);
        // Freeing also sets the caller's pointer to null.
        EXPECT_EQ(t, nullptr);
    }
}

TEST(ElavonRegistros, WritersFollowTheirLayouts) {
    ElavonParamTransacao* p = ElavonLeParamTransacao(Param("005", "09").c_str());
    char* texto = ElavonMontaParamTransacao(p);
    // A type of "09" is written back as "01".
    EXPECT_EQ(std::string(texto).substr(3, 2), "01");
    EXPECT_EQ(std::strlen(texto), 47u);
    std::free(texto);
    p->limite = 0x100000000LL + 12;  // only the low 32 bits are written
    texto = ElavonMontaParamTransacao(p);
    EXPECT_EQ(std::string(texto).substr(31, 12), "000000000012");
    std::free(texto);
    std::free(p);

    // Range fields hold nine digits; the writer extends them to ten, padding the start with 0 and
    // the end with 9.
    ElavonRange r{"400000000", "499999999", 10, nullptr};
    texto = ElavonMontaRange(&r);
    EXPECT_STREQ(texto, "40000000004999999999010");
    std::free(texto);

    struct Flags {
        int flag;
        const char* hex;
    } flags[] = {{1, "800000"}, {8, "010000"}, {9, "008000"}, {24, "000001"}};
    for (const Flags& f : flags) {
        ElavonIssuer i{};
        i.flags[f.flag - 1] = 1;
        texto = ElavonMontaIssuer(&i);
        EXPECT_EQ(std::string(texto).substr(25, 6), f.hex) << f.flag;
        std::free(texto);
        // Reads an issuer whose fields before the flags are all zeros, so only the given flag is
        // set.
        ElavonIssuer* lido = ElavonLeIssuer((std::string(25, '0') + f.hex).c_str());
        for (int k = 0; k < 24; ++k) EXPECT_EQ(lido->flags[k], k == f.flag - 1 ? 1 : 0) << f.flag << " " << k;
        std::free(lido);
    }
}

TEST(ElavonRegistros, RefusesOnlyWhatIsOutsideTheFormat) {
    // 19 characters, four short of the 23-character range layout.
    EXPECT_EQ(ElavonLeRange("4000000000499999999"), nullptr);        // short
    EXPECT_EQ(ElavonLeRange("400000000A4999999999010"), nullptr);    // not a digit
    // Tag lists are limited to 999 characters after the two-digit code; 1000 are refused.
    EXPECT_EQ(ElavonLeListaTags(("01" + std::string(1000, 'A')).c_str()), nullptr);
    ElavonListaTags* tags = ElavonLeListaTags(("01" + std::string(999, 'A')).c_str());
    ASSERT_NE(tags, nullptr);
    std::free(tags);
    // Texts shorter than their layout are read as far as they go.
    ElavonIssuer* i = ElavonLeIssuer("010VISA");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->codigo, 10);
    EXPECT_STREQ(i->nome, "VISA");
    EXPECT_EQ(i->codigo_func, 0);
    std::free(i);
    // Group 001 claims 09 codes, but the text holds one full code (005) and a partial "00", so the
    // count becomes 1.
    ElavonFuncHab* g = ElavonLeFuncHab("0010900500");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->quantidade, 1);
    std::free(g);
    void* curtos[] = {ElavonLeAid("01"), ElavonLeChavePublica("A0000000030195"), ElavonLeParamEstab("X"),
                      ElavonLeCriptoPin("2A")};
    for (void* c : curtos) {
        EXPECT_NE(c, nullptr);
        std::free(c);
    }
}

// Loading also links the records: each range to its issuer, each issuer to its group, each group
// to its transaction parameters, and each AID to its four tag lists.
TEST_F(ElavonTest, LoadsAWholeFile) {
    ASSERT_EQ(Carrega(Base()), 0);
    const ElavonLista* l = tabela_->listas;
    EXPECT_STREQ(tabela_->versao, "00000001");
    EXPECT_STREQ(tabela_->data_carga, "20251212");
    EXPECT_STREQ(tabela_->hora_carga, "120000");
    ASSERT_EQ(l[ELAVON_RANGES].quantidade, 1);
    auto* range = static_cast<ElavonRange*>(l[ELAVON_RANGES].itens[0]);
    auto* issuer = static_cast<ElavonIssuer*>(l[ELAVON_ISSUERS].itens[0]);
    auto* grupo = static_cast<ElavonFuncHab*>(l[ELAVON_FUNC_HAB].itens[0]);
    EXPECT_EQ(range->issuer, issuer);
    EXPECT_EQ(issuer->func, grupo);
    EXPECT_STREQ(issuer->nome, "VISA CREDITO");
    EXPECT_EQ(issuer->mascara2, 5);
    // Codes 5, 6, 7 with parameters for 5 and 7 only.
    ASSERT_EQ(grupo->quantidade, 2);
    EXPECT_EQ(grupo->codigos[0], 5);
    EXPECT_EQ(grupo->codigos[1], 7);
    EXPECT_EQ(grupo->parametros[0], l[ELAVON_PARAM_TRANSACOES].itens[0]);
    EXPECT_EQ(grupo->parametros[1], l[ELAVON_PARAM_TRANSACOES].itens[1]);
    auto* aid = static_cast<ElavonAid*>(l[ELAVON_AIDS].itens[0]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(aid->listas[k], l[ELAVON_TAG_OBRIGATORIA + k].itens[0]);
    EXPECT_STREQ(static_cast<ElavonListaTags*>(l[ELAVON_TAG_OPCIONAL].itens[0])->tags, "9F03");
    EXPECT_STREQ(static_cast<ElavonParamEstab*>(l[ELAVON_PARAM_ESTAB].itens[0])->e3, "CIDADE");
    EXPECT_EQ(static_cast<ElavonCriptoPin*>(l[ELAVON_CRIPTO_PIN].itens[0])->tipo, 1);
    EXPECT_STREQ(static_cast<ElavonChavePublica*>(l[ELAVON_CHAVES_PUBLICAS].itens[0])->modulo, "ABCDEF12");
}

// Each case edits a copy of Base and states the code the load must return. Text changed under an
// unchanged HT, a version over eight characters, and a missing HT all give ZV_ENOMEM. Missing
// mandatory data gives ZV_ENODATA. Reordered lines and added special lists still load.
TEST_F(ElavonTest, RefusesAFileThatIsNotWhole) {
    struct Case {
        const char* name;
        std::function<std::string(Arquivo&)> prepara;
        int32_t expected;
    } cases[] = {
        {"lines moved", [](Arquivo& a) { return a.Texto(true, true); }, 0},
        {"item changed", [](Arquivo& a) {
             const std::string ht = a.Ht();
             // Replaces "VISA" in the issuer's name, keeping the HT computed before the edit.
             a.Define(true, "issuer_001", Issuer("010", "001").replace(3, 4, "MAST"));
             a.Define(false, "HT", ht);
             return a.Texto(false);
         }, ZV_ENOMEM},
        {"version changed", [](Arquivo& a) {
             const std::string ht = a.Ht();
             a.Define(false, "VersaoTabela", "00000002");
             a.Define(false, "HT", ht);
             return a.Texto(false);
         }, ZV_ENOMEM},
        {"version over 8 characters", [](Arquivo& a) {
             a.Define(false, "VersaoTabela", "000000012");
             return a.Texto();
         }, ZV_ENOMEM},
        {"no HT", [](Arquivo& a) { return a.Texto(false); }, ZV_ENOMEM},
        {"special lists present", [](Arquivo& a) {
             a.Define(false, "NumeroRangesEspeciais", "1");
             a.Define(false, "NumeroIssuersEspeciais", "1");
             a.Define(true, "range_especial_001", Range("5000000000", "030"));
             a.Define(true, "issuer_especial_001", Issuer("030", "001"));
             return a.Texto();
         }, 0},
        {"no NumeroFuncHab", [](Arquivo& a) {
             a.Remove("NumeroFuncHab");
             return a.Texto();
         }, ZV_ENODATA},
        {"no AID", [](Arquivo& a) {
             a.Remove("emv_aid_001");
             return a.Texto();
         }, ZV_ENODATA},
        {"no PIN encryption", [](Arquivo& a) {
             a.Remove("cripto_pin");
             return a.Texto();
         }, ZV_ENODATA},
        {"only refused ranges", [](Arquivo& a) {
             a.Define(true, "range_001", "12345");
             return a.Texto();
         }, ZV_ENODATA},
    };
    for (const Case& c : cases) {
        Arquivo a = Base();
        Escreve(c.prepara(a));
        LiberaElavonTabela(&tabela_);
        // Presets a non-null value, so the check below shows that a failed load stores null rather
        // than leaving the pointer unchanged.
        tabela_ = reinterpret_cast<ElavonTabela*>(1);
        EXPECT_EQ(CarregaElavonTabela(pasta_.c_str(), &tabela_, 0), c.expected) << c.name;
        EXPECT_EQ(tabela_ != nullptr, c.expected == 0) << c.name;
    }
    LiberaElavonTabela(&tabela_);
    tabela_ = reinterpret_cast<ElavonTabela*>(1);
    // A folder with no file gives ZV_EEXIST and a null table.
    EXPECT_EQ(CarregaElavonTabela((pasta_ + "/missing").c_str(), &tabela_, 0), ZV_EEXIST);
    EXPECT_EQ(tabela_, nullptr);
    // A staging file has no HT: it never loads.
    Escreve(Base().Texto(false), "elavon.tmp");
    EXPECT_EQ(CarregaElavonTabela(pasta_.c_str(), &tabela_, 1), ZV_ENOMEM);
    EXPECT_EQ(tabela_, nullptr);
}

// Only an upper-case "ELAVON.INI" exists, and it is still found.
TEST_F(ElavonTest, FindsTheFileWhateverItsCase) {
    std::ofstream(pasta_ + "/ELAVON.INI", std::ios::binary) << Base().Texto();
    EXPECT_EQ(CarregaElavonTabela(pasta_.c_str(), &tabela_, 0), 0);
}

// NumeroRanges says 3, but the empty range_002 is skipped, so two ranges remain.
TEST_F(ElavonTest, SkipsEmptyItems) {
    Arquivo a = Base();
    a.Define(false, "NumeroRanges", "3");
    a.Define(true, "range_002", "");
    a.Define(true, "range_003", Range("5000000000", "010"));
    ASSERT_EQ(Carrega(a), 0);
    EXPECT_EQ(Textos(tabela_, ELAVON_RANGES),
              (std::vector<std::string>{Range("4000000000", "010"), Range("5000000000", "010")}));
}

// Issuer 020 points to group 002, which does not exist, so it is dropped; range_002 points to
// issuer 099, which does not exist. range_003 points to issuer 020, which is already gone by then,
// so it is dropped too.
TEST_F(ElavonTest, DropsRecordsWhoseReferencesDoNotResolve) {
    Arquivo a = Base();
    a.Define(false, "NumeroIssuers", "2");
    a.Define(false, "NumeroRanges", "3");
    a.Define(true, "issuer_002", Issuer("020", "002"));      // no group 2
    a.Define(true, "range_002", Range("5000000000", "099"));  // no issuer 99
    a.Define(true, "range_003", Range("6000000000", "020"));  // its issuer goes in the first pass
    ASSERT_EQ(Carrega(a), 0);
    EXPECT_EQ(Textos(tabela_, ELAVON_ISSUERS), std::vector<std::string>{Issuer("010", "001")});
    EXPECT_EQ(Textos(tabela_, ELAVON_RANGES), std::vector<std::string>{Range("4000000000", "010")});
}

// No tag list has code 05 or 06. Each tag kind gains a second record with code 0 and empty tags,
// and both AIDs point to it.
TEST_F(ElavonTest, GivesAidsWithoutATagListTheEmptyOne) {
    Arquivo a = Base();
    a.Define(false, "NumeroEmvAid", "2");
    a.Define(true, "emv_aid_001", Aid("05"));
    a.Define(true, "emv_aid_002", Aid("06"));
    ASSERT_EQ(Carrega(a), 0);
    for (int k = 0; k < 4; ++k) {
        const ElavonLista& tags = tabela_->listas[ELAVON_TAG_OBRIGATORIA + k];
        ASSERT_EQ(tags.quantidade, 2) << k;
        auto* vazia = static_cast<ElavonListaTags*>(tags.itens[1]);
        EXPECT_EQ(vazia->codigo, 0);
        EXPECT_STREQ(vazia->tags, "");
        for (int i = 0; i < 2; ++i) EXPECT_EQ(static_cast<ElavonAid*>(tabela_->listas[ELAVON_AIDS].itens[i])->listas[k], vazia);
    }
}

// The writer puts the items first and [geral] after them, with CRLF line ends, two-space
// indentation and a fixed key order. It counts the special lists as 0, and the group is written
// with only the codes that have parameters ("00102005007": group 001, two codes, 5 and 7).
TEST_F(ElavonTest, WritesTheWholeTable) {
    ASSERT_EQ(Carrega(Base()), 0);
    const std::string outra = root_ / "outra";
    ASSERT_EQ(mkdir(outra.c_str(), 0700), 0);
    ASSERT_EQ(GravaElavonIni(outra.c_str(), tabela_, "00000009"), 0);

    // The same values in the file's own order, with the control values of the fixed clock.
    Arquivo esperado = Base();
    esperado.Define(false, "VersaoTabela", "00000009");
    std::string itens = "[dadosdoestabelecimento]\r\n";
    auto item = [&](const std::string& k) {
        for (const auto& [chave, valor] : esperado.itens)
            if (chave == k) itens += "  " + k + "=" + (k == "func_hab_001" ? "00102005007" : valor) + "\r\n";
    };
    for (const char* k : {"parametros_estab", "range_001", "issuer_001", "param_transacao_001", "param_transacao_002",
                          "func_hab_001", "emv_aid_001", "chave_publica_001", "tag_emv_obrigatoria_001",
                          "tag_emv_obrigatoria2nd_001", "tag_emv_opcional_001", "tag_emv_opcional2nd_001",
                          "cripto_pin"})
        item(k);
    // Stores the rewritten group text, so the HT below covers the text actually written.
    esperado.Define(true, "func_hab_001", "00102005007");
    const std::string geral =
        "[geral]\r\n  NumeroRanges=1\r\n  NumeroRangesEspeciais=0\r\n  NumeroIssuers=1\r\n  NumeroIssuersEspeciais=0\r\n"
        "  NumeroParamTransacoes=2\r\n  NumeroFuncHab=1\r\n  NumeroEmvAid=1\r\n  NumeroChavesPublicas=1\r\n"
        "  numero_tag_emv_obrigatoria=1\r\n  numero_tag_emv_obrigatoria2nd=1\r\n  numero_tag_emv_opcional=1\r\n"
        "  numero_tag_emv_opcional2nd=1\r\n  VersaoTabela=00000009\r\n  DataUltimaInicializacao=20251212\r\n"
        "  HorarioUltimaInicializacao=120000\r\n  HT=" + esperado.Ht() + "\r\n";
    EXPECT_EQ(Le(outra + "/elavon.ini"), itens + geral);
}

TEST_F(ElavonTest, DownloadsCommitsAndLoadsBack) {
    // A leftover staging file, which AbreElavonCarga must remove.
    Escreve("[geral]\nNumeroRanges=7\n", "elavon.tmp");  // left by an earlier download
    ASSERT_EQ(AbreElavonCarga(&tabela_, pasta_.c_str()), 0);
    EXPECT_FALSE(Existe(pasta_ + "/elavon.tmp"));

    const Arquivo base = Base();
    const std::pair<int32_t, std::string> registros[] = {
        {ELAVON_REG_PARAM_ESTAB, Estab("PRIMEIRA")},
        {ELAVON_REG_RANGE, base.itens[4].second},
        {ELAVON_REG_RANGE, "4000"},  // refused: only itself is dropped
        {ELAVON_REG_RANGE, Range("5000000000", "010")},
        {ELAVON_REG_ISSUER, base.itens[3].second},
        {ELAVON_REG_PARAM_TRANSACAO, base.itens[0].second},
        {ELAVON_REG_PARAM_TRANSACAO, base.itens[1].second},
        {ELAVON_REG_FUNC_HAB, base.itens[2].second},
        {ELAVON_REG_TAG_OBRIGATORIA, "019F02"},
        {ELAVON_REG_TAG_OBRIGATORIA2, "019F04"},
        {ELAVON_REG_TAG_OPCIONAL, "019F03"},
        {ELAVON_REG_TAG_OPCIONAL2, "019F05"},
        {ELAVON_REG_AID, Aid("01")},
        {ELAVON_REG_CHAVE_PUBLICA, kChave},
        {ELAVON_REG_CRIPTO_PIN, kPin},
        {ELAVON_REG_PARAM_ESTAB, Estab("SEGUNDA")},
        {99, "ignored"},
    };
    // Every record type returns 0 here: the refused range and the unknown type 99 are dropped
    // without failing the download.
    for (const auto& [tipo, texto] : registros) ASSERT_EQ(GravaElavonRegistro(tabela_, pasta_.c_str(), tipo, texto.c_str()), 0) << tipo;
    EXPECT_EQ(tabela_->listas[ELAVON_RANGES].quantidade, 2);
    EXPECT_EQ(tabela_->listas[ELAVON_PARAM_ESTAB].quantidade, 2);  // appended in memory

    // The staging file: counts and items as sent, one key for the establishment parameters.
    const std::string tmp = Le(pasta_ + "/elavon.tmp");
    // The establishment parameters sent twice appear once, with the last text sent.
    EXPECT_EQ(tmp.substr(0, tmp.find("[geral]")),
              "[dadosdoestabelecimento]\r\n  parametros_estab=" + Estab("SEGUNDA") + "\r\n  range_001=" +
                  base.itens[4].second + "\r\n  range_002=" + Range("5000000000", "010") + "\r\n  issuer_001=" +
                  base.itens[3].second + "\r\n  param_transacao_001=" + base.itens[0].second +
                  "\r\n  param_transacao_002=" + base.itens[1].second + "\r\n  func_hab_001=" + base.itens[2].second +
                  "\r\n  tag_emv_obrigatoria_001=019F02\r\n  tag_emv_obrigatoria2nd_001=019F04\r\n"
                  "  tag_emv_opcional_001=019F03\r\n  tag_emv_opcional2nd_001=019F05\r\n  emv_aid_001=" + Aid("01") +
                  "\r\n  chave_publica_001=" + kChave + "\r\n  cripto_pin=" + kPin + "\r\n");
    // The staging [geral] holds only the counts: no special lists, no control values and no HT.
    EXPECT_EQ(tmp.substr(tmp.find("[geral]")),
              "[geral]\r\n  NumeroRanges=2\r\n  NumeroIssuers=1\r\n  NumeroParamTransacoes=2\r\n  NumeroFuncHab=1\r\n"
              "  numero_tag_emv_obrigatoria=1\r\n  numero_tag_emv_obrigatoria2nd=1\r\n  numero_tag_emv_opcional=1\r\n"
              "  numero_tag_emv_opcional2nd=1\r\n  NumeroEmvAid=1\r\n  NumeroChavesPublicas=1\r\n");

    Escreve("[geral]\nVersaoTabela=old\n");  // the table being replaced
    // The final 1 commits: the staging file is gone, and the table in memory takes the new
    // version.
    ASSERT_EQ(FinalizaElavonCarga(tabela_, pasta_.c_str(), "00000002", 1), 0);
    EXPECT_FALSE(Existe(pasta_ + "/elavon.tmp"));
    EXPECT_STREQ(tabela_->versao, "00000002");

    ElavonTabela* lida = nullptr;
    ASSERT_EQ(CarregaElavonTabela(pasta_.c_str(), &lida, 0), 0);
    EXPECT_STREQ(lida->versao, "00000002");
    // The reloaded file must match the in-memory table list by list. The establishment parameters
    // are the exception: memory holds both records, while the file holds only the last.
    for (int32_t lista = 0; lista < ELAVON_NUM_LISTAS; ++lista) {
        if (lista == ELAVON_PARAM_ESTAB) continue;
        EXPECT_EQ(Textos(lida, lista), Textos(tabela_, lista)) << lista;
    }
    EXPECT_EQ(Textos(lida, ELAVON_PARAM_ESTAB), std::vector<std::string>{Estab("SEGUNDA")});
    LiberaElavonTabela(&lida);
}

TEST_F(ElavonTest, AbandonedDownloadLeavesTheTableInPlace) {
    Escreve(Base().Texto());
    ElavonTabela* carga = nullptr;
    ASSERT_EQ(AbreElavonCarga(&carga, pasta_.c_str()), 0);
    ASSERT_EQ(GravaElavonRegistro(carga, pasta_.c_str(), ELAVON_REG_RANGE, Range("5000000000", "010").c_str()), 0);
    // With 0, nothing is committed: the staging file stays, and "elavon.ini" still loads with
    // version 00000001.
    EXPECT_EQ(FinalizaElavonCarga(carga, pasta_.c_str(), "00000002", 0), 0);
    EXPECT_TRUE(Existe(pasta_ + "/elavon.tmp"));
    ASSERT_EQ(CarregaElavonTabela(pasta_.c_str(), &tabela_, 0), 0);
    EXPECT_STREQ(tabela_->versao, "00000001");
}

TEST_F(ElavonTest, KeepsTheTerminalIdOfACompany) {
    const std::string pasta = root_ / "config/empresas/0001";
    // The company folder must exist before its file can be written.
    ASSERT_EQ(system(("mkdir -p " + pasta).c_str()), 0);
    const char* raiz = root_.path().c_str();
    char tid[22];
    EXPECT_EQ(LeElavonCodigoEstab(raiz, "0001", tid), ZV_ENOENT);
    ASSERT_EQ(GravaElavonCodigoEstab(raiz, "0001", "123"), 0);
    EXPECT_EQ(LeElavonCodigoEstab(raiz, "0001", tid), 0);
    // The id is read back left-padded with zeros to 21 digits.
    EXPECT_STREQ(tid, "000000000000000000123");
    EXPECT_EQ(Le(pasta + "/elavon.ini"), "[geral]\r\n  tid=123\r\n");
    ASSERT_EQ(GravaElavonCodigoEstab(raiz, "0001", "1234567890123456789012345"), 0);
    EXPECT_EQ(LeElavonCodigoEstab(raiz, "0001", tid), 0);
    // A 25-digit id reads back as its first 21 digits.
    EXPECT_STREQ(tid, "123456789012345678901");
    EXPECT_EQ(RemoveElavonCodigoEstab(raiz, "0001"), 0);
    EXPECT_EQ(LeElavonCodigoEstab(raiz, "0001", tid), ZV_ENOENT);
    // Empty names, ".." and names containing a path separator are refused with ZV_EINVAL by read,
    // write and remove alike.
    for (const char* empresa : {"", "..", "../0001", "a/b"}) {
        EXPECT_EQ(LeElavonCodigoEstab(raiz, empresa, tid), ZV_EINVAL) << empresa;
        EXPECT_EQ(GravaElavonCodigoEstab(raiz, empresa, "1"), ZV_EINVAL) << empresa;
        EXPECT_EQ(RemoveElavonCodigoEstab(raiz, empresa), ZV_EINVAL) << empresa;
    }
}

}  // namespace
