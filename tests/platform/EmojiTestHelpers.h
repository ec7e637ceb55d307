#pragma once

// What emoji look like on screen: the faces a piece of laid-out text is drawn
// with, and how much strong colour a picture holds (colour emoji have much,
// text and black-and-white emoji none).

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// The faces the characters from `start` (`length` long) are drawn with.
inline QStringList facesAt(const QTextDocument& document, int start, int length) {
    document.documentLayout()->documentSize();  // laid out
    const QTextBlock block = document.findBlock(start);
    QStringList faces;
    for (const QGlyphRun& run : block.layout()->glyphRuns(start - block.position(), length))
        faces.append(run.rawFont().familyName());
    faces.removeDuplicates();
    return faces;
}

inline int colourfulPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.hsvSaturation() > 120 && pixel.value() > 100) ++count;
        }
    return count;
}
