// Fuzz harness of the PDV request path: the input is what recebe_pdv delivered (at most the
// reader's 2048-byte buffer, the rest of which stays zero as the reader leaves it), taken as
// the reader and the worker take it: the age test, the header copied into a transaction
// context, the keyed fields ("DEDEDO:", "KSNKC:", "SADQ:", "DPIN:", "CSEG:") and the
// positional ones (amount, card field, instalments, PIN block) read by the checks of the
// request's sub-code, and the framework's readers of the PDV data (treatment codes, questions,
// products). Every search is bounded by the received length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/pdv_fields.h"
#include "fuzz_check.h"
#include "module/contexto_trn.h"
#include "module/leitor_pdv.h"
#include "module/pedido_trn.h"
#include "runtime/memory.h"

namespace {

// A product root of its own for whatever the checks log, removed at exit.
class RaizTemporaria {
  public:
    RaizTemporaria() {
        char modelo[] = "/tmp/korvo-fuzz-XXXXXX";
        if (mkdtemp(modelo) != nullptr) {
            pasta_ = modelo;
            setenv("KORVO_DIR", modelo, 1);
        }
    }
    ~RaizTemporaria() {
        std::error_code erro;
        if (!pasta_.empty()) std::filesystem::remove_all(pasta_, erro);
    }
    RaizTemporaria(const RaizTemporaria&) = delete;
    RaizTemporaria& operator=(const RaizTemporaria&) = delete;

  private:
    std::string pasta_;
};

void le_dados_framework(const char* mensagem, size_t recebido) {
    (void)VerificaTratamento(mensagem, "31", recebido);
    (void)CampoListaContemMsg("TRAT:", "13", mensagem, ";", recebido);
    PerguntaPdv perguntas[4];
    FUZZ_CHECK(LePerguntas(mensagem, perguntas, 4, recebido) <= 4);
    ProdutoPdv produtos[4];
    FUZZ_CHECK(LeProdutos(mensagem, produtos, 4, recebido) <= 4);
    uint8_t versao = 0;
    VerificaVersaoCliente(mensagem + 30, &versao, mensagem, recebido);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RaizTemporaria raiz;
    if (size > TAM_BUFFER_PDV) return 0;
    const auto recebido = static_cast<uint16_t>(size);
    // The reader's buffer: zeroed, then filled by the receive.
    auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
    FUZZ_CHECK(buffer != nullptr);
    std::memset(buffer, 0, TAM_BUFFER_PDV);
    if (size > 0) std::memcpy(buffer, data, size);

    (void)MensagemAntiga(buffer, recebido);
    le_dados_framework(reinterpret_cast<const char*>(buffer), recebido);

    ContextoTrn* contexto = AlocaContexto();
    FUZZ_CHECK(contexto != nullptr);
    contexto->MensagemPdv = buffer;
    contexto->TamanhoMensagem = recebido;
    // The worker reads the header from its full buffer whatever the count, as here.
    ExtraiCabecalhoPdv(contexto);
    char motivo[TAM_MOTIVO] = {};
    (void)ValidaTrnPdv(contexto, motivo);
    FUZZ_CHECK(std::memchr(motivo, '\0', sizeof motivo) != nullptr);
    LiberaContexto(contexto);
    return 0;
}
