#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>

#include <optional>

// Reads a JSON text that a person may have edited by hand. The slips people
// make there, a comment (// or /* */) and a comma after the last value, are
// read past and told by line; anything else that is no JSON stops the
// reading, and the line and column where it stopped are told.
class HandWrittenJson {
public:
    struct Slip {
        enum Kind { comment, trailingComma };
        int line = 0;  // from 1
        Kind kind = comment;
        bool operator==(const Slip&) const = default;
    };
    struct Result {
        // The text as plain JSON; none when it could not be read.
        std::optional<QJsonDocument> document;
        // In the order of the text.
        QList<Slip> slips;
        // Where the reading stopped (from 1; characters, not bytes), and why.
        int line = 0;
        int column = 0;
        QString reason;
    };

    static Result read(const QByteArray& text);
};
