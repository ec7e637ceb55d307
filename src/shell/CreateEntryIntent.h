#pragma once

#include "platform/Interactions.h"

#include <QString>

#include <optional>

// The request to create an entry that the application donates after every
// entry it makes and recognises when such an interaction is continued. No
// class of the application handles it.
class CreateEntryIntent {
public:
    // The intent type of its interactions.
    static const QString intentType;

    std::optional<QString> contents;

    // The interaction carrying this intent.
    Interaction interaction() const;
    // The intent an interaction carries, none when it carries another.
    static std::optional<CreateEntryIntent> from(const Interaction& interaction);
};

// The outcome codes of the intent; only the raw values 0 to 6 exist.
enum class CreateEntryIntentResponseCode : int {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

// The code for a raw value, none outside 0 to 6.
std::optional<CreateEntryIntentResponseCode> createEntryIntentResponseCode(int rawValue);

class CreateEntryIntentResponse {
public:
    CreateEntryIntentResponse() = default;
    CreateEntryIntentResponse(CreateEntryIntentResponseCode code, std::optional<UserActivity> userActivity);

    CreateEntryIntentResponseCode code = CreateEntryIntentResponseCode::unspecified;
    std::optional<UserActivity> userActivity;
};
