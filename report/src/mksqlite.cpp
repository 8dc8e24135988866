/*
 * Wraps SQLite, reached through the Sqlite() function table, in a connection (TMkSqlite) and
 * statements (TMkSqlStmt), and converts the variant ValorSql into bound parameters and column
 * values back into it. Open prepares and binds the text, and then either reads every row into a
 * cached list and finalizes at once, or, for a unidirectional cursor, keeps the statement prepared
 * and reads values live from the current step. A unidirectional cursor registers in the
 * connection's cursores_, so the connection's Close closes it before the handle. Date-times are
 * day counts with the time of day as fraction, and move as YYYY/MM/DD HH:MM:SS.mmm text. Busy or
 * locked results are retried under StatementTimeout.
 */
#include "report/mksqlite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "runtime/clock.h"

namespace {

// The length cut applied to SQL passed to Open, to the database name, to column names and declared
// types, to text read from columns and to text bound as parameters.
constexpr size_t kMaxTexto = 255;
constexpr int64_t kMsPorDia = 86400000;
// Days from 30/12/1899 (day 0 of a date-time) to 01/01/1970.
constexpr int64_t kDias1970 = 25569;

// Every failure of the wrapper reaches callers as ErroSqlite through here; the value conversions
// below throw std::invalid_argument instead.
[[noreturn]] void Falha(const std::string& mensagem) { throw ErroSqlite(mensagem); }

// A null pointer from SQLite, as for a NULL text value or a column with no declared type, becomes
// an empty text.
std::string Curto(const char* texto) {
    return texto == nullptr ? std::string() : std::string(texto).substr(0, kMaxTexto);
}

// ASCII only: bytes outside A–Z, those of 128 and up included, stay as they are.
std::string Minusculas(std::string texto) {
    for (char& c : texto)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return texto;
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Minusculas(a) == Minusculas(b);
}

// Days since 01/01/1970 of a civil date, and back (proleptic Gregorian calendar).
int64_t DiasDaData(int64_t ano, int64_t mes, int64_t dia) {
    // Years are shifted to start in March, so a leap day falls last. Example: 1970, 1, 1 gives ano
    // 1969, era 4, ano_era 369, dia_ano 306, dia_era 135080, and 4 × 146097 + 135080 − 719468 = 0.
    ano -= mes <= 2;
    // Floor division for negative years; / alone would truncate toward zero.
    const int64_t era = (ano >= 0 ? ano : ano - 399) / 400;
    const int64_t ano_era = ano - era * 400;
    const int64_t dia_ano = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
    const int64_t dia_era = ano_era * 365 + ano_era / 4 - ano_era / 100 + dia_ano;
    return era * 146097 + dia_era - 719468;
}

void DataDosDias(int64_t dias, int64_t& ano, int64_t& mes, int64_t& dia) {
    dias += 719468;
    // The same floor division, over eras of 146097 days (400 years).
    const int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const int64_t dia_era = dias - era * 146097;
    // Year within the era, correcting for the leap days of every 4, 100 and 400 years.
    const int64_t ano_era = (dia_era - dia_era / 1460 + dia_era / 36524 - dia_era / 146096) / 365;
    const int64_t dia_ano = dia_era - (365 * ano_era + ano_era / 4 - ano_era / 100);
    const int64_t mp = (5 * dia_ano + 2) / 153;
    dia = dia_ano - (153 * mp + 2) / 5 + 1;
    mes = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, as in the March-based count.
    ano = ano_era + era * 400 + (mes <= 2);
}

int64_t DiasNoMes(int64_t ano, int64_t mes) {
    static constexpr int64_t dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    // mes must be 1..12, since it indexes dias directly.
    return mes == 2 && bissexto ? 29 : dias[mes - 1];
}

// A run of 1 to maxdigitos digits at texto[pos], advancing pos; false when there is none.
bool LeNumero(const std::string& texto, size_t& pos, size_t maxdigitos, int64_t& valor,
              size_t* digitos = nullptr) {
    // At most maxdigitos digits are read: with 4, "12345" gives 1234 and leaves pos at the 5. No
    // sign is accepted, and the callers' caps of 2 to 4 digits keep from_chars in range.
    size_t fim = pos;
    while (fim < texto.size() && fim - pos < maxdigitos && texto[fim] >= '0' && texto[fim] <= '9')
        ++fim;
    if (fim == pos) return false;
    std::from_chars(texto.data() + pos, texto.data() + fim, valor);
    if (digitos != nullptr) *digitos = fim - pos;
    pos = fim;
    return true;
}

bool LeSeparador(const std::string& texto, size_t& pos, char separador) {
    if (pos >= texto.size() || texto[pos] != separador) return false;
    ++pos;
    return true;
}

std::string Apara(const std::string& texto) {
    // Any byte up to the space, control characters included, is trimmed from both ends. The
    // unsigned cast keeps bytes of 128 and up from counting as blanks.
    size_t inicio = 0, fim = texto.size();
    while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= ' ') ++inicio;
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= ' ') --fim;
    return texto.substr(inicio, fim - inicio);
}

