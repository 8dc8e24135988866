/*
 * Checks the EMV table code for a network: fixed-width AID and CA key records built from their
 * parameters, a two-half digest over stored records, and a writer that stages records and commits
 * them to ini files. Golden texts assembled column by column pin the record layouts, so a change
 * to any width or padding shows up here. Writer tests run in a product root under a fixed clock.
 * They call AbreArquivoEmv, then the Grava calls, then FinalizaArquivoEmv or CancelaArquivoEmv,
 * and read the table, geral.emv and their counters back. The option tests cover appending options
 * to a text and reading them from layered confemv.ini files.
 */
#include "networks/emv_tabela.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/md5.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

// Builds the zero-filled stretches of the golden texts.
std::string Z(size_t n) { return std::string(n, '0'); }

// The record parameters of the golden texts below.
BK_ParamAidEmv AidParam() {
    // Value-initialised, so the contactless mode and the explicit lengths, which are not set here,
    // read as null or zero.
    BK_ParamAidEmv p{};
    p.adquirente = 5;
    p.sequencia = 1;
    p.aid = "A0000000031010";
    p.tipo_aplicacao = "1";
    p.nome_aplicacao = "VISA CREDITO";
    p.numero_versoes = "03";
    p.versao[0] = "8C";
    p.versao[1] = "0096";
    p.versao[2] = "00840";  // one character too many: the leftmost four stay
    p.pais = "76";
    p.moeda = "986";
    p.expoente_moeda = "2";
    p.estabelecimento = "123456789";
    p.mcc = "5411";
    p.terminal = "EMP00001";
    p.capacidades = "E0F8C8";
    p.capacidades_adicionais = "6000F0A001";
    p.tipo_terminal = "22";
    p.tac_default = "DC4000A800";
    p.tac_denial = "0010000000";
    p.tac_online = "DC4004F800";
    p.limite_piso = 0x1F40;
    p.categoria = "R";
    p.ctls_valor_zero = "1";
    p.ctls_limite_trn = 0x2710;
    p.ctls_limite_piso = 0x1388;
    p.ctls_limite_cvm = 0x3A98;
    p.ctls_versao = "2";
    p.ctls_caractere = "1";
    p.tdol = "9F0206";
    p.ddol = "9F3704";
    p.resposta[0] = "Y1";
    p.resposta[1] = "Z1";
    p.resposta[2] = "Y3";
    p.resposta[3] = "Z3";
    p.ctls_tac_default = "F45084800C";
    p.ctls_tac_denial = "0";
    p.ctls_tac_online = "F45084800C";
    return p;
}

// The 284 characters of AidParam() written out by column.
const std::string kAid284 = std::string("284") + "1" + "05" + "01" + "07" + "A0000000031010" + Z(18) +
                            "01" + "VISA CREDITO    " + "03" + "8C00" + "0096" + "0084" + "076" + "986" +
                            "2" + "000000123456789" + "5411" + "EMP00001" + "E0F8C8" + "6000F0A001" +
                            "22" + "DC4000A800" + "0010000000" + "DC4004F800" + "00001F40" + "R" +
                            Z(31) + Z(34) + "9F0206" + Z(34) + "9F3704" + "Y1Z1Y3Z3";

std::string Aid314() {
    std::string s = kAid284;
    // The 31 zero characters at 165 are replaced by the contactless part: zero-value flag, mode,
    // three limits as eight hex digits each, the CTLS version as four digits and the character
    // (1+1+8+8+8+4+1 = 31). The three 10-character contactless TACs are then appended: 284 + 30 =
    // 314. The denial TAC "0" comes out as ten zeros.
    s.replace(165, 31, std::string("1") + "2" + "00002710" + "00001388" + "00003A98" + "0002" + "1");
    return s + "F45084800C" + "0000000000" + "F45084800C";
}

BK_ParamCaKeyEmv CaKeyParam() {
    // Value-initialised so modulo_tamanho and expoente_tamanho are zero and the lengths come from
    // the texts.
    BK_ParamCaKeyEmv p{};
    p.adquirente = 5;
    p.sequencia = 2;
    p.rid = "A000000003";
    p.indice = "92";
    p.parametro1 = "00";
    p.expoente = "03";
    p.modulo = "0123456789ABCDEF";
    p.status_verificacao = "1";
    p.verificacao = "429C954A3859CEF91295F663C963E582ED6EB253";
    p.parametro2 = "16";
    return p;
}

