// The ISO 20022 binding tables: every document round-trips with every element set, repeated
// elements keep their order, and an almost empty request writes only what is set.
#include "module/tabelas_iso20022.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "transport/wsxml_reader.h"
#include "transport/wsxml_writer.h"

namespace {

// Copies the text with its terminator (size + 1 bytes) into ZV_MemMalloc memory; the filled
// record's copies are released by WS_FreeDecoded at the end of the round-trip test.
char* duplica(const std::string& texto) {
    auto* copia = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(texto.size() + 1)));
    std::memcpy(copia, texto.c_str(), texto.size() + 1);
    return copia;
}

// A level ends at any of these three closing rows; preenche stops there and hands that row back,
// so the caller can continue after it.
bool fecha(const WS_FIELD* linha) {
    return linha->Tipo == WS_ROW_END || linha->Tipo == WS_ROW_RECORD_END ||
           linha->Tipo == WS_ROW_GROUP_END;
}

// Sets every text of the level that starts at linha, two elements in every array, each value
// unique; returns the row that closes the level.
const WS_FIELD* preenche(const WS_FIELD* linha, uint8_t* base, int& contador) {
    for (; !fecha(linha); ++linha) {
        const bool lista = linha->TipoArray == WS_ARRAY_ALLOCATED;
        const int elementos = lista ? 2 : 1;
        // An allocated array is grown once per element before its pointer is read; the array's
        // storage is then read from the record's slot, while a plain field starts at the record
        // itself.
        for (int i = 0; lista && i < elementos; ++i) EXPECT_EQ(WS_GrowArray(linha, base), 0);
        uint8_t* inicio =
            lista ? *reinterpret_cast<uint8_t**>(base + linha->Offset) : base + linha->Offset;
        switch (linha->Tipo) {
            case WS_ROW_GROUP:
                // A group's members lie in the same record, so it recurses with the same base and
                // jumps to the group's closing row; the loop's increment then steps past it.
                linha = preenche(linha + 1, base, contador);
                break;
            case WS_ROW_TEXT:
                // Texts get "v1", "v2", … from the shared counter, so every value is distinct and
                // the final count equals the number of non-null values a decode should give back.
                for (int i = 0; i < elementos; ++i)
                    *reinterpret_cast<char**>(inicio + i * linha->TamElemento) =
                        duplica("v" + std::to_string(++contador));
                break;
            case WS_ROW_RECORD: {
                const WS_FIELD* fim = linha;
                // Each element is filled with the same sub-table at its own offset: with
                // TamElemento 24, the second element starts at inicio + 24. Every pass returns the
                // same closing row.
                for (int i = 0; i < elementos; ++i)
                    fim = preenche(linha + 1, inicio + i * linha->TamElemento, contador);
                linha = fim;
                break;
            }
            default:
                // An unexpected row type fails the test, but the walk goes on to the next row.
                ADD_FAILURE() << "row of type " << linha->Tipo << " in " << linha->Nome;
        }
    }
    return linha;
}

// The callback passed to WS_VisitValues carries no pointer of the test's own, so the count goes
// through this global; conta_valores resets it before each visit.
int g_valores = 0;
void conta(const WS_FIELD*, void* valor, int32_t*) {
    // Only set values count; null slots are skipped.
    if (valor != nullptr) ++g_valores;
}

int conta_valores(const WS_FIELD* tabela, void* registro) {
    g_valores = 0;
    WS_VisitValues(tabela, registro, conta);
    return g_valores;
}

std::string codifica(const DocumentoIso& doc, void* registro) {
    char* texto = nullptr;
    int32_t tamanho = 0;
    EXPECT_EQ(
        WS_EncodeXml(doc.Tabela, RAIZ_DOCUMENTO_ISO, doc.Namespace, registro, &texto, &tamanho), 0);
    // The length comes from tamanho, not from a terminator.
    std::string resultado(texto != nullptr ? texto : "", static_cast<size_t>(tamanho));
    ZV_MemFree(texto);
    return resultado;
}

