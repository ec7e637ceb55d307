// A line elided at its right end is drawn with one shaping of its text; it
// must look as eliding with QFontMetrics and then drawing the result does.

#include "timeline/ui/ElidedLine.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Both images of a case come from here, so size, format and background can't cause a difference.
// The widest case ends at 6 + 400 = 406 pixels, inside the 420.
QImage canvas() {
    QImage image(420, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

TEST(ElidedLine, LooksAsElidingThenDrawing) {
    const QString longText = QStringLiteral(
        "A long day at the harbour. The ferry was late again, so I sat on the wall with a coffee and watched.");
    struct Case {
        const char* what;
        QString text;
        double width;
        bool bold;
        bool elided;
    } cases[] = {
        {"fits", QStringLiteral("Quiet evening."), 400, false, false},
        {"exactly nothing", QString(), 400, false, false},
        {"long", longText, 400, false, true},
        {"long, bold, narrow room", longText, 90, true, true},
        {"narrow letters", QString(200, QLatin1Char('i')), 300, false, true},
        {"emoji and accents", QStringLiteral("Caf\u00e9 \u2615 na\u00efve \U0001F600 ") + longText, 260, false, true},
        {"right to left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ") + longText, 200, false, true},
        {"no room", longText, 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFont font;
        font.setPixelSize(15);
        font.setBold(c.bold);
        QImage expected = canvas();
        QImage drawn = canvas();
        // Both ways draw into this same rectangle, offset from the corner so that pixels drawn a
        // little outside it still show up in the comparison.
        const QRectF rect(6, 10, c.width, QFontMetricsF(font).height());
        {
            // The block ends the painter before the image is compared; the one below does the
            // same.
            QPainter painter(&expected);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // The metrics are taken for the image being painted on, as the ElidedLine is given its
            // own image, so both measure for the same kind of device.
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(font, &expected).elidedText(c.text, Qt::ElideRight, c.width));
        }
        const ElidedLine line(c.text, font, c.width, &drawn);
        EXPECT_EQ(line.elided(), c.elided);
        {
            QPainter painter(&drawn);
            painter.setFont(font);
            painter.setPen(Qt::black);
            line.draw(&painter, rect);
        }
        // Compares pixels, so a shift or a different cut-off point fails even when the text is the
        // same.
        EXPECT_EQ(drawn, expected);
        if (drawn != expected) {
            expected.save(QStringLiteral("/tmp/rows/expected-%1.png").arg(c.what));
            drawn.save(QStringLiteral("/tmp/rows/drawn-%1.png").arg(c.what));
        }
    }
}

}  // namespace
