/*
 * Fills template placeholders and escapes plain text for HTML. Filling walks the template once
 * from left to right, copying the text between placeholders and putting in each replacement
 * without looking at it again. The escaping functions stand apart from it: callers apply them to
 * plain text before handing it over as a fill.
 */
#include "exportimport/HtmlTemplate.h"

#include "platform/ColorEmoji.h"

#include <vector>

QString HtmlTemplate::filled(const QString& text, const QList<Fill>& fills) {
    // Where each placeholder next occurs at or after the read position (-1: no more).
    std::vector<qsizetype> next(size_t(fills.size()), -1);
    for (qsizetype i = 0; i < fills.size(); ++i) {
        // An empty placeholder stays at -1 and is ignored. It would match at every position
        // without moving the read position on, and the loop would never end.
        if (!fills[i].placeholder.isEmpty()) next[size_t(i)] = text.indexOf(fills[i].placeholder);
    }
    QString out;
    qsizetype from = 0;
    for (;;) {
        qsizetype best = -1;
        for (qsizetype i = 0; i < fills.size(); ++i) {
            const qsizetype at = next[size_t(i)];
            if (at >= 0 && (best < 0 || at < next[size_t(best)])) best = i;
        }
        if (best < 0) break;
        const qsizetype at = next[size_t(best)];
        out += QStringView(text).mid(from, at - from);
        out += fills[best].text;
        // With "x#T#y" and "#T#" found at 1, "x" and the replacement are put out and reading goes
        // on at 4, with "y".
        from = at + fills[best].placeholder.size();
        // Only positions now behind the read position are searched again, including a placeholder
        // that overlapped the one just replaced; the others still hold.
        for (qsizetype i = 0; i < fills.size(); ++i) {
            if (next[size_t(i)] >= 0 && next[size_t(i)] < from)
                next[size_t(i)] = text.indexOf(fills[i].placeholder, from);
        }
    }
    out += QStringView(text).mid(from);
    return out;
}

QString HtmlTemplate::escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += ch;
        }
    }
    return out;
}

QString HtmlTemplate::escapedWithEmoji(const QString& text) {
    QString out;
    qsizetype from = 0;
    // Run positions count in the unescaped text, so each piece is cut out first and escaped after.
    // Escaping the whole first would shift them: one "&" becomes five characters.
    for (const ColorEmoji::Run& run : ColorEmoji::runs(text)) {
        out += escaped(text.mid(from, run.start - from));
        out += QStringLiteral("<span class=\"emoji\">") + escaped(text.mid(run.start, run.length)) +
               QStringLiteral("</span>");
        from = run.start + run.length;
    }
    out += escaped(text.mid(from));
    return out;
}