// ---- Values of parameters: null or unassigned, and read as text, integer or real ----

bool ValorNulo(const ValorSql& valor) {
    // Unassigned and SQL NULL are bound alike, as NULL.
    return std::holds_alternative<VarNaoAtribuido>(valor) || std::holds_alternative<VarNulo>(valor);
}

}  // namespace

// Each alternative becomes text. Doubles keep 15 significant digits (0.1 gives "0.1", 1e20 gives
// "1e+20"), date-times take the YYYY/MM/DD form, blobs give their raw bytes, and null or
// unassigned give an empty text.
std::string TextoValorSql(const ValorSql& valor) {
    if (const auto* t = std::get_if<std::string>(&valor)) return *t;
    if (const auto* i = std::get_if<int32_t>(&valor)) return std::to_string(*i);
    if (const auto* l = std::get_if<int64_t>(&valor)) return std::to_string(*l);
    if (const auto* d = std::get_if<double>(&valor)) {
        char texto[32];
        std::snprintf(texto, sizeof texto, "%.15g", *d);
        return texto;
    }
    if (const auto* dh = std::get_if<DataHoraSql>(&valor)) return DateTimeToSqlText(*dh);
    if (const auto* b = std::get_if<std::vector<uint8_t>>(&valor))
        return std::string(b->begin(), b->end());
    return {};
}

namespace {

// Trims the text and skips one leading '+', which from_chars does not take; the rest must be
// consumed wholly. " +42 " gives 42, while "", "4 2" and values beyond int64 throw.
int64_t Inteiro64DoTexto(const std::string& texto) {
    const std::string aparado = Apara(texto);
    int64_t valor = 0;
    const auto fim = aparado.data() + aparado.size();
    const auto [ptr, erro] = std::from_chars(aparado.data() + (aparado.starts_with('+') ? 1 : 0),
                                             fim, valor);
    if (aparado.empty() || erro != std::errc() || ptr != fim)
        throw std::invalid_argument("'" + texto + "' is not a valid integer value");
    return valor;
}

}  // namespace

// Doubles and date-times round with llrint, to nearest even in the default mode, so 2.5 gives 2.
// Every other alternative is parsed from its text, so null or unassigned throws.
int64_t InteiroValorSql(const ValorSql& valor) {
    if (const auto* i = std::get_if<int32_t>(&valor)) return *i;
    if (const auto* l = std::get_if<int64_t>(&valor)) return *l;
    if (const auto* d = std::get_if<double>(&valor)) return std::llrint(*d);
    if (const auto* dh = std::get_if<DataHoraSql>(&valor)) return std::llrint(dh->dias);
    return Inteiro64DoTexto(TextoValorSql(valor));
}

namespace {

// Text must parse wholly as a double. from_chars takes no leading '+', so "+1.5" throws, while
// "1.5e3" gives 1500.
double RealDoValor(const ValorSql& valor) {
    if (const auto* d = std::get_if<double>(&valor)) return *d;
    if (const auto* dh = std::get_if<DataHoraSql>(&valor)) return dh->dias;
    if (std::holds_alternative<int32_t>(valor) || std::holds_alternative<int64_t>(valor))
        return static_cast<double>(InteiroValorSql(valor));
    const std::string texto = TextoValorSql(valor);
    const std::string aparado = Apara(texto);
    double real = 0;
    const auto fim = aparado.data() + aparado.size();
    const auto [ptr, erro] = std::from_chars(aparado.data(), fim, real);
    if (aparado.empty() || erro != std::errc() || ptr != fim)
        throw std::invalid_argument("'" + texto + "' is not a valid floating point value");
    return real;
}

// A text must be a date-time that SqlTextToDateTime accepts, or it throws; a number is taken as
// the day count itself.
DataHoraSql DataHoraDoValor(const ValorSql& valor) {
    if (const auto* dh = std::get_if<DataHoraSql>(&valor)) return *dh;
    if (const auto* t = std::get_if<std::string>(&valor)) {
        DataHoraSql data;
        if (!SqlTextToDateTime(*t, data))
            throw std::invalid_argument("'" + *t + "' is not a valid date and time");
        return data;
    }
    return DataHoraSql{RealDoValor(valor)};
}

// A text reading "true" or "false", in any case and with blanks around, decides the value. Any
// other text must parse as an integer, nonzero meaning true, so "yes" throws.
bool LogicoDoValor(const ValorSql& valor) {
    if (const auto* t = std::get_if<std::string>(&valor)) {
        const std::string texto = Minusculas(Apara(*t));
        if (texto == "true") return true;
        if (texto == "false") return false;
    }
    return InteiroValorSql(valor) != 0;
}

}  // namespace

