#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>

#include <optional>

// The page layout of every PDF printed from HTML: A4 paper with fixed margins,
// a header and a footer band, and optional page numbers centred in the
// footer. A plain value: the printing stage lays the pages out by it (the
// pages themselves are written at 612 x 792 points).
struct CustomPrintPageRenderer {
    static constexpr double A4PageWidth = 595.2;
    static constexpr double A4PageHeight = 841.8;
    static constexpr double headerHeight = 20;
    static constexpr double footerHeight = 45;
    // What a printed page is written as.
    static constexpr double pdfPageWidth = 612;
    static constexpr double pdfPageHeight = 792;

    // Whether the footer shows page numbers.
    bool pageNumbers = false;
    // The 0-based page index that is numbered 1; negative when pages of
    // earlier documents came before.
    int firstPageIndex = 0;

    // Where a page number sits on a written page: centred on this x, its
    // box centred this far above the bottom edge (the middle of the footer band).
    static constexpr double numberCentreX = pdfPageWidth / 2;
    static constexpr double numberCentreAboveBottom = footerHeight / 2;
    static constexpr double numberFontSize = 12;
    static constexpr double numberGray = 0.5;

    static QRectF paperRect() { return {0, 0, A4PageWidth, A4PageHeight}; }
    // (30, 20, 535.2, 776.8): 30 left and right, 20 at the top, 45 at the bottom.
    static QRectF printableRect() { return QRectF(0, -12.5, A4PageWidth, A4PageHeight).adjusted(30, 32.5, -30, -32.5); }

    // The written page with the content area of the layout above: the
    // printable area less header and footer, (30, 40) 535.2 x 711.8.
    static QPageLayout pageLayout() {
        return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(30, 40, 46.8, 40.2),
                           QPageLayout::Point);
    }

    // The number printed on page `index` (0-based): index + 1 - firstPageIndex;
    // none when numbers are off or it would be below 1.
    std::optional<int> pageNumber(int index) const {
        if (!pageNumbers) return std::nullopt;
        const long long number = (long long)index + 1 - firstPageIndex;
        if (number < 1 || number > 2147483647LL) return std::nullopt;
        return int(number);
    }
};
