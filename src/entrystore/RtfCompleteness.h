#pragma once

#include <QByteArray>

// Whether an RTF file ends where its document does: the group that the file
// opens is closed again. A file cut short (an interrupted copy, a sync client
// that stopped midway) still reads as RTF, only shorter; this tells the two apart.
namespace RtfCompleteness {

bool isComplete(const QByteArray& rtf);

}  // namespace RtfCompleteness