// ---- Date conversions ----

std::string DateTimeToSqlText(DataHoraSql data) {
    // The integer part is the day, the absolute fraction the time of day, to the millisecond.
    int64_t dia = static_cast<int64_t>(std::trunc(data.dias));
    // The fraction is rounded to the nearest millisecond and may reach a whole day: 0.9999999999
    // rounds to 86400000 ms, and that day is carried away from zero.
    int64_t ms = std::llround(std::fabs(data.dias - std::trunc(data.dias)) * kMsPorDia);
    if (ms >= kMsPorDia) {
        ms -= kMsPorDia;
        dia += data.dias < 0 ? -1 : 1;
    }
    int64_t ano, mes, dia_mes;
    // The day count is shifted from the day-0 base to days since 1970 for DataDosDias.
    DataDosDias(dia - kDias1970, ano, mes, dia_mes);
    // Room for the seven fields at their widest (20 characters each) and the separators.
    char texto[7 * 21];
    // Year first, the form SqlTextToDateTime recognizes by its four-digit first number. Example:
    // kDias1970 + 0.5 gives "1970/01/01 12:00:00.000".
    std::snprintf(texto, sizeof texto, "%04lld/%02lld/%02lld %02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ano), static_cast<long long>(mes),
                  static_cast<long long>(dia_mes), static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return texto;
}

bool SqlTextToDateTime(const std::string& texto, DataHoraSql& data) {
    // Accepts YYYY/MM/DD or DD/MM/YYYY, optionally followed by blanks and HH:MM, with :SS and .mmm
    // optional after it. On any mismatch it returns false and leaves data as it was.
    const std::string t = Apara(texto);
    size_t pos = 0;
    int64_t a, b, c;
    size_t digitos_a = 0;
    if (!LeNumero(t, pos, 4, a, &digitos_a) || !LeSeparador(t, pos, '/') || !LeNumero(t, pos, 2, b) ||
        !LeSeparador(t, pos, '/') || !LeNumero(t, pos, 4, c))
        return false;
    // A four-digit first number is the year (the form the components write); else DD/MM/YYYY.
    int64_t ano = c, mes = b, dia = a;
    // Only the first number's digit count decides the form: "5/6/7" reads as day 5, month 6, year
    // 7, which passes the checks below.
    if (digitos_a == 4) {
        ano = a;
        dia = c;
    }
    // Short-circuiting checks mes before DiasNoMes indexes its table with it.
    if (ano < 1 || mes < 1 || mes > 12 || dia < 1 || dia > DiasNoMes(ano, mes)) return false;
    int64_t hora = 0, minuto = 0, segundo = 0, milis = 0;
    if (pos < t.size()) {
        // The time needs one blank right after the date, and further blanks are skipped; any other
        // text after the date fails.
        if (!LeSeparador(t, pos, ' ')) return false;
        while (pos < t.size() && t[pos] == ' ') ++pos;
        if (!LeNumero(t, pos, 2, hora) || !LeSeparador(t, pos, ':') || !LeNumero(t, pos, 2, minuto))
            return false;
        if (LeSeparador(t, pos, ':')) {
            if (!LeNumero(t, pos, 2, segundo)) return false;
            // The digits after '.' are taken as milliseconds as written: ".5" gives 5 ms, not 500.
            if (LeSeparador(t, pos, '.') && !LeNumero(t, pos, 3, milis)) return false;
        }
        // Trailing text fails. Milliseconds need no bound, since three digits stay below 1000.
        if (pos != t.size() || hora > 23 || minuto > 59 || segundo > 59) return false;
    }
    // Back to the day-0 base. Example: "01/01/1970 12:00" gives 25569 + 0.5.
    const double dias = static_cast<double>(DiasDaData(ano, mes, dia) + kDias1970);
    const double fracao =
        static_cast<double>(((hora * 60 + minuto) * 60 + segundo) * 1000 + milis) / kMsPorDia;
    // Before 30/12/1899 the fraction counts forward from the (negative) day, as written back.
    data.dias = dias < 0 ? dias - fracao : dias + fracao;
    return true;
}

// ---- TmkSqlFieldDef ----

TmkSqlFieldDef::TmkSqlFieldDef(TMkSqlStmt* dono, int32_t coluna) : dono_(dono) {
    // The name and declared type are read once, when the statement builds its field list. The type
    // is lowercased for the keyword search.
    sqlite3_stmt* stmt = dono->StmtHandle();
    nome_ = Curto(Sqlite().sqlite3_column_name(stmt, coluna));
    tipo_declarado_ = Minusculas(Curto(Sqlite().sqlite3_column_decltype(stmt, coluna)));
    tipo_ = ftString;
    if (dono->Database()->UseDataTypes) {
        static constexpr struct {
            const char* palavra;
            int32_t tipo;
        } kPalavras[] = {{"integer", ftInteger}, {"double", ftFloat}, {"date", ftDateTime},
                         {"char", ftString},     {"clob", ftMemo},    {"blob", ftBlob}};
        for (const auto& p : kPalavras) {
            if (tipo_declarado_.find(p.palavra) != std::string::npos) {
                tipo_ = p.tipo;
                break;
            }
        }
    }
    // A size is read only for string fields, from nothing but digits between the first '(' and the
    // next ')'. "varchar(20)" gives 20, while "char( 20)" or "char()" leaves tamanho_ unchanged.
    if (tipo_ != ftString) return;
    const size_t abre = tipo_declarado_.find('(');
    if (abre == std::string::npos) return;
    const size_t fecha = tipo_declarado_.find(')', abre + 1);
    if (fecha == std::string::npos) return;
    int32_t tamanho = 0;
    const char* inicio = tipo_declarado_.data() + abre + 1;
    const char* fim = tipo_declarado_.data() + fecha;
    const auto [ptr, erro] = std::from_chars(inicio, fim, tamanho);
    if (inicio != fim && erro == std::errc() && ptr == fim) tamanho_ = tamanho;
}

// ---- TMkSqlStmt ----

TMkSqlStmt::TMkSqlStmt(TMkSqlite* dono) : dono_(dono) {}

// Close finalizes the statement and takes it off its connection's cursor list if it is on it.
TMkSqlStmt::~TMkSqlStmt() { Close(); }

int32_t TMkSqlStmt::FieldCount() { return static_cast<int32_t>(campos_.size()); }

int32_t TMkSqlStmt::FieldIndex(const std::string& nome) {
    // Linear, ASCII case-insensitive search. With repeated names the first column wins, and -1
    // means none.
    for (size_t i = 0; i < campos_.size(); ++i)
        if (IguaisSemCaixa(campos_[i]->Name(), nome)) return static_cast<int32_t>(i);
    return -1;
}

TmkSqlFieldDef* TMkSqlStmt::FieldDef(int32_t indice) {
    if (indice < 0 || static_cast<size_t>(indice) >= campos_.size()) return nullptr;
    // A pointer into campos_, which Close and each Open rebuild.
    return campos_[static_cast<size_t>(indice)].get();
}

ValorSql TMkSqlStmt::ValueByName(const std::string& nome) {
    const int32_t indice = FieldIndex(nome);
    // Unlike Value, an unknown name throws ErroSqlite.
    if (indice < 0) Falha("no such field : " + nome);
    return Value(indice);
}

ValorSql TMkSqlStmt::Value(int32_t indice) {
    // Past the end, or a negative index, gives VarNaoAtribuido, which stays distinct from the
    // VarNulo that an SQL NULL gives.
    if (eof_ || indice < 0) return VarNaoAtribuido{};
    if (unidirecional_) {
        if (stmt_ == nullptr || indice >= FieldCount()) return VarNaoAtribuido{};
        ValorSql valor;
        int32_t tipo;
        // A unidirectional value is converted afresh from the current step on each call.
        ReadColumn(indice, valor, tipo);
        return valor;
    }
    const TsqlRow* linha = LinhaAtual();
    if (linha == nullptr || static_cast<size_t>(indice) >= linha->valores.size())
        return VarNaoAtribuido{};
    return linha->valores[static_cast<size_t>(indice)];
}

void TMkSqlStmt::SetValue(int32_t indice, const ValorSql& valor) {
    // Only a cached result can be written, and only its row copy changes, never the database. An
    // index out of range is ignored, and tipos keeps the type that was read, so IsNull and
    // ColumnType don't follow the new value.
    CheckCursorMode(false);
    if (eof_) Falha("at eof");
    TsqlRow* linha = LinhaAtual();
    if (linha != nullptr && indice >= 0 && static_cast<size_t>(indice) < linha->valores.size())
        linha->valores[static_cast<size_t>(indice)] = valor;
}

void TMkSqlStmt::Next() {
    if (eof_) return;
    if (unidirecional_) {
        Step();
        // After the last row the statement is finalized, which also takes it off the connection's
        // cursor list, unless manter_apos_eof_ keeps it.
        if (eof_ && !manter_apos_eof_) Finalize();
    } else if (linhas_) {
        ++linha_;
        eof_ = static_cast<size_t>(linha_) >= linhas_->size();
    } else {
        eof_ = true;
    }
}

void TMkSqlStmt::First() {
    CheckCursorMode(false);
    // Cached results only; rows are numbered from 1 here and in RowNo.
    GoToRow(1);
}

// Decided by the SQLite type stored for the cell, not by the converted value: an empty text is not
// null.
bool TMkSqlStmt::IsNull(int32_t indice) { return ColumnType(indice) == SQLITE_NULL; }

int32_t TMkSqlStmt::ColumnType(int32_t indice) {
    if (eof_ || indice < 0) return SQLITE_NULL;
    if (unidirecional_)
        return stmt_ == nullptr ? SQLITE_NULL : Sqlite().sqlite3_column_type(stmt_, indice);
    const TsqlRow* linha = LinhaAtual();
    if (linha == nullptr || static_cast<size_t>(indice) >= linha->tipos.size()) return SQLITE_NULL;
    return linha->tipos[static_cast<size_t>(indice)];
}

void TMkSqlStmt::BindParam(const ParametroSql& parametro, int32_t posicao) {
    if (stmt_ == nullptr) return;
    const ApiSqlite& api = Sqlite();
    // posicao counts from 0, while SQLite's parameter indexes count from 1.
    const int indice = posicao + 1;
    // Only the low seven bits of tipo select the conversion.
    const int32_t tipo = parametro.tipo & 0x7F;
    // Nulls are bound before any conversion, so a null of any type never throws.
    if (parametro.nulo || tipo == ftUnknown || ValorNulo(parametro.valor)) {
        api.sqlite3_bind_null(stmt_, indice);
        return;
    }
    switch (tipo) {
        case ftString:
        case ftMemo:
        case ftFixedChar:
        case ftWideString: {
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed since texto ends with
            // this block.
            const std::string texto = TextoValorSql(parametro.valor).substr(0, kMaxTexto);
            api.sqlite3_bind_text(stmt_, indice, texto.data(), static_cast<int>(texto.size()),
                                  SQLITE_TRANSIENT);
            break;
        }
        case ftSmallint:
        case ftInteger:
        case ftWord:
            // The int64 result is narrowed to int for sqlite3_bind_int.
            api.sqlite3_bind_int(stmt_, indice, static_cast<int>(InteiroValorSql(parametro.valor)));
            break;
        case ftBoolean:
            api.sqlite3_bind_int(stmt_, indice, LogicoDoValor(parametro.valor) ? 1 : 0);
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
            api.sqlite3_bind_double(stmt_, indice, RealDoValor(parametro.valor));
            break;
        case ftDate:
        case ftTime:
        case ftDateTime: {
            // Date kinds go in as YYYY/MM/DD text, which a ftDateTime column reads back through
            // SqlTextToDateTime.
            const std::string texto = DateTimeToSqlText(DataHoraDoValor(parametro.valor));
            api.sqlite3_bind_text(stmt_, indice, texto.data(), static_cast<int>(texto.size()),
                                  SQLITE_TRANSIENT);
            break;
        }
        case ftBytes:
        case ftVarBytes:
        case ftBlob: {
            // Only a byte-vector value can be bound as a blob; any other alternative throws.
            const auto* bytes = std::get_if<std::vector<uint8_t>>(&parametro.valor);
            if (bytes == nullptr) Falha("invalid format for blob data");
            dono_->CheckError(api.sqlite3_bind_blob(stmt_, indice, bytes->data(),
                                                    static_cast<int>(bytes->size()),
                                                    SQLITE_TRANSIENT));
            break;
        }
        case ftLargeint:
            // The value goes through its text, so an int64 binds exactly, while a double of 1.5
            // becomes "1.5" and throws.
            api.sqlite3_bind_int64(stmt_, indice,
                                   Inteiro64DoTexto(TextoValorSql(parametro.valor)));
            break;
        default:
            Falha("unknown param type : " + std::to_string(tipo));
    }
}

void TMkSqlStmt::BindParamByName(const ParametroSql& parametro) {
    if (stmt_ == nullptr) return;
    // SQLite looks the name up with its prefix character as written in the SQL, such as ":nome". A
    // result of 0 means not found, and the 1-based index goes back to 0-based for BindParam.
    const int posicao = Sqlite().sqlite3_bind_parameter_index(stmt_, parametro.nome.c_str());
    if (posicao == 0) Falha("parameter not found : " + parametro.nome);
    BindParam(parametro, posicao - 1);
}

void TMkSqlStmt::BindParams(const ListaParametrosSql* parametros) {
    if (parametros == nullptr) return;
    // List position i binds parameter i + 1; a null list binds nothing.
    for (size_t i = 0; i < parametros->size(); ++i)
        BindParam((*parametros)[i], static_cast<int32_t>(i));
}

int32_t TMkSqlStmt::RowCount() {
    // Gives -1 for a unidirectional cursor or an inactive statement; a cached result with no rows
    // gives 0.
    if (unidirecional_ || !linhas_ || !ativo_) return -1;
    return static_cast<int32_t>(linhas_->size());
}

int32_t TMkSqlStmt::RowNo() {
    if (unidirecional_ || !linhas_ || !ativo_) return -1;
    return linha_ + 1;
}

void TMkSqlStmt::GoToRow(int32_t n) {
    if (!linhas_) {
        eof_ = true;
        return;
    }
    // n counts from 1; any n outside 1..row count, 0 included, sets eof.
    linha_ = n - 1;
    eof_ = LinhaAtual() == nullptr;
}

void TMkSqlStmt::Open(const std::string& sql, const ListaParametrosSql* parametros) {
    // An active statement throws here, so Close must come first.
    CheckActive(false);
    Close();
    const std::string texto = sql.substr(0, kMaxTexto);
    // The text may hold several statements. Each one but the last is prepared, bound with the same
    // parameters, stepped once and closed, and only the last stays open.
    const char* resto = texto.c_str();
    for (;;) {
        stmt_ = nullptr;
        const char* depois = nullptr;
        // depois receives where the unparsed rest begins. An empty or blank statement gives no
        // stmt_ and only sets eof.
        dono_->CheckError(Sqlite().sqlite3_prepare(dono_->Handle(), resto, -1, &stmt_, &depois));
        if (stmt_ != nullptr) {
            BindParams(parametros);
            Step();
        } else {
            eof_ = true;
        }
        // Blanks after a statement are skipped, so trailing whitespace doesn't start another
        // round.
        while (depois != nullptr && *depois != '\0' && static_cast<unsigned char>(*depois) <= ' ')
            ++depois;
        if (depois == nullptr || *depois == '\0') break;
        Close();
        resto = depois;
    }
    // If the last statement was empty there are no fields, and the statement stays inactive.
    if (stmt_ == nullptr) return;
    // Fields come first, because ReadColumn converts each value by its field's type.
    BuildFieldDefs();
    ativo_ = true;
    // Registered so the connection's Close closes this cursor before the handle.
    if (unidirecional_) {
        dono_->cursores_.push_back(this);
        na_lista_cursores_ = true;
        return;
    }
    // The row list exists for every result with columns, so a result without rows counts 0.
    if (!campos_.empty()) CacheRows();
    // A cached statement keeps no prepared statement once its rows are read. One without columns,
    // such as an INSERT, already ran in the single Step above.
    Finalize();
}

void TMkSqlStmt::Close() {
    // Finalize goes first and releases the prepared statement and the cursor-list entry; a second
    // Close finds nothing left to release.
    Finalize();
    FreeRows();
    campos_.clear();
    eof_ = true;
    ativo_ = false;
}

void TMkSqlStmt::Reset() {
    // Unidirectional and active only. sqlite3_reset rewinds before the first row while the bound
    // parameters stay, and the next Next steps onto the first row.
    CheckCursorMode(true);
    CheckActive(true);
    if (stmt_ == nullptr) Falha("cursor closed");
    dono_->CheckError(Sqlite().sqlite3_reset(stmt_));
    eof_ = false;
}

void TMkSqlStmt::Step() {
    if (stmt_ == nullptr) {
        eof_ = true;
        return;
    }
    // The deadline is taken once per Step, so every retry of this step shares it.
    const uint64_t prazo = dono_->PrazoOcupado();
    int resultado;
    do {
        resultado = Sqlite().sqlite3_step(stmt_);
    } while (dono_->TentaDeNovo(resultado, prazo));
    if (resultado == SQLITE_ROW) {
        eof_ = false;
    } else if (resultado == SQLITE_DONE) {
        eof_ = true;
    } else {
        eof_ = true;
        // Under the legacy sqlite3_prepare, a failed step reports only a generic error;
        // sqlite3_reset returns the specific code, which CheckError throws with its message after
        // eof is set.
        dono_->CheckError(Sqlite().sqlite3_reset(stmt_));
    }
}

void TMkSqlStmt::BuildFieldDefs() {
    campos_.clear();
    // One definition per result column, and none for a statement without results.
    const int colunas = Sqlite().sqlite3_column_count(stmt_);
    for (int i = 0; i < colunas; ++i) campos_.push_back(std::make_unique<TmkSqlFieldDef>(this, i));
}

void TMkSqlStmt::ReadColumn(int32_t coluna, ValorSql& valor, int32_t& tipo) {
    const ApiSqlite& api = Sqlite();
    // tipo records SQLite's storage class, while the conversion follows the field's declared type.
    tipo = api.sqlite3_column_type(stmt_, coluna);
    if (tipo == SQLITE_NULL) {
        valor = VarNulo{};
        return;
    }
    const auto texto_coluna = [&] {
        return Curto(reinterpret_cast<const char*>(api.sqlite3_column_text(stmt_, coluna)));
    };
    switch (campos_[static_cast<size_t>(coluna)]->DataType()) {
        case ftInteger:
            valor = static_cast<int32_t>(api.sqlite3_column_int(stmt_, coluna));
            break;
        case ftFloat:
            valor = api.sqlite3_column_double(stmt_, coluna);
            break;
        case ftDateTime: {
            // A number stored in a date column is taken as the day count; text that doesn't parse
            // is kept as text.
            if (tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT) {
                valor = DataHoraSql{api.sqlite3_column_double(stmt_, coluna)};
                break;
            }
            const std::string texto = texto_coluna();
            DataHoraSql data;
            if (SqlTextToDateTime(texto, data))
                valor = data;
            else
                valor = texto;
            break;
        }
        case ftBlob: {
            const auto* bytes = static_cast<const uint8_t*>(api.sqlite3_column_blob(stmt_, coluna));
            const int tamanho = api.sqlite3_column_bytes(stmt_, coluna);
            // A zero-length blob becomes an empty vector.
            valor = bytes == nullptr || tamanho <= 0
                        ? std::vector<uint8_t>()
                        : std::vector<uint8_t>(bytes, bytes + tamanho);
            break;
        }
        default:
            // Strings, memos and every other declared type are read as text cut to 255 characters.
            valor = texto_coluna();
    }
}

void TMkSqlStmt::CacheRows() {
    // Open has already stepped onto the first row, so the loop reads that row before stepping
    // further.
    linhas_ = std::make_unique<std::vector<TsqlRow>>();
    const size_t colunas = campos_.size();
    while (!eof_) {
        TsqlRow linha;
        linha.valores.resize(colunas);
        linha.tipos.resize(colunas);
        for (size_t c = 0; c < colunas; ++c)
            ReadColumn(static_cast<int32_t>(c), linha.valores[c], linha.tipos[c]);
        linhas_->push_back(std::move(linha));
        Step();
    }
    // Ends on the first row; eof is set only when there are no rows.
    linha_ = 0;
    eof_ = linhas_->empty();
}

void TMkSqlStmt::Finalize() {
    if (stmt_ != nullptr) {
        Sqlite().sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    // Only an open cursor touches its connection: a cached statement may outlive it.
    if (na_lista_cursores_) {
        auto& cursores = dono_->cursores_;
        cursores.erase(std::remove(cursores.begin(), cursores.end(), this), cursores.end());
        na_lista_cursores_ = false;
    }
}

TsqlRow* TMkSqlStmt::LinhaAtual() {
    // Returns null when there is no list or the row number falls outside it; Value, ColumnType and
    // SetValue take that as no row.
    if (!linhas_ || linha_ < 0 || static_cast<size_t>(linha_) >= linhas_->size()) return nullptr;
    return &(*linhas_)[static_cast<size_t>(linha_)];
}

void TMkSqlStmt::FreeRows() {
    linhas_.reset();
    linha_ = 0;
}

void TMkSqlStmt::CheckCursorMode(bool unidirecional) const {
    if (unidirecional_ != unidirecional) Falha("wrong cursor state");
}

void TMkSqlStmt::CheckActive(bool ativo) const {
    if (ativo_ != ativo) Falha("wrong active state");
}

// ---- TMkSqlite ----

TMkSqlite::TMkSqlite() = default;

TMkSqlite::~TMkSqlite() {
    try {
        Close();
    } catch (const ErroSqlite&) {
        // The handle is already cleared; a destructor has no caller to tell.
    }
}

void TMkSqlite::Open() {
    // Close goes first, so reopening releases the previous handle and closes its cursors.
    GaranteSqliteApi();
    Close();
    const ApiSqlite& api = Sqlite();
    // An empty dbName opens an in-memory database.
    const std::string nome = dbName.empty() ? std::string(":memory:") : dbName.substr(0, kMaxTexto);
    sqlite3* conexao = nullptr;
    const int resultado = api.sqlite3_open(nome.c_str(), &conexao);
    if (resultado != SQLITE_OK) {
        // SQLite hands back a connection that holds the message; free it after reading it.
        const std::string mensagem =
            std::to_string(resultado) + ":" +
            (conexao != nullptr ? api.sqlite3_errmsg(conexao) : "out of memory");
        if (conexao != nullptr) api.sqlite3_close(conexao);
        Falha(mensagem);
    }
    conexao_ = conexao;
    // A failing extension throws with the handle kept in conexao_ while aberto_ stays false.
    for (const auto& extensao : Extensions)
        if (!extensao->Instala(conexao_)) Falha("Failed to add Extension " + extensao->Nome());
    aberto_ = true;
    // Settings stored while the connection was closed are applied now, and the busy timeout is set
    // on every open.
    if (resultados_vazios_) SetPragma("empty_result_callbacks", true);
    if (nomes_completos_) SetPragma("full_column_names", true);
    api.sqlite3_busy_timeout(conexao_, espera_ocupado_);
}

void TMkSqlite::Close() {
    if (conexao_ != nullptr) {
        while (!cursores_.empty()) cursores_.back()->Close();
        const int resultado = Sqlite().sqlite3_close(conexao_);
        // On failure the handle is dropped before the throw, so a later Close or the destructor
        // doesn't try it again.
        if (resultado != SQLITE_OK) {
            const std::string mensagem =
                std::to_string(resultado) + ":" + Sqlite().sqlite3_errmsg(conexao_);
            conexao_ = nullptr;
            aberto_ = false;
            Falha(mensagem);
        }
    }
    conexao_ = nullptr;
    aberto_ = false;
}

sqlite3* TMkSqlite::Handle() {
    CheckOpen();
    return conexao_;
}

// Runs every statement of the text, without the 255 cut and without reading rows; any result but
// SQLITE_OK throws.
void TMkSqlite::ExecSQL(const std::string& sql) { CheckError(ExecWithRetry(sql, nullptr, nullptr)); }

namespace {

// Carries the caller's callback and data through the single pointer that sqlite3_exec passes
// along.
struct ContextoLinha {
    CallbackLinhaSql callback;
    void* dados;
};

}  // namespace

int32_t TMkSqlite::ExecWithRetry(const std::string& sql, CallbackLinhaSql callback, void* dados) {
    // Handle throws when the connection is closed. The raw result code is returned, and the caller
    // decides what to do with it.
    sqlite3* conexao = Handle();
    ContextoLinha contexto{callback, dados};
    const uint64_t prazo = PrazoOcupado();
    int resultado;
    do {
        resultado = Sqlite().sqlite3_exec(conexao, sql.c_str(),
                                          callback != nullptr ? ExecCallbackRow : nullptr,
                                          &contexto, nullptr);
    } while (TentaDeNovo(resultado, prazo));
    return resultado;
}

int TMkSqlite::ExecCallbackRow(void* dados, int colunas, char** valores, char** nomes) {
    const auto* contexto = static_cast<ContextoLinha*>(dados);
    try {
        // An exception can't cross SQLite's C frames. It is swallowed here, and the nonzero return
        // makes sqlite3_exec stop with SQLITE_ABORT.
        contexto->callback(contexto->dados, colunas, valores, nomes);
        return 0;
    } catch (...) {
        return 1;
    }
}

MkSqlStmtRef TMkSqlite::Query(const std::string& sql, const ListaParametrosSql* parametros) {
    // The statement is opened before it is returned; if Open throws, the new statement is
    // released.
    MkSqlStmtRef stmt = NewStatement();
    stmt->Open(sql, parametros);
    return stmt;
}

// The statement keeps a plain pointer to this connection.
MkSqlStmtRef TMkSqlite::NewStatement() { return std::make_shared<TMkSqlStmt>(this); }

void TMkSqlite::SetPragma(const std::string& nome, bool ligado) {
    // The name goes into the SQL text as it is.
    ExecSQL("PRAGMA " + nome + "=" + (ligado ? "ON" : "OFF"));
}

void TMkSqlite::CheckOpen() const {
    if (conexao_ == nullptr) Falha("Database is closed");
}

void TMkSqlite::CheckError(int32_t codigo) {
    if (codigo == SQLITE_OK) return;
    // Messages read "code:text", with an empty text when no connection is open.
    const char* mensagem = conexao_ != nullptr ? Sqlite().sqlite3_errmsg(conexao_) : "";
    Falha(std::to_string(codigo) + ":" + (mensagem != nullptr ? mensagem : ""));
}

void TMkSqlite::SetFullColumnNames(bool ligado) {
    // Applied at once when the connection is open, and remembered for the next Open.
    if (aberto_) SetPragma("full_column_names", ligado);
    nomes_completos_ = ligado;
}

void TMkSqlite::SetEmptyResultSets(bool ligado) {
    if (aberto_) SetPragma("empty_result_callbacks", ligado);
    resultados_vazios_ = ligado;
}

void TMkSqlite::SetBusyRetryTimeout(int32_t milissegundos) {
    espera_ocupado_ = milissegundos;
    if (aberto_) Sqlite().sqlite3_busy_timeout(conexao_, espera_ocupado_);
}

uint64_t TMkSqlite::PrazoOcupado() const {
    // Returns StatementTimeout × 1,000,000 past the clock's reading, so 500 gives now + 500000000.
    // It returns 0 when there is no positive timeout, and TentaDeNovo never compares that value.
    if (StatementTimeout <= 0) return 0;
    uint64_t agora = 0;
    ZV_ClockNow64(&agora);
    return agora + static_cast<uint64_t>(StatementTimeout) * 1000000u;
}

bool TMkSqlite::TentaDeNovo(int32_t codigo, uint64_t prazo_ns) const {
    // Only busy and locked are retried. A timeout of 0 never retries, a negative one retries
    // forever, and a positive one retries until the deadline.
    if (codigo != SQLITE_BUSY && codigo != SQLITE_LOCKED) return false;
    if (StatementTimeout == 0) return false;
    if (StatementTimeout < 0) return true;
    uint64_t agora = 0;
    ZV_ClockNow64(&agora);
    return agora < prazo_ns;
}