const std::string kCaKey = std::string("611") + "2" + "05" + "02" + "A000000003" + "92" + "00" + "1" +
                           "030000" + "008" + "0123456789ABCDEF" + Z(480) + "1" +
                           "429C954A3859CEF91295F663C963E582ED6EB253" + Z(8) + "16" + Z(32);

// The returned length must match the text's own length.
std::string Aid(const BK_ParamAidEmv& p) {
    BK_RegistroAidEmv r;
    const int32_t n = MontaRegistroAidEmv(&r, &p);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(r.texto));
    return r.texto;
}

std::string CaKey(const BK_ParamCaKeyEmv& p) {
    BK_RegistroCaKeyEmv r;
    // Every CA key record is 611 characters long, the number that also opens the text.
    EXPECT_EQ(MontaRegistroCaKeyEmv(&r, &p), 611);
    return r.texto;
}

// An AID record of the golden form with its own AID text (the duplicate check's key).
std::string AidNumero(int i, const char* terminal = "EMP00001") {
    BK_ParamAidEmv p = AidParam();
    char aid[16];
    // "A00000" plus eight digits gives a 14-character AID distinct for each i. The copy is stored
    // before the buffer goes out of scope because Aid builds the record inside this call.
    std::snprintf(aid, sizeof aid, "A00000%08d", i);
    p.aid = aid;
    p.terminal = terminal;
    return Aid(p);
}

std::string CaKeyNumero(int i) {
    BK_ParamCaKeyEmv p = CaKeyParam();
    char indice[4];
    // Two digits of i give the key index. Keys 1 and 101 would share an index, but the tests stay
    // below 100.
    std::snprintf(indice, sizeof indice, "%02d", i % 100);
    p.indice = indice;
    return CaKey(p);
}

TEST(EmvRegistro, GoldenTextsFromTheirColumns) {
    EXPECT_EQ(kAid284.size(), 284u);
    // Fields are right-aligned with zeros (country 76 to 076, establishment to 15 digits, floor
    // limit as eight hex digits), the name is left-aligned with spaces, and versions keep their
    // leftmost four characters, padded with zeros on the right. The AID length column is "07" for
    // 14 characters, half the character count.
    EXPECT_EQ(Aid(AidParam()), kAid284);  // no contactless mode: 165-195 are '0'

    BK_ParamAidEmv ctls = AidParam();
    ctls.ctls_modo = "2";
    EXPECT_EQ(Aid(ctls), Aid314());
    EXPECT_EQ(Aid314().size(), 314u);

    ctls.ctls_modo = "0";  // mode "0" is no contactless part
    EXPECT_EQ(Aid(ctls), kAid284);

    EXPECT_EQ(kCaKey.size(), 611u);
    EXPECT_EQ(CaKey(CaKeyParam()), kCaKey);
}

TEST(EmvRegistro, ExplicitLengthsAndEmptyColumns) {
    BK_ParamAidEmv p = AidParam();
    p.aid_tamanho = 10;  // cut to 10 characters: length 05
    p.nome_aplicacao = nullptr;
    p.tdol = nullptr;
    std::string esperado = kAid284;
    // An AID cut to 10 characters gives length 05, and the 32-character AID column is zero-filled
    // on the right.
    esperado.replace(8, 34, "05A000000003" + Z(22));
    // A null name leaves its 16-character column as spaces.
    esperado.replace(44, 16, std::string(16, ' '));
    // A null TDOL leaves the whole 40-character column at 196 as zeros, where the golden text has
    // 34 zeros and the TDOL.
    esperado.replace(196, 40, Z(40));
    EXPECT_EQ(Aid(p), esperado);

    BK_ParamCaKeyEmv c = CaKeyParam();
    c.modulo_tamanho = 10;
    c.expoente = "010001";
    c.expoente_tamanho = 40;  // does not fit its column: taken up to the column
    std::string chave = kCaKey;
    // At offset 22: exponent length in bytes, then the six-character exponent column, then the
    // module length in bytes and the module. An explicit module length of 10 gives "005" and only
    // the first ten characters. An exponent length of 40 is held to the six-character column, so
    // "010001" gives "3".
    chave.replace(22, 26, "3" "010001" "005" "0123456789" + Z(6));
    EXPECT_EQ(CaKey(c), chave);
}

