// The host tables of a company: loading tabelas.ini with its integrity check, the BIN, brand and
// AID look-ups, the BIN list with the product database's rewrite, and the snapshot that
// look-ups keep while a reload publishes a new one.
#include "module/tabelas_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "empresa_fixture.h"
#include "module/empresa_modulo.h"
#include "module/resposta_pdv.h"
#include "stores/company_cache.h"
#include "support/tabelas_ini.h"

namespace {

using emptest::Bytes;
using zvtest::linha_aid;
using zvtest::linha_bandeira;
using zvtest::linha_bin;
using zvtest::linha_chave;

// Company code used for the tables path, the cache and copy look-ups, the database query and the
// expected log texts (for example "config/vessa/EMPRESA1/tabelas.ini").
constexpr const char kEmpresa[] = "EMPRESA1";

// Searches each audit record that fwtest::Audits returns for the substring, and only then asks
// emptest::registrou. A message found by either source counts as logged.
bool registrou(const std::string& parte) {
    for (const auto& a : fwtest::Audits())
        if (a.data.find(parte) != std::string::npos) return true;
    return emptest::registrou(parte);
}

// Four tables: brands of every type, BINs over them, two AIDs, one CA key. The product
// database knows the four brand ids; multibandeira.ini can accept 001, 002 and 020 (brands 1,
// 2 and 16 of the network's table) but not 050.
zvtest::TabelasIni tabelas_padrao() {
    // Each BIN line points at one brand by id, so the brand type a look-up filters on comes from
    // the brand line. For example, BINs 7000000000-7099999999 belong to 050, whose type is '3'.
    zvtest::TabelasIni t;
    t.bandeiras = {linha_bandeira("001", "CREDITO", '2'), linha_bandeira("002", "DEBITO", '1'),
                   linha_bandeira("020", "PRIVATE LABEL", '4'),
                   linha_bandeira("050", "DEBITO ALTERNATIVO", '3')};
    t.bins = {linha_bin("4000000000", "4099999999", "001"),
              linha_bin("5000000000", "5099999999", "002"),
              linha_bin("6000000000", "6099999999", "020"),
              linha_bin("7000000000", "7099999999", "050")};
    t.aid = {linha_aid(5, "A000000004"), linha_aid(7, "A0000000041010")};
    t.chaves = {linha_chave("01")};
    t.versao_tabela = "0303202601";
    return t;
}

// multibandeira.ini rules that direct every type of brands 1, 2 and 16 to network 265.
std::string aceita_tudo() {
    std::string regras;
    // 3 brands times types 0 to 9 gives 30 rules. For example, brand 16 and type 4 give
    // "r16_4=16;x;4;265\r\n". Brand 50 gets no rule, so its BINs stay out of the list.
    for (int bandeira : {1, 2, 16})
        for (int tipo = 0; tipo <= 9; ++tipo)
            regras += "r" + std::to_string(bandeira) + "_" + std::to_string(tipo) + "=" +
                      std::to_string(bandeira) + ";x;" + std::to_string(tipo) + ";265\r\n";
    return regras;
}

// SetUp writes the company, so every test starts with EMPRESA1 known. Copies live in a deque
// because emplace_back keeps earlier references valid, and copia() hands out references into it.
class TabelasHostTeste : public emptest::EmpresaFixture {
  protected:
    void SetUp() override {
        EmpresaFixture::SetUp();
        grava_empresa(kEmpresa);
    }
    void TearDown() override {
        // Every copy taken during the test is released before the base fixture tears down.
        for (EmpresaModulo& e : copias_) LiberaCopiaEmpresa(&e);
        EmpresaFixture::TearDown();
    }
    void escreve(const zvtest::TabelasIni& t) { escreve(zvtest::texto_tabelas_ini(t)); }
    void escreve(const std::string& texto) {
        zvtest::escreve_tabelas_ini(root_.path(), kEmpresa, texto);
        // The INI cache is cleared after each write, so the next load reads the text just written.
        ZV_InifileCacheClear();
    }
    void multibandeira(const std::string& regras) {
        zvtest::put_file(root_ / "config/multibandeira.ini", "[Bandeiras]\r\n" + regras);
        ZV_InifileCacheClear();
    }
    EmpresaModulo& copia() {
        copias_.emplace_back();
        // ObtemEmpresa fills the copy and returns 1 when the company is found. Every test expects
        // it to be found.
        EXPECT_EQ(ObtemEmpresa(kEmpresa, &copias_.back()), 1);
        return copias_.back();
    }
    // Loads the tables and takes the list the load pushes to the PDV.
    bool carrega(EmpresaModulo& e) {
        // Only a successful load is expected to push. recebe() consumes the push, so later
        // receives in the same test start empty.
        const bool ok = CarregaTabelasEmpresa(&e);
        if (ok) {
            EXPECT_FALSE(recebe().empty());
        }
        return ok;
    }
    // Joins this company's EMPRESA_IF_BIN rows as "inferior-superior", comma separated, in
    // Bin_inferior order. The expected strings show nine digits per bound: 4000000000 comes back
    // as 400000000.
    std::string linhas_banco() {
        return zvtest::query_text(
            root_ / "config/prods/prods.db",
            std::string("SELECT group_concat(Bin_inferior || '-' || Bin_superior, ',') FROM "
                        "(SELECT * FROM EMPRESA_IF_BIN WHERE Cod_Empresa = '") +
                kEmpresa + "' ORDER BY Bin_inferior)");
    }

