/*
 * Tests the Cabal network's table store. It parses BIN, AID and tag records from their fixed-width
 * texts and builds the texts back. It loads a file set under config/cabal/EMPRESA1 only when its
 * control values and integrity text match. It runs the download, which stages records in .tmp
 * files and then commits them, and it checks the list readers. The fixture writes file sets with
 * the library's own writers and clears the INI cache after each write, so later reads see the new
 * text.
 */
#include "networks/cabal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "networks/emv_tabela.h"
#include "networks/lista_ini.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

// An AID record of the EMV table files with every column the store keeps set.
std::string AidText() {
    // The record starts as EMV_AID_TAMANHO '0' characters. Each column is then overwritten at its
    // position. replace swaps exactly v.size() characters, so the record keeps its length.
    std::string t(EMV_AID_TAMANHO, '0');
    auto at = [&](int pos, const std::string& v) { t.replace(pos, v.size(), v); };
    at(0, "2841");
    at(EMV_AID_POS_TAMANHO_AID, "07");
    at(EMV_AID_POS_AID, "A0000000041010");
    at(EMV_AID_POS_TIPO_APLICACAO, "02");
    at(EMV_AID_POS_NOME_APLICACAO, "MASTERCARD      ");
    at(EMV_AID_POS_VERSAO1, "0002");
    at(EMV_AID_POS_VERSAO2, "0008");
    at(EMV_AID_POS_VERSAO3, "0009");
    at(EMV_AID_POS_CAPACIDADES, "E0F8C8");
    at(EMV_AID_POS_CAPACIDADES_AD, "6000F0A001");
    at(EMV_AID_POS_TIPO_TERMINAL, "22");
    at(EMV_AID_POS_TAC_DEFAULT, "FC50BCA000");
    at(EMV_AID_POS_TAC_DENIAL, "0000000000");
    at(EMV_AID_POS_TAC_ONLINE, "FC50BCF800");
    at(EMV_AID_POS_LIMITE_PISO, "0000C350");
    at(EMV_AID_POS_TDOL, "9F02065F2A029A039C0195059F3704");
    at(EMV_AID_POS_DDOL, "9F3704");
    at(EMV_AID_POS_RESPOSTA1, "Y1Z1Y3Z3");
    return t;
}

// A CA key record; the load reads it back with rid "A000000004" and module "ABCD".
const char kCaKey[] =
    "A000000004" "05" "1" "3" "004" "ABCD" "1" "0123456789012345678901234567890123456789ABCDEFAB";

class Cabal : public ::testing::Test {
  protected:
    // The product root is a fresh temporary tree, so each test creates the company directory
    // before any file is written.
    Cabal() { std::filesystem::create_directories(dir()); }

    std::string dir() const { return root_ / "config/cabal/EMPRESA1"; }
    std::string file(const char* name) const { return dir() + "/" + name; }
    // Gives an empty string when the key is missing, because the default is "". Values are
    // truncated to the 1300-byte buffer.
    std::string value(const char* name, const char* key, const char* section = "geral") {
        char out[1300] = "";
        ZV_InifileGetString(section, key, "", out, sizeof out, file(name).c_str());
        return out;
    }