TEST(EmvRegistro, BaseNames) {
    const struct {
        int32_t rede;
        const char* nome;
    } casos[] = {{5, "redecard"}, {125, "visanet"}, {194, "amex"}, {265, "tab_0265"}, {7, "tab_0007"}};
    // Networks 5, 125 and 194 have named bases. Any other network gets tab_ followed by four
    // digits, and the return is the name's length.
    for (const auto& c : casos) {
        char nome[32];
        EXPECT_EQ(NomeArquivoEmv(c.rede, nome, sizeof nome), static_cast<int32_t>(std::strlen(c.nome)));
        EXPECT_STREQ(nome, c.nome) << c.rede;
    }
}

// ---- Digest ---------------------------------------------------------------------------------

std::vector<uint8_t> Md5(const std::string& s) {
    std::vector<uint8_t> d(16);
    ZV_Md5(d.data(), s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

std::vector<uint8_t> Soma(int32_t tipo, const std::string& registro) {
    // EMV_HASH_TAMANHO is 32 bytes: two 16-byte halves.
    std::vector<uint8_t> soma(EMV_HASH_TAMANHO);
    IniciaHashTabEmv(soma.data());
    AcumulaHashTabEmv(tipo, registro.c_str(), soma.data());
    return soma;
}

TEST(EmvHash, HalvesByRecordType) {
    const std::string texto = "registro qualquer";
    // For types 2, 3 and 8 only the first half takes the record's MD5, and the second stays zero.
    for (int32_t tipo : {2, 3, 8}) {
        const auto soma = Soma(tipo, texto);
        EXPECT_EQ(std::vector<uint8_t>(soma.begin(), soma.begin() + 16), Md5(texto)) << tipo;
        EXPECT_EQ(std::vector<uint8_t>(soma.begin() + 16, soma.end()), std::vector<uint8_t>(16, 0)) << tipo;
    }
    // For types 4 to 7 both halves take the record's MD5.
    for (int32_t tipo : {4, 5, 6, 7}) {
        const auto soma = Soma(tipo, texto);
        EXPECT_EQ(std::vector<uint8_t>(soma.begin(), soma.begin() + 16), Md5(texto)) << tipo;
        EXPECT_EQ(std::vector<uint8_t>(soma.begin() + 16, soma.end()), Md5(texto)) << tipo;
    }
}

TEST(EmvHash, ThreeVersionAidKeepsItsSecondHalfAcrossTerminals) {
    // Changing only the terminal alters the first half but leaves the second untouched, and for a
    // record with "03" at 60 that second half is not zero.
    const auto a = Soma(EMV_REGISTRO_AID, AidNumero(1, "EMP00001"));
    const auto b = Soma(EMV_REGISTRO_AID, AidNumero(1, "EMP00002"));
    EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + 16), std::vector<uint8_t>(b.begin(), b.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 16, a.end()), std::vector<uint8_t>(b.begin() + 16, b.end()));
    EXPECT_NE(std::vector<uint8_t>(a.begin() + 16, a.end()), std::vector<uint8_t>(16, 0));

    // Without "03" at 60 the second half stays clear.
    std::string duas = AidNumero(1);
    duas.replace(60, 2, "02");
    const auto c = Soma(EMV_REGISTRO_AID, duas);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 16, c.end()), std::vector<uint8_t>(16, 0));
}

