/*
 * Reads and writes the fixed-size records of a day's journal file, either through an open file
 * handle or from an in-memory image of the file published under its path. Abre picks the source: a
 * published image whose path matches is used without opening anything, otherwise the file is
 * opened with retries. Either way the header record is checked before the log is returned. A
 * single position, posicao_, drives LeRegistro, GravaRegistro, Posiciona and Desloca. The free
 * functions map a six-digit NSU to its record slot and pull a record's host NSU for the
 * cancelled-purchase search.
 */
#include "report/arquivo_log.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "paginas_grandes.h"
#include "report/arvore_log.h"
#include "report/decodificadores.h"
#include "report/host.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

// Abre pauses after every failed attempt, the last one included, so a file that stays unopenable
// costs three pauses (6 seconds) before the error.
constexpr int32_t kTentativasAbertura = 3;
constexpr int32_t kIntervaloTentativasMs = 2000;
// The module's journal header: record size of the file, LE32.
constexpr size_t kCabecalhoTamRegistro = 39;

// The block of the image reads: 1 MiB, a few hundred reads for a full day's file.
constexpr size_t kBlocoImagem = size_t(1) << 20;

// The default for ArquivoLog::pausa; the pointer lets the wait be replaced without changing Abre.
void PausaPadrao(int32_t milissegundos) { ZV_Sleep(milissegundos); }

// The day files lie in folders of the switch's service: they are reached from the product root
// without following a link, as its owner, and only a regular file under the name is opened (a
// link there is not followed, a FIFO there holds nothing): AbreArquivoArvoreLog.
int32_t AbrePadrao(ZV_FILE** arquivo, const char* caminho, uint32_t flags) {
    return AbreArquivoArvoreLog(arquivo, caminho, flags);
}

// A function-local static, built on first use. Abre compares its path against the requested one,
// so a single image can serve every log opened under that exact path.
std::shared_ptr<ImagemArquivoLog>& ImagemPublicada() {
    static std::shared_ptr<ImagemArquivoLog> imagem;
    return imagem;
}

}  // namespace

// Counts as a successful read only when ZV_FileReadSteady returns ZV_OK; lidos receives what was
// read even on failure, and callers advance by it.
bool LeConferido(ZV_FILE** arquivo, const std::string& caminho, uint8_t* buffer,
                 size_t tamanho, int64_t posicao, size_t* lidos,
                 int32_t (*le)(ZV_FILE**, size_t*, void*, size_t, int64_t)) {
    return ZV_FileReadSteady(arquivo, caminho.c_str(), buffer, tamanho, posicao, lidos, le) ==
           ZV_OK;
}

// The three hooks are static, so every ArquivoLog shares them; the image branch of GravaRegistro
// also opens through abre_arquivo.
void (*ArquivoLog::pausa)(int32_t) = PausaPadrao;
int32_t (*ArquivoLog::abre_arquivo)(ZV_FILE**, const char*, uint32_t) = AbrePadrao;
int32_t (*ArquivoLog::le_arquivo)(ZV_FILE**, size_t*, void*, size_t, int64_t) = ZV_FilePRead;

void ArquivoLog::PublicaImagem(std::shared_ptr<ImagemArquivoLog> imagem) {
    ImagemPublicada() = std::move(imagem);
}

// The first two digits pick a block of 10000 records and the last four the record inside it,
// compared as two-digit text. For "325678", "32" falls in 32..62, giving block 1 and index 10000 +
// 5678 = 15678; "95" gives block 95 - 91 = 4. A text that is not six digits gives -1.
int64_t IndiceRegistroNsu(const std::string& nsu) {
    if (nsu.size() != 6 || !ValidaNumerico(nsu)) return -1;
    const std::string prefixo = nsu.substr(0, 2);
    int64_t bloco = 0;
    if (prefixo <= "31") {
        bloco = 0;
    } else if (prefixo <= "62") {
        bloco = 1;
    } else if (prefixo <= "93") {
        bloco = 2;
    } else {
        bloco = std::stoi(prefixo) - 91;
    }
    return bloco * 10000 + std::stoi(nsu.substr(2, 4));
}

