/*
 * Puts the error's text together and logs the message with the underlying error as the object is
 * made.
 */
#include "entrystore/GroupActionError.h"

#include "core/Log.h"

EntryV3::GroupActionError::GroupActionError(std::optional<QString> message, std::optional<QString> originalError)
    : m_message(std::move(message)), m_originalError(std::move(originalError)) {
    // what() returns a pointer into m_what, so the UTF-8 text must live as long as the object
    // does.
    m_what = description().toUtf8();
    QString line = QStringLiteral("Throwing GroupActionError: ") + m_message.value_or(QStringLiteral("nil"));
    if (m_originalError) line += QStringLiteral(" - ") + *m_originalError;
    print(line);
}

QString EntryV3::GroupActionError::description() const {
    const QString prefix = QStringLiteral("GroupActionError: ");
    if (m_message) return prefix + *m_message;
    if (!m_originalError) return prefix + QStringLiteral("Unknown Error Occured.");
    return prefix;
}
