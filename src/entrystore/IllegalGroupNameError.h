#pragma once

#include "entrystore/EntryV3.h"

#include <QByteArray>
#include <QString>

#include <exception>

// A journal name that isValidGroupName() refuses. Its description is what
// the journal picker shows the user.
class EntryV3::IllegalGroupNameError : public std::exception {
public:
    explicit IllegalGroupNameError(QString group);

    // The rejected name.
    const QString& group() const { return m_group; }

    QString description() const;
    // The refusal in words for the person who typed the name, without the
    // error's type name.
    QString reason() const;
    QString errorDescription() const { return description(); }
    QString localizedDescription() const { return description(); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_group;
    QByteArray m_what;
};
