/*
 * Computes changed copies of an entry's tag list and leaves the caller's list untouched. New names
 * go through normalised() before they are compared or stored, while the tag to rename, remove or
 * move is matched exactly as given.
 */
#include "entrypages/EntryTags.h"

#include <algorithm>

namespace EntryTags {

QString normalised(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) result.append(c);
    // White space is already gone, so "# #a" loses both marks; a later one stays, as in "c#".
    qsizetype hashes = 0;
    while (hashes < result.size() && result.at(hashes) == QLatin1Char('#')) ++hashes;
    return result.mid(hashes);
}

std::optional<QStringList> adding(const std::optional<QStringList>& tags, const QString& text) {
    const QString tag = normalised(text);
    if (tag.isEmpty()) return std::nullopt;
    if (!tags) return QStringList{tag};
    if (tags->contains(tag)) return std::nullopt;
    QStringList grown = *tags;
    grown.append(tag);
    return grown;
}

std::optional<QStringList> renaming(const std::optional<QStringList>& tags, const QString& from, const QString& to) {
    const QString name = normalised(to);
    if (name.isEmpty() || !tags) return std::nullopt;
    QStringList renamed = *tags;
    renamed.removeAll(from);
    // Renaming a to b in [a, b, c] leaves [b, c], with nothing appended.
    if (!renamed.contains(name)) renamed.append(name);
    return renamed;
}

std::optional<QStringList> removing(const std::optional<QStringList>& tags, const QString& tag) {
    if (!tags) return std::nullopt;
    QStringList rest = *tags;
    rest.removeAll(tag);
    return rest;
}

std::optional<Move> moving(const std::optional<QStringList>& tags, const QString& tag, qsizetype destination) {
    if (!tags) return std::nullopt;
    const qsizetype from = tags->indexOf(tag);
    if (from < 0) return std::nullopt;
    // The tag was found, so the list is not empty and the upper bound is at least 0, as std::clamp
    // needs.
    const qsizetype to = std::clamp<qsizetype>(destination, 0, tags->size() - 1);
    Move move{*tags, from, to};
    move.tags.move(from, to);
    return move;
}

}  // namespace EntryTags