// The byte offset of the NSU's record: "325678" with 214-byte records is 15678 x 214 = 3355092; -1
// stays -1.
int64_t PosicaoRegistroNsu(const std::string& nsu, int32_t tamanho) {
    const int64_t indice = IndiceRegistroNsu(nsu);
    return indice < 0 ? -1 : indice * tamanho;
}

// Matches the .dat name and extensions whose first character is 0, 1 or 2; any one pattern is
// enough.
bool EhNomeArquivoLog(const std::string& nome) {
    static constexpr const char* kPadroes[] = {"log_*.dat", "log_*.0*", "log_*.1*", "log_*.2*"};
    for (const char* padrao : kPadroes) {
        if (ZV_StrMatch(padrao, nome.c_str(), 0) != 0) return true;
    }
    return false;
}

ArquivoLog::~ArquivoLog() {
    if (arquivo_ != nullptr) ZV_FileClose(&arquivo_);
}

// On the image path no handle exists and caminho_ is not set; later reads and writes go through
// imagem_.
std::unique_ptr<ArquivoLog> ArquivoLog::Abre(const std::string& caminho, bool leitura_escrita,
                                             HostRelatorio* host) {
    const std::shared_ptr<ImagemArquivoLog>& publicada = ImagemPublicada();
    if (publicada != nullptr && publicada->caminho == caminho) {
        std::unique_ptr<ArquivoLog> log(new ArquivoLog(publicada, leitura_escrita));
        if (!log->LeCabecalho()) return nullptr;
        return log;
    }
    const uint32_t flags = (leitura_escrita ? ZV_OPEN_READWRITE : ZV_OPEN_READ) | ZV_OPEN_EXISTING;
    ZV_FILE* arquivo = nullptr;
    for (int32_t tentativa = 0; tentativa < kTentativasAbertura; ++tentativa) {
        if (abre_arquivo(&arquivo, caminho.c_str(), flags) == ZV_OK) break;
        arquivo = nullptr;
        pausa(kIntervaloTentativasMs);
    }
    // Only a null host silences the message; the caller always gets nullptr.
    if (arquivo == nullptr) {
        if (host != nullptr) {
            host->MostraErro(TITULO_RELATORIO, "Problemas ao acessar o arquivo [" +
                                                 NomeSistemaParaCaixa(caminho) + "].");
        }
        return nullptr;
    }
    std::unique_ptr<ArquivoLog> log(new ArquivoLog(arquivo));
    log->caminho_ = caminho;
    // A header with a wrong size word drops the log, and the unique_ptr's destructor closes the
    // handle.
    if (!log->LeCabecalho()) return nullptr;
    return log;
}

// LeCabecalho reads one record's worth at the current position and keeps it in cabecalho_. Bytes
// D6 00 00 00 at offset 39 read as 214 and are accepted.
bool ArquivoLog::LeCabecalho() {
    LeRegistro(cabecalho_.data());
    // A header the file failed to give is not judged by its size word: FalhouLeitura tells.
    if (falha_leitura_) return true;
    // The version text at 9 ("020") is not checked. A header that names its record size names
    // 214; headers of the earlier form leave the word 0.
    const auto& c = cabecalho_;
    const uint32_t tamanho = uint32_t(c[kCabecalhoTamRegistro]) |
                             uint32_t(c[kCabecalhoTamRegistro + 1]) << 8 |
                             uint32_t(c[kCabecalhoTamRegistro + 2]) << 16 |
                             uint32_t(c[kCabecalhoTamRegistro + 3]) << 24;
    return tamanho == 0 || tamanho == TAM_REGISTRO_LOG;
}