TEST(EmvHash, FormatsUpperCaseHex) {
    std::vector<uint8_t> soma(EMV_HASH_TAMANHO);
    // Byte i is i*8+0x0A, so the text starts 0A 12 1A 22, and bytes 28 to 31 give EA F2 FA and 258
    // kept as a byte, 02.
    for (size_t i = 0; i < soma.size(); ++i) soma[i] = static_cast<uint8_t>(i * 8 + 0x0A);
    char texto[EMV_HASH_TEXTO];
    FormataHashTabEmv(texto, soma.data());
    EXPECT_EQ(std::strlen(texto), 64u);
    EXPECT_EQ(std::string(texto, 8), "0A121A22");
    EXPECT_EQ(std::string(texto + 56), "EAF2FA02");  // 31 * 8 + 10 wraps to 02
}

// ---- Writer ---------------------------------------------------------------------------------

constexpr const char* kEmpresa = "EMP00001";
constexpr int32_t kRede = 265;

class EmvArquivo : public ::testing::Test {
  protected:
    // Runs in its own root with the working folder changed to it and with a fixed clock, so the
    // table version text is predictable.
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false,
                               .clock = zvtest::local_time(2026, 12, 12)}};

    // Tables for a company go under config/empresas/<code>; network 265 has no named base, so its
    // table is tab_0265.
    std::string Pasta() const { return root_ / "config/empresas/EMP00001"; }
    std::string Tabela() const { return Pasta() + "/tab_0265.emv"; }
    std::string Temporario() const { return Pasta() + "/tab_0265.tmp"; }
    std::string Geral() const { return Pasta() + "/geral.emv"; }

    static std::string Le(const std::string& caminho, const char* secao, const char* chave) {
        char valor[1024];
        // A missing key reads as the empty default.
        ZV_InifileGetString(secao, chave, "", valor, sizeof valor, caminho.c_str());
        return valor;
    }

    // Writes the records through one writer and commits; returns the commit's result.
    int32_t Escreve(const std::vector<std::string>& aids, const std::vector<std::string>& cakeys) {
        BK_ArquivoEmv a;
        // Flags 0 open the writer without the duplicate check.
        EXPECT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
        for (const auto& r : aids) EXPECT_EQ(GravaAidEmv(&a, r.c_str(), static_cast<int32_t>(r.size())), ZV_OK);
        for (const auto& r : cakeys) EXPECT_EQ(GravaCaKeyEmv(&a, r.c_str(), static_cast<int32_t>(r.size())), ZV_OK);
        return FinalizaArquivoEmv(&a);
    }
};

TEST_F(EmvArquivo, DigestDoesNotDependOnOrder) {
    ASSERT_EQ(Escreve({AidNumero(1), Aid314(), AidNumero(3)}, {CaKeyNumero(1), CaKeyNumero(2)}), ZV_OK);
    // The digest is stored under [Hash], keyed by the network as four digits, as 64 hex
    // characters.
    const std::string hash = Le(Tabela(), "Hash", "0265");
    EXPECT_EQ(hash.size(), 64u);
    // Mode 1 recomputes the digest from the stored records, and it matches the stored one.
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 1), 1);

    // Another company with the same records in another order.
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, "EMP00002", kRede, 0), ZV_OK);
    for (const auto& r : {CaKeyNumero(2), CaKeyNumero(1)}) GravaCaKeyEmv(&a, r.c_str(), 611);
    for (const auto& r : {AidNumero(3), Aid314(), AidNumero(1)})
        GravaAidEmv(&a, r.c_str(), static_cast<int32_t>(r.size()));
    ASSERT_EQ(FinalizaArquivoEmv(&a), ZV_OK);
    // The same records, in another order and for another company, give the same digest, so neither
    // record order nor the company code changes it.
    EXPECT_EQ(Le(root_ / "config/empresas/EMP00002/tab_0265.emv", "Hash", "0265"), hash);
}

