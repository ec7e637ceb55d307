/*
 * Both lookup and store take the mutex for a moment each, and a miss is worked out between the
 * two.
 */
#include "timeline/SearchTextCache.h"

QString SearchTextCache::normalizedText(const EntryV3* entry, const QString& text) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.constFind(entry);
        if (it != m_items.cend() && it->source.isSharedWith(text))
            return it->normalized;
    }
    // Normalising can take a while on a long text: not under the lock.
    const QString normalized = text.normalized(QString::NormalizationForm_C);
    std::lock_guard lock(m_mutex);
    // Two threads that miss on one entry both get here; the later insert replaces the earlier
    // item, and each returns its own result.
    m_items.insert(entry, Item{text, normalized});
    return normalized;
}

void SearchTextCache::remove(const EntryV3* entry) {
    std::lock_guard lock(m_mutex);
    m_items.remove(entry);
}

void SearchTextCache::clear() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

qsizetype SearchTextCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}