    std::deque<EmpresaModulo> copias_;
};

TEST_F(TabelasHostTeste, LoadedTablesAndTheirVersions) {
    escreve(tabelas_padrao());
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    EXPECT_TRUE(TabelasCarregadas(&e));
    // The four per-table versions and VersaoTabela are copied into the copy's own Tabelas.
    // Carregadas points at the shared snapshot of parsed lines.
    EXPECT_STREQ(e.Tabelas.VersaoBins, "00000001");
    EXPECT_STREQ(e.Tabelas.VersaoBandeiras, "00000002");
    EXPECT_STREQ(e.Tabelas.VersaoAid, "00000003");
    EXPECT_STREQ(e.Tabelas.VersaoChaves, "00000004");
    EXPECT_STREQ(e.Tabelas.VersaoTabela, "0303202601");
    const TabelasHost* t = e.Tabelas.Carregadas;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->QtdBins, 4);
    EXPECT_EQ(t->QtdBandeiras, 4);
    EXPECT_EQ(t->QtdAid, 2);
    EXPECT_EQ(t->QtdChaves, 1);
    // AID lines are PASSO_LINHA_AID apart but TAM_LINHA_AID long. The byte right after the second
    // line is checked to be '\0'.
    EXPECT_EQ(std::string(t->Aid + PASSO_LINHA_AID, TAM_LINHA_AID), linha_aid(7, "A0000000041010"));
    EXPECT_EQ(t->Aid[PASSO_LINHA_AID + TAM_LINHA_AID], '\0');
    EXPECT_EQ(std::string(t->Chaves, TAM_LINHA_CHAVE), linha_chave("01"));
    // Another copy taken now sees the same snapshot.
    EXPECT_EQ(copia().Tabelas.Carregadas, t);
}

TEST_F(TabelasHostTeste, CardFourMatchesEveryRangeByItsFirstCharacter) {
    zvtest::TabelasIni t;
    t.bandeiras = {linha_bandeira("002", "CREDITO", '2')};
    struct Caso {
        const char* minimo;
        const char* maximo;
        bool casa;
    };
    // Card "4" is compared only against the first character of each bound. So reversed bounds
    // still match ('4' to '4'), and 4100000000-5999999999 matches ('4' to '5'). Ranges starting
    // after '4' or ending before it do not.
    const Caso casos[] = {
        {"3000000000", "4999999999", true},  {"4999999999", "4000000000", true},
        {"0000000000", "9999999999", true},  {"4100000000", "5999999999", true},
        {"0000000000", "3999999999", false}, {"5000000000", "5999999999", false},
    };
    for (const Caso& c : casos) t.bins.push_back(linha_bin(c.minimo, c.maximo, "002"));
    escreve(t);
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    const TabelasHost* tabelas = e.Tabelas.Carregadas;
    // Each range alone: the first line that passes is the one found, so look from each line on.
    for (size_t i = 0; i < std::size(casos); ++i) {
        // A copy of the snapshot narrowed to line i, installed in a copy of the company. Both are
        // locals, so they are valid only inside this iteration.
        TabelasHost uma = *tabelas;
        uma.Bins = tabelas->Bins + i * TAM_LINHA_BIN;
        uma.QtdBins = 1;
        EmpresaModulo so_uma = e;
        so_uma.Tabelas.Carregadas = &uma;
        const char* linha = BuscaBinPorCartao(&so_uma, '2', "4");
        EXPECT_EQ(linha != nullptr, casos[i].casa) << casos[i].minimo << "-" << casos[i].maximo;
        // The only brand has type '2', so type '1' never finds a line.
        EXPECT_EQ(BuscaBinPorCartao(&so_uma, '1', "4"), nullptr);  // another brand type
    }
    // A full card number compares its first 10 digits.
    EXPECT_EQ(BuscaBinPorCartao(&e, '2', "5999999999123456"), tabelas->Bins + 2 * TAM_LINHA_BIN);
    EXPECT_EQ(BuscaBinPorCartao(&e, '2', "3999999999"), tabelas->Bins);
}