// On the image path a read at or past the end copies nothing, and a read near it copies only the
// tail. The position advances by what was copied, and the result tells whether a whole record
// came.
bool ArquivoLog::LeRegistro(uint8_t buffer[TAM_REGISTRO_LOG]) {
    if (imagem_ != nullptr) {
        const BytesImagem& bytes = imagem_->bytes;
        const int64_t resto = static_cast<int64_t>(bytes.size()) - posicao_;
        const size_t lidos =
            resto <= 0 ? 0 : std::min<size_t>(TAM_REGISTRO_LOG, static_cast<size_t>(resto));
        if (lidos > 0) std::memcpy(buffer, bytes.data() + posicao_, lidos);
        posicao_ += static_cast<int64_t>(lidos);
        return lidos == TAM_REGISTRO_LOG;
    }
    size_t lidos = 0;
    // falha_leitura_ is only ever set here and in LeImagem, never cleared, so one failed read
    // marks the log for good.
    if (!LeConferido(&arquivo_, caminho_, buffer, TAM_REGISTRO_LOG, posicao_, &lidos, le_arquivo))
        falha_leitura_ = true;
    posicao_ += static_cast<int64_t>(lidos);
    return lidos == TAM_REGISTRO_LOG;
}

// -1 when the file size cannot be obtained. LeImagem then skips the reservation and relies on the
// in-loop limit.
int64_t ArquivoLog::Tamanho() {
    if (imagem_ != nullptr) return static_cast<int64_t>(imagem_->bytes.size());
    int64_t tamanho = 0;
    return ZV_FileSize(&arquivo_, &tamanho) == ZV_OK ? tamanho : -1;
}

bool ArquivoLog::LeImagem(BytesImagem& bytes) {
    bytes.clear();
    if (imagem_ != nullptr) {
        bytes = imagem_->bytes;
        return true;
    }
    const int64_t tamanho = Tamanho();
    if (tamanho > TAM_MAXIMO_DIA_LOG) {
        grande_demais_ = true;
        return false;
    }
    // The extra block leaves room for the final zero-length read, so a file that does not grow
    // meanwhile is read without reallocating.
    if (tamanho > 0) bytes.reserve(static_cast<size_t>(tamanho) + kBlocoImagem);
    PedePaginasGrandes(bytes.data(), bytes.capacity());
    for (;;) {
        const size_t antes = bytes.size();
        if (antes > static_cast<size_t>(TAM_MAXIMO_DIA_LOG)) {
            // Grown past a day while read: refused as at the start, its memory given back.
            BytesImagem().swap(bytes);
            grande_demais_ = true;
            return false;
        }
        bytes.resize(antes + kBlocoImagem);
        size_t n = 0;
        if (!LeConferido(&arquivo_, caminho_, bytes.data() + antes, kBlocoImagem,
                         static_cast<int64_t>(antes), &n, le_arquivo)) {
            bytes.resize(antes + n);
            falha_leitura_ = true;
            return false;
        }
        bytes.resize(antes + n);
        // A read returning zero bytes marks the end; short reads just continue at the new size.
        if (n == 0) return true;
    }
}

// Positions past the end are accepted; reads there return short.
bool ArquivoLog::Posiciona(int64_t posicao) {
    if (posicao < 0) return false;
    posicao_ = posicao;
    return true;
}

bool ArquivoLog::Desloca(int64_t distancia) { return Posiciona(posicao_ + distancia); }

// In image mode the read-write flag given to Abre decides, and the file is reopened by path for
// each record. The write must complete in one call, or neither file nor image changes. Writing
// past the image's end grows it, with zeros filling any gap.
bool ArquivoLog::GravaRegistro(const uint8_t buffer[TAM_REGISTRO_LOG]) {
    if (imagem_ != nullptr) {
        // The file first, then the image, so the image never holds what the file lacks.
        if (!leitura_escrita_) return false;
        ZV_FILE* arquivo = nullptr;
        if (abre_arquivo(&arquivo, imagem_->caminho.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING) !=
            ZV_OK)
            return false;
        size_t n = 0;
        const bool gravou = ZV_FilePWrite(&arquivo, &n, buffer, TAM_REGISTRO_LOG, posicao_) ==
                                ZV_OK &&
                            n == TAM_REGISTRO_LOG;
        ZV_FileClose(&arquivo);
        if (!gravou) return false;
        BytesImagem& bytes = imagem_->bytes;
        const size_t fim = static_cast<size_t>(posicao_) + TAM_REGISTRO_LOG;
        if (bytes.size() < fim) bytes.resize(fim);
        std::memcpy(bytes.data() + posicao_, buffer, TAM_REGISTRO_LOG);
        posicao_ += static_cast<int64_t>(TAM_REGISTRO_LOG);
        return true;
    }
    size_t gravados = 0;
    // Partial writes are resumed at the right offset; a write of zero bytes ends the loop as a
    // failure instead of spinning.
    while (gravados < TAM_REGISTRO_LOG) {
        size_t n = 0;
        if (ZV_FilePWrite(&arquivo_, &n, buffer + gravados, TAM_REGISTRO_LOG - gravados,
                          posicao_ + static_cast<int64_t>(gravados)) != ZV_OK || n == 0) {
            return false;
        }
        gravados += n;
    }
    posicao_ += static_cast<int64_t>(gravados);
    return true;
}

