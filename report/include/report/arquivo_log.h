// Journal files as the report program reads them: "log_MMDD.dat" and "log_MMDD.NNN" under
// "log/", "log/Empresas/<co>/" or "log/Grupos/<gr>/" of the base folder, found case-blind.
// Record i lies at byte offset i x 214; record 0 is the file header.
//
// A file is opened with up to 3 attempts, each failure followed by a wait of 2000 ms; when every
// attempt fails the error box "Problemas ao acessar o arquivo [<name>]." captioned "Relatório de
// Transações do Korvo" is shown through the window.
//
// Every read of a file is checked (LeConferido): the report program takes no lock, and a
// record a writer was changing is read again rather than shown torn.
//
// The listing reads a file whole into one image (LeImagem) and publishes it (PublicaImagem);
// while it is published, every reader opened on that path reads and writes the image instead of
// the file (writes also go through to the file), so the backward searches and the post-pass of
// the cancelled purchases make no system call per record. The module's own journal writes its record size into the header
// (LE32 at offset 39); a file whose header names another size than 214 is not a file of
// RegistroLog records and is refused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/registro.h"
#include "runtime/filelock.h"

class HostRelatorio;
struct ZV_FILE;

// The mask of the journal files of a folder, its patterns matched case-blind.
inline constexpr const char* MASCARA_ARQUIVOS_LOG = "log_*.dat;log_*.0*;log_*.1*;log_*.2*";
// "Relatório de Transações do Korvo" in Windows-1252.
inline constexpr const char* TITULO_RELATORIO = "Relat\xF3rio de Transa\xE7\xF5" "es do Korvo";

// The largest day file a journal of 214-byte records can hold: its NSU numbering gives at most
// 999 999 record indexes a day (the widest mode), record i lies at byte i x 214 and slot 0 is
// the header, so 1 000 000 slots of 214 bytes. A larger file is no journal day: its image is
// refused before anything is read.
inline constexpr int64_t TAM_MAXIMO_DIA_LOG = int64_t{1000000} * TAM_REGISTRO_LOG;

// Reads up to tamanho bytes at posicao of arquivo, the journal file at caminho, into buffer
// (with le, ZV_FilePRead by default) so that no record is torn: the switch's writers change a
// journal while it is read, and a reader of the group takes no lock that could hold them off
// (ZV_FileReadSteady: two reads that agree with no writer at work, at most LEITURAS_CONFERIDAS
// rounds 2 ms apart). *lidos gets the bytes both reads have (fewer than tamanho at the end of
// the file, or before a read that failed). False when a read fails (*lidos then the bytes
// confirmed before the failure) or no round was confirmed (*lidos 0).
inline constexpr int32_t LEITURAS_CONFERIDAS = ZV_STEADY_READ_ROUNDS;
bool LeConferido(ZV_FILE** arquivo, const std::string& caminho, uint8_t* buffer,
                 size_t tamanho, int64_t posicao, size_t* lidos,
                 int32_t (*le)(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                               int64_t posicao) = nullptr);

// The record index of a six-digit switch NSU: block from the first two digits PP (at most
// "31": 0, "62": 1, "93": 2, else PP - 91), index = block x 10000 + the last four digits.
// -1 when the text is not six digits.
int64_t IndiceRegistroNsu(const std::string& nsu);

// The byte position of the record of nsu for records of tamanho bytes; -1 when not six digits.
int64_t PosicaoRegistroNsu(const std::string& nsu, int32_t tamanho);

// True when name (without folder) matches one pattern of MASCARA_ARQUIVOS_LOG, case-blind.
bool EhNomeArquivoLog(const std::string& nome);

