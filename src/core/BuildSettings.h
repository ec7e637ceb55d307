#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Settings fixed when Penmoor is built (cmake/BuildSettings.cmake): the
// passcode a reset sets, the support address, the cloud container name and
// the web addresses the screens link to. The configuration has checked them:
// the passcode is four decimal digits, the support address one mailbox and
// every address http or https. An empty address means the build has none,
// and the row or button that would open it is off.
class BuildSettings {
public:
    struct Values {
        QString resetPasscode;
        QString supportAddress;
        QString cloudContainerName;
        QUrl knownIssuesURL;
        QUrl downloadPageURL;
        QUrl helpURL;
        QUrl issueTrackerURL;
        QUrl feedbackFormURL;
        QUrl productPageURL;
        QUrl websiteURL;
        QUrl termsURL;
        QUrl privacyURL;
        QUrl betaProgrammeURL;
    };

    BuildSettings() = delete;

    // What this build was configured with.
    static const Values& configured();
    // The values in use: the configured ones unless a test has set others.
    static const Values& current();
    // Tests only, on the main thread; none returns to the configured values.
    static void setForTesting(std::optional<Values> values);

    static QString resetPasscode() { return current().resetPasscode; }
    static QString supportAddress() { return current().supportAddress; }
    static QString cloudContainerName() { return current().cloudContainerName; }
    static QUrl knownIssuesURL() { return current().knownIssuesURL; }
    static QUrl downloadPageURL() { return current().downloadPageURL; }
    static QUrl helpURL() { return current().helpURL; }
    static QUrl issueTrackerURL() { return current().issueTrackerURL; }
    static QUrl feedbackFormURL() { return current().feedbackFormURL; }
    static QUrl productPageURL() { return current().productPageURL; }
    static QUrl websiteURL() { return current().websiteURL; }
    static QUrl termsURL() { return current().termsURL; }
    static QUrl privacyURL() { return current().privacyURL; }
    static QUrl betaProgrammeURL() { return current().betaProgrammeURL; }

    // Detail text and tooltip of a link whose address this build lacks.
    static QString notSetText();
};