    // Writes a consistent file set with the library's own list writer: one list per file and the
    // control values of "tabelas.ini" with the integrity text over them all.
    void WriteTables(const std::vector<std::string>& bins, const std::vector<std::string>& aids,
                     const std::vector<std::string>& keys, const std::vector<std::string>& tags) {
        // One hash state runs through every list write and then the control write, so the HT
        // written last covers all four files. Changing any of them afterwards breaks the load, as
        // RefusedFileSets shows.
        HashIntegridadeIni ht{};
        ASSERT_EQ(CriaHashIntegridade(&ht), 0);
        struct List {
            const char* file;
            const char* count;
            const char* key;
            const std::vector<std::string>* texts;
        } lists[] = {{"tabbins.ini", "QtdTabelasBINS", "TabBINS_%01d", &bins},
                     {"tabaid.ini", "QtdTabelasAID", "TabAID_%01d", &aids},
                     {"tabcakey.ini", "QtdTabelasRSACA", "TabRSACA_%01d", &keys},
                     {"tabelas.ini", "numero_tag_emv_obrigatoria", "tag_emv_obrigatoria_%03d", &tags}};
        for (const List& l : lists) {
            const DescritorListaIni d{1, "geral", l.count, "geral", l.key};
            // Turns item i of the vector passed as void* into a heap copy of its text. The writer
            // asks for each item by index.
            auto rebuild = [](const void* texts, int32_t i) -> char* {
                return strdup((*static_cast<const std::vector<std::string>*>(texts))[i].c_str());
            };
            ASSERT_EQ(GravaListaIni(&ht, &d, static_cast<int32_t>(l.texts->size()), l.texts,
                                    file(l.file).c_str(), rebuild),
                      0);
        }
        // These control keys have no count key. tabelas.ini gets version "123" and the date and
        // time of the fixed clock, followed by the HT over everything written before.
        const DescritorListaIni dv{0, nullptr, nullptr, "geral", "VersaoTabela"};
        const DescritorListaIni dd{0, nullptr, nullptr, "geral", "DataUltimaInicializacao"};
        const DescritorListaIni dh{0, nullptr, nullptr, "geral", "HorarioUltimaInicializacao"};
        const DescritorListaIni dht{0, nullptr, nullptr, "geral", "HT"};
        ASSERT_EQ(GravaControleIni(&ht, file("tabelas.ini").c_str(), &dv, "123", &dd, &dh, &dht), 0);
        ZV_InifileCacheClear();
    }

    // A fixed clock, so the load date reads back as 20251212.
    zvtest::ProductRoot root_{{.provisioned = false, .clock = 1765578600}};
};

struct Table {
    void* t = nullptr;
    // Frees whatever the load left behind, including nothing after a refused load.
    ~Table() { LiberaCabalTabela(&t); }
    BK_TabelaCabal* operator->() { return static_cast<BK_TabelaCabal*>(t); }
};

TEST_F(Cabal, RecordsReadBackAsTheirColumns) {
    BK_BinCabal* bin = CabalLeBin("40000049999913");
    ASSERT_NE(bin, nullptr);
    EXPECT_STREQ(bin->bin_inicial, "400000");
    EXPECT_STREQ(bin->bin_final, "499999");
    EXPECT_EQ(bin->digito, 1);
    EXPECT_EQ(bin->caractere, '3');
    char* text = CabalMontaBin(bin);
    EXPECT_STREQ(text, "40000049999913");
    std::free(text);
    std::strcpy(bin->bin_inicial, "41");
    std::strcpy(bin->bin_final, "4123");
    text = CabalMontaBin(bin);
    // A short bound is padded to six digits: "41" becomes 410000, and "4123" becomes 412399.
    EXPECT_STREQ(text, "41000041239913");  // low filled with '0', high with '9'
    std::free(text);
    std::free(bin);

    // Each of these is refused: a letter in the low bound, a letter in the high bound, a letter in
    // the last column, and a text one character short.
    for (const char* bad : {"4A000049999913", "40000049999A13", "4000004999991X", "4000004999991"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CabalLeBin(bad), nullptr);
    }

    const std::string aid_text = AidText();
    BK_AidCabal* aid = CabalLeAid(aid_text.c_str());
    ASSERT_NE(aid, nullptr);
    EXPECT_EQ(aid->tamanho_aid, 7);
    EXPECT_STREQ(aid->label, "MASTERCARD      ");
    EXPECT_EQ(aid->limite_piso, 0xC350u);
    EXPECT_STREQ(aid->respostas[3], "Z3");
    text = CabalMontaAid(aid);
    EXPECT_EQ(std::string(text), aid_text);  // every column of the fixture is kept
    std::free(text);
    std::free(aid);

    // "07" is read as the number, and the rest as the text.
    BK_TagObrigatoriaCabal* tag = CabalLeTag("079F279F26");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->numero, 7);
    EXPECT_STREQ(tag->texto, "9F279F26");
    text = CabalMontaTag(tag);
    EXPECT_STREQ(text, "079F279F26");
    std::free(text);
    std::free(tag);
    // A tag text longer than the record holds is refused rather than cut.
    EXPECT_EQ(CabalLeTag(("01" + std::string(1000, 'A')).c_str()), nullptr);
}

