/*
 * Tests for the module log store, run against a temporary journal root. The `LogModulo` fixture
 * fixes the clock, writes the company config and defines the module with a company key before each
 * test, so record fields, NSUs and the day's file name are predictable. Cases cover inserting and
 * reading back by NSU, rewriting by NSU, search cursors and their 0/1/2 results, the full scan
 * callback, definition errors and the configuration that definition and export calls leave in
 * `ObtemConfiguracaoLog()`. Several tests loop over a table of API variants and check that each
 * gives the same observable result.
 */
#include "stores/log_modulo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/journal_support.h"
#include "runtime/errors.h"

namespace {

using zvtest::JournalRoot;
using zvtest::TrnPair;

// Passed to `define_module` so the module definition carries a company key of 8 bytes at
// `TRN_OFFSET_EMPRESA`, which lets the Estab variants find the records.
void com_empresa(DefinicaoLog& definicao) {
    definicao.chave_empresa = {TRN_OFFSET_EMPRESA, 8};
}

// Visit counter shared with `count_visit`; the scan test resets it to 0 before scanning, since it
// is global and outlives each test.
int g_visits = 0;
// Scan callback that ignores its arguments, counts the call and returns 0 every time.
int32_t count_visit(void*, void*, const char*) {
    ++g_visits;
    return 0;
}

class LogModulo : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        // A fixed clock makes the year, MMDD and HHMMSS fields stamped by each insert predictable,
        // and also the name of the day's log file truncated in the search test.
        clock_.set(zvtest::local_time(2026, 3, 15, 12, 34, 56));
        write_config("EMP00002.cnf", "record");
        define_module(com_empresa);
    }

    // Uses `EXPECT_EQ` rather than `ASSERT_EQ` so a failed insert is reported but still returns
    // the pair to the caller.
    TrnPair insert(const char* mark) {
        TrnPair pair("EMP00002", mark);
        EXPECT_EQ(zvtest::insert_trn(pair, "EMP00002"), ZV_OK);
        return pair;
    }
};

