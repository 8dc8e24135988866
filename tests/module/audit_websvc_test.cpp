// The audit of the web-service traffic: the masking ranges of the card data in documents and
// the records the log callback writes.
#include "module/audit_websvc.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "module/nivel_audit.h"
#include "support/sink_capture.h"

namespace {

// The text with every range replaced by '*'.
std::string mascarado(std::string texto, const std::vector<ParMascaraAudit>& mascaras) {
    // Each range is replaced by the same number of '*', so the text keeps its length and every
    // offset, counted from the start of the unmasked text, still points where it did. The order of
    // the ranges therefore does not matter here.
    for (const ParMascaraAudit& m : mascaras) texto.replace(m.offset, m.length, m.length, '*');
    return texto;
}

// The table shows these rules. A PAN or TrckVal value keeps its first six characters, NcrptdData
// its first four, and CSCVal and ICCRltdData lose all of theirs. The name must match exactly after
// an optional prefix and ends at a blank or '>'. A value with no closing tag is masked up to the
// end of the text.
TEST(MarcaMascaraXml, EveryOccurrenceOfEveryLength) {
    struct Caso {
        const char* nome;
        std::string texto;
        std::string esperado;
    };
    const Caso casos[] = {
        {"Pan16", "<PAN>4000000000000002</PAN>", "<PAN>400000**********</PAN>"},
        {"PanShortAndLong", "<PAN>4000001234</PAN><x/><PAN>40000012345678901234</PAN>",
         "<PAN>400000****</PAN><x/><PAN>400000**************</PAN>"},
        {"PanOfSixOrLessKeepsItAll", "<PAN>400000</PAN>", "<PAN>400000</PAN>"},
        {"ThreeTracks",
         "<TrckVal>B4000000000000002^A/B^3012</TrckVal><TrckVal>4000000000000002=3012</TrckVal>"
         "<TrckVal>;1234567=</TrckVal>",
         "<TrckVal>B40000" + std::string(20, '*') + "</TrckVal><TrckVal>400000" +
             std::string(15, '*') + "</TrckVal><TrckVal>;12345***</TrckVal>"},
        {"EncipheredDataOfAnyLength", "<NcrptdData>0123456789ABCDEF0123</NcrptdData>",
         "<NcrptdData>0123****************</NcrptdData>"},
        {"SecurityCodeAndIccWhole", "<CSCVal>987</CSCVal><ICCRltdData>5A084000</ICCRltdData>",
         "<CSCVal>***</CSCVal><ICCRltdData>********</ICCRltdData>"},
        {"PrefixedAndWithAttributes", "<t:PAN a=\"1\">4000000000000002</t:PAN>",
         "<t:PAN a=\"1\">400000**********</t:PAN>"},
        {"SimilarNamesStay", "<PANx>4000000000000002</PANx><Nm>4000000000000002</Nm>",
         "<PANx>4000000000000002</PANx><Nm>4000000000000002</Nm>"},
        {"ValueCutByThePieceIsMaskedToTheEnd", "<PAN>40000000000", "<PAN>400000*****"},
        {"EmptyElement", "<PAN/><CSCVal></CSCVal>", "<PAN/><CSCVal></CSCVal>"},
        {"SameNameInsideAValueEndsAtTheFirstClose",
         "<PAN>4000001<PAN>23</PAN>456</PAN><PAN>40000099</PAN>",
         "<PAN>400000********</PAN>456</PAN><PAN>400000**</PAN>"},
        {"TagWithoutEndStopsOnlyItsElement", "<CSCVal>123</CSCVal><PAN 4000000000",
         "<CSCVal>***</CSCVal><PAN 4000000000"},
        {"NameEndsAtAnyBlank", "<PAN\n>4000000000000002</PAN><CSCVal\tx=\"1\">12</CSCVal>",
         "<PAN\n>400000**********</PAN><CSCVal\tx=\"1\">**</CSCVal>"},
        {"ElementsInterleaved",
         "<CSCVal>1</CSCVal><PAN>4000001234</PAN><CSCVal>22</CSCVal><TrckVal>4000001=9</TrckVal>",
         "<CSCVal>*</CSCVal><PAN>400000****</PAN><CSCVal>**</CSCVal><TrckVal>400000***</TrckVal>"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        std::vector<ParMascaraAudit> mascaras;
        MarcaMascaraXml(caso.texto.data(), int32_t(caso.texto.size()), &mascaras);
        EXPECT_EQ(mascarado(caso.texto, mascaras), caso.esperado);
    }
}

// The ranges come element by element (PAN, TrckVal, NcrptdData, CSCVal, ICCRltdData), each in
// the order of the text: the audit writer gets them as they stand.
TEST(MarcaMascaraXml, RangesElementByElement) {
    // Worked offsets: the CSCVal values start at 8 and 47 and the PAN values at 23 and 63. Keeping
    // six characters leaves 4 masked at 29 and 1 masked at 69, so both PAN ranges come before both
    // CSCVal ranges.
    const std::string texto =
        "<CSCVal>1</CSCVal><PAN>4000001234</PAN><CSCVal>22</CSCVal><PAN>4000005</PAN>";
    std::vector<ParMascaraAudit> mascaras;
    MarcaMascaraXml(texto.data(), int32_t(texto.size()), &mascaras);
    ASSERT_EQ(mascaras.size(), 4u);
    const std::pair<uint16_t, uint16_t> esperados[] = {{29, 4}, {69, 1}, {8, 1}, {47, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mascaras[i].offset, esperados[i].first) << i;
        EXPECT_EQ(mascaras[i].length, esperados[i].second) << i;
    }
}

TEST(AuditWebService, PrefixLevelAndMasks) {
    fwtest::SinkRecording gravacao;
    // With the module's level at 5, a record of level 7 is dropped and one of level 5 is written,
    // so the bound includes the level itself.
    DefineNivelAudit(5);
    const std::string documento = "<Document><PAN>4000000000000002</PAN></Document>";
    AuditWebService(7, "WEBS-TX", uint16_t(documento.size()), documento.data());
    EXPECT_TRUE(fwtest::Audits().empty());  // above the module's level

    AuditWebService(5, "WEBS-TX", uint16_t(documento.size()), documento.data());
    ASSERT_EQ(fwtest::Audits().size(), 1u);
    const fwtest::RoutedAudit& a = fwtest::Audits()[0];
    EXPECT_EQ(a.type, 0);
    // The location the audit writer appends to a record of type 0.
    EXPECT_EQ(a.location, "@s:audit_websvc,f:AuditWebService,l:111");
    const std::string prefixo = "[Lib - WebSvc]  Thread[";
    ASSERT_EQ(a.data.rfind(prefixo, 0), 0u) << a.data;
    // fim is the ']' that closes the thread pointer, whose printed width varies. The two 16-wide
    // fields after it end at fim + 33, where the document starts.
    const size_t fim = a.data.find(']', prefixo.size());
    ASSERT_NE(fim, std::string::npos);
    EXPECT_EQ(a.data.substr(fim + 1, 32), ">>WEBS-TX       >>Nivel: 5      ");
    EXPECT_EQ(a.data.substr(fim + 33), "<Document><PAN>400000**********</PAN></Document>");
    ASSERT_EQ(a.masks.size(), 1u);
    // The mask's offset counts from the start of the whole record, prefix included. The 15 bytes
    // of "<Document><PAN>" plus the 6 kept digits give fim + 33 + 21, and 16 - 6 = 10 digits are
    // masked.
    EXPECT_EQ(a.masks[0].offset, fim + 33 + 21);
    EXPECT_EQ(a.masks[0].length, 10);
}

// The prefix is printf's "[Lib - WebSvc]  Thread[%p]%-16s%-16s" of ">>tag" (47 bytes at most) and
// ">>Nivel: n", cut to 159 bytes, for tags of every length.
TEST(AuditWebService, PrefixAsPrintfWouldWriteIt) {
    fwtest::SinkRecording gravacao;
    DefineNivelAudit(9);
    // A tag of 60 gives ">>" plus 60 bytes, more than the 47 that fit marca, so the longest case
    // checks the cut rather than the padding.
    const std::string longa(60, 'T');
    struct Caso {
        std::string tag;
        uint8_t nivel;
    };
    const Caso casos[] = {{"", 0}, {"WEBS-TX", 5}, {"WEBS-RX-14chr", 9}, {longa.substr(0, 14), 1},
                          {longa.substr(0, 30), 2}, {longa, 3}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tag.size());
        // The recording outlives the loop, so each case clears what the previous one left before
        // it counts its single record.
        fwtest::Audits().clear();
        AuditWebService(caso.nivel, caso.tag.c_str(), 3, "<a>");
        ASSERT_EQ(fwtest::Audits().size(), 1u);
        char marca[48];
        char nivel[32];
        char prefixo[160];
        std::snprintf(marca, sizeof marca, ">>%s", caso.tag.c_str());
        std::snprintf(nivel, sizeof nivel, ">>Nivel: %d", caso.nivel);
        // %p of pthread_self() must print the same value the code under test printed, since the
        // call above ran on this thread. prefixo's 160 bytes cut the line to 159.
        std::snprintf(prefixo, sizeof prefixo, "[Lib - WebSvc]  Thread[%p]%-16s%-16s",
                      reinterpret_cast<void*>(pthread_self()), marca, nivel);
        EXPECT_EQ(fwtest::Audits()[0].data, std::string(prefixo) + "<a>");
    }
}

}  // namespace
