/*
 * Scans markdown line by line for links comments and takes the target names out of them, then
 * checks a list of linked targets against that result; both lists keep first-seen order without
 * duplicates.
 */
#include "settings/AcknowledgementCredits.h"

#include <QRegularExpression>

namespace AcknowledgementCredits {

QStringList creditedTargets(const QString& markdown) {
    // Multiline mode lets ^ and $ match at line ends inside the text, not just at its start and
    // end.
    static const QRegularExpression linksLine(QStringLiteral("^<!--\\s*links:\\s*(.*?)\\s*-->\\s*$"),
                                              QRegularExpression::MultilineOption);
    QStringList targets;
    QRegularExpressionMatchIterator it = linksLine.globalMatch(markdown);
    while (it.hasNext()) {
        const QStringList named = it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& target : named)
            if (!targets.contains(target)) targets << target;
    }
    return targets;
}

QStringList uncreditedTargets(const QString& markdown, const QStringList& linkedTargets) {
    const QStringList credited = creditedTargets(markdown);
    QStringList missing;
    for (const QString& target : linkedTargets) {
        // Trimmed before comparing, so " A::a" and "A::a" count as one.
        const QString name = target.trimmed();
        if (!name.isEmpty() && !credited.contains(name) && !missing.contains(name)) missing << name;
    }
    return missing;
}

}  // namespace AcknowledgementCredits
