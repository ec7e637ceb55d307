#pragma once

// What the recovery routines need around them in a test: the lock service's
// window, an empty diary, a stand-in cloud drive, the password sheet over
// the front screen and a private PAM service that accepts one password.

#include "entrystore/EntryV3.h"
#include "passcode/Recovery.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/PamTestService.h"
#include "platform/TestCloudDrive.h"
#include "platform/ui/DeviceOwnerPasswordDialog.h"
#include "shell/LockServiceTestSupport.h"

#include <QDir>

class RecoveryFixture : public LockServiceTest {
protected:
    static inline const QByteArray kPamService = "penmoor-owner-test";
    static inline const QString kRightPassword = QStringLiteral("correct horse 7");

    void SetUp() override {
        LockServiceTest::SetUp();
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        pamConfiguration = testsupport::installPamTestService(kPamService, kRightPassword);
        DeviceOwnerPasswordDialog::installAsPasswordPrompt([] { return VCManager::topViewController(false); });
        Recovery::installHooks({[] { return VCManager::appLocked(); }, {}, {}});
    }
    void TearDown() override {
        DeviceOwnerAuthentication::setPasswordPrompt({});
        DeviceOwnerAuthentication::setPamConfigurationForTesting(std::nullopt, std::nullopt);
        DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(std::nullopt);
        Recovery::installHooks({});
        Recovery::setClockForTesting({});
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
        LockServiceTest::TearDown();
    }

    QString pamConfiguration;
};
