/*
 * Thin wrappers over Qt's SHA-256 and hex encoding that keep no state.
 */
#include "core/Hashing.h"

#include <QCryptographicHash>

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString hexString(const QByteArray& data) {
    return QString::fromLatin1(data.toHex());
}