// An allocator whose vectors leave the bytes they grow by uninitialised: an image is read over
// as soon as it grows, and zeroing a day's file first would be one more pass over its bytes.
template <typename T>
struct AlocadorSemZerar : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = AlocadorSemZerar<U>;
    };
    AlocadorSemZerar() = default;
    template <typename U>
    AlocadorSemZerar(const AlocadorSemZerar<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The bytes of a journal file's image.
using BytesImagem = std::vector<uint8_t, AlocadorSemZerar<uint8_t>>;

// The bytes of one journal file as the listing read them, under the path it was opened by.
struct ImagemArquivoLog {
    std::string caminho;
    BytesImagem bytes;
};

class ArquivoLog {
  public:
    ~ArquivoLog();
    ArquivoLog(const ArquivoLog&) = delete;
    ArquivoLog& operator=(const ArquivoLog&) = delete;

    // Opens path (read-only, or for reading and writing), up to 3 attempts each followed on
    // failure by a wait of 2000 ms, and reads record 0. nullptr after the error box through host
    // (when set) when every attempt fails, or when the header names a record size other than 214.
    // A header whose read failed is no refusal: the file opens and FalhouLeitura says so.
    // A path whose image is published opens on the image at once.
    static std::unique_ptr<ArquivoLog> Abre(const std::string& caminho, bool leitura_escrita,
                                            HostRelatorio* host);

    // Reads the next record into buffer. True only when all 214 bytes were read; a short read
    // at the end of the file is no record.
    bool LeRegistro(uint8_t buffer[TAM_REGISTRO_LOG]);
    // True once a read of the file failed (LeRegistro or LeImagem, the header's at the opening
    // included), as against a read that met the end of the file.
    bool FalhouLeitura() const { return falha_leitura_; }
    // Moves to byte position (from the start) or by a distance from the current position.
    // False for a position before the start of the file.
    bool Posiciona(int64_t posicao);
    bool Desloca(int64_t distancia);
    int64_t Posicao() const { return posicao_; }
    // Writes one record at the current position (pending maintenance).
    bool GravaRegistro(const uint8_t buffer[TAM_REGISTRO_LOG]);
    // Bytes 0 to 213 of the file as read at the opening.
    const std::array<uint8_t, TAM_REGISTRO_LOG>& Cabecalho() const { return cabecalho_; }
    // The file's size in bytes (the image's on an image); -1 when it cannot be taken.
    int64_t Tamanho();

    // Reads the whole file from its start into bytes, in large blocks. False when a read
    // fails; bytes then hold what was read before the failure. False too, with bytes empty and
    // GrandeDemais() true, for a file larger than TAM_MAXIMO_DIA_LOG (at the start or as it
    // grows while read).
    bool LeImagem(BytesImagem& bytes);
    // True once LeImagem refused the file as larger than a journal's day.
    bool GrandeDemais() const { return grande_demais_; }

    // Publishes the image that readers opened on its path use; nullptr withdraws it.
    static void PublicaImagem(std::shared_ptr<ImagemArquivoLog> imagem);

    // Test seams: the pause after a failed attempt (ms), ZV_Sleep by default; the opening and
    // the positioned read, ZV_FileOpen and ZV_FilePRead by default.
    static void (*pausa)(int32_t milissegundos);
    static int32_t (*abre_arquivo)(ZV_FILE** arquivo, const char* caminho, uint32_t flags);
    static int32_t (*le_arquivo)(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                                 int64_t posicao);

  private:
    explicit ArquivoLog(ZV_FILE* arquivo) : arquivo_(arquivo) {}
    ArquivoLog(std::shared_ptr<ImagemArquivoLog> imagem, bool leitura_escrita)
        : arquivo_(nullptr), imagem_(std::move(imagem)), leitura_escrita_(leitura_escrita) {}
    bool LeCabecalho();
    ZV_FILE* arquivo_;
    std::string caminho_;   // the path the file was opened by
    std::shared_ptr<ImagemArquivoLog> imagem_;
    bool leitura_escrita_ = false;
    bool falha_leitura_ = false;
    bool grande_demais_ = false;
    int64_t posicao_ = 0;
    std::array<uint8_t, TAM_REGISTRO_LOG> cabecalho_{};
};

// The window's Procura_Compra_Cancelada over Relatorio().arquivo_busca: moves back two records
// from the current position, reads one record (zero-filled first) and formats its host NSU
// (HostNsuParaBusca) into Relatorio().nsu_compra_procurada. False when the file cannot be moved
// back that far (or none is open).
bool ProcuraCompraCanceladaArquivo();

// The host NSU of a record at its per-network place, formatted as a number to 13 digits (10
// digits for the default place at 19); empty when the field is empty.
std::string HostNsuParaBusca(const uint8_t registro[TAM_REGISTRO_LOG]);
// The same host NSU as a number without its leading zeros (NumeroSemZeros), a view into the
// record: what HostNsuParaBusca gives with its leading zeros dropped.
std::string_view NumeroHostNsuBusca(const uint8_t registro[TAM_REGISTRO_LOG]);
