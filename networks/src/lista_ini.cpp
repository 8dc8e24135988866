/*
 * Reads and writes lists of text values kept in an INI file, each under a key made by putting a
 * number through the descriptor's printf-style format, with an optional counter key that says how
 * many there are. Every value that passes through Soma is added to a shared integrity sum.
 * CriaHashIntegridade starts the sum and reads and writes add to it. VerificaHtIni (after reading)
 * or GravaControleIni (after writing) ends it by checking or storing its text, and both free it. A
 * field validation list checks fixed-position fields of a value before a record is built from it.
 */
#include "networks/lista_ini.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/bkini.h"
#include "framework/modroutines.h"
#include "framework/regex.h"
#include "runtime/errors.h"
#include "runtime/integrity.h"

namespace {

// LeListaIni's value buffer holds this many characters plus the NUL.
constexpr uint32_t kValorMaximo = 1224;  // characters of one list value
// VerificaHtIni's buffer holds this many characters of stored integrity text plus the NUL.
constexpr uint32_t kHtMaximo = 64;       // characters of a stored integrity text
// ChavesDaSecao stops doubling its buffer once it reaches this size.
constexpr size_t kChavesMaximo = 64u * 1024u * 1024u;  // bytes of a section's key list

// The key name of number n: the format applied to n.
std::string NomeChave(const DescritorListaIni* d, int32_t n) {
    // Key names longer than 255 characters are cut by snprintf. The format is the descriptor's
    // own, hence the silenced warnings; a format with no conversion ignores n.
    char nome[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    std::snprintf(nome, sizeof nome, d->formato_chave, n);
#pragma GCC diagnostic pop
    return nome;
}

// A counter needs both its section and its key.
bool TemContador(const DescritorListaIni* d) {
    return d->secao_contador != nullptr && d->chave_contador != nullptr;
}

// Without a counter the list counts as one value; with one, a missing key reads as 0.
int32_t Contador(const DescritorListaIni* d, const char* arquivo) {
    if (!TemContador(d)) return 1;
    return BK_IniGetInt(d->secao_contador, d->chave_contador, 0, arquivo);
}

// The keys of a section as a double-NUL list, read whole (the buffer grows until the list is not
// cut, up to kChavesMaximo bytes; a longer list is cut, and the values left out then fail the
// integrity check).
std::vector<char> ChavesDaSecao(const char* secao, const char* arquivo) {
    std::vector<char> chaves(4096);
    for (;;) {
        const uint32_t tamanho = static_cast<uint32_t>(chaves.size());
        const uint32_t usados = BK_IniGetString(secao, nullptr, "", chaves.data(), tamanho, arquivo);
        // A result within two of the buffer size is taken as a cut list. Example: with 4096 bytes,
        // 4094 used doubles the buffer to 8192 and reads again, while 4000 used returns at once.
        if (usados + 2 < tamanho || tamanho >= kChavesMaximo) return chaves;
        chaves.assign(chaves.size() * 2, '\0');
    }
}

// The number of the list that names the key: a run of digits in it (with the '-' before it)
// that, put through the key format, gives the key again (any case); none when no such number
// lies in [primeiro, primeiro + total).
std::optional<int32_t> NumeroDaChave(const DescritorListaIni* d, std::string_view chave,
                                     int64_t primeiro, int64_t total) {
    const auto digito = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(chave[i])) != 0; };
    // A try starts only at the first digit of each run, first with the '-' before it when there is
    // one and then without. Example: format Item%d, key item-3, primeiro -5, total 10: "-3" parses
    // to -3, which lies in range, and Item-3 matches item-3 ignoring case, so -3 is returned.
    for (size_t i = 0; i < chave.size(); ++i) {
        if (!digito(i) || (i > 0 && digito(i - 1))) continue;
        for (const size_t inicio : {i > 0 && chave[i - 1] == '-' ? i - 1 : i, i}) {
            int64_t n = 0;
            const char* fim = chave.data() + chave.size();
            if (std::from_chars(chave.data() + inicio, fim, n).ec != std::errc{}) continue;
            // The range test runs in int64, so n - primeiro cannot overflow; digits too long for
            // int64 are skipped by the from_chars error check.
            if (n < primeiro || n - primeiro >= total || n > INT32_MAX) continue;
            // Putting the number back through the format keeps out digits that merely appear in a
            // key and numbers written with different padding, such as Item3 against Item%03d.
            const std::string nome = NomeChave(d, static_cast<int32_t>(n));
            if (nome.size() == chave.size() &&
                strncasecmp(nome.c_str(), chave.data(), chave.size()) == 0)
                return static_cast<int32_t>(n);
        }
    }
    return std::nullopt;
}

