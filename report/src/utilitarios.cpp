/*
 * Helpers for the report: money and number formatting, trimming and copying fixed-size text
 * fields, date conversions for daily log files and combo lists, running an external program,
 * finding the product root and reading the store code from config/comunic.cnf. The functions keep
 * no state of their own. LeCodigoLoja reads the folder from the report state and writes the code
 * back into it, so the folder must be set first. Date texts are taken as DD/MM/YYYY and log names
 * as starting with YYYYMMDD.
 */
#include "report/utilitarios.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "report/arvore_log.h"
#include "report/host.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/journal_name.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"

extern char** environ;

// Separators and leading zeros are dropped, the last two digits become cents, and the rest is
// grouped by threes with '.'. E.g. "0012345678" gives "123.456,78", "5" gives "0,05", and "000"
// gives an empty text.
void FormataValor(const std::string& centavos, std::string& saida) {
    if (centavos.empty()) {
        saida.clear();
        return;
    }
    std::string digitos;
    for (char c : centavos) {
        if (c == '.' || c == ',') continue;
        if (digitos.empty() && c == '0') continue;
        digitos.push_back(c);
    }
    const size_t n = digitos.size();
    if (n == 0) {
        saida.clear();
    } else if (n == 1) {
        saida = "0,0" + digitos;
    } else if (n == 2) {
        saida = "0," + digitos;
    } else {
        const std::string inteiro = digitos.substr(0, n - 2);
        std::string agrupado;
        // The first group takes the leftover digits, or three when the count divides by 3:
        // "123456" gives "123" then ".456".
        const size_t primeiro = inteiro.size() % 3 == 0 ? 3 : inteiro.size() % 3;
        agrupado = inteiro.substr(0, primeiro);
        for (size_t i = primeiro; i < inteiro.size(); i += 3) {
            agrupado += '.';
            agrupado += inteiro.substr(i, 3);
        }
        saida = agrupado + "," + digitos.substr(n - 2);
    }
}

// Any non-digit gives an empty view and all zeros give "0". The result points into texto or a
// literal, so texto must outlive it.
std::string_view NumeroSemZeros(std::string_view texto) {
    if (texto.empty()) return {};
    for (char c : texto)
        if (c < '0' || c > '9') return {};
    const size_t primeiro = texto.find_first_not_of('0');
    return primeiro == std::string_view::npos ? std::string_view("0") : texto.substr(primeiro);
}

std::string FormataNumeroDigitos(const std::string& texto, size_t largura) {
    const std::string_view valor = NumeroSemZeros(texto);
    if (valor.empty()) return {};
    // Pads on the left to largura: "007" with largura 5 gives "00007"; a longer number is kept
    // whole, and a non-number gives empty.
    return std::string(largura > valor.size() ? largura - valor.size() : 0, '0').append(valor);
}

bool NomeDePastaSimples(std::string_view codigo) {
    return !codigo.empty() && codigo != "." && codigo != ".." &&
           codigo.find('/') == std::string_view::npos &&
           codigo.find('\0') == std::string_view::npos;
}

void CopiaCampoParaString(const void* campo, std::string& saida, int32_t quantidade) {
    // quantidade counts a terminator, so at most quantidade − 1 bytes are taken, and never more
    // than TAM_STRING_CURTA; 0 or 1 gives an empty text. Copying also stops at the first NUL.
    const size_t maximo = quantidade > 1 ? static_cast<size_t>(quantidade - 1) : 0;
    const auto* texto = static_cast<const char*>(campo);
    saida.assign(texto, strnlen(texto, std::min(maximo, TAM_STRING_CURTA)));
}

void CopiaBytesParaString(const void* campo, std::string& saida, int32_t quantidade) {
    const size_t maximo = quantidade > 1 ? static_cast<size_t>(quantidade - 1) : 0;
    // Unlike CopiaCampoParaString, this does not stop at a NUL: embedded NULs are copied.
    saida.assign(static_cast<const char*>(campo), std::min(maximo, TAM_STRING_CURTA));
}

