/*
 * Checks how DefineLog turns a module's DefinicaoLog into the shared ConfiguracaoLog that
 * ObtemConfiguracaoLog returns, how conflog.ini settings override it, and how the LogFlex flags
 * word is built. Each test starts from the definition that PreencheDefinicaoLogTrn fills in,
 * changes fields or writes a config file through the JournalRoot fixture, calls DefineLog, and
 * reads the configuration back. The configuration is shared between calls. A later DefineLog
 * replaces it but keeps the per-network size table, and it drops cached file definitions that are
 * no longer in use.
 */
#include "stores/journal_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/journal_support.h"
#include "stores/trn_record.h"

namespace {

using zvtest::JournalRoot;

// Fixture that adds only a way to get a fresh base definition, so each case can change its own
// copy.
class JournalConfig : public JournalRoot {
protected:
    // Returns a new copy each call, so changes made by one case never reach the next.
    static DefinicaoLog module() {
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        return definicao;
    }
};

TEST_F(JournalConfig, TheModuleDefinitionSetsTheJournalUp) {
    // A zero-filled record that is used only to call the tem_compl callback.
    uint8_t record[TRN_TAM_REGISTRO] = {};
    define_module();
    const ConfiguracaoLog& c = *ObtemConfiguracaoLog();
    EXPECT_STREQ(c.pasta, "./log");
    // The extension text matches the three-digit network 265.
    EXPECT_STREQ(c.extensao, "265");
    EXPECT_STREQ(c.extensao_compl, "265");
    EXPECT_EQ(c.tam_registro, 565);
    EXPECT_EQ(c.tam_registro_compl, 41);
    EXPECT_EQ(c.offset_indice_compl, 24);
    // The base module's callback reports a complementary record even for a zero-filled record.
    EXPECT_EQ(c.tem_compl(record), 1);
    EXPECT_EQ(c.rede, 265);
    EXPECT_EQ(c.tipo_log, 1);
    EXPECT_EQ(c.embaralha.offset, 195);
    EXPECT_EQ(c.embaralha.tamanho, 20);
    EXPECT_EQ(c.embaralha_compl.tamanho, 0);
    EXPECT_EQ(c.chave_empresa.offset, 37);
    EXPECT_EQ(c.chave_empresa.tamanho, 8);
    EXPECT_EQ(c.chave_rede.tamanho, 0);
    EXPECT_EQ(c.chave_cancel.tamanho, 0);
    // A single export piece covers the whole 41-byte complementary record, from offset 0.
    ASSERT_EQ(c.pedacos_exportacao, 1);
    EXPECT_EQ(c.exportacao_offset[0], 0);
    EXPECT_EQ(c.exportacao_tamanho[0], 41);
    // The size table is indexed by network number: 265 holds this module's sizes, 194 holds sizes
    // set up elsewhere, and 1 was never filled, so it reads 0.
    EXPECT_EQ(c.tamanhos[265].principal, 565);
    EXPECT_EQ(c.tamanhos[265].complementar, 41);
    EXPECT_EQ(c.tamanhos[194].principal, 335);
    EXPECT_EQ(c.tamanhos[1].principal, 0);
    // Trunk mode is on by default: files per group for companies that have one.
    EXPECT_EQ(LeFlagsLogFlex(), LOG_POR_EMPRESA | LOG_MODO_TRONCO);
    // These getters read single bits of the same flags word: the per-company bit is set, the
    // others are not.
    EXPECT_EQ(VerificaLogPorEmpresa(), 1);
    EXPECT_EQ(VerificaLogExtensaoRede(), 0);
    EXPECT_EQ(VerificaLogPorEstabelecimento(), 0);
}

// Each case changes one thing in a fresh base definition, expects a result code, and optionally
// inspects the stored configuration.
TEST_F(JournalConfig, DefinitionsAreCheckedField_by_field) {
    struct Case {
        const char* name;
        std::function<void(DefinicaoLog&)> change;
        int32_t result;
        std::function<void(const ConfiguracaoLog&)> check;
    };
    // The bounds below: network up to 999 (1000 fails), extension exactly three characters, record
    // size non-zero, and a complementary index offset that leaves 4 bytes in the 565-byte record
    // (561 passes, 562 and -1 fail). Flags 0x4, 0x13 and 0x3 map to log types 2, 5 and 3; 0x20 is
    // refused.
    const Case cases[] = {
        {"network 999", [](DefinicaoLog& d) { d.rede = 999; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_STREQ(c.extensao_compl, "999"); }},
        {"network 1000", [](DefinicaoLog& d) { d.rede = 1000; }, ZV_EINVAL, nullptr},
        {"extension of 2", [](DefinicaoLog& d) { d.extensao = "26"; }, ZV_EINVAL, nullptr},
        {"extension of 4", [](DefinicaoLog& d) { d.extensao = "2650"; }, ZV_EINVAL, nullptr},
        {"record size 0", [](DefinicaoLog& d) { d.tam_registro = 0; }, ZV_EINVAL, nullptr},
        {"scramble 25 counts as 20",
         [](DefinicaoLog& d) {
             // Scramble lengths above 20 are not refused; both the main and the complementary
             // length are cut to 20.
             d.tam_embaralha = 25;
             d.tam_embaralha_compl = 21;
         },
         ZV_OK,
         [](const ConfiguracaoLog& c) {
             EXPECT_EQ(c.embaralha.tamanho, 20);
             EXPECT_EQ(c.embaralha_compl.tamanho, 20);
         }},
        {"index at size - 4", [](DefinicaoLog& d) { d.offset_indice_compl = 561; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_EQ(c.offset_indice_compl, 561); }},
        {"index at size - 3", [](DefinicaoLog& d) { d.offset_indice_compl = 562; }, ZV_EINVAL,
         nullptr},
        {"negative index", [](DefinicaoLog& d) { d.offset_indice_compl = -1; }, ZV_EINVAL,
         nullptr},
        {"complementary without callback", [](DefinicaoLog& d) { d.tem_compl = nullptr; },
         ZV_EINVAL, nullptr},
        {"complementary size 0", [](DefinicaoLog& d) { d.tam_registro_compl = 0; }, ZV_EINVAL,
         nullptr},
        {"no complementary records",
         [](DefinicaoLog& d) {
             // Dropping the callback alone is refused, but dropping it together with the
             // complementary extension is accepted.
             d.extensao_compl = nullptr;
             d.tem_compl = nullptr;
         },
         ZV_OK,
         [](const ConfiguracaoLog& c) {
             // With no complementary records, the size becomes 0, the extension falls back to the
             // main "265", and a callback that answers 0 takes the place of the missing one.
             uint8_t record[8] = {};
             EXPECT_EQ(c.tam_registro_compl, 0);
             EXPECT_STREQ(c.extensao_compl, "265");
             EXPECT_EQ(c.tem_compl(record), 0);
         }},
        {"key fields in and out of range",
         [](DefinicaoLog& d) {
             // Out-of-range keys do not fail DefineLog; they are reset to offset 0 and size 0.
             // Here empresa, rede and tipo_desfaz are kept (564 + 1 ends exactly at byte 565),
             // while desfaz and cancel are reset.
             d.chave_empresa = {37, 9};
             d.chave_rede = {100, 2};
             d.chave_desfaz = {200, 10};
             d.chave_cancel = {300, 34};
             d.chave_tipo_desfaz = {564, 1};
         },
         ZV_OK,
         [](const ConfiguracaoLog& c) {
             EXPECT_EQ(c.chave_empresa.offset, 37);
             EXPECT_EQ(c.chave_empresa.tamanho, 9);
             EXPECT_EQ(c.chave_rede.tamanho, 2);
             EXPECT_EQ(c.chave_desfaz.offset, 0);
             EXPECT_EQ(c.chave_desfaz.tamanho, 0);
             EXPECT_EQ(c.chave_cancel.tamanho, 0);
             EXPECT_EQ(c.chave_tipo_desfaz.offset, 564);
         }},
        {"cancel key past the record", [](DefinicaoLog& d) { d.chave_cancel = {550, 16}; },
         ZV_OK,
         [](const ConfiguracaoLog& c) {
             // 550 + 16 = 566 runs past the 565-byte record, so the key is cleared.
             EXPECT_EQ(c.chave_cancel.offset, 0);
             EXPECT_EQ(c.chave_cancel.tamanho, 0);
         }},
        {"negative key offset", [](DefinicaoLog& d) { d.chave_empresa = {-1, 8}; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_EQ(c.chave_empresa.tamanho, 0); }},
        {"flags 0x4", [](DefinicaoLog& d) { d.flags = 0x4; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_EQ(c.tipo_log, 2); }},
        {"flags 0x13", [](DefinicaoLog& d) { d.flags = 0x13; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_EQ(c.tipo_log, 5); }},
        {"flags 0x3", [](DefinicaoLog& d) { d.flags = 0x3; }, ZV_OK,
         [](const ConfiguracaoLog& c) { EXPECT_EQ(c.tipo_log, 3); }},
        {"flags 0x20", [](DefinicaoLog& d) { d.flags = 0x20; }, ZV_EINVAL, nullptr},
    };
    // The stored configuration persists across cases, so a check only runs where it reads the
    // configuration this case just defined successfully.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefinicaoLog definicao = module();
        c.change(definicao);
        // DefineLog also receives the struct size, which lets it refuse a definition built with
        // another layout (see the next test).
        EXPECT_EQ(DefineLog(&definicao, sizeof(definicao)), c.result);
        if (c.check) c.check(*ObtemConfiguracaoLog());
    }
}

