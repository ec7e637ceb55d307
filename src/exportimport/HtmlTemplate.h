#pragma once

#include <QList>
#include <QString>

// Filling the placeholders of an export template.
class HtmlTemplate {
public:
    HtmlTemplate() = delete;

    struct Fill {
        QString placeholder;  // "#TITLE#", matched exactly
        QString text;         // put in as it is: escape plain text first
    };

    // Replaces every occurrence of every placeholder in one pass over the
    // text: what is put in is never searched again, so a placeholder that
    // stands in an entry's own words stays as the user typed it. Where two
    // placeholders start at the same place, the earlier in the list wins.
    static QString filled(const QString& text, const QList<Fill>& fills);

    // Plain text as HTML text, also inside quoted attributes: & < > " '.
    static QString escaped(const QString& text);
    // The same for text shown in a heading: what shows as emoji goes in
    // <span class="emoji">, which the templates set in the colour emoji face
    // at normal weight (Chromium drops emoji it has to embolden, and takes a
    // text face's black-and-white glyph for others). Not for attributes.
    static QString escapedWithEmoji(const QString& text);
};