TEST_F(TabelasHostTeste, LookUpsByBrandTypeAndAid) {
    escreve(tabelas_padrao());
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    // Card 7012... falls in 7000000000-7099999999, whose brand 050 has type '3'. The returned
    // pointer is that brand's line. With type '1' the same BIN is skipped.
    const char* bandeira = BuscaBandeiraPorBin(&e, '3', "7012345678901234");
    ASSERT_NE(bandeira, nullptr);
    EXPECT_EQ(std::string(bandeira, TAM_LINHA_BANDEIRA),
              linha_bandeira("050", "DEBITO ALTERNATIVO", '3'));
    EXPECT_EQ(BuscaBandeiraPorBin(&e, '1', "7012345678901234"), nullptr);
    // A brand id missing from the table yields null.
    EXPECT_EQ(BuscaBandeiraTabela(&e, "009"), nullptr);

    // BuscaAidTabela works on a transaction context, so the company copy is placed in one. The
    // context is released at the end of the test.
    ContextoTrn* c = AlocaContexto();
    ASSERT_NE(c, nullptr);
    CopiaEmpresa(&c->Empresa, &e);
    struct Caso {
        const char* aid;
        int linha;  // -1: none
    };
    // AidLen decides how many characters of the line's AID are compared.
    const Caso casos[] = {{"A000000004", 0}, {"A0000000041010", 0}, {"A00000000", -1},
                          {"B0000000041010", -1}};
    for (const Caso& caso : casos) {
        const char* linha = BuscaAidTabela(c, caso.aid, 1);
        if (caso.linha < 0) {
            EXPECT_EQ(linha, nullptr) << caso.aid;
        } else {
            EXPECT_EQ(linha, e.Tabelas.Carregadas->Aid + caso.linha * PASSO_LINHA_AID) << caso.aid;
        }
    }
    LiberaContexto(c);
}

TEST_F(TabelasHostTeste, ProductLetterThreeComesFromTheHostTables) {
    escreve(tabelas_padrao());
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    DadosPedido dados{};
    struct Caso {
        const char* trilha2;
        char letra;
    };
    // The letter follows the brand type of the BIN found from the track 2 card number: 701...
    // gives 050 and '3', 501... gives 002 and '1'. 901... finds no BIN and still gives '1'.
    const Caso casos[] = {{"7012345678901234=2512", '3'}, {"5012345678901234=2512", '1'},
                          {"9012345678901234=2512", '1'}};
    for (const Caso& caso : casos) {
        std::strcpy(dados.Trilha2, caso.trilha2);
        EXPECT_EQ(ProdutoChip(&dados, 0x20, e.Configuracao), caso.letra) << caso.trilha2;
    }
}

TEST_F(TabelasHostTeste, RefusedFilesLeaveTheCompanyWithoutTables) {
    const std::string bom = zvtest::texto_tabelas_ini(tabelas_padrao());
    std::string editado = bom;
    // 11 is the length of "assinatura=". Four characters of the value are overwritten, so the
    // integrity check fails on otherwise good lines.
    editado.replace(editado.find("assinatura=") + 11, 4, "AAAA");
    zvtest::TabelasIni curta = tabelas_padrao();
    // The signature still matches here, so this case is refused for the line length alone.
    curta.bins[3].pop_back();  // 23 characters, and the assinatura covers it
    struct Caso {
        const char* nome;
        std::string texto;
    };
    const Caso casos[] = {
        {"edited assinatura", editado},
        {"short line", zvtest::texto_tabelas_ini(curta)},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case starts from loaded tables. This shows that a refused reload also drops what an
        // earlier load published.
        escreve(bom);
        EmpresaModulo& e = copia();
        ASSERT_TRUE(carrega(e));
        escreve(caso.texto);
        fwtest::SinkRecording sink;
        EXPECT_FALSE(CarregaTabelasEmpresa(&e));
        EXPECT_TRUE(registrou("Arquivo de tabelas corrompido: "));
        EXPECT_TRUE(registrou("config/vessa/EMPRESA1/tabelas.ini"));
        EXPECT_FALSE(TabelasCarregadas(&e));
        // After the refusal both the snapshot pointer and the versions are cleared, and a fresh
        // copy also sees no tables.
        EXPECT_EQ(e.Tabelas.Carregadas, nullptr);
        EXPECT_STREQ(e.Tabelas.VersaoBins, "");
        EXPECT_FALSE(TabelasCarregadas(&copia()));
        EXPECT_TRUE(recebe(emptest::kEsperaNada).empty());  // nothing pushed
    }
}