TEST_F(Cabal, LoadsAConsistentFileSet) {
    WriteTables({"40000049999913", "51000051999920"}, {AidText()}, {kCaKey}, {"019F27"});
    Table t;
    ASSERT_EQ(CarregaCabalTabela(dir().c_str(), &t.t, 0), 0);
    ASSERT_EQ(t->quantidade_bins, 2);
    EXPECT_STREQ(t->bins[1]->bin_inicial, "510000");
    ASSERT_EQ(t->quantidade_aids, 1);
    // The AID is padded with '0' to 32 characters.
    EXPECT_STREQ(t->aids[0]->aid, "A0000000041010000000000000000000");
    ASSERT_EQ(t->quantidade_cakeys, 1);
    EXPECT_STREQ(t->cakeys[0]->rid, "A000000004");
    EXPECT_STREQ(t->cakeys[0]->modulo, "ABCD");
    ASSERT_EQ(t->quantidade_tags, 1);
    // The version "123" reads back zero-padded to eight digits.
    EXPECT_STREQ(t->versao, "00000123");
    EXPECT_STREQ(t->data_carga, "20251212");
}

TEST_F(Cabal, RefusedFileSets) {
    struct Case {
        const char* name;
        const char* file;
        const char* key;
        const char* value;
        int32_t result;
    } cases[] = {
        {"HT differs from the values", "tabelas.ini", "VersaoTabela", "124", ZV_ENOMEM},
        {"a BIN changed", "tabbins.ini", "TabBINS_1", "40000049999914", ZV_ENOMEM},
        {"no BIN", "tabbins.ini", "QtdTabelasBINS", "0", ZV_ENODATA},
        {"no AID file", "tabaid.ini", nullptr, nullptr, ZV_EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTables({"40000049999913"}, {AidText()}, {kCaKey}, {"019F27"});
        if (c.value != nullptr) {
            ZV_InifileWriteString("geral", c.key, c.value, file(c.file).c_str());
        } else {
            std::filesystem::remove(file(c.file));
        }
        ZV_InifileCacheClear();
        // Starts the pointer non-null, so the check below proves that a refused load clears it.
        void* t = reinterpret_cast<void*>(1);
        EXPECT_EQ(CarregaCabalTabela(dir().c_str(), &t, 0), c.result);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(Cabal, DownloadStoresEveryTextAndCommitsTheGoodRecords) {
    BK_CargaRede load{};
    // A staging file from an earlier download; opening a new download removes it.
    zvtest::put_file(file("tabbins.tmp"), "[geral]\nQtdTabelasBINS=5\n");  // a leftover
    ASSERT_EQ(AbreCabalCarga(&load, dir().c_str()), 0);
    EXPECT_FALSE(zvtest::exists(file("tabbins.tmp")));
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_BIN, "40000049999913"), 0);
    // A bad text still takes a slot and a staging key, but its table entry stays null.
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_BIN, "4X000049999913"), 0);
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_BIN, "51000051999920"), 0);
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_AID, AidText().c_str()), 0);
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_CAKEY, kCaKey), 0);
    // A record type the store does not know is skipped and still returns 0.
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), 1, "ignored"), 0);
    auto* t = static_cast<BK_TabelaCabal*>(load.tabela);
    ASSERT_EQ(t->quantidade_bins, 3);
    EXPECT_EQ(t->bins[1], nullptr);  // refused, but its text is in the staging file
    EXPECT_EQ(value("tabbins.tmp", "TabBINS_2"), "4X000049999913");
    EXPECT_EQ(value("tabbins.tmp", "QtdTabelasBINS"), "3");

    // Committing with version "V1" drops the null entries, so three BINs become two. It also
    // renames the staging files into place and writes the control values and HT into cabal.ini.
    ASSERT_EQ(FinalizaCabalCarga(&load, dir().c_str(), "V1", 1), 0);
    ZV_InifileCacheClear();
    EXPECT_FALSE(zvtest::exists(file("tabbins.tmp")));
    EXPECT_EQ(t->quantidade_bins, 2);
    EXPECT_STREQ(t->versao, "V1");
    EXPECT_EQ(value("tabbins.ini", "QtdTabelasBINS"), "2");
    EXPECT_EQ(value("tabbins.ini", "TabBINS_1"), "40000049999913");
    EXPECT_EQ(value("tabbins.ini", "TabBINS_2"), "51000051999920");
    EXPECT_EQ(value("tabaid.ini", "TabAID_1"), AidText());
    EXPECT_EQ(value("tabcakey.ini", "TabRSACA_1"), kCaKey);
    EXPECT_EQ(value("cabal.ini", "VersaoTabela"), "V1");
    EXPECT_EQ(value("cabal.ini", "DataUltimaInicializacao"), "20251212");
    EXPECT_EQ(value("cabal.ini", "HorarioUltimaInicializacao").size(), 6u);
    EXPECT_EQ(value("cabal.ini", "HT").size(), 44u);
    // The staging file's keys in their order, rewritten; the refused text's key is gone.
    EXPECT_EQ(zvtest::file_bytes(file("tabbins.ini")),
              "[geral]\r\n  TabBINS_1=40000049999913\r\n  QtdTabelasBINS=2\r\n"
              "  TabBINS_2=51000051999920\r\n");
    // Freeing sets the caller's pointer to null.
    LiberaCabalTabela(&load.tabela);
    EXPECT_EQ(load.tabela, nullptr);
}

