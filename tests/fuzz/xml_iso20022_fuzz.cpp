// Fuzz harness of the XML reply binding: WS_DecodeXml with the tables of the ISO 20022
// documents exchanged with the Vessa host.
//
// Input: one byte that picks the document (modulo the number of documents), then the text. The
// record is decoded, then freed with WS_FreeDecoded whatever the result: after a failure every
// pointer member must be valid or NULL (a dangling one is a double free, a count left beside a
// NULL array a bad read), and the leak check at exit finds anything the reader kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "module/tabelas_iso20022.h"
#include "transport/wsxml_reader.h"

namespace {

constexpr size_t kMaximo = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaximo) return 0;
    const DocumentoIso& documento = DocumentosIso[data[0] % QTDE_DOCUMENTOS_ISO];
    // The text in a buffer of its own size, so that a read past its length is an over-read.
    std::vector<char> texto(data + 1, data + size);
    texto.shrink_to_fit();
    std::vector<uint8_t> registro(static_cast<size_t>(documento.TamRegistro), 0);
    const int32_t rc = WS_DecodeXml(documento.Tabela, nullptr, nullptr, registro.data(),
                                    texto.data(), static_cast<int32_t>(texto.size()));
    if (rc != 0) {
        // A failed read leaves nothing allocated: the record is as zero as it was given.
        for (uint8_t b : registro) FUZZ_CHECK(b == 0);
    }
    WS_FreeDecoded(documento.Tabela, registro.data());
    return 0;
}