TEST_F(EmvArquivo, StoredFileLayout) {
    ASSERT_EQ(Escreve({AidNumero(1), Aid314()}, {CaKeyNumero(1)}), ZV_OK);
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAid"), "2");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroCaKey"), "1");
    // With no rejected records the count key is not written and reads as empty.
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAidRejeitados"), "");
    EXPECT_EQ(Le(Tabela(), "Aid", "01"), AidNumero(1));
    // A 314-character AID is split: the first 284 characters go under [Aid] and the contactless
    // tail under [AidExtCtls] with the same two-digit key. A 284-character AID has no tail entry.
    EXPECT_EQ(Le(Tabela(), "Aid", "02"), Aid314().substr(0, 284));
    EXPECT_EQ(Le(Tabela(), "AidExtCtls", "02"), Aid314().substr(284));
    EXPECT_EQ(Le(Tabela(), "AidExtCtls", "01"), "");
    EXPECT_EQ(Le(Tabela(), "CaKey", "01"), CaKeyNumero(1));
    // The version goes into both the table and geral.emv, and geral.emv also takes a copy of the
    // digest under the network's key.
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202600");
    EXPECT_EQ(Le(Geral(), "Geral", "VersaoTabela"), "1212202600");
    EXPECT_EQ(Le(Geral(), "Hash", "0265"), Le(Tabela(), "Hash", "0265"));
    // After a commit the staging file no longer exists.
    EXPECT_FALSE(zvtest::exists(Temporario()));
}

TEST_F(EmvArquivo, RejectsTheHundredthAndRecordsOfOtherLengths) {
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    // 99 AIDs fill the table. The hundredth, and a record one character short, are refused with
    // ZV_EINVAL and kept as rejected.
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(GravaAidEmv(&a, AidNumero(i).c_str(), 284), ZV_OK) << i;
    EXPECT_EQ(GravaAidEmv(&a, AidNumero(100).c_str(), 284), ZV_EINVAL);
    const std::string curta = AidNumero(101).substr(0, 283);
    EXPECT_EQ(GravaAidEmv(&a, curta.c_str(), 283), ZV_EINVAL);
    const std::string chave_longa = CaKeyNumero(1) + "0";
    // A 612-character key is rejected and stored cut to 611 characters, so its rejected entry
    // equals CaKeyNumero(1).
    EXPECT_EQ(GravaCaKeyEmv(&a, chave_longa.c_str(), 612), ZV_EINVAL);
    // The same key is accepted afterwards; without the duplicate check a rejected copy does not
    // block it.
    EXPECT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(1).c_str(), 611), ZV_OK);
    ASSERT_EQ(FinalizaArquivoEmv(&a), ZV_OK);
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAid"), "99");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAidRejeitados"), "2");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroCaKeyRejeitados"), "1");
    // Rejected entries take four-digit keys and stored ones two-digit keys.
    EXPECT_EQ(Le(Tabela(), "Aid-Rejeitado", "0001"), AidNumero(100));
    EXPECT_EQ(Le(Tabela(), "Aid-Rejeitado", "0002"), curta);
    EXPECT_EQ(Le(Tabela(), "CaKey-Rejeitado", "0001"), CaKeyNumero(1));  // cut to 611
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 1), 1);
}

TEST_F(EmvArquivo, DuplicateCheckRefusesAStoredKey) {
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, EMV_ABRE_VERIFICA_DUPLICADO), ZV_OK);
    ASSERT_EQ(GravaAidEmv(&a, AidNumero(1).c_str(), 284), ZV_OK);
    // A discarded AID is remembered by the duplicate check just like a stored one.
    ASSERT_EQ(GravaAidDescartadoEmv(&a, AidNumero(2).c_str(), 284), ZV_OK);
    // Equal in its 32 characters at 10, different elsewhere.
    EXPECT_EQ(GravaAidEmv(&a, AidNumero(1, "OUTRA001").c_str(), 284), ZV_EEXIST);
    // AID 2 was only discarded, yet a record matching it in the key columns is refused.
    EXPECT_EQ(GravaAidEmv(&a, AidNumero(2, "OUTRA001").c_str(), 284), ZV_EEXIST);
    ASSERT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(1).c_str(), 611), ZV_OK);
    EXPECT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(1).c_str(), 611), ZV_EEXIST);
    EXPECT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(2).c_str(), 611), ZV_OK);  // another index
    // Refused duplicates count neither as stored nor as rejected, and a discarded record is not a
    // stored AID.
    EXPECT_EQ(a.aids, 1u);
    EXPECT_EQ(a.aids_rejeitados, 0u);
    ASSERT_EQ(FinalizaArquivoEmv(&a), ZV_OK);
    // The discarded AID takes no slot under [Aid].
    EXPECT_EQ(Le(Tabela(), "Aid", "02"), "");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroCaKey"), "2");

    // Without the flag the same record is stored twice.
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    EXPECT_EQ(GravaAidEmv(&a, AidNumero(1).c_str(), 284), ZV_OK);
    EXPECT_EQ(GravaAidEmv(&a, AidNumero(1).c_str(), 284), ZV_OK);
    // Cancelling leaves the table unchanged, so the duplicate records go nowhere.
    EXPECT_EQ(CancelaArquivoEmv(&a), ZV_OK);
}

