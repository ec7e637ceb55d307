#pragma once

#include <QVariant>

// Whether a value is a number, and which kind. Stores keep integers as qint64
// and floating point as double, but callers may hand in any numeric type.
enum class NumberKind { None, Integer, Floating };

inline NumberKind numberKind(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return NumberKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return NumberKind::Floating;
    default: return NumberKind::None;
    }
}
