#pragma once

#include <QString>
#include <QStringList>

// Which linked libraries the acknowledgements credit. Each block (a "## "
// heading and what follows) names the build targets it covers in a line
// "<!-- links: A::a B::b -->", which the shown text leaves out.
namespace AcknowledgementCredits {

// The targets named by any block, in the order they appear.
QStringList creditedTargets(const QString& markdown);
// The linked targets that no block names.
QStringList uncreditedTargets(const QString& markdown, const QStringList& linkedTargets);

}  // namespace AcknowledgementCredits
