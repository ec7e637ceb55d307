#pragma once

#include <QByteArray>
#include <QString>

// The 32-byte SHA-256 digest of the bytes.
QByteArray sha256(const QByteArray& data);

// Two lowercase hexadecimal digits per byte, in byte order ("" for no bytes).
QString hexString(const QByteArray& data);
