/*
 * Words the refusal of a journal name, either with the error's type name in front or as a plain
 * sentence.
 */
#include "entrystore/IllegalGroupNameError.h"

EntryV3::IllegalGroupNameError::IllegalGroupNameError(QString group) : m_group(std::move(group)) {
    m_what = description().toUtf8();
}

namespace {
QString refusedCharactersText(const QString& group) {
    return QStringLiteral("'") + group +
           QStringLiteral("' contains characters which are not allowed. Try limiting the name to within a-z, "
                          "A-Z, 0-9, dashes, spaces and underscores.");
}
}  // namespace

QString EntryV3::IllegalGroupNameError::description() const {
    return QStringLiteral("IllegalGroupNameError: ") + refusedCharactersText(m_group);
}

QString EntryV3::IllegalGroupNameError::reason() const {
    // For an empty name the general sentence would quote nothing and complain of characters that
    // are not there.
    if (m_group.isEmpty()) return QStringLiteral("A journal needs a name.");
    return refusedCharactersText(m_group);
}
