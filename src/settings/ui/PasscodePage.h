#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class SettingTableViewCellV3;
class SettingsSubmenuTemplateTableViewControllerV3;
struct SettingsSection;

// The page "Passcode": sets or changes the passcode through the passcode
// screen, allows biometric unlock and the reset on the lock screen, and lets
// a paired watch sync. Whether a passcode is set is read off the main thread;
// the first row says "Checking..." until the keyring answers.
class PasscodePage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPageId = QStringLiteral("Passcode");
    enum class PasscodeState { checking, set, notSet };

    static void registerPage();

    explicit PasscodePage(SettingsSubmenuTemplateTableViewControllerV3& page);

    QList<SettingsSection> sections();
    PasscodeState passcodeState() const { return m_state; }
    // The passcode row's title for the state.
    static QString passcodeRowTitle(PasscodeState state);
    // Whether the watch may be offered: a link that reaches a paired watch
    // with the companion installed.
    static bool watchSyncPossible();

private:
    void checkPasscode();
    void configurePasscodeRow(SettingTableViewCellV3& cell);
    void openPasscodeScreen();

    QPointer<SettingsSubmenuTemplateTableViewControllerV3> m_page;
    PasscodeState m_state = PasscodeState::checking;
};