std::string StringCurtaParaPChar(const std::string& texto, int32_t maximo) {
    if (maximo <= 0) return {};
    const size_t limite = static_cast<size_t>(maximo);
    // Leaves room for a terminator: maximo 5 with "abcdef" gives "abcd".
    if (texto.size() >= limite) return texto.substr(0, limite - 1);
    return texto;
}

void RetiraBrancos(std::string& texto) { std::erase(texto, ' '); }

void RetiraPontuacao(std::string& texto) {
    std::erase_if(texto, [](char c) { return c == '.' || c == ','; });
}

bool CampoVazio(const std::string& texto) {
    // Only the first nine characters are checked; an empty text, or one that is all NUL, counts as
    // empty.
    for (size_t i = 0; i < 9 && i < texto.size(); ++i) {
        if (texto[i] != '\0') return false;
    }
    return true;
}

std::string MaiusculasCp1252(std::string texto) {
    // The source and destination are the same buffer, of the same size.
    ZV_StrToUpper(texto.data(), texto.size(), texto.data(), texto.size());
    return texto;
}

std::string MaiusculasAscii(std::string texto) {
    for (char& c : texto) c = MaiusculaAscii(c);
    return texto;
}

void ExtraiDiretorio(const std::string& caminho, std::string& saida) {
    const size_t ultimo = caminho.find_last_of("/\\");
    // The separator is kept: "a/b/c" gives "a/b/"; a name with no '/' or '\' gives an empty
    // folder.
    saida = ultimo == std::string::npos ? std::string() : caminho.substr(0, ultimo + 1);
}

std::string PastaBaseRelatorio() {
    char atual[4096];
    const bool com_atual = ZV_PathGetCwd(atual, sizeof atual) == ZV_OK;
    // The product root as the switch's module takes it: KORVO_DIR when it is set and not empty
    // (taken from the working directory when relative), so that a clerk starts the program
    // from any folder on an installed root, which has no folder of programs in it.
    char raiz[4096];
    if (ZV_EnvGet(raiz, sizeof raiz, "KORVO_DIR") == ZV_OK && raiz[0] != '\0') {
        std::string base = raiz;
        if (base.front() != '/') {
            if (!com_atual) return {};
            base = std::string(atual) + "/" + base;
        }
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        if (base.back() != '/') base += '/';
        return base;
    }
    // Else the parent of the working directory.
    if (!com_atual) return {};
    std::string pasta(atual);
    // The working directory has no trailing separator (except "/"): its parent is what
    // ExtraiDiretorio leaves.
    while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
    std::string base;
    // E.g. "/a/b" gives "/a/" and "/" stays "/"; if the working folder cannot be read, the result
    // is empty.
    ExtraiDiretorio(pasta, base);
    return base;
}

