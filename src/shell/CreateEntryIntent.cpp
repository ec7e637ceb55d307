/*
 * Converts the intent to a generic interaction and back, using the intent type and one parameter
 * key shared by both directions.
 */
#include "shell/CreateEntryIntent.h"

const QString CreateEntryIntent::intentType = QStringLiteral("CreateEntryIntent");

namespace {
const QString kContents = QStringLiteral("contents");
}

Interaction CreateEntryIntent::interaction() const {
    Interaction out{intentType, {}};
    // Without contents the key is left out, so from() gives back none and not an empty text.
    if (contents) out.parameters.insert(kContents, *contents);
    return out;
}

std::optional<CreateEntryIntent> CreateEntryIntent::from(const Interaction& interaction) {
    if (interaction.intentType != intentType) return std::nullopt;
    CreateEntryIntent intent;
    const QVariant contents = interaction.parameters.value(kContents);
    // Contents of another type are dropped, but the intent itself is still recognised.
    if (contents.typeId() == QMetaType::QString) intent.contents = contents.toString();
    return intent;
}

std::optional<CreateEntryIntentResponseCode> createEntryIntentResponseCode(int rawValue) {
    // Tested before the cast, so 7 gives none; the bound must follow the enum.
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return static_cast<CreateEntryIntentResponseCode>(rawValue);
}

CreateEntryIntentResponse::CreateEntryIntentResponse(CreateEntryIntentResponseCode code,
                                                     std::optional<UserActivity> userActivity)
    : code(code), userActivity(std::move(userActivity)) {}
