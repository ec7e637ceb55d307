#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Something the user did through the application, named by the kind of
// request it carries (for instance "CreateEntryIntent") and its parameters.
struct Interaction {
    QString intentType;
    QVariantMap parameters;
};

// An activity handed back to the application to continue, possibly carrying
// the interaction it came from.
struct UserActivity {
    QString activityType;
    std::optional<Interaction> interaction;
    QVariantMap userInfo;
};

// Donations of interactions, from which a system could suggest them again.
// The desktop offers no such suggestions, so each call writes one log line
// (PlatformLog), keeps nothing and reports success. Any thread.
class Interactions {
public:
    using Completion = std::function<void(const std::optional<QString>& error)>;

    Interactions() = delete;

    static void donate(const Interaction& interaction, Completion completion = {});
    static void deleteAllDonations(Completion completion = {});
};
