#pragma once

#include "entrystore/EntryV3.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// A journal operation that failed (also moving an entry and listing a journal).
// Making one logs "Throwing GroupActionError: " with the message and the
// underlying error, so every failure is in the diagnostics log even when a
// caller only shows it.
class EntryV3::GroupActionError : public std::exception {
public:
    // originalError is the localized description of the platform error
    // behind the failure, when there is one.
    GroupActionError(std::optional<QString> message, std::optional<QString> originalError = std::nullopt);

    const std::optional<QString>& message() const { return m_message; }
    const std::optional<QString>& originalError() const { return m_originalError; }

    // "GroupActionError: " + message; "GroupActionError: Unknown Error Occured."
    // with neither a message nor an underlying error.
    QString description() const;
    QString errorDescription() const { return description(); }
    QString localizedDescription() const { return description(); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    std::optional<QString> m_message;
    std::optional<QString> m_originalError;
    QByteArray m_what;
};