TEST_F(JournalConfig, RefusesAnotherRecordLayoutAndInvalidFlagsWithTheirMessage) {
    DefinicaoLog definicao = module();
    // A size 4 bytes short is refused, and so is a null definition.
    EXPECT_EQ(DefineLog(&definicao, sizeof(definicao) - 4), ZV_EINVAL);
    EXPECT_EQ(DefineLog(nullptr, sizeof(definicao)), ZV_EINVAL);
    // Messages are recorded only from here on, so only the flags message is counted.
    fwtest::SinkRecording sink;
    definicao.flags = 0x20;
    EXPECT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_EINVAL);
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    // The rejected flags are printed in the message as eight hex digits.
    EXPECT_EQ(fwtest::Messages()[0], "Flags invalidas para tipo de Log. Encontrou 0x00000020");
}

// With no config file and module flags 0, the per-company bit is absent; compare the base module,
// which also sets LOG_POR_EMPRESA. That bit therefore comes from the module's flags.
TEST_F(JournalConfig, WithoutConflogAModuleOfFlags0GetsTheDefaults) {
    DefinicaoLog definicao = module();
    definicao.flags = 0;
    ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
    const ConfiguracaoLog& c = *ObtemConfiguracaoLog();
    EXPECT_EQ(c.tipo_log, 0);
    EXPECT_EQ(LeFlagsLogFlex(), LOG_MODO_TRONCO);
    EXPECT_EQ(c.offset_nsu_habilitado, 0);
    EXPECT_EQ(c.offset_nsu, 0u);
    EXPECT_EQ(c.compara_gravado, 0);
    EXPECT_STREQ(c.pasta, "./log");
}