// The numbers of the list, in order, whose keys the section holds. The count comes from the file
// and is not covered by the integrity text: it is believed only as far as the file has keys for
// it, so a damaged count costs neither memory nor look-ups beyond what the file holds. A format
// without a number names one key, read once.
std::vector<int32_t> NumerosPresentes(const DescritorListaIni* d, int32_t total,
                                      const char* arquivo) {
    std::vector<int32_t> numeros;
    // Equal names for indice and indice + 1 show the format does not use the number. The test is
    // skipped at INT32_MAX so that indice + 1 cannot overflow.
    if (d->indice < INT32_MAX && NomeChave(d, d->indice) == NomeChave(d, d->indice + 1)) {
        numeros.push_back(d->indice);
        return numeros;
    }
    const std::vector<char> chaves = ChavesDaSecao(d->secao_chave, arquivo);
    // Walks the double-NUL list: each key is followed by its NUL, and an empty entry ends the
    // list.
    for (const char* chave = chaves.data(); *chave != '\0'; chave += std::strlen(chave) + 1) {
        if (const auto n = NumeroDaChave(d, chave, d->indice, total)) numeros.push_back(*n);
    }
    // Two keys that differ only in case give the same number, kept once.
    std::sort(numeros.begin(), numeros.end());
    numeros.erase(std::unique(numeros.begin(), numeros.end()), numeros.end());
    return numeros;
}

// Does nothing without a holder or an active sum, so reads and writes also work with no integrity
// sum.
void Soma(HashIntegridadeIni* ht, const char* secao, const std::string& chave, const char* valor) {
    if (ht != nullptr && ht->soma != nullptr) AcumulaHashIntegridade(ht->soma, secao, chave.c_str(), valor);
}

// Unknown types accept every character. The sign of BK_CAMPO_NUMERICO_SINAL is skipped by
// ValidaCampos before this is called.
bool CaractereValido(int32_t tipo, unsigned char c) {
    switch (tipo) {
        case BK_CAMPO_NUMERICO:
        case BK_CAMPO_NUMERICO_SINAL: return std::isdigit(c) != 0;
        case BK_CAMPO_ALFANUMERICO: return std::isalnum(c) != 0;
        case BK_CAMPO_IMPRIMIVEL: return std::isprint(c) != 0;
        case BK_CAMPO_ALFABETICO: return std::isalpha(c) != 0;
        case BK_CAMPO_HEXADECIMAL: return std::isxdigit(c) != 0;
        default: return true;
    }
}

int32_t Inclui(BK_ValidacaoCampos* lista, int32_t posicao, int32_t tamanho, int32_t tipo,
               const char* padrao) {
    if (lista == nullptr || posicao < 0 || tamanho < 0) return ZV_EINVAL;
    // The pattern must fit in padrao together with its NUL.
    if (padrao != nullptr && std::strlen(padrao) >= BK_VALIDACAO_PADRAO) return ZV_EINVAL;
    if (lista->quantidade >= lista->capacidade) return ZV_ENOSPC;
    // quantidade counts the used entries; capacidade is set by CriaValidacaoCampos.
    BK_CampoValidacao& c = lista->campos[lista->quantidade++];
    c.tipo = tipo;
    std::snprintf(c.padrao, sizeof c.padrao, "%s", padrao != nullptr ? padrao : "");
    c.posicao = posicao;
    c.tamanho = tamanho;
    return 0;
}

}  // namespace

// The block comes from malloc and is released by LiberaHashIntegridade.
int32_t CriaHashIntegridade(uint8_t** soma) {
    *soma = static_cast<uint8_t*>(std::malloc(ZV_INTEGRITY_SUM_SIZE));
    if (*soma == nullptr) return ZV_ENOMEM;
    IniciaHashIntegridade(*soma);
    return 0;
}

int32_t CriaHashIntegridade(HashIntegridadeIni* holder) { return CriaHashIntegridade(&holder->soma); }