TEST_F(EmvArquivo, DiscardedRecordsStayOutOfTheDigest) {
    ASSERT_EQ(Escreve({AidNumero(1)}, {CaKeyNumero(1)}), ZV_OK);
    const std::string hash = Le(Tabela(), "Hash", "0265");
    const std::string antes = zvtest::file_bytes(Tabela());

    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    ASSERT_EQ(GravaAidEmv(&a, AidNumero(1).c_str(), 284), ZV_OK);
    ASSERT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(1).c_str(), 611), ZV_OK);
    ASSERT_EQ(GravaAidDescartadoEmv(&a, AidNumero(2).c_str(), 284), ZV_OK);
    ASSERT_EQ(GravaCaKeyDescartadaEmv(&a, CaKeyNumero(2).c_str(), 611), ZV_OK);
    // The digest is unchanged: the staging file goes and both files stay as they were.
    ASSERT_EQ(FinalizaArquivoEmv(&a), ZV_OK);
    // With discarded records added, the table file is byte-for-byte the same and the version in
    // geral.emv does not move. When the stored records give the stored digest, the commit leaves
    // both files as they were.
    EXPECT_EQ(zvtest::file_bytes(Tabela()), antes);
    EXPECT_EQ(Le(Geral(), "Geral", "VersaoTabela"), "1212202600");
    EXPECT_FALSE(zvtest::exists(Temporario()));
}

TEST_F(EmvArquivo, DiscardSectionFillsUpToRejected) {
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    // 99 discarded keys fill their section; the hundredth is refused with ZV_EINVAL and kept under
    // the rejected section.
    for (int i = 1; i <= 99; ++i) ASSERT_EQ(GravaCaKeyDescartadaEmv(&a, CaKeyNumero(i).c_str(), 611), ZV_OK);
    EXPECT_EQ(GravaCaKeyDescartadaEmv(&a, CaKeyNumero(5).c_str(), 611), ZV_EINVAL);
    ASSERT_EQ(GravaCaKeyEmv(&a, CaKeyNumero(1).c_str(), 611), ZV_OK);
    ASSERT_EQ(FinalizaArquivoEmv(&a), ZV_OK);
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroCaKeyDescartados"), "99");
    EXPECT_EQ(Le(Tabela(), "CaKey-Descartado", "99"), CaKeyNumero(99));
    EXPECT_EQ(Le(Tabela(), "CaKey-Rejeitado", "0001"), CaKeyNumero(5));
}

TEST_F(EmvArquivo, VersionSequenceOfTheDay) {
    ASSERT_EQ(Escreve({AidNumero(1)}, {}), ZV_OK);
    // The version is the fixed clock's day followed by a two-digit sequence, starting at 00.
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202600");
    ASSERT_EQ(Escreve({AidNumero(2)}, {}), ZV_OK);
    // A second commit on the same day with a different digest raises the sequence to 01.
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202601");

    // The sequence is read from geral.emv, not from the table file. A stored sequence of 99 wraps
    // to 00 on the next commit.
    ASSERT_TRUE(ZV_InifileWriteString("Geral", "VersaoTabela", "1212202699", Geral().c_str()));
    ASSERT_EQ(Escreve({AidNumero(3)}, {}), ZV_OK);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202600");

    // Another day starts again at 00.
    ASSERT_TRUE(ZV_InifileWriteString("Geral", "VersaoTabela", "1112202607", Geral().c_str()));
    ASSERT_EQ(Escreve({AidNumero(4)}, {}), ZV_OK);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202600");
}

