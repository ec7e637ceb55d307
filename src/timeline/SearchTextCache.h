#pragma once

#include <QHash>
#include <QString>

#include <mutex>

class EntryV3;

// The canonical (NFC) form of each entry's text, so a search normalises a
// text only when it changed. An item keeps the source text it was made from:
// a text still shared with that source is unchanged, and no other text can
// reuse its storage while the item holds it. An NFC text is kept as the same
// shared string, not copied. Safe from any thread. Its owner clears it when
// the journal is loaded or unloaded and removes deleted entries.
class SearchTextCache {
public:
    // The NFC form of `text`, the current text of `entry`.
    QString normalizedText(const EntryV3* entry, const QString& text);
    void remove(const EntryV3* entry);
    void clear();
    qsizetype size() const;

private:
    struct Item {
        QString source;
        QString normalized;
    };
    mutable std::mutex m_mutex;
    QHash<const EntryV3*, Item> m_items;
};
