/*
 * Converts between Windows-1252 bytes and QString by way of UTF-16, using the runtime's codec and
 * QString's own UTF-16 storage.
 */
#include "qtui/texto_qt.h"

#include "runtime/cp1252.h"

QString ParaQt(std::string_view bytes) {
    const std::u16string utf16 = Cp1252ParaUtf16(bytes);
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

QString CaixaParaQt(std::string_view bytes) {
    const std::u16string utf16 = TextoCaixaParaUtf16(bytes);
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::string DeQt(const QString& texto) {
    // Reads QString's UTF-16 units in place as char16_t, size counted in units.
    return Utf16ParaCp1252(
        std::u16string_view(reinterpret_cast<const char16_t*>(texto.utf16()),
                            static_cast<size_t>(texto.size())));
}