TEST_F(EmvArquivo, VerifyTellsExistenceOrRecomputes) {
    // Without a table both modes give 0.
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 0), 0);
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 1), 0);
    ASSERT_EQ(Escreve({AidNumero(1), Aid314()}, {CaKeyNumero(1)}), ZV_OK);
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 0), 1);
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 1), 1);
    // Another network has no table for this company.
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, 5, 0), 0);

    std::string editado = Aid314().substr(0, 284);
    // One changed character in a stored record keeps the existence check at 1, but the recomputed
    // digest no longer matches, so mode 1 gives 0.
    editado[50] = 'X';
    ASSERT_TRUE(ZV_InifileWriteString("Aid", "02", editado.c_str(), Tabela().c_str()));
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 0), 1);
    EXPECT_EQ(VerificaArquivoEmv(kEmpresa, kRede, 1), 0);
}

TEST_F(EmvArquivo, CancelDropsTheStagingFile) {
    ASSERT_EQ(Escreve({AidNumero(1)}, {}), ZV_OK);
    const std::string antes = zvtest::file_bytes(Tabela());
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    ASSERT_EQ(GravaAidEmv(&a, AidNumero(7).c_str(), 284), ZV_OK);
    // Cancelling removes the staging file and leaves the committed table as it was.
    EXPECT_EQ(CancelaArquivoEmv(&a), ZV_OK);
    EXPECT_FALSE(zvtest::exists(Temporario()));
    EXPECT_EQ(zvtest::file_bytes(Tabela()), antes);

    // The next writer starts from an empty staging file.
    ASSERT_EQ(Escreve({AidNumero(1)}, {}), ZV_OK);
    // The same single record committed again gives a table identical to the first.
    EXPECT_EQ(zvtest::file_bytes(Tabela()), antes);
}

TEST_F(EmvArquivo, FailedStagingWriteKeepsTheOldTable) {
    ASSERT_EQ(Escreve({AidNumero(1)}, {CaKeyNumero(1)}), ZV_OK);
    const std::string tabela = zvtest::file_bytes(Tabela());
    const std::string geral = zvtest::file_bytes(Geral());
    // A folder in the staging file's place: the flush of the staging file fails.
    ASSERT_EQ(mkdir(Temporario().c_str(), 0700), 0);
    BK_ArquivoEmv a;
    ASSERT_EQ(AbreArquivoEmv(&a, kEmpresa, kRede, 0), ZV_OK);
    ASSERT_EQ(GravaAidEmv(&a, AidNumero(2).c_str(), 284), ZV_OK);
    // The commit fails, and neither the table nor geral.emv changes.
    EXPECT_NE(FinalizaArquivoEmv(&a), ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(Tabela()), tabela);
    EXPECT_EQ(zvtest::file_bytes(Geral()), geral);
}

TEST_F(EmvArquivo, RefusesACompanyCodeThatLeavesItsFolder) {
    BK_ArquivoEmv a;
    // A code that would leave the companies folder, or an empty code, is refused before any file
    // is touched, and verification gives 0 for such a code.
    EXPECT_EQ(AbreArquivoEmv(&a, "../x", kRede, 0), ZV_EINVAL);
    EXPECT_EQ(AbreArquivoEmv(&a, "", kRede, 0), ZV_EINVAL);
    EXPECT_EQ(VerificaArquivoEmv("..", kRede, 0), 0);
}

// ---- Options --------------------------------------------------------------------------------

