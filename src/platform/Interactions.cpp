/*
 * Each call logs first, then runs the completion, if there is one, with no error, on the caller's
 * thread and before it returns.
 */
#include "platform/Interactions.h"

#include "platform/PlatformLog.h"

void Interactions::donate(const Interaction& interaction, Completion completion) {
    PlatformLog::write(QStringLiteral("Interaction donated: ") + interaction.intentType +
                       QStringLiteral(" (not kept: no suggestions on this system)"));
    if (completion) completion(std::nullopt);
}

void Interactions::deleteAllDonations(Completion completion) {
    PlatformLog::write(QStringLiteral("Interaction donations deleted (none are kept on this system)"));
    if (completion) completion(std::nullopt);
}
