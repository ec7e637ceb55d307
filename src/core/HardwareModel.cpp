#include "core/HardwareModel.h"

#include <QFile>
#include <QStringDecoder>

namespace {
const QString kFallback = QStringLiteral("Mac");
constexpr qint64 kMaxModelBytes = 4096;
}  // namespace

QString hardwareModelIdentifier() { return hardwareModelIdentifier(QStringLiteral("/sys/class/dmi/id")); }

QString hardwareModelIdentifier(const QString& dmiDirectory) {
    QFile file(dmiDirectory + QStringLiteral("/product_name"));
    if (!file.open(QIODevice::ReadOnly)) return kFallback;
    const QByteArray bytes = file.read(kMaxModelBytes);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return kFallback;

    // Firmware strings end in a newline, some in a zero byte.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).category() == QChar::Other_Control) ++begin;
    while (end > begin && text.at(end - 1).category() == QChar::Other_Control) --end;
    text = text.mid(begin, end - begin);
    return text.isEmpty() ? kFallback : text;
}
