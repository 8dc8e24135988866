// Comparing a window grab with a committed reference picture in the real-window tests.
#pragma once

#include <QImage>

#include <cstdint>
#include <cstdlib>

namespace zvtest {

// Share of pixels whose colour differs by more than 48 in a channel; 1.0 for other sizes.
inline double diferenca_imagens(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int64_t diferentes = 0;
    for (int l = 0; l < x.height(); ++l) {
        const auto* px = reinterpret_cast<const QRgb*>(x.constScanLine(l));
        const auto* py = reinterpret_cast<const QRgb*>(y.constScanLine(l));
        for (int c = 0; c < x.width(); ++c) {
            if (std::abs(qRed(px[c]) - qRed(py[c])) > 48 ||
                std::abs(qGreen(px[c]) - qGreen(py[c])) > 48 ||
                std::abs(qBlue(px[c]) - qBlue(py[c])) > 48)
                ++diferentes;
        }
    }
    return static_cast<double>(diferentes) / (static_cast<double>(x.width()) * x.height());
}

}  // namespace zvtest
