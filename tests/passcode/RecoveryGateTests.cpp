// The identity check before a passcode reset, end to end: real PAM with a
// private service whose module checks a fixture password, the password sheet
// driven by keys and clicks, and the heuristic over journals on disk.

#include "entrystore/EntryV3.h"
#include "passcode/Recovery.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/FolderCreationDate.h"
#include "RecoveryTestSupport.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/TestCloudDrive.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/DeviceOwnerPasswordDialog.h"
#include "shell/LockServiceTestSupport.h"
#include "support/LogMessages.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace {

using testsupport::logMessages;

const QString kWrongPassword = QStringLiteral("battery staple");

// Adds the handling of the password sheet and a record of the reported results to the shared
// fixture. The sheet is looked up again on each call, because it comes and goes while events are
// processed.
class RecoveryGateTest : public RecoveryFixture {
protected:

    DeviceOwnerPasswordDialog* dialog() const {
        // Follows the chain of presented controllers from the launch screen, so the sheet is found
        // even on top of another one. A null result is how the tests see that it has closed.
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* d = qobject_cast<DeviceOwnerPasswordDialog*>(p)) return d;
        return nullptr;
    }
    // The order of the tests matters: each part is reached only once the pointer before it is
    // known to be set.
    bool dialogReady() const { return dialog() && dialog()->passwordField() && dialog()->passwordField()->isVisible(); }

    void startCheck(bool ownerCheckEvaluable) {
        // Results are appended, not overwritten, so a test that compares the whole list also
        // notices if two have arrived by then.
        Recovery::verifyIdentityForPasscodeReset(ownerCheckEvaluable,
                                                 [this](Recovery::RecoveryProgress r) { results << r; });
    }
    void type(const QString& password) {
        // Waits until the sheet is shown and no check is running before it sends keys. A timeout
        // ends only this helper, not the calling test.
        ASSERT_TRUE(waitUntil([this] { return dialogReady() && !dialog()->isBusy(); }));
        QTest::keyClicks(dialog()->passwordField(), password);
        QTest::keyClick(dialog()->passwordField(), Qt::Key_Return);
    }

    void saveScreenshots(const QString& name) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/passcode");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, suffix] : {std::pair{UserInterfaceStyle::Light, "light"},
                                            std::pair{UserInterfaceStyle::Dark, "dark"}}) {
            window->setOverrideUserInterfaceStyle(style);
            // The new style needs a round of events to reach the widgets before the picture is
            // taken.
            pumpEvents();
            const QImage image = windowWithSheet(*window, dialog()->window());
            EXPECT_TRUE(image.save(dir + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix)), "PNG"));
        }
        // Gives up the forced style, so the rest of the test does not run in the dark one.
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
        pumpEvents();
    }

    // What the program printed while the body ran.
    QByteArray capturingStandardOutput(const std::function<void()>& body) {
        // Redirects the file descriptor and not a stream object, so output written past the C++
        // streams, for example by C code in the same process, is caught as well.
        const QString path = testsupport::makeTempDir(QStringLiteral("stdout")) + QStringLiteral("/out.txt");
        // Text still in the buffer belongs to the time before the body and must leave through the
        // real output first.
        fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
        ::dup2(::fileno(file), STDOUT_FILENO);
        body();
        // Has to come before the descriptor is put back; otherwise the buffered output of the body
        // would go to the real output and be missing from the file.
        fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        std::fclose(file);
        return testsupport::readFile(path);
    }

    QList<Recovery::RecoveryProgress> results;
};

TEST_F(RecoveryGateTest, RightPasswordResets) {
    QByteArray printed;
    // An assertion that fails in this lambda returns from the lambda only, so the standard output
    // is still restored and the checks below still run.
    printed = capturingStandardOutput([&] {
        startCheck(true);
        ASSERT_TRUE(waitUntil([this] { return dialogReady(); }));
        DeviceOwnerPasswordDialog* sheet = dialog();
        // Focus arrives some time after the sheet is visible, so it is waited for. The user must
        // be able to type without clicking first.
        EXPECT_TRUE(waitUntil([sheet] { return sheet->passwordField()->hasFocus(); }, 5000));
        EXPECT_EQ(sheet->passwordField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(sheet->passwordField()->accessibleName(),
                  QStringLiteral("Password for ") + DeviceOwnerAuthentication::currentUserName());
        const QList<QLabel*> labels = sheet->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* label : labels) texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Authenticate")));
        EXPECT_TRUE(texts.contains(Recovery::ownerAuthenticationReason));
        // Goes through every descendant, so a button or line edit added to the sheet later is also
        // required to have a name for screen readers.
        for (QWidget* control : sheet->findChildren<QWidget*>())
            if (qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control)) {
                EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
            }
        saveScreenshots(QStringLiteral("owner-password"));

        type(kRightPassword);
        ASSERT_TRUE(waitUntil([this] { return !results.isEmpty(); }));
    });
    EXPECT_EQ(results, QList{Recovery::RecoveryProgress::success()});
    EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    // The typed password must not show up in the printed output or, on the next line, in the log.
    EXPECT_FALSE(printed.contains(kRightPassword.toUtf8()));
    EXPECT_FALSE(logMessages().join('\n').contains(kRightPassword));
}

TEST_F(RecoveryGateTest, CancelAndEscapeRefuse) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        // The wait below ends as soon as the list has an entry, so a result left from the first
        // round would end the second one at once.
        results.clear();
        startCheck(true);
        ASSERT_TRUE(waitUntil([this] { return dialogReady(); }));
        if (byEscape)
            QTest::keyClick(dialog()->passwordField(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return !results.isEmpty(); }));
        // Both ways out give the same result as a wrong password; there is no separate one for
        // cancelling.
        EXPECT_EQ(results, QList{Recovery::RecoveryProgress::incorrect()});
        // The old sheet must be gone before the next round, or the search would find it instead of
        // the new one.
        EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    }
}