namespace {

// The host NSU field of a record at its per-network place, up to its first NUL, and the width a
// number of that place is formatted to.
struct CampoNsuBusca {
    std::string_view texto;
    size_t largura;
};

// Byte 140 names the network; only when it is 0 does the 16-bit code at REG_CODIGO_REDE decide.
// Networks 206 and 207 and codes 296, 271, 302, 297, 309 and 284 keep a 12-character NSU
// elsewhere, formatted to 13 digits. All others use REG_NSU_HOST with 10 characters and 10 digits.
CampoNsuBusca campo_nsu_busca(const uint8_t registro[TAM_REGISTRO_LOG]) {
    // Networks are byte 140; codes of 256 and above the 16-bit code, when byte 140 is 0.
    const uint8_t rede = registro[REG_REDE];
    const uint16_t codigo = rede != 0 ? 0 : static_cast<uint16_t>(
        registro[REG_CODIGO_REDE] | (registro[REG_CODIGO_REDE + 1] << 8));
    size_t offset = REG_NSU_HOST;
    size_t maximo = 10;
    size_t largura = 10;
    if (rede == 206 || rede == 207 || codigo == 296) {
        offset = REG_NSU_HOST_77;
    } else if (codigo == 271) {
        offset = REG_NSU_HOST_80;
    } else if (codigo == 302 || codigo == 297 || codigo == 309) {
        offset = REG_NSU_HOST_83;
    } else if (codigo == 284) {
        offset = REG_NSU_HOST_78;
    }
    if (offset != REG_NSU_HOST) {
        maximo = 12;
        largura = 13;
    }
    const auto* texto = reinterpret_cast<const char*>(registro + offset);
    return {std::string_view(texto, strnlen(texto, maximo)), largura};
}

}  // namespace

// Padding to the field's width lets NSUs written with different leading zeros compare equal.
std::string HostNsuParaBusca(const uint8_t registro[TAM_REGISTRO_LOG]) {
    const CampoNsuBusca campo = campo_nsu_busca(registro);
    // Text that is no number gives no match.
    return FormataNumeroDigitos(std::string(campo.texto), campo.largura);
}

// The view points into registro, which must outlive it.
std::string_view NumeroHostNsuBusca(const uint8_t registro[TAM_REGISTRO_LOG]) {
    return NumeroSemZeros(campo_nsu_busca(registro).texto);
}

// The search log's position is taken to sit just past the record last read. Stepping back two
// records lands on the record before that one. A step before the file start returns false with the
// NSU left empty. The read's result is not checked; bytes it did not fill stay zero.
bool ProcuraCompraCanceladaArquivo() {
    EstadoRelatorio& estado = Relatorio();
    estado.nsu_compra_procurada.clear();
    if (estado.arquivo_busca == nullptr) return false;
    if (!estado.arquivo_busca->Desloca(-2 * static_cast<int64_t>(TAM_REGISTRO_LOG))) return false;
    uint8_t busca[TAM_REGISTRO_LOG] = {};
    estado.arquivo_busca->LeRegistro(busca);
    estado.nsu_compra_procurada = HostNsuParaBusca(busca);
    return true;
}