TEST(TabelasIso20022, EveryDocumentRoundTripsWithEveryElementSet) {
    for (const DocumentoIso& doc : DocumentosIso) {
        SCOPED_TRACE(doc.Nome);
        // Zeroed records leave every unset pointer null, so only what preenche sets is encoded.
        std::vector<uint8_t> original(static_cast<size_t>(doc.TamRegistro), 0);
        std::vector<uint8_t> lido(original.size(), 0);
        int contador = 0;
        const WS_FIELD* fim = preenche(doc.Tabela, original.data(), contador);
        // The top-level walk must end on the table's own WS_ROW_END, not on a group or record end.
        EXPECT_EQ(fim->Tipo, WS_ROW_END);
        EXPECT_GT(contador, 2);
        const std::string texto = codifica(doc, original.data());
        EXPECT_NE(texto.find(std::string("<Document ") + doc.Namespace + "><" + doc.Raiz + ">"),
                  std::string::npos);

        ASSERT_EQ(WS_DecodeXml(doc.Tabela, nullptr, nullptr, lido.data(), texto.c_str(),
                               static_cast<int32_t>(texto.size())),
                  0);
        // Every value written survived the decode, as the counts of non-null values match.
        EXPECT_EQ(conta_valores(doc.Tabela, lido.data()), contador);
        // Re-encoding the decoded record gives the same bytes, which also proves repeated elements
        // kept their order.
        EXPECT_EQ(codifica(doc, lido.data()), texto);

        WS_FreeDecoded(doc.Tabela, original.data());
        WS_FreeDecoded(doc.Tabela, lido.data());
        // After the free, no value of the decoded record is left set.
        EXPECT_EQ(conta_valores(doc.Tabela, lido.data()), 0);
    }
}

TEST(TabelasIso20022, RepeatedActionsDecodeInDocumentOrder) {
    const std::string texto =
        "<?xml version=\"1.0\"?><Document xmlns=\"urn:AcceptorAuthorisationResponseV02.1\">"
        "<AccptrAuthstnRspn><AuthstnRspn><TxRspn>"
        "<AuthstnRslt><RspnToAuthstn><Rspn>APPR</Rspn></RspnToAuthstn></AuthstnRslt>"
        "<Actn><ActnTp>DISP</ActnTp></Actn>"
        "<Actn><ActnTp>PRNT</ActnTp><MsgToPres><MsgCntt>Via do cliente</MsgCntt></MsgToPres>"
        "</Actn><Actn><ActnTp>CPTR</ActnTp></Actn>"
        "</TxRspn></AuthstnRspn></AccptrAuthstnRspn></Document>";
    IsoAccptrAuthstnRspn resposta = {};
    ASSERT_EQ(WS_DecodeXml(AccptrAuthstnRspn, nullptr, nullptr, &resposta, texto.c_str(),
                           static_cast<int32_t>(texto.size())),
              0);
    const auto& tx = resposta.AuthstnRspn.TxRspn;
    ASSERT_EQ(tx.QtdeActn, 3);
    EXPECT_STREQ(tx.Actn[0].ActnTp, "DISP");
    EXPECT_STREQ(tx.Actn[1].ActnTp, "PRNT");
    EXPECT_STREQ(tx.Actn[1].MsgToPres.MsgCntt, "Via do cliente");
    // An optional element absent from an array entry stays null.
    EXPECT_EQ(tx.Actn[0].MsgToPres.MsgCntt, nullptr);
    EXPECT_STREQ(tx.Actn[2].ActnTp, "CPTR");
    EXPECT_STREQ(tx.AuthstnRslt.RspnToAuthstn.Rspn, "APPR");
    WS_FreeDecoded(AccptrAuthstnRspn, &resposta);
    // Freeing resets both the array pointer and its count.
    EXPECT_EQ(resposta.AuthstnRspn.TxRspn.Actn, nullptr);
    EXPECT_EQ(resposta.AuthstnRspn.TxRspn.QtdeActn, 0);
}

TEST(TabelasIso20022, RequestWithOnlyTheHeaderFunctionWritesOnlyThose) {
    IsoAccptrAuthstnReq requisicao = {};
    char funcao[] = "AUTQ";
    char versao[] = "2.0";
    requisicao.Hdr.MsgFctn = funcao;
    requisicao.Hdr.PrtcolVrsn = versao;
    // Unset pointers produce no elements at all, not even empty ones.
    EXPECT_EQ(codifica(DocumentosIso[0], &requisicao),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<Document xmlns=\"urn:AcceptorAuthorisationRequestV02.1\"><AccptrAuthstnReq>"
              "<Hdr><MsgFctn>AUTQ</MsgFctn><PrtcolVrsn>2.0</PrtcolVrsn></Hdr>"
              "</AccptrAuthstnReq></Document>");
}

TEST(TabelasIso20022, DocumentsAreListedWithTheirTables) {
    EXPECT_EQ(DocumentosIso[0].Tabela, AccptrAuthstnReq);
    EXPECT_STREQ(DocumentosIso[11].Raiz, "StsRpt");
    // Namespace holds the whole attribute text, which the encoder writes right after "<Document ".
    EXPECT_STREQ(DocumentosIso[11].Namespace, "xmlns=\"urn:StatusReportV02.1\"");
    EXPECT_EQ(DocumentosIso[14].Tabela, TermnlMgmtRjctn);
    EXPECT_EQ(DocumentosIso[14].TamRegistro, static_cast<int32_t>(sizeof(IsoTermnlMgmtRjctn)));
}

}  // namespace
