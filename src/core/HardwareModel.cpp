/*
 * Picks a display name for the machine: the DMI product name when it holds visible text, otherwise
 * one put together from the uname fields. The overload without arguments gathers the real inputs
 * and hands them to the other, which makes the choice from its arguments and the given folder
 * alone.
 */
#include "core/HardwareModel.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/utsname.h>

namespace {
constexpr qint64 kMaxModelBytes = 4096;

QString firmwareModel(const QString& dmiDirectory) {
    QFile file(dmiDirectory + QStringLiteral("/product_name"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(kMaxModelBytes);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return {};

    // Firmware strings end in a newline, some in a zero byte.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).category() == QChar::Other_Control) ++begin;
    while (end > begin && text.at(end - 1).category() == QChar::Other_Control) --end;
    return text.mid(begin, end - begin);
}
}  // namespace

QString hardwareModelIdentifier() {
    struct utsname names {};
    const bool known = ::uname(&names) == 0;
    return hardwareModelIdentifier(QStringLiteral("/sys/class/dmi/id"),
                                   known ? QString::fromLocal8Bit(names.sysname) : QString(),
                                   known ? QString::fromLocal8Bit(names.machine) : QString());
}

QString hardwareModelIdentifier(const QString& dmiDirectory, const QString& systemName, const QString& machine) {
    const QString model = firmwareModel(dmiDirectory);
    // Trimming serves only this test: a name made of spaces counts as none, while a real one is
    // returned with its own spaces kept.
    if (!model.trimmed().isEmpty()) return model;
    const QString system = systemName.trimmed().isEmpty() ? QStringLiteral("Linux") : systemName.trimmed();
    const QString name = system + QStringLiteral(" PC");
    // With both uname fields blank the result is plain "Linux PC".
    return machine.trimmed().isEmpty() ? name : name + QStringLiteral(" (") + machine.trimmed() + QLatin1Char(')');
}