// 1900 is not a leap year; 2000 is.
bool AnoBissexto(int32_t ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

namespace {

// The layout LeCodigoLojaArquivo reads is a 2-byte header followed by 130-byte records. The first
// two bytes of each record are a little-endian type, and a type-5 record carries the store code of
// up to 5 characters.
constexpr size_t kTamCabecalhoComunic = 2;
constexpr size_t kTamRegistroComunic = 130;
constexpr uint16_t kTipoIdentificacaoLoja = 5;
constexpr size_t kMaxCodigoLoja = 5;
// comunic.cnf holds at most 2017 records; anything much larger is not that file.
constexpr uint32_t kMaxArquivoComunic = 1u << 20;

}  // namespace

bool LeCodigoLojaArquivo(const std::string& caminho, std::string& codigo) {
    codigo.clear();
    // Below the product root the file is the service's: read beneath the root, as its owner,
    // never through a link nor waiting on a FIFO (report/arvore_log.h).
    std::vector<uint8_t> dados;
    // A read failure returns false with codigo left empty.
    if (LeArquivoArvoreLog(caminho, kMaxArquivoComunic, dados) != ZV_OK) return false;
    const uint8_t* bytes = dados.data();
    const size_t lidos = dados.size();
    // Records after the header word; a last record cut short is read as far as it goes.
    for (size_t pos = kTamCabecalhoComunic; pos + 2 <= lidos; pos += kTamRegistroComunic) {
        // The type is little-endian: bytes 05 00 give type 5.
        const uint16_t tipo = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        if (tipo != kTipoIdentificacaoLoja) continue;
        const size_t fim = std::min<size_t>(pos + kTamRegistroComunic, lidos);
        const auto* texto = reinterpret_cast<const char*>(bytes + pos + 2);
        // The code stops at a NUL, at 5 characters or at the end of the data. The loop goes on, so
        // the last type-5 record wins, and a file with none returns true with an empty code.
        codigo.assign(texto, strnlen(texto, std::min(kMaxCodigoLoja, fim - pos - 2)));
    }
    return true;
}

bool LeCodigoLoja() {
    EstadoRelatorio& estado = Relatorio();
    if (estado.escolhas.pasta_base.empty()) return false;
    // pasta_base is joined without a separator, so it has to end with '/', as PastaBaseRelatorio's
    // results do.
    return LeCodigoLojaArquivo(estado.escolhas.pasta_base + "config/comunic.cnf",
                               estado.codigo_loja);
}

bool ExecutaPrograma(const std::vector<std::string>& argumentos) {
    if (argumentos.empty() || argumentos[0].empty()) return false;
    std::vector<char*> argv;
    argv.reserve(argumentos.size() + 1);
    for (const std::string& argumento : argumentos) {
        // argv points into the strings of argumentos, which stay alive for the whole call.
        argv.push_back(const_cast<char*>(argumento.c_str()));
    }
    argv.push_back(nullptr);
    pid_t filho = 0;
    // posix_spawnp searches PATH when argv[0] has no '/', and the child gets this process's
    // environment.
    if (posix_spawnp(&filho, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    for (;;) {
        if (waitpid(filho, &status, 0) == filho) break;
        // waitpid is retried when a signal interrupts it; any other error returns false even
        // though the child was started.
        if (errno != EINTR) return false;
    }
    // The program's own exit status is its business, not a failure to run it.
    return true;
}

void MontaComboDatasLog(ItensCombo& combo, ListaTextos& lista) {
    lista.Ordena();
    combo.Limpa();
    for (const std::string& item : lista.itens) {
        if (item.size() < 8) continue;
        // Names shorter than 8 characters are skipped, and the rest become DD/MM/YYYY. The list is
        // sorted first, so the combo follows its order.
        combo.itens.push_back(item.substr(6, 2) + "/" + item.substr(4, 2) + "/" + item.substr(0, 4));
    }
}

void DataParaAAAAMMDD(const std::string& data, std::string& saida) {
    if (data.size() < 10) {
        saida.clear();
        return;
    }
    // DD/MM/YYYY becomes YYYYMMDD; a text shorter than 10 gives empty.
    saida = data.substr(6, 4) + data.substr(3, 2) + data.substr(0, 2);
}

std::string MesDiaDaData(const std::string& data) {
    // Gives MMDD from a DD/MM text, or empty when it is shorter than 5.
    return data.size() >= 5 ? data.substr(3, 2) + data.substr(0, 2) : std::string();
}

std::string NomeArquivoDoDia(const char* prefixo, const std::string& mmdd,
                             const std::string& extensao) {
    char nome[64];
    // The name is built by ZV_JournalFileName in a 64-byte buffer.
    ZV_JournalFileName(nome, sizeof nome, prefixo, mmdd.c_str(), extensao.c_str());
    return nome;
}

namespace {

// Days since 1970 of a "DD/MM/YYYY" text (the day and month may run over, as date arithmetic
// does); false when it is not made of numbers.
bool DiasDaData(int32_t dia, int32_t mes, int32_t ano, std::chrono::sys_days& dias) {
    using namespace std::chrono;
    if (mes < 1 || mes > 12 || dia < 1 || dia > 31) return false;
    // Day dia is reached by adding dia − 1 days to day 1, so day 31 of a 30-day month becomes the
    // first of the next month.
    dias = sys_days(year(ano) / month(static_cast<unsigned>(mes)) / day(1)) + days(dia - 1);
    return true;
}

bool NumeroDe(const std::string& texto, size_t inicio, size_t tamanho, int32_t& valor) {
    if (texto.size() < inicio + tamanho) return false;
    valor = 0;
    for (size_t i = inicio; i < inicio + tamanho; ++i) {
        // Only digits count; a text too short or any other character returns false.
        if (texto[i] < '0' || texto[i] > '9') return false;
        valor = valor * 10 + (texto[i] - '0');
    }
    return true;
}

}  // namespace

void AjustaAnoDataLog(const std::string& data, int32_t ano, std::string& saida,
                      const std::string& hoje) {
    using namespace std::chrono;
    // The output keeps the first six characters (DD/MM/) and puts ano after them, which stays the
    // answer whenever a date below cannot be read.
    const std::string dia_mes = data.substr(0, std::min<size_t>(6, data.size()));
    saida = dia_mes + std::to_string(ano);
    sys_days limite;
    int32_t d = 0, m = 0, a = 0;
    // The reference day is today, or hoje read as DD/MM/YYYY; an unreadable hoje leaves the year
    // as given.
    if (hoje.empty()) {
        limite = floor<days>(system_clock::now());
    } else if (NumeroDe(hoje, 0, 2, d) && NumeroDe(hoje, 3, 2, m) && NumeroDe(hoje, 6, 4, a) &&
               DiasDaData(d, m, a, limite)) {
    } else {
        return;
    }
    // A log date more than 90 days past the reference is taken as the previous year. With a
    // reference of day 1 of month 1 of year Y, "15/06" with ano Y is past the limit and gets Y −
    // 1.
    limite += days(90);
    sys_days quando;
    if (!NumeroDe(data, 0, 2, d) || !NumeroDe(data, 3, 2, m) || !DiasDaData(d, m, ano, quando)) {
        return;
    }
    if (quando > limite) saida = dia_mes + std::to_string(ano - 1);
}

void IncluiProdutosNoCombo(const GradeTextos& grade, int32_t coluna, ItensCombo& combo) {
    if (coluna < 0) return;
    // The items upper-cased once: a listing of a whole day has tens of thousands of rows.
    std::unordered_set<std::string> presentes;
    for (const std::string& item : combo.itens) presentes.insert(MaiusculasCp1252(item));
    // Rows start at 2, so the first two are skipped. New texts are compared upper-cased against
    // the combo and each other, and the first spelling seen is kept.
    for (size_t linha = 2; linha < grade.Linhas(); ++linha) {
        const std::string& texto = grade.Celula(static_cast<size_t>(coluna), linha);
        if (texto.empty()) continue;
        if (presentes.insert(MaiusculasCp1252(texto)).second) combo.itens.push_back(texto);
    }
}

void LimpaTabBandeiras(TabBandeiras& tabela) {
    tabela.nomes.assign(MAX_BANDEIRAS, std::string());
    tabela.quantidade = 0;
}

// Copies the trimmed view, so the result does not depend on how long texto lives.
std::string AparaBrancos(const std::string& texto) { return std::string(AparaBrancosVista(texto)); }

std::string_view AparaBrancosVista(std::string_view texto) {
    // Text after the first NUL is ignored, and only spaces are trimmed, not tabs. An all-space
    // text gives empty, and the view points into texto.
    texto = texto.substr(0, std::min(texto.find('\0'), texto.size()));
    const size_t inicio = texto.find_first_not_of(' ');
    if (inicio == std::string_view::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}