TEST_F(LogModulo, EveryInsertFillsTheModulesFourFieldsAndReadsBack) {
    using Insere = std::function<int32_t(uint8_t*, uint8_t*)>;
    struct Case {
        const char* name;
        Insere insere;
    };
    // Builds the array form of the field list, with each entry pointing into record r and a
    // `CAMPO_LOG_FIM` entry with a null pointer closing it.
    auto campos = [](uint8_t* r) {
        return std::vector<CampoLog>{{CAMPO_LOG_NSU_Z, r + TRN_OFFSET_NSU},
                                     {CAMPO_LOG_MMDD_Z, r + TRN_OFFSET_MMDD},
                                     {CAMPO_LOG_AAAA_Z, r + TRN_OFFSET_ANO},
                                     {CAMPO_LOG_HHMMSS_Z, r + TRN_OFFSET_HORA},
                                     {CAMPO_LOG_FIM, nullptr}};
    };
    // The variadic cases pass (code, pointer) pairs closed by `int32_t{0}`; the `int32_t{}`
    // wrappers give each code an exact 32-bit type in the variadic call.
    const Case cases[] = {
        {"LogModuloInsere",
         [](uint8_t* r, uint8_t* c) {
             return LogModuloInsere("EMP00002", r, c, nullptr, int32_t{2}, r + 0, int32_t{4},
                                    r + 12, int32_t{12}, r + 7, int32_t{10}, r + 17, int32_t{0});
         }},
        {"LogModuloInsereFlags",
         [](uint8_t* r, uint8_t* c) {
             return LogModuloInsereFlags("EMP00002", r, c, "0315", 1, int32_t{2}, r + 0,
                                         int32_t{4}, r + 12, int32_t{12}, r + 7, int32_t{10},
                                         r + 17, int32_t{0});
         }},
        {"LogModuloInsereEstab",
         [](uint8_t* r, uint8_t* c) {
             return LogModuloInsereEstab("EMP00002", "LOJA0001", r, c, nullptr, int32_t{2}, r + 0,
                                         int32_t{4}, r + 12, int32_t{12}, r + 7, int32_t{10},
                                         r + 17, int32_t{0});
         }},
        {"LogModuloInsereEstabFlags",
         [](uint8_t* r, uint8_t* c) {
             return LogModuloInsereEstabFlags("EMP00002", "LOJA0001", r, c, nullptr, 0,
                                              int32_t{2}, r + 0, int32_t{4}, r + 12, int32_t{12},
                                              r + 7, int32_t{10}, r + 17, int32_t{0});
         }},
        {"LogModuloInsereEstabV",
         [&](uint8_t* r, uint8_t* c) {
             // The vector from `campos(r)` is a temporary that lives until the end of this full
             // expression, so `data()` stays valid for the whole call.
             return LogModuloInsereEstabV("EMP00002", nullptr, r, c, nullptr, campos(r).data());
         }},
        {"LogModuloInsereEstabFlagsV",
         [&](uint8_t* r, uint8_t* c) {
             return LogModuloInsereEstabFlagsV("EMP00002", "LOJA0001", r, c, nullptr, 1,
                                               campos(r).data());
         }},
    };
    std::vector<std::string> nsus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks I0, I1 and so on keep each case's record distinguishable when it is read back.
        TrnPair pair("EMP00002", ("I" + std::to_string(nsus.size())).c_str());
        ASSERT_EQ(c.insere(pair.main.data(), pair.ext.data()), ZV_OK);
        const std::string nsu = pair.nsu();
        EXPECT_EQ(nsu.size(), 6u);
        // The stored NSU is exactly 6 characters followed by a zero byte.
        EXPECT_EQ(pair.main[TRN_OFFSET_NSU + 6], 0);
        EXPECT_EQ(pair.text(TRN_OFFSET_ANO, 5), "2026");
        EXPECT_EQ(pair.text(TRN_OFFSET_MMDD, 5), "0315");
        EXPECT_EQ(pair.text(TRN_OFFSET_HORA, 7), "123456");
        nsus.push_back(nsu);

        TrnPair back;
        // Reading back by the NSU the insert returned must give the same mark and an identical
        // complementary record.
        ASSERT_EQ(LogModuloLe("EMP00002", back.main.data(), back.ext.data(), nsu.c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(back.mark(), pair.mark());
        EXPECT_EQ(back.ext, pair.ext);
        EXPECT_EQ(back.text(TRN_OFFSET_HORA, 7), "123456");
        TrnPair estab;
        // The Estab read finds the same main record for every case, including those inserted with
        // a null establishment.
        ASSERT_EQ(LogModuloLeEstab("EMP00002", "LOJA0001", estab.main.data(), estab.ext.data(),
                                   nsu.c_str(), "0315"),
                  ZV_OK);
        EXPECT_EQ(estab.main, back.main);
    }
    // Each insert took the next NSU.
    for (size_t i = 1; i < nsus.size(); ++i) EXPECT_LT(nsus[i - 1], nsus[i]);
}

TEST_F(LogModulo, EveryRewriteChangesTheStoredRecord) {
    using Grava = std::function<int32_t(const TrnPair&, const char* nsu)>;
    struct Case {
        const char* name;
        Grava grava;
    };
    const Case cases[] = {
        {"LogModuloGrava",
         [](const TrnPair& p, const char* nsu) {
             return LogModuloGrava("EMP00002", p.main.data(), p.ext.data(), nsu, nullptr);
         }},
        {"LogModuloGravaFlags",
         [](const TrnPair& p, const char* nsu) {
             return LogModuloGravaFlags("EMP00002", p.main.data(), p.ext.data(), nsu, "0315", 1);
         }},
        {"LogModuloGravaEstab",
         [](const TrnPair& p, const char* nsu) {
             return LogModuloGravaEstab("EMP00002", "LOJA0001", p.main.data(), p.ext.data(), nsu,
                                        nullptr);
         }},
        {"LogModuloGravaEstabFlags",
         [](const TrnPair& p, const char* nsu) {
             // Here the establishment and the complementary record are both null; the check on the
             // extra mark shows the stored complementary record still holds T1 afterwards.
             return LogModuloGravaEstabFlags("EMP00002", nullptr, p.main.data(), nullptr, nsu,
                                             nullptr, 0);
         }},
    };
    const TrnPair original = insert("T1");
    const std::string nsu = original.nsu();
    // Pre-incrementing gives each case a new ESTADO value (2, 3, 4, 5), so a write that did
    // nothing would fail the check.
    uint8_t state = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrnPair pair;
        ASSERT_EQ(LogModuloLe("EMP00002", pair.main.data(), pair.ext.data(), nsu.c_str(), nullptr),
                  ZV_OK);
        pair.main[TRN_OFFSET_ESTADO] = ++state;
        ASSERT_EQ(c.grava(pair, nsu.c_str()), ZV_OK);
        TrnPair back;
        ASSERT_EQ(LogModuloLe("EMP00002", back.main.data(), back.ext.data(), nsu.c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(back.main[TRN_OFFSET_ESTADO], state);
        EXPECT_EQ(back.ext_mark(), "T1");
    }
}

TEST_F(LogModulo, TheSearchCallsMapTheirResultsToThreeValues) {
    const TrnPair t1 = insert("T1");
    insert("T2");
    BuscaLog* busca = nullptr;
    // `BUSCA_LOG_TRAS` walks backwards from the newest record, so the first read returns T2, then
    // T1.
    ASSERT_EQ(LogModuloIniciaBusca(&busca, "EMP00002", nullptr, BUSCA_LOG_TRAS), ZV_OK);
    TrnPair got;
    // Rewriting through a cursor that has not read anything yet gives 1, the failure value.
    EXPECT_EQ(LogModuloGravaBusca(busca, got.main.data(), nullptr), 1);  // nothing read yet
    ASSERT_EQ(LogModuloLeBusca(busca, got.main.data(), got.ext.data()), 0);
    EXPECT_EQ(got.mark(), "T2");
    // This ESTADO change on T2 is written through the cursor; the forward search below reads 7
    // back from the file.
    got.main[TRN_OFFSET_ESTADO] = 7;
    EXPECT_EQ(LogModuloGravaBuscaEstab(busca, got.main.data(), got.ext.data()), 0);
    ASSERT_EQ(LogModuloLeBuscaEstab(busca, got.main.data(), got.ext.data()), 0);
    EXPECT_EQ(got.mark(), "T1");
    // After both records have been read, the next read gives 2 (end) rather than 1.
    EXPECT_EQ(LogModuloLeBusca(busca, got.main.data(), got.ext.data()), 2);  // the end
    EXPECT_EQ(LogModuloFinalizaBusca(&busca), ZV_OK);
    // `LogModuloFinalizaBusca` releases the cursor and sets the caller's pointer to null.
    EXPECT_EQ(busca, nullptr);

    // The rewrite reached the file; a search from an NSU runs forward.
    ASSERT_EQ(LogModuloIniciaBuscaNsu(&busca, "EMP00002", "0315", t1.nsu().c_str()), ZV_OK);
    ASSERT_EQ(LogModuloLeBusca(busca, got.main.data(), got.ext.data()), 0);
    EXPECT_EQ(got.mark(), "T1");
    ASSERT_EQ(LogModuloLeBusca(busca, got.main.data(), got.ext.data()), 0);
    EXPECT_EQ(got.mark(), "T2");
    EXPECT_EQ(got.main[TRN_OFFSET_ESTADO], 7);
    // The Estab finalizer also closes a cursor that was opened by `IniciaBuscaNsu`.
    EXPECT_EQ(LogModuloFinalizaBuscaEstab(&busca), ZV_OK);

    // A record that cannot be read any more is a failure (1), not the end.
    ASSERT_EQ(LogModuloIniciaBuscaEstab(&busca, "EMP00002", nullptr, nullptr, BUSCA_LOG_TRAS),
              ZV_OK);
    // After the cursor is opened, the day's file is cut to `TRN_TAM_REGISTRO` bytes, which leaves
    // one record, so the newest record the backward cursor expects can no longer be read.
    ASSERT_EQ(truncate((root_ / "log/empresas/EMP00002/LOG_0315.265").c_str(), TRN_TAM_REGISTRO),
              0);
    EXPECT_EQ(LogModuloLeBusca(busca, got.main.data(), got.ext.data()), 1);
    EXPECT_EQ(LogModuloFinalizaBusca(&busca), ZV_OK);
}

TEST_F(LogModulo, TheScanRunsOnTheCallersThreadOverToday) {
    insert("T1");
    insert("T2");
    g_visits = 0;
    // With null filters the scan calls the callback once for each record of the day, and it has
    // finished by the time it returns, because `g_visits` is checked at once.
    EXPECT_EQ(LogModuloVarreTudo(nullptr, nullptr, 0, count_visit), ZV_OK);
    EXPECT_EQ(g_visits, 2);
}

// A rede value of 1000 is rejected with `ZV_EINVAL` and the error code is named in the text; 265
// is accepted and the text becomes empty. A null text buffer gives the same result code.
TEST_F(LogModulo, ADefinitionFailureIsNamedInTheErrorText) {
    struct Case {
        int32_t rede;
        int32_t expected;
        const char* text;
    };
    const Case cases[] = {
        {1000, ZV_EINVAL, "Erro 'ZV_EINVAL' na definicao da Log deste modulo"},
        {265, ZV_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rede);
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        definicao.rede = c.rede;
        char text[256];
        // Filling the buffer with 'x' makes the success case prove the call writes an empty string
        // instead of leaving the buffer alone.
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(DefineLogModulo(&definicao, sizeof(definicao), text), c.expected);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(DefineLogModulo(&definicao, sizeof(definicao), nullptr), c.expected);
    }
}

// The checks map the positional arguments: 565 is the record size, 41 the complementary size and
// 24 its index offset. Then come rede 265 and the pairs (195,20) embaralha, (3,5) embaralha_compl,
// (37,8) empresa, (50,2) rede key, (300,8) desfaz, (100,12) cancel and (310,1) tipo desfaz.
TEST_F(LogModulo, TheShortDefinitionsFillTheirFieldsAndLeaveTheRestZero) {
    ASSERT_EQ(DefineLogModuloChaves("265", 565, "265", 41, 24, AceitaDefinicaoLog, 265, 195, 20,
                                    3, 5, 37, 8, 50, 2, 300, 8, 100, 12, 310, 1),
              ZV_OK);
    // The pointer is fetched once and reused after each redefinition, so the configuration stays
    // at the same address.
    const ConfiguracaoLog* c = ObtemConfiguracaoLog();
    EXPECT_EQ(c->tam_registro, 565);
    EXPECT_EQ(c->tam_registro_compl, 41);
    EXPECT_EQ(c->offset_indice_compl, 24);
    EXPECT_EQ(c->rede, 265);
    auto pair = [](const CampoChaveLog& f) { return std::make_pair(f.offset, f.tamanho); };
    EXPECT_EQ(pair(c->embaralha), std::make_pair(195, 20));
    EXPECT_EQ(pair(c->embaralha_compl), std::make_pair(3, 5));
    EXPECT_EQ(pair(c->chave_empresa), std::make_pair(37, 8));
    EXPECT_EQ(pair(c->chave_rede), std::make_pair(50, 2));
    EXPECT_EQ(pair(c->chave_desfaz), std::make_pair(300, 8));
    EXPECT_EQ(pair(c->chave_cancel), std::make_pair(100, 12));
    EXPECT_EQ(pair(c->chave_tipo_desfaz), std::make_pair(310, 1));

    // The Embaralhado form sets embaralha and sets the key fields it does not take back to zero.
    ASSERT_EQ(DefineLogModuloEmbaralhado("265", 565, "265", 41, 24, AceitaDefinicaoLog, 265, 195,
                                         20, 0, 0),
              ZV_OK);
    EXPECT_EQ(pair(c->embaralha), std::make_pair(195, 20));
    EXPECT_EQ(pair(c->chave_empresa), std::make_pair(0, 0));
    EXPECT_EQ(pair(c->chave_cancel), std::make_pair(0, 0));

    // The Simples form sets rede from its last argument and clears the complementary size and
    // embaralha.
    ASSERT_EQ(DefineLogModuloSimples("265", 565, nullptr, 0, 0, nullptr, 12), ZV_OK);
    EXPECT_EQ(c->rede, 12);
    EXPECT_EQ(c->tam_registro_compl, 0);
    EXPECT_EQ(pair(c->embaralha), std::make_pair(0, 0));
}

TEST_F(LogModulo, The500KDefaultIsOneForAnyNonzeroMode) {
    // The previous default is saved and restored at the end so later tests see the 500K mode they
    // started with.
    const int32_t previous = ObtemConfiguracaoLog()->modo_500k_padrao;
    // Worked cases: modes 5, 1 and -2 all store 1; only 0 stores 0.
    for (const auto& [modo, expected] : {std::pair{5, 1}, std::pair{0, 0}, std::pair{1, 1},
                                         std::pair{-2, 1}}) {
        SCOPED_TRACE(modo);
        EXPECT_EQ(DefineModo500KLogModulo(modo), ZV_OK);
        EXPECT_EQ(ObtemConfiguracaoLog()->modo_500k_padrao, expected);
    }
    DefineModo500KPadrao(previous);
}

TEST_F(LogModulo, TheExportCallsSetThePiecesOfTheComplementaryRecord) {
    using Define = std::function<int32_t()>;
    struct Case {
        const char* name;
        Define define;
        std::vector<std::pair<int32_t, int32_t>> pieces;
    };
    // The list form is closed by a {0,0} entry.
    const PedacoExportacao list[] = {{15, 100}, {0, 0}};
    // Each later piece is clipped to the 41-byte end: (15,100) becomes (15,26) because 15 + 26 =
    // 41. The first piece always starts at 0 with the given beginning length.
    const Case cases[] = {
        {"whole", [] { return ExportaComplementarLogModulo(); }, {{0, 41}}},
        {"beginning", [] { return ExportaInicioComplementarLogModulo(10); }, {{0, 10}}},
        {"further arguments",
         [] { return DefineExportacaoLogModulo(10, int32_t{15}, int32_t{100}, int32_t{0}); },
         {{0, 10}, {15, 26}}},
        {"list", [&] { return DefineExportacaoLogModuloV(10, list); }, {{0, 10}, {15, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.define(), ZV_OK);
        const ConfiguracaoLog* conf = ObtemConfiguracaoLog();
        std::vector<std::pair<int32_t, int32_t>> pieces;
        // `pedacos_exportacao` gives how many entries of the parallel offset and size arrays are
        // in use.
        for (int32_t i = 0; i < conf->pedacos_exportacao; ++i)
            pieces.emplace_back(conf->exportacao_offset[i], conf->exportacao_tamanho[i]);
        EXPECT_EQ(pieces, c.pieces);
    }
}

}  // namespace
