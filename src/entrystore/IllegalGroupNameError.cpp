#include "entrystore/IllegalGroupNameError.h"

EntryV3::IllegalGroupNameError::IllegalGroupNameError(QString group) : m_group(std::move(group)) {
    m_what = description().toUtf8();
}

QString EntryV3::IllegalGroupNameError::description() const {
    return QStringLiteral("IllegalGroupNameError: '") + m_group +
           QStringLiteral("' contains characters which are not allowed. Try limiting the name to within a-z, "
                          "A-Z, 0-9, dashes, spaces and underscores.");
}