void LiberaHashIntegridade(HashIntegridadeIni* holder) {
    if (holder == nullptr) return;
    std::free(holder->soma);
    holder->soma = nullptr;
}

// Reads the key for d->indice into texto, which has tamanho bytes; only a non-empty value is added
// to the sum. quantidade receives the counter, or 1 when there is none.
char* LeValorIni(HashIntegridadeIni* ht, const DescritorListaIni* d, char* texto,
                 const char* arquivo, uint32_t tamanho, int32_t* quantidade) {
    const std::string chave = NomeChave(d, d->indice);
    BK_IniGetString(d->secao_chave, chave.c_str(), "", texto, tamanho, arquivo);
    if (tamanho > 0 && texto[0] != '\0') Soma(ht, d->secao_chave, chave, texto);
    if (quantidade != nullptr) *quantidade = Contador(d, arquivo);
    return texto;
}

// Needs an active sum, else nothing is read. Returns a malloc'd array of the records monta builds,
// in key-number order, which the caller frees; *quantidade stays 0 whenever null is returned.
// Empty values are skipped and not summed, while a value that monta rejects is summed but not
// stored.
void** LeListaIni(HashIntegridadeIni* ht, const DescritorListaIni* d, void* usuario,
                  const char* arquivo, BK_MontaRegistroIni monta, int32_t* quantidade) {
    *quantidade = 0;
    if (ht == nullptr || ht->soma == nullptr) return nullptr;
    const int32_t total = Contador(d, arquivo);
    if (total <= 0) return nullptr;
    const std::vector<int32_t> numeros = NumerosPresentes(d, total, arquivo);
    if (numeros.empty()) return nullptr;
    const auto presentes = static_cast<int32_t>(numeros.size());
    // Sized for every present key and shrunk below when fewer records were kept.
    void** registros = static_cast<void**>(std::malloc(sizeof(void*) * numeros.size()));
    if (registros == nullptr) return nullptr;
    int32_t guardados = 0;
    char valor[kValorMaximo + 1];
    for (const int32_t numero : numeros) {
        const std::string chave = NomeChave(d, numero);
        BK_IniGetString(d->secao_chave, chave.c_str(), "", valor, sizeof valor, arquivo);
        if (valor[0] == '\0') continue;
        Soma(ht, d->secao_chave, chave, valor);
        void* registro = monta(valor, usuario);
        if (registro != nullptr) registros[guardados++] = registro;
    }
    if (guardados == 0) {
        std::free(registros);
        return nullptr;
    }
    if (guardados < presentes) {
        void** menor = static_cast<void**>(std::realloc(registros, sizeof(void*) * static_cast<size_t>(guardados)));
        if (menor != nullptr) registros = menor;  // a failed shrink keeps the larger block
    }
    *quantidade = guardados;
    return registros;
}

// Reads the stored integrity text from d's key and checks the sum against it. The sum is freed
// either way, so more reading needs a new CriaHashIntegridade. A mismatch, or no active sum, is
// reported as ZV_ENOMEM.
int32_t VerificaHtIni(HashIntegridadeIni* ht, const char* arquivo, const DescritorListaIni* d) {
    if (ht == nullptr || ht->soma == nullptr) return ZV_ENOMEM;
    char texto[kHtMaximo + 1];
    BK_IniGetString(d->secao_chave, NomeChave(d, d->indice).c_str(), "", texto, sizeof texto, arquivo);
    const int32_t r = VerificaHashIntegridade(texto, ht->soma);
    LiberaHashIntegridade(ht);
    return r == 0 ? 0 : ZV_ENOMEM;
}

// A negative indice appends after the counter: with the counter at 4 it writes the key for 5 and
// sets the counter to 5. A non-negative indice writes that key and, with a counter, sets the
// counter to indice. The value is summed only once it is written.
int32_t GravaValorIni(HashIntegridadeIni* ht, const DescritorListaIni* d, const char* texto,
                      const char* arquivo) {
    int32_t numero = d->indice;
    if (numero < 0) numero = Contador(d, arquivo) + 1;
    const std::string chave = NomeChave(d, numero);
    if (!BK_IniWriteString(d->secao_chave, chave.c_str(), texto, arquivo)) return ZV_EIO;
    Soma(ht, d->secao_chave, chave, texto);
    if (TemContador(d) &&
        !BK_IniWriteString(d->secao_contador, d->chave_contador, std::to_string(numero).c_str(), arquivo))
        return ZV_EIO;
    return 0;
}