TEST_F(RecoveryGateTest, ThreeWrongPasswordsRefuse) {
    startCheck(true);
    int retryTextSeen = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        type(kWrongPassword);
        // The third failure closes the sheet, so its widgets may not be touched after that. This
        // leaves two rounds that can show the retry text, the number expected at the end.
        if (attempt == 3) break;
        // PAM's own delay after a failure keeps the sheet busy for a while.
        ASSERT_TRUE(waitUntil([this] { return dialog() && !dialog()->isBusy(); }));
        // The next attempt types into the same field, so text left over would be joined to the new
        // password.
        EXPECT_TRUE(dialog()->passwordField()->text().isEmpty());
        if (dialog()->statusLabel()->text() == QStringLiteral("Wrong password. Try again.")) ++retryTextSeen;
        if (attempt == 1) saveScreenshots(QStringLiteral("owner-password-wrong"));
    }
    ASSERT_TRUE(waitUntil([this] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QList{Recovery::RecoveryProgress::incorrect()});
    EXPECT_EQ(retryTextSeen, 2);
    EXPECT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
}

TEST_F(RecoveryGateTest, ServiceGoneAtTheCheckRefusesWithoutAsking) {
    // Evaluable when the flow started; the PAM service went away since.
    DeviceOwnerAuthentication::setPamConfigurationForTesting("penmoor-no-such-service",
                                                             QFile::encodeName(pamConfiguration));
    // Passes true although the service no longer exists, as a flow would that had asked earlier.
    // The check must refuse and not fall back to the heuristic.
    startCheck(true);
    ASSERT_TRUE(waitUntil([this] { return !results.isEmpty(); }));
    EXPECT_EQ(results, QList{Recovery::RecoveryProgress::incorrect()});
    // Gives a sheet that would open late the chance to appear before its absence is checked.
    pumpEvents();
    EXPECT_EQ(dialog(), nullptr);
}

// Without an owner check the reset flow loads the journals first and the
// heuristic decides over their dates.
TEST_F(RecoveryGateTest, WithoutOwnerCheckTheHeuristicDecides) {
    DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(false);
    const QString journal = QStringLiteral("Morning Pages");
    const QDate today(2026, 6, 20);
    // 24 entries from 09:00 to 09:23, two to 25 days before the reference day: just enough for the
    // heuristic to compare hours.
    for (int i = 0; i < 24; ++i) {
        const QString folder = EntryV3::getEntryGroupURL(std::nullopt, journal) + QStringLiteral("/ENTRY_%1").arg(i);
        const double date = double(QDateTime(today.addDays(-2 - i), QTime(9, i), Qt::LocalTime).toSecsSinceEpoch());
        testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), "a morning");
        testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                               QJsonDocument(QJsonObject{{"dateSecFrom1970", date}}).toJson());
    }
    const Date now(double(QDateTime(today, QTime(14, 0), Qt::LocalTime).toSecsSinceEpoch()));
    // The entries have fixed dates, so the clock must be fixed as well. With the real time the
    // outcome would change with the day and hour of the run.
    Recovery::setClockForTesting([now] { return now; });
    // Two days ago is too long to count as a recent change, which would let even the locked case
    // pass.
    UserDefaults::standard().set(QStringLiteral("lastModifiedPassword"), now.timeIntervalSince1970() - 2 * 86400);

    // The journals and the clock stay the same in both rounds, so the lock state alone turns the
    // refusal into a success.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        VCManager::setAppLocked(locked);
        results.clear();
        QStringList messages;
        std::optional<bool> evaluable;
        Recovery::prepareIdentityCheck([&messages](const QString& m) { messages << m; },
                                       [&evaluable](bool e) { evaluable = e; });
        // The second callback marks the end of loading. Only after it is the last progress message
        // final and the optional value there to be read.
        ASSERT_TRUE(waitUntil([&evaluable] { return evaluable.has_value(); }));
        EXPECT_FALSE(*evaluable);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last(), QStringLiteral("Please wait...\n\nLoading ") + Recovery::nameTag(journal) +
                                       QStringLiteral("... 100%"));
        for (const QString& m : messages) EXPECT_FALSE(m.contains(journal));

        // Hands the answer of the preparation on to the check, the order in which the reset flow
        // uses the two calls.
        startCheck(*evaluable);
        ASSERT_TRUE(waitUntil([this] { return !results.isEmpty(); }));
        EXPECT_EQ(results, QList{locked ? Recovery::RecoveryProgress::disallowedByAI("06-sT0-ERR")
                                        : Recovery::RecoveryProgress::success()});
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(RecoveryGateTest, CheckPasswordThroughTheService) {
    const QString user = DeviceOwnerAuthentication::currentUserName();
    // Only the right password with the existing service is accepted. An empty password is refused,
    // and so is the right one when the service cannot be found.
    const struct Case {
        const char* service;
        QString password;
        bool accepted;
    } cases[] = {
        {kPamService.constData(), kRightPassword, true},
        {kPamService.constData(), kWrongPassword, false},
        {kPamService.constData(), QString(), false},
        {"penmoor-no-such-service", kRightPassword, false},
    };
    for (const Case& c : cases) {
        // Set again for each case, because the service name is state shared by the whole process;
        // the configuration directory stays the same.
        DeviceOwnerAuthentication::setPamConfigurationForTesting(QByteArray(c.service), QFile::encodeName(pamConfiguration));
        EXPECT_EQ(DeviceOwnerAuthentication::checkPassword(user, c.password.toUtf8()), c.accepted)
            << c.service << " " << c.password.toStdString();
    }
}

}  // namespace