TEST_F(TabelasHostTeste, NoFileOrALoadRunningRefusesTheLoad) {
    EmpresaModulo& e = copia();
    {
        fwtest::SinkRecording sink;
        // With no tabelas.ini at all the load is refused and logged.
        EXPECT_FALSE(CarregaTabelasEmpresa(&e));
        EXPECT_TRUE(registrou("Nao ha arquivo de tabelas: "));
    }
    escreve(tabelas_padrao());
    // A company marked as loading tables refuses a second load even with a valid file present.
    // Nothing gets loaded.
    AlteraEstadoAbertura(ABERTURA_CARGA_TABELA, &e);
    fwtest::SinkRecording sink;
    EXPECT_FALSE(CarregaTabelasEmpresa(&e));
    EXPECT_TRUE(registrou("Ha carga de tabela em andamento. EMPRESA1"));
    EXPECT_FALSE(TabelasCarregadas(&e));
}

TEST_F(TabelasHostTeste, BinListEntriesAndTheDatabaseRewrite) {
    multibandeira(aceita_tudo());
    escreve(tabelas_padrao());
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    // Multibandeira is 1 once multibandeira.ini exists.
    EXPECT_EQ(e.Multibandeira, 1);
    fwtest::SinkRecording sink;
    uint8_t lista[200];
    const int32_t n = MontaListaBins(&e, lista, sizeof lista);
    std::string esperado;
    // Each entry is a length byte, then a letter and the range. 22 counts the letter plus the 21
    // characters of "4000000000-4099999999". A '\0' closes the list, so n is 2 * 23 + 1 = 47.
    for (const char* entrada : {"c4000000000-4099999999", "d5000000000-5099999999"}) {
        esperado += static_cast<char>(22);
        esperado += entrada;
    }
    esperado += '\0';
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lista), static_cast<size_t>(n)), esperado);
    // The brand-type '4' range is written to the database but not listed; 050 is not accepted.
    EXPECT_TRUE(registrou("Tipo de produto 4 fora do range definido na empresa EMPRESA1"));
    EXPECT_FALSE(registrou("Tipo de produto 3"));
    // The database gets every BIN line, whether or not it was listed.
    EXPECT_EQ(linhas_banco(), "400000000-409999999,500000000-509999999,600000000-609999999,"
                              "700000000-709999999");
}

TEST_F(TabelasHostTeste, WithoutMultibandeiraTheDatabaseIsRewrittenAndTheListIsEmpty) {
    escreve(tabelas_padrao());
    EmpresaModulo& e = copia();
    fwtest::SinkRecording sink;
    ASSERT_TRUE(CarregaTabelasEmpresa(&e));
    // Without multibandeira.ini both messages are logged and Multibandeira stays 0. The load still
    // succeeds and still rewrites the database.
    EXPECT_EQ(e.Multibandeira, 0);
    EXPECT_TRUE(registrou("Empresa EMPRESA1 nao tem arquivo multibandeira"));
    EXPECT_TRUE(registrou("Empresa EMPRESA1 sem bandeira direcionada"));
    EXPECT_NE(linhas_banco().find("400000000-409999999"), std::string::npos);
    // The push carries the empty list.
    const Bytes r = recebe();
    // Two fields, and the second is the placeholder range of the empty list.
    const auto campos = emptest::campos(r);
    ASSERT_EQ(campos.size(), 2u);
    EXPECT_EQ(emptest::texto(campos[1].valor), "000000-000000");
    EXPECT_EQ(campos[1].letra, 'c');

    uint8_t vazia[16] = {};
    // 15 bytes: the length byte 0x0e (14 = 'c' plus the 13 characters of "000000-000000"), then
    // the entry. No terminator is counted, unlike MontaListaBins.
    EXPECT_EQ(ListaBinsVazia(vazia), 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vazia), 15),
              std::string("\x0e") + "c000000-000000");
}