TEST_F(JournalConfig, ConflogSettingsAreRead) {
    // The mixed-case file name is still found, and the folder comes back lowercased. OffsetNsu=-5
    // ends up as 0, while OffsetNsu500K=7 is kept.
    write_config("ConfLog.ini",
                 "[Geral]\nComparaRegistroGravado=1\n"
                 "[Log]\nPathLogsKorvo=/Tmp/Journal\nHabilitaOffsetNsu=1\nOffsetNsu=-5\n"
                 "OffsetNsu500K=7\nTipoLog=2\n"
                 "[LogRede_265]\nTipoLog=4\n");
    DefinicaoLog definicao = module();
    definicao.flags = 0;
    ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
    const ConfiguracaoLog& c = *ObtemConfiguracaoLog();
    EXPECT_EQ(c.compara_gravado, 1);
    EXPECT_STREQ(c.pasta, "/tmp/journal");
    EXPECT_EQ(c.offset_nsu, 0u);
    EXPECT_EQ(c.offset_nsu_500k, 7u);
    EXPECT_EQ(c.offset_nsu_habilitado, 1);
    // The [LogRede_265] section wins over [Log], and TipoLog 4 maps to type 3, as in the table of
    // the next test.
    EXPECT_EQ(c.tipo_log, 3);  // TipoLog 4 of the network

    definicao.rede = 300;      // no section of its own: [Log] TipoLog 2
    ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
    // c refers to the shared configuration, so it shows the new definition without being fetched
    // again.
    EXPECT_EQ(c.tipo_log, 2);
}

