#pragma once

// A window whose root is a stand-in launch screen, the application delegate
// and a clean store: what the lock service needs around it.

#include "core/KeychainService.h"
#include "core/ui/ShellServices.h"
#include "platform/Biometrics.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/VCManager.h"

#include <QLabel>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class StandInLaunch : public ViewController, public LaunchScreen {
public:
    StandInLaunch() {
        auto* layout = new QVBoxLayout(this);
        auto* name = new QLabel(QStringLiteral("Penmoor"), this);
        QFont font = name->font();
        font.setPointSize(28);
        name->setFont(font);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
    }
    bool firstLaunchComplete() const override { return complete; }
    void prepareAndOpenJournal() override { ++sequences; }
    void showJournalPicker() override { ++pickers; }
    void stopLoading() override { ++stops; }

    bool complete = true;
    int sequences = 0;
    int pickers = 0;
    int stops = 0;
};

// A biometric prompt that answers from a thread of its own, as a platform does.
struct ScriptedBiometrics : Biometrics::Backend {
    Biometrics::BiometryType type = Biometrics::BiometryType::touchID;
    bool succeed = true;
    // While held, the prompt keeps its answer, so a test can look at the
    // screen as it is during the prompt however slow the machine.
    std::atomic<bool> held{false};
    std::vector<std::thread> threads;
    ~ScriptedBiometrics() override {
        held = false;
        for (auto& t : threads) t.join();
    }
    bool isAvailable() const override { return true; }
    Biometrics::BiometryType biometryType() const override { return type; }
    void evaluate(const QString&, Biometrics::Reply reply) override {
        const bool success = succeed;
        threads.emplace_back([this, reply, success] {
            QThread::msleep(20);
            while (held) QThread::msleep(5);
            reply(success, success ? std::nullopt : std::optional<QString>(QStringLiteral("Wrong finger.")));
        });
    }
};

class LockServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        PasscodeScreen::uninstall();
        VCManager::registerServices();
        delegate = std::make_unique<AppDelegate>();
        window = std::make_unique<Window>();
        launch = new StandInLaunch;
        window->setRootViewController(launch);
        window->resize(480, 360);
        window->show();
        pumpEvents();
        VCManager::setLaunchViewController(launch);
        VCManager::setAppLocked(true);
    }
    void TearDown() override {
        VCManager::setLaunchViewController(nullptr);
        PasscodeScreen::uninstall();
        window.reset();
        delegate.reset();
        ShellServices::uninstall();
        pumpEvents();
    }

    // The alerts presented over the launch screen's chain, bottom first.
    QList<AlertController*> presentedAlerts() const {
        QList<AlertController*> alerts;
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p)) alerts << alert;
        return alerts;
    }

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<Window> window;
    StandInLaunch* launch = nullptr;
};