TEST_F(Cabal, AbortFreesTheTableOnce) {
    BK_CargaRede load{};
    ASSERT_EQ(AbreCabalCarga(&load, dir().c_str()), 0);
    EXPECT_EQ(GravaCabalRegistro(&load, dir().c_str(), CABAL_REG_BIN, "40000049999913"), 0);
    // Finishing with 0 aborts the download. The table is freed and the pointer set to null, so the
    // free that follows is a no-op.
    EXPECT_EQ(FinalizaCabalCarga(&load, dir().c_str(), nullptr, 0), 0);
    EXPECT_EQ(load.tabela, nullptr);
    LiberaCabalTabela(&load.tabela);  // what the registry's abort does next
}

TEST_F(Cabal, ListReaders) {
    WriteTables({"40000049999913", "51000051999920"}, {AidText()}, {kCaKey}, {"019F27"});
    const std::string config = root_ / "config";
    BK_LISTA* list = nullptr;
    ASSERT_EQ(AbreListaCabal(&list, config.c_str(), "EMPRESA1", CABAL_LISTA_BINS), 0);
    std::vector<std::string> items;
    char* item = nullptr;
    // Reading goes on while ZV_CONTINUE comes back. Each item is the caller's to free with
    // ZV_MemFree.
    while (BK_ListaProximo(&list, &item) == ZV_CONTINUE) {
        items.emplace_back(item);
        ZV_MemFree(item);
    }
    BK_ListaFecha(&list);
    EXPECT_EQ(items, (std::vector<std::string>{"40000049999913", "51000051999920"}));

    // The AID list is also read from this layout, with the count in NumAID and the items in an
    // [aid] section.
    zvtest::put_file(file("tabaid.ini"), "[geral]\nNumAID=1\n[aid]\n01=A1\n");
    ZV_InifileCacheClear();
    ASSERT_EQ(AbreListaCabal(&list, config.c_str(), "EMPRESA1", CABAL_LISTA_AIDS), 0);
    ASSERT_EQ(BK_ListaProximo(&list, &item), ZV_CONTINUE);
    EXPECT_STREQ(item, "A1");
    ZV_MemFree(item);
    BK_ListaFecha(&list);

    // An unknown list number returns 0 and leaves the output pointer untouched.
    BK_LISTA* untouched = reinterpret_cast<BK_LISTA*>(1);
    EXPECT_EQ(AbreListaCabal(&untouched, config.c_str(), "EMPRESA1", 4), 0);
    EXPECT_EQ(untouched, reinterpret_cast<BK_LISTA*>(1));
    // A company name that climbs out of the config tree with ".." is refused.
    EXPECT_EQ(AbreListaCabal(&list, config.c_str(), "../EMPRESA1", CABAL_LISTA_BINS), ZV_EINVAL);
}

}  // namespace