TEST(EmvOpcoes, AppendsTheSeparatorAndFallback) {
    const struct {
        const char* texto;
        int32_t fallback;
        size_t size;
        const char* esperado;
    } casos[] = {
        {"", 1, 32, "FALL:0;"},
        {"", 0, 32, ""},
        {"ABC;;", 0, 32, "ABC;"},
        {"ABC", 1, 32, "ABC;FALL:0;"},
        {"ABC", 1, 11, "ABC;"},       // "FALL:0;" does not fit
        {"ABC", 1, 12, "ABC;FALL:0;"},
        {"ABC;", 0, 4, "ABC"},        // no room for the ';'
    };
    for (const auto& c : casos) {
        char texto[64];
        // The text sits in a 64-byte buffer; c.size is the size the call is told, so the cases
        // test its own limit. For "ABC" with size 11, "ABC;FALL:0;" needs 12 bytes with the
        // terminator, so only the separator fits. Trailing separators collapse to one, and with
        // size 4 even that separator is dropped. The return is the new length.
        std::snprintf(texto, sizeof texto, "%s", c.texto);
        // The second field set to 1 is what appends "FALL:0;".
        const BK_OpcoesEmv opcoes{0, c.fallback};
        EXPECT_EQ(AnexaOpcoesEmv(&opcoes, texto, c.size), static_cast<int32_t>(std::strlen(c.esperado)));
        EXPECT_STREQ(texto, c.esperado) << c.texto << " " << c.size;
    }
    char texto[8] = "A";
    // A null options pointer leaves the text unchanged and returns 0.
    EXPECT_EQ(AnexaOpcoesEmv(nullptr, texto, sizeof texto), 0);
    EXPECT_STREQ(texto, "A");
}

class EmvConf : public ::testing::Test {
  protected:
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false}};
    void Grava(const std::string& arquivo, const char* secao, const char* chave, const char* valor) {
        // Each folder is created in turn, and mkdir's result is ignored because the folder may
        // already exist.
        mkdir((root_ / "config").c_str(), 0700);
        mkdir((root_ / "config/empresas").c_str(), 0700);
        mkdir((root_ / "config/empresas/EMP00001").c_str(), 0700);
        ASSERT_TRUE(ZV_InifileWriteString(secao, chave, valor, (root_ / arquivo).c_str()));
    }
    BK_OpcoesEmv Le(const char* empresa) {
        // Both fields start at -7, so the test sees that the call writes each of them.
        BK_OpcoesEmv o{-7, -7};
        EXPECT_EQ(LeConfEmv(empresa, &o), ZV_OK);
        return o;
    }
};

TEST_F(EmvConf, OrderOfFiles) {
    // A null output pointer gives ZV_EINVAL. With no files at all, both options read as 0.
    EXPECT_EQ(LeConfEmv(kEmpresa, nullptr), ZV_EINVAL);
    BK_OpcoesEmv o = Le(kEmpresa);
    EXPECT_EQ(o.desabilita_descarte_aids, 0);
    EXPECT_EQ(o.desabilita_fallback, 0);

    // The general file's [Geral] for everyone.
    Grava("config/confemv.ini", "Geral", "DesabilitaDescarteAids", "1");
    // A value of 2 reads back as 1, so the options come out as flags.
    Grava("config/confemv.ini", "Geral", "DesabilitaFallback", "2");
    o = Le(kEmpresa);
    EXPECT_EQ(o.desabilita_descarte_aids, 1);
    EXPECT_EQ(o.desabilita_fallback, 1);
    // A null company still gets the general [Geral] values.
    o = Le(nullptr);
    EXPECT_EQ(o.desabilita_descarte_aids, 1);

    // The company's section in the general file comes before [Geral] (discard only).
    Grava("config/confemv.ini", kEmpresa, "DesabilitaDescarteAids", "0");
    Grava("config/confemv.ini", kEmpresa, "DesabilitaFallback", "0");
    o = Le(kEmpresa);
    // The company's section in the general file overrides [Geral] for the discard flag only;
    // fallback still comes from [Geral].
    EXPECT_EQ(o.desabilita_descarte_aids, 0);
    EXPECT_EQ(o.desabilita_fallback, 1);

    // The company's own file comes first.
    Grava("config/empresas/EMP00001/confemv.ini", "Geral", "DesabilitaDescarteAids", "1");
    Grava("config/empresas/EMP00001/confemv.ini", "Geral", "DesabilitaFallback", "0");
    // The company's own file overrides both sections of the general file for both options.
    o = Le(kEmpresa);
    EXPECT_EQ(o.desabilita_descarte_aids, 1);
    EXPECT_EQ(o.desabilita_fallback, 0);
    // Another company does not see EMP00001's file and falls back to the general [Geral] values.
    o = Le("EMP00002");
    EXPECT_EQ(o.desabilita_descarte_aids, 1);
    EXPECT_EQ(o.desabilita_fallback, 1);
}

}  // namespace