TEST_F(TabelasHostTeste, RepeatedRangeRollsTheDatabaseBackButTheListStillGoes) {
    multibandeira(aceita_tudo());
    zvtest::TabelasIni t = tabelas_padrao();
    // The same range twice makes the database rewrite roll back, leaving the earlier rows.
    t.bins = {linha_bin("4000000000", "4099999999", "001"),
              linha_bin("4000000000", "4099999999", "001")};
    escreve(t);
    const std::string antes = linhas_banco();
    EmpresaModulo& e = copia();
    ASSERT_TRUE(CarregaTabelasEmpresa(&e));
    EXPECT_EQ(linhas_banco(), antes);
    const auto campos = emptest::campos(recebe());
    // The push still carries both copies of the range after the first field.
    ASSERT_EQ(campos.size(), 3u);
    EXPECT_EQ(emptest::texto(campos[1].valor), "4000000000-4099999999");
    EXPECT_EQ(emptest::texto(campos[2].valor), "4000000000-4099999999");
}

TEST_F(TabelasHostTeste, FullListBufferStopsListingOnceWithAWarning) {
    multibandeira(aceita_tudo());
    zvtest::TabelasIni t = tabelas_padrao();
    // Three ranges of the accepted brand 002, so only the buffer size limits the list.
    t.bins = {linha_bin("4000000000", "4099999999", "002"),
              linha_bin("4100000000", "4199999999", "002"),
              linha_bin("4200000000", "4299999999", "002")};
    escreve(t);
    EmpresaModulo& e = copia();
    ASSERT_TRUE(carrega(e));
    fwtest::SinkRecording sink;
    uint8_t lista[60];
    // 60 bytes: the first entry (23) leaves 37, the second leaves 14: the third is not listed.
    EXPECT_EQ(MontaListaBins(&e, lista, sizeof lista), 2 * 23 + 1);
    // The warning text is counted over every audit record, and exactly one is expected.
    int avisos = 0;
    for (const auto& a : fwtest::Audits())
        if (a.data.find("AVISO: Buffer de BINs lotado") != std::string::npos) ++avisos;
    EXPECT_EQ(avisos, 1);
}

// Look-ups on copies and on the held live entry while another thread reloads the same file
// again and again: each reload frees the snapshot nobody keeps any more. A suite of its own, so
// the ThreadSanitizer build runs it.
class TabelasHostCorrida : public TabelasHostTeste {};

TEST_F(TabelasHostCorrida, LookUpsRacingReloadsReadTheOldOrTheNewTables) {
    escreve(tabelas_padrao());
    {
        EmpresaModulo& e = copia();
        ASSERT_TRUE(carrega(e));
    }
    const std::string esperado = linha_bandeira("001", "CREDITO", '2');
    std::atomic<bool> fim{false};
    std::atomic<int32_t> erros{0};
    std::atomic<int32_t> leituras{0};
    // Two readers take their own copies and look up 20 times on each. The third uses the live
    // cache entry between PegaEmpresaCache and LiberaEmpresaCache. The file never changes, so the
    // old and the new snapshot give the same CREDITO line, and any other result counts as an
    // error.
    auto leitor = [&](bool viva) {
        while (!fim) {
            // The copy starts zeroed and is released on every pass, including the live path where
            // it stays empty.
            EmpresaModulo c{};
            if (viva) {
                auto* e = static_cast<EmpresaModulo*>(PegaEmpresaCache(kEmpresa));
                const char* b = BuscaBandeiraPorBin(e, '2', "4012345678");
                if (b == nullptr || std::string(b, TAM_LINHA_BANDEIRA) != esperado) ++erros;
                LiberaEmpresaCache(e);
            } else if (ObtemEmpresa(kEmpresa, &c) == 1) {
                // Repeated look-ups on one copy keep that copy's snapshot in use while reloads
                // publish newer ones.
                for (int i = 0; i < 20; ++i) {
                    const char* b = BuscaBandeiraPorBin(&c, '2', "4012345678");
                    if (b == nullptr || std::string(b, TAM_LINHA_BANDEIRA) != esperado) ++erros;
                }
            } else {
                ++erros;
            }
            LiberaCopiaEmpresa(&c);
            ++leituras;
        }
    };
    // The readers start before the reloads and run until fim is set after the last reload.
    std::thread a(leitor, false), b(leitor, false), v(leitor, true);
    EmpresaModulo recarga{};
    ASSERT_EQ(ObtemEmpresa(kEmpresa, &recarga), 1);
    // The reloader has its own copy. Each of the 30 reloads must succeed and push, and its push is
    // consumed before the next one.
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(CarregaTabelasEmpresa(&recarga));
        EXPECT_FALSE(recebe().empty());
    }
    // All readers are joined before the reloader's copy is released and the counters are checked.
    fim = true;
    a.join();
    b.join();
    v.join();
    LiberaCopiaEmpresa(&recarga);
    EXPECT_EQ(erros, 0);
    // At least one pass must have finished, so the race actually ran.
    EXPECT_GT(leituras, 0);
}

}  // namespace