int32_t GravaListaIni(HashIntegridadeIni* ht, const DescritorListaIni* d, int32_t quantidade,
                      const void* tabela, const char* arquivo, BK_RemontaRegistroIni remonta) {
    // The counter is written first, then the keys indice to indice + quantidade - 1 from the
    // malloc'd texts remonta returns, each freed here. The first failure stops the loop, keys
    // already written stay, and a null text gives ZV_ENOMEM.
    if (TemContador(d) &&
        !BK_IniWriteString(d->secao_contador, d->chave_contador, std::to_string(quantidade).c_str(), arquivo))
        return ZV_EIO;
    for (int32_t i = 0; i < quantidade; ++i) {
        char* texto = remonta(tabela, i);
        if (texto == nullptr) return ZV_ENOMEM;
        const std::string chave = NomeChave(d, d->indice + i);
        const bool escrito = BK_IniWriteString(d->secao_chave, chave.c_str(), texto, arquivo) != 0;
        if (escrito) Soma(ht, d->secao_chave, chave, texto);
        std::free(texto);
        if (!escrito) return ZV_EIO;
    }
    return 0;
}

int32_t GravaControleIni(HashIntegridadeIni* ht, const char* arquivo, const DescritorListaIni* dv,
                         const char* versao, const DescritorListaIni* dd,
                         const DescritorListaIni* dh, const DescritorListaIni* dht) {
    // Writes the version, date and time under the keys of dv, dd and dh, summing each even when
    // its write fails, then finalizes the sum into the key of dht and frees it. A failed write
    // makes the result ZV_EIO without stopping the later writes.
    if (ht == nullptr || ht->soma == nullptr) return ZV_ENOMEM;
    // Sized for DataHoraAtual's 8 and 6 digits plus the NUL.
    char data[9];
    char hora[7];
    DataHoraAtual(data, hora);
    const std::pair<const DescritorListaIni*, const char*> valores[] = {{dv, versao}, {dd, data}, {dh, hora}};
    int32_t r = 0;
    for (const auto& [d, valor] : valores) {
        const std::string chave = NomeChave(d, d->indice);
        if (!BK_IniWriteString(d->secao_chave, chave.c_str(), valor, arquivo)) r = ZV_EIO;
        Soma(ht, d->secao_chave, chave, valor);
    }
    char texto[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(texto, ht->soma);
    LiberaHashIntegridade(ht);
    if (!BK_IniWriteString(dht->secao_chave, NomeChave(dht, dht->indice).c_str(), texto, arquivo)) r = ZV_EIO;
    return r;
}

void LeControleIni(HashIntegridadeIni* ht, const char* arquivo, const char* secao, char* versao,
                   char* data, char* hora) {
    // Reads three fixed keys of secao into versao, data and hora, which need 9, 9 and 7 bytes.
    // Each value is summed as read, before AlinhaTextoDireita pads it with leading zeros to its
    // width. Example: a time read as 93005 is summed as 93005 and returned as 093005.
    const struct {
        const char* chave;
        char* destino;
        int32_t largura;
    } controles[] = {{"VersaoTabela", versao, 8},
                     {"DataUltimaInicializacao", data, 8},
                     {"HorarioUltimaInicializacao", hora, 6}};
    for (const auto& c : controles) {
        BK_IniGetString(secao, c.chave, "", c.destino, static_cast<uint32_t>(c.largura) + 1, arquivo);
        Soma(ht, secao, c.chave, c.destino);
        AlinhaTextoDireita(c.destino, c.largura, '0');
    }
}

// Formats local time as year, month and day in 8 digits and as hours, minutes and seconds in 6;
// each field is taken modulo its digit range, so the output always fits in 9 and 7 bytes.
void DataHoraAtual(char* data, char* hora) {
    struct tm t {};
    BK_LocalTime64(BK_Time64(), &t);
    auto u = [](int v, unsigned m) { return static_cast<unsigned>(v) % m; };
    std::snprintf(data, 9, "%04u%02u%02u", u(t.tm_year + 1900, 10000), u(t.tm_mon + 1, 100), u(t.tm_mday, 100));
    std::snprintf(hora, 7, "%02u%02u%02u", u(t.tm_hour, 100), u(t.tm_min, 100), u(t.tm_sec, 100));
}

// Right-aligns in place, so the buffer must hold largura + 1 bytes. Example: "42" with width 5 and
// fill '0' becomes "00042". A text at least largura long, or a largura of 0 or less, is left
// unchanged. memmove is used because the two ranges overlap, and tamanho + 1 moves the NUL too.
void AlinhaTextoDireita(char* texto, int32_t largura, char preenchimento) {
    const size_t tamanho = std::strlen(texto);
    if (largura <= 0 || tamanho >= static_cast<size_t>(largura)) return;
    const size_t falta = static_cast<size_t>(largura) - tamanho;
    std::memmove(texto + falta, texto, tamanho + 1);
    std::memset(texto, preenchimento, falta);
}

int32_t CriaValidacaoCampos(BK_ValidacaoCampos** lista) {
    *lista = static_cast<BK_ValidacaoCampos*>(std::calloc(1, sizeof(BK_ValidacaoCampos)));
    if (*lista == nullptr) return ZV_ENOMEM;
    (*lista)->capacidade = BK_VALIDACAO_CAPACIDADE;
    return 0;
}

void LiberaValidacaoCampos(BK_ValidacaoCampos* lista) { std::free(lista); }

int32_t IncluiCampoValidacao(BK_ValidacaoCampos* lista, int32_t posicao, int32_t tamanho, int32_t tipo) {
    return Inclui(lista, posicao, tamanho, tipo, nullptr);
}

int32_t IncluiCampoRegexValidacao(BK_ValidacaoCampos* lista, int32_t posicao, int32_t tamanho,
                                  const char* padrao) {
    if (padrao == nullptr) return ZV_EINVAL;
    return Inclui(lista, posicao, tamanho, BK_CAMPO_REGEX, padrao);
}

// The field sizes together must not exceed the text's length, and each field must lie inside it. A
// regex field is compiled and matched on its slice; other fields are checked character by
// character. Any failure returns ZV_ENOMEM.
int32_t ValidaCampos(const BK_ValidacaoCampos* lista, const char* texto) {
    const size_t comprimento = std::strlen(texto);
    size_t soma = 0;
    for (int32_t i = 0; i < lista->quantidade; ++i) soma += static_cast<size_t>(lista->campos[i].tamanho);
    if (comprimento < soma) return ZV_ENOMEM;
    for (int32_t i = 0; i < lista->quantidade; ++i) {
        const BK_CampoValidacao& c = lista->campos[i];
        size_t inicio = static_cast<size_t>(c.posicao);
        size_t tamanho = static_cast<size_t>(c.tamanho);
        if (inicio + tamanho > comprimento) return ZV_ENOMEM;
        if (c.tipo == BK_CAMPO_REGEX) {
            BK_REGEX re;
            if (!BK_RegexCompila(&re, c.padrao) ||
                !BK_RegexCasa(&re, texto + inicio, static_cast<int32_t>(tamanho), nullptr))
                return ZV_ENOMEM;
            continue;
        }
        // Example: a signed numeric field holding -12 has only 12 checked for digits.
        if (c.tipo == BK_CAMPO_NUMERICO_SINAL && tamanho > 0 && texto[inicio] == '-') {
            ++inicio;
            --tamanho;
        }
        for (size_t k = 0; k < tamanho; ++k)
            if (!CaractereValido(c.tipo, static_cast<unsigned char>(texto[inicio + k]))) return ZV_ENOMEM;
    }
    return 0;
}

// lista is freed whatever the result, so the caller must not use it again. resultado receives the
// validation result, or ZV_ENOMEM when monta builds nothing.
void* ValidaEMontaRegistro(const char* texto, BK_ValidacaoCampos* lista, int32_t* resultado,
                           BK_MontaRegistroIni monta, void* usuario) {
    const int32_t r = ValidaCampos(lista, texto);
    LiberaValidacaoCampos(lista);
    if (resultado != nullptr) *resultado = r;
    if (r != 0) return nullptr;
    void* registro = monta(texto, usuario);
    if (registro == nullptr && resultado != nullptr) *resultado = ZV_ENOMEM;
    return registro;
}