// Maps each TipoLog value to a log type: 1→0, 2→2, 3→1, 4→3, 5→5, while 6 and 0 both give 0.
TEST_F(JournalConfig, LogTypesFromTheTipoLogValues) {
    struct Case {
        int32_t value;
        int32_t type;
    };
    const Case cases[] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 5}, {6, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        write_config("conflog.ini", "[Log]\nTipoLog=" + std::to_string(c.value) + "\n");
        int32_t type = -1;
        // Reads the preferred type straight from the config file for network 265, without a prior
        // DefineLog.
        ASSERT_EQ(IdentificaLogPreferida(265, 0, &type), ZV_OK);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(JournalConfig, LogFlexSwitchesOnlyWithTheirExactValues) {
    define_module();
    struct Case {
        const char* section;
        uint32_t flags;
    };
    // Relative to the default 0x101 (per-company 0x001 plus trunk 0x100), only exact values have
    // an effect: trunk 0 or 2 clears 0x100, 500K=1 adds 0x010, 500K=2 adds 0x410, 1M=1 adds 0x020,
    // and skip=1 adds 0x200. 500K=3 and 1M=2 leave the word unchanged.
    const Case cases[] = {
        {"HabilitaModoTronco=0\n", 0x001},
        {"HabilitaModoTronco=2\n", 0x001},
        {"HabilitaModo500K=1\n", 0x111},
        {"HabilitaModo500K=2\n", 0x511},
        {"HabilitaModo500K=3\n", 0x101},
        {"HabilitaModo1M=1\n", 0x121},
        {"HabilitaModo1M=2\n", 0x101},
        {"HabilitaSkipCronico=1\n", 0x301},
        {"HabilitaModo500K=1\nHabilitaSkipCronico=1\nHabilitaModoTronco=0\n", 0x211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        write_config("conflog.ini", std::string("[LogFlex]\n") + c.section);
        EXPECT_EQ(LeFlagsLogFlex(), c.flags);
    }
}

TEST_F(JournalConfig, TheDefault500KModeTakesEffectForLaterFlagsWords) {
    define_module();
    // Only 0, 1 and 2 are accepted as the default; 5 is refused.
    EXPECT_EQ(DefineModo500KPadrao(5), ZV_EINVAL);
    EXPECT_EQ(DefineModo500KPadrao(2), ZV_OK);
    EXPECT_EQ(LeFlagsLogFlex(), 0x511u);
    EXPECT_EQ(DefineModo500KPadrao(1), ZV_OK);
    EXPECT_EQ(LeFlagsLogFlex(), 0x111u);
    write_config("conflog.ini", "[LogFlex]\nHabilitaModo500K=0\n");
    // An explicit HabilitaModo500K=0 in the config overrides the programmatic default.
    EXPECT_EQ(LeFlagsLogFlex(), 0x101u);
    // Puts the default back to 0 so that it does not carry into later flag reads.
    EXPECT_EQ(DefineModo500KPadrao(0), ZV_OK);
}

TEST_F(JournalConfig, ASecondDefinitionKeepsTheSizeTableAndDropsIdleFileDefinitions) {
    define_module();
    // The configuration is handed out as const; the cast lets the test mark the size table so it
    // can tell whether a later definition refills it.
    ConfiguracaoLog& table = const_cast<ConfiguracaoLog&>(*ObtemConfiguracaoLog());
    table.tamanhos[5].principal = 777;   // a table filled once is not filled again

    // A company without group gets its own file; once that choice is cached, a file of the
    // log folder that appears later is not seen ...
    const int64_t now = BK_Time64();
    ContextoLog contexto = context("EMP00001", now);
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    // Flags 1 means the company's own file, since no group and no existing file were found.
    EXPECT_EQ(definicao.flags, 1u);
    ZV_DirCreate((root_ / "log").c_str(), 1);
    // data_texto + 4 skips the year, so the name carries month and day, as in LOG_0315.265.
    zvtest::put_file(root_ / ("log/LOG_" + std::string(contexto.data_texto + 4) + ".265"), "");
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    EXPECT_EQ(definicao.flags, 1u);

    // ... until a new definition drops the idle entries.
    define_module();
    EXPECT_EQ(ObtemConfiguracaoLog()->tamanhos[5].principal, 777);
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    // After the new definition the pair is established anew, and the file in the log folder now
    // wins (flags 0).
    EXPECT_EQ(definicao.flags, 0u);
    // Writes 214 back into entry 5; define_module does not refill the table, so later definitions
    // see this value.
    table.tamanhos[5].principal = 214;
}

}  // namespace
