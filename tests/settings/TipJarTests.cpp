// The tip jar over the real settings sheet: without a store (as on Linux),
// and against a scripted store with products.

#include "settings/FakePurchaseStore.h"
#include "settings/SettingsTestSupport.h"

#include "core/BuildSettings.h"
#include "platform/UserDefaults.h"
#include "platform/WebLinks.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/NavigationItem.h"
#include "settings/ui/CheerView.h"
#include "settings/ui/TipConfirmationViewController.h"
#include "settings/ui/TipJarViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

#include <cmath>
#include <random>

namespace {

// Drives the tip jar inside the real settings sheet while a scripted store stands in for
// purchases. A test shapes the fake store first, opens the jar, clicks its buttons, and then
// reports transactions by hand, so each state change of a payment happens when the test says so.
// The helpers wait for screens and alerts instead of assuming they are there, since navigation and
// store answers arrive through the event loop. The current store, the build settings and the link
// opener are set through static calls, which is why teardown resets them. The derived fixtures
// differ in which store is current when the jar opens.
class TipJarSheetTest : public SettingsSheetTest {
protected:
    // Builds the fake store but does not make it current. TipJarWithProducts does that in its own
    // SetUp, while the tests without a store install another one.
    void SetUp() override {
        SettingsSheetTest::SetUp();
        fake = std::make_shared<FakePurchaseStore>();
        // Each product has its own price, so a button showing a neighbour's price would be caught.
        // The order matters too: a later test reaches the medium tip as products[1].
        fake->products = {{TipJarViewController::SMALL_TIP_ID, 0.99, QStringLiteral("de_DE")},
                          {TipJarViewController::MEDIUM_TIP_ID, 1.99, QStringLiteral("de_DE")},
                          {TipJarViewController::LARGE_TIP_ID, 4.99, QStringLiteral("de_DE")},
                          {TipJarViewController::CONTINUOUS_TIP_ID, 2.99, QStringLiteral("de_DE")}};
    }
    // These three settings outlive the fixture, so leaving them set would leak into the next test.
    // One test's opener also captures a local list by reference and must not be called after that
    // test has returned.
    void TearDown() override {
        PurchaseStore::setCurrent(nullptr);
        BuildSettings::setForTesting(std::nullopt);
        WebLinks::setOpenerForTesting({});
        SettingsSheetTest::TearDown();
    }

    // Opens the settings on the tip jar, as its row would, and waits for the store's answer.
    TipJarViewController* openTipJar() {
        openSettings(QStringLiteral("Settings_SubmenuCell_TipJar"));
        TipJarViewController* jar = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                // Until the jar is on top the cast gives null and the wait goes on. Waiting for
                // the prices as well keeps tests from reading button titles before the store has
                // answered. A timeout is recorded by EXPECT, which does not leave the function, so
                // callers still check the pointer with ASSERT_NE.
                jar = qobject_cast<TipJarViewController*>(topScreen());
                return jar && jar->isAppeared() && jar->pricingLoaded();
            },
            10000))
            << "the tip jar did not open with its prices";
        pumpEvents(4);
        return jar;
    }
    // Waits up to ten seconds for a visible alert with this exact title. The result of the wait is
    // not checked here: a timeout comes back as null, and the caller decides what that means.
    AlertController* waitForAlert(const QString& title) {
        AlertController* found = nullptr;
        waitUntil(
            [&] {
                for (AlertController* alert : alerts())
                    if (alert->title() == title && alert->isVisible()) found = alert;
                return found != nullptr;
            },
            10000);
        return found;
    }
    // Looks once, without waiting and without asking whether the alert is visible. That suits
    // checks that an alert is gone, where waitForAlert would spend its full ten seconds.
    bool alertShown(const QString& title) const {
        for (AlertController* alert : alerts())
            if (alert->title() == title) return true;
        return false;
    }
    // Takes the whole way from a tip button to the confirmation page. With kHasTippedBefore set,
    // the jar asks first, and the page opens after that question is answered with "Tip". A flag
    // that was never stored counts as false, so a first tip goes straight to the page.
    TipConfirmationViewController* confirmTip(TipJarViewController* jar, QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        if (UserDefaults::standard().boolValue(TipJarViewController::kHasTippedBefore).value_or(false))
            pressAlertButton(waitForAlert(QStringLiteral("Re-tip Confirmation")), QStringLiteral("Tip"));
        TipConfirmationViewController* page = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                page = qobject_cast<TipConfirmationViewController*>(topScreen());
                return page && page->isAppeared();
            },
            10000));
        Q_UNUSED(jar);
        return page;
    }
    // Formats through Qt's German locale, so expected titles follow Qt's own spacing and symbol
    // placement instead of a hand-typed string.
    QString price(double value) const { return QLocale(QStringLiteral("de_DE")).toCurrencyString(value); }
    // True when all five signs of a running transaction hold together: title, hidden back button,
    // modal sheet, and the small tip and restore buttons disabled. A false result therefore proves
    // just that one sign is missing, so tests that need the page fully released check title,
    // buttons or modality separately.
    bool busy(TipJarViewController* jar) const {
        return jar->title() == QStringLiteral("Processing Transaction...") && jar->navigationItem()->hidesBackButton() &&
               stack()->isModalInPresentation() && !jar->smallTipButton()->isEnabled() &&
               !jar->restoreTipsButton()->isEnabled();
    }
    // Opens a second UserDefaults on the same file, so the answer does not come from the shared
    // instance that the running app uses.
    bool tippedBeforeOnDisk() const {
        UserDefaults disk(UserDefaults::standard().filePath());
        return disk.boolValue(TipJarViewController::kHasTippedBefore).value_or(false);
    }

    // The store made current is this same object, so a test can change products or read payments
    // through it after installation.
    std::shared_ptr<FakePurchaseStore> fake;
};

class TipJarWithoutStore : public TipJarSheetTest {};
// For tests that need a store which sells. Products may still be edited in the test body, as long
// as that happens before openTipJar loads the prices.
class TipJarWithProducts : public TipJarSheetTest {
protected:
    void SetUp() override {
        TipJarSheetTest::SetUp();
        PurchaseStore::setCurrent(fake);
    }
};

// openTipJar waits for pricingLoaded, so this also shows that a missing store counts as an answer
// and does not leave the page loading.
TEST_F(TipJarWithoutStore, SaysPlainlyThatThereIsNoStoreAndOffersNoButtonThatCannotWork) {
    PurchaseStore::setCurrent(std::make_shared<UnavailablePurchaseStore>());
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(jar->title(), QStringLiteral("Tip Jar"));
    // The titles are compared whole, so a price suffix on a button that cannot sell would fail
    // here.
    const QList<std::pair<QPushButton*, QString>> buttons{{jar->smallTipButton(), "Small Tip"},
                                                          {jar->mediumTipButton(), "Medium Tip"},
                                                          {jar->largeTipButton(), "Large Tip"},
                                                          {jar->continuousTipButton(), "Continuous Tip"},
                                                          {jar->restoreTipsButton(), "Restore Purchases"}};
    for (const auto& [button, title] : buttons) {
        EXPECT_FALSE(button->isEnabled()) << title.toStdString();
        EXPECT_EQ(button->text(), title);
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    ASSERT_NE(jar->noStoreLabel(), nullptr);
    EXPECT_TRUE(jar->noStoreLabel()->isVisible());
    EXPECT_TRUE(jar->noStoreLabel()->text().contains(QStringLiteral("no store to tip through")));
    // The fragment matches "update" as well as "updating", in any case: the label must not suggest
    // that a newer version would bring a store.
    EXPECT_FALSE(jar->noStoreLabel()->text().contains(QStringLiteral("updat"), Qt::CaseInsensitive));
    EXPECT_EQ(jar->noStoreLabel()->accessibleName(), jar->noStoreLabel()->text());
    EXPECT_TRUE(jar->textView()->isReadOnly());
    EXPECT_TRUE(jar->textView()->toPlainText().startsWith(QStringLiteral("Hello")));

    // A click on a disabled button does nothing at all.
    QTest::mouseClick(jar->mediumTipButton(), Qt::LeftButton);
    QTest::mouseClick(jar->restoreTipsButton(), Qt::LeftButton);
    pumpEvents(6);
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(topScreen(), jar);
}

// A store that answers but lacks one option says so, without sending anyone to update.
TEST_F(TipJarWithProducts, AnOptionTheStoreLacksIsToldWithoutAnUpdateHint) {
    // Removed before the jar opens, so the price request already comes back one product short.
    fake->products.removeIf([](const StoreProduct& p) { return p.productIdentifier == TipJarViewController::MEDIUM_TIP_ID; });
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_FALSE(jar->noStoreLabel()->isVisible());
    // The button stays enabled although its product is missing. The click is what brings up the
    // explanation, so a disabled button would leave the user without a reason.
    ASSERT_TRUE(jar->mediumTipButton()->isEnabled());
    QTest::mouseClick(jar->mediumTipButton(), Qt::LeftButton);
    AlertController* error = waitForAlert(QStringLiteral("Error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("The store does not offer this option now."));
    pressAlertButton(error, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));
}

TEST_F(TipJarWithProducts, PricesInTheStoresCurrencyAndTheMonthlyConfirmation) {
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(jar->smallTipButton()->text(), QStringLiteral("Small Tip - ") + price(0.99));
    EXPECT_EQ(jar->largeTipButton()->text(), QStringLiteral("Large Tip - ") + price(4.99));
    // The visible title uses the short "/month", while the accessible name spells out "per month",
    // which reads better aloud.
    EXPECT_EQ(jar->continuousTipButton()->text(), QStringLiteral("Continuous Tip - ") + price(2.99) + "/month");
    EXPECT_EQ(jar->continuousTipButton()->accessibleName(),
              QStringLiteral("Continuous Tip - ") + price(2.99) + " per month");
    // The titles above are compared with the output of price(). These two lines pin that helper to
    // fixed text, so an empty or wrongly localised result cannot match itself unnoticed.
    EXPECT_TRUE(price(0.99).contains(QStringLiteral("0,99")));
    EXPECT_TRUE(price(0.99).contains(QStringLiteral("€")));

    TipConfirmationViewController* page = confirmTip(jar, jar->continuousTipButton());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->infoLabel()->text(), QStringLiteral("Please confirm your tip of:"));
    EXPECT_EQ(page->priceLabel()->text(), price(2.99) + QStringLiteral(" every month"));
    EXPECT_EQ(page->info2Label()->text(), QStringLiteral("This subscription renews automatically."));
    EXPECT_TRUE(page->warningLabel()->text().contains(QStringLiteral("Your store account will be charged")));
    EXPECT_TRUE(page->confirmButton()->isDefault());
    // Leaving through Back must cost nothing: the store has received no payment once the jar is on
    // top again.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topScreen() == jar && jar->isAppeared(); }, 10000));
    EXPECT_TRUE(fake->payments.isEmpty());

    // Continues on the same jar with a one-time product, so monthly wording carried over from the
    // previous page would show up.
    page = confirmTip(jar, jar->smallTipButton());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->priceLabel()->text(), price(0.99));
    EXPECT_EQ(page->info2Label()->text(), QStringLiteral("This is a one-time payment."));
}

TEST_F(TipJarWithProducts, AScreenReaderHearsPerMonthAndTextsWithoutBlankLines) {
    // Set before the jar opens, so its titles and text are built with the screen reader in force.
    // The visible title then says "per month" too, and the blank lines that separate paragraphs
    // for the eye are gone.
    Accessibility::setScreenReaderRunningOverride(true);
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(jar->continuousTipButton()->text(), QStringLiteral("Continuous Tip - ") + price(2.99) + " per month");
    EXPECT_FALSE(jar->textView()->toPlainText().contains(QStringLiteral("\n\n")));
    TipConfirmationViewController* page = confirmTip(jar, jar->smallTipButton());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->warningLabel()->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(page->warningLabel()->text().contains(QStringLiteral("Your store account will be charged once")));
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

TEST_F(TipJarWithProducts, AProductWithoutAPriceKeepsItsPlainTitle) {
    // Index 1 is the medium tip in the order given by SetUp. An empty locale makes priceText
    // return nothing, so the title keeps no price while the other buttons show theirs.
    fake->products[1].priceLocale.clear();
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(jar->mediumTipButton()->text(), QStringLiteral("Medium Tip"));
    EXPECT_EQ(jar->smallTipButton()->text(), QStringLiteral("Small Tip - ") + price(0.99));
    // The page opens unconfigured and offers no purchase.
    TipConfirmationViewController* page = confirmTip(jar, jar->mediumTipButton());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->priceLabel()->text().isEmpty());
    EXPECT_FALSE(page->purchaseManager);
}

// Needs no sheet or store, since priceText depends on the product alone.
TEST(TipJarPriceText, TheProductsOwnLocaleAndCurrency) {
    struct Case {
        const char* locale;
        double price;
        bool shown;
        const char* contains;
    };
    // A price is shown when the locale names a currency and the amount is a number that is not
    // negative. So "en_US" with 2.99 must contain "$2.99", while "C", an empty locale, NaN and -1
    // must give an empty string. Yen has no decimals, so 120 is looked for as plain digits.
    const Case cases[] = {
        {"de_DE", 0.99, true, "0,99"},
        {"en_US", 2.99, true, "$2.99"},
        {"ja_JP", 120, true, "120"},
        {"", 0.99, false, ""},
        {"C", 0.99, false, ""},
        {"de_DE", std::nan(""), false, ""},
        {"de_DE", -1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.price));
        const QString text = TipJarViewController::priceText({QStringLiteral("id"), c.price, QString::fromLatin1(c.locale)});
        EXPECT_EQ(!text.isEmpty(), c.shown) << text.toStdString();
        // Rows without a price skip this check: any string contains the empty text, so it would
        // prove nothing.
        if (c.shown) { EXPECT_TRUE(text.contains(QString::fromUtf8(c.contains))) << text.toStdString(); }
    }
}

TEST_F(TipJarWithProducts, ASmallTipGoesThroughBusyToConfettiAndGreen) {
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    TipConfirmationViewController* page = confirmTip(jar, jar->smallTipButton());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topScreen() == jar && jar->isAppeared(); }, 10000));
    // Confirming hands exactly one payment to the store and returns to the jar. The fake does not
    // move the payment along by itself; the reports below play that part.
    ASSERT_EQ(fake->payments.size(), 1);
    EXPECT_EQ(fake->payments.first().productIdentifier, TipJarViewController::SMALL_TIP_ID);

    // The same identifier goes through purchasing and then purchased, as one transaction changing
    // state.
    fake->report(FakePurchaseStore::transaction("t1", TipJarViewController::SMALL_TIP_ID, PaymentTransaction::purchasing));
    pumpEvents(4);
    EXPECT_TRUE(busy(jar));
    // Nothing closes the sheet while the store works: Esc, Ctrl+W or Done.
    press(Qt::Key_Escape);
    press(Qt::Key_W, Qt::ControlModifier);
    // Triggers all the items on the right of the bar directly, so the sheet has to refuse to close
    // by itself and cannot rely on a covered button.
    for (QAction* item : jar->navigationItem()->rightBarButtonItems()) item->trigger();
    pumpEvents(6);
    // Had the sheet closed, there would be no stack left, and the checks below would work on
    // missing objects. The assertion stops the test first.
    ASSERT_NE(stack(), nullptr);
    EXPECT_TRUE(sheet()->isVisible());
    EXPECT_EQ(topScreen(), jar);

    fake->report(FakePurchaseStore::transaction("t1", TipJarViewController::SMALL_TIP_ID, PaymentTransaction::purchased));
    AlertController* thanks = waitForAlert(QStringLiteral("Tip successful."));
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(thanks->message(), QStringLiteral("Thank you for supporting Penmoor! :)"));
    ASSERT_NE(jar->confettiView()->emitter(), nullptr);
    EXPECT_TRUE(jar->confettiView()->isAnimating());
    EXPECT_EQ(jar->tint(jar->smallTipButton()), TipJarViewController::purchasedTint());
    // The flag must have reached the file, because it decides whether the next tip asks for
    // confirmation, even after a restart.
    EXPECT_TRUE(tippedBeforeOnDisk());
    // The exact list shows that the purchasing report did not finish the transaction and that the
    // purchased one finished it once.
    EXPECT_EQ(fake->finished, QStringList{"t1"});
    EXPECT_FALSE(busy(jar));
    EXPECT_EQ(jar->title(), QStringLiteral("Tip Jar"));
    EXPECT_TRUE(jar->smallTipButton()->isEnabled());
    pressAlertButton(thanks, QStringLiteral("OK"));
    // Half a second after the thanks, the burst stops; what is in the air falls on.
    ASSERT_TRUE(waitUntil([&] { return !jar->confettiView()->emitter() || jar->confettiView()->emitter()->birthRate == 0; }, 10000));
}

TEST_F(TipJarWithProducts, FailedPaymentsAreFinishedAndOnlyRealFailuresAreTold) {
    struct Case {
        const char* name;
        std::optional<int> code;
        bool told;
    };
    // Cancelling is the user's own choice and stays silent; the other code stands for a failure
    // the user has to hear about. Both must end in the same clean state.
    const Case cases[] = {{"cancelled", PaymentTransaction::paymentCancelledCode, false}, {"declined", 5, true}};
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases get "f1" and "f2", so the finished check further down cannot be satisfied by
        // the case before.
        const QString id = QStringLiteral("f%1").arg(++n);
        // Reported without any click. The page must turn busy for a transaction the store brings
        // up, whether or not this page started it.
        fake->report(FakePurchaseStore::transaction(id, TipJarViewController::LARGE_TIP_ID, PaymentTransaction::purchasing));
        pumpEvents(4);
        ASSERT_TRUE(busy(jar));
        fake->report(FakePurchaseStore::transaction(id, TipJarViewController::LARGE_TIP_ID, PaymentTransaction::failed, c.code));
        if (c.told) {
            AlertController* error = waitForAlert(QStringLiteral("Error: Transaction failed."));
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->message(), QStringLiteral("Something went wrong.\n\nThank you for trying to support the app anyway :)"));
            pressAlertButton(error, QStringLiteral("OK"));
        } else {
            // Silence cannot be waited for, so a fixed number of event rounds gives an unwanted
            // alert the chance to appear.
            pumpEvents(10);
            EXPECT_TRUE(alerts().isEmpty());
        }
        EXPECT_TRUE(fake->finished.contains(id));
        EXPECT_FALSE(busy(jar));
        EXPECT_EQ(jar->tint(jar->largeTipButton()), std::nullopt);
        // A failed payment must not count as a tip, or the next attempt would be met with the
        // question about having tipped before.
        EXPECT_FALSE(tippedBeforeOnDisk());
    }
}

TEST_F(TipJarWithProducts, ADeferredTipWaitsInYellowWithoutHoldingThePage) {
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    fake->report(FakePurchaseStore::transaction("d1", TipJarViewController::MEDIUM_TIP_ID, PaymentTransaction::purchasing));
    pumpEvents(4);
    fake->report(FakePurchaseStore::transaction("d1", TipJarViewController::MEDIUM_TIP_ID, PaymentTransaction::deferred));
    AlertController* waiting = waitForAlert(QStringLiteral("Transaction awaiting confirmation."));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(jar->tint(jar->mediumTipButton()), TipJarViewController::deferredTint());
    // A deferred transaction is still open at the store and will be reported again, so finishing
    // it here would be too early.
    EXPECT_TRUE(fake->finished.isEmpty());
    EXPECT_FALSE(busy(jar));
    // busy() turns false as soon as one sign is missing, so the title, the button and the modality
    // are checked one by one to show that the page is fully usable while the tip waits.
    EXPECT_EQ(jar->title(), QStringLiteral("Tip Jar"));
    EXPECT_TRUE(jar->mediumTipButton()->isEnabled());
    EXPECT_FALSE(stack()->isModalInPresentation());
    pressAlertButton(waiting, QStringLiteral("OK"));

    // The approval arrives under the same identifier "d1". The button moves from the deferred to
    // the purchased tint, and now the transaction is finished.
    fake->report(FakePurchaseStore::transaction("d1", TipJarViewController::MEDIUM_TIP_ID, PaymentTransaction::purchased));
    AlertController* thanks = waitForAlert(QStringLiteral("Tip successful."));
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(jar->tint(jar->mediumTipButton()), TipJarViewController::purchasedTint());
    EXPECT_EQ(fake->finished, QStringList{"d1"});
    pressAlertButton(thanks, QStringLiteral("OK"));
}

TEST_F(TipJarWithProducts, ATipCompletedWhileAwayTurnsGreenSilentlyOnTheNextVisit) {
    // Placed in the store's open list before the jar opens, with no report during the visit. The
    // second entry belongs to a product the jar does not sell.
    fake->open << FakePurchaseStore::transaction("a1", TipJarViewController::CONTINUOUS_TIP_ID, PaymentTransaction::purchased)
               << FakePurchaseStore::transaction("a2", QStringLiteral("com.example.other"), PaymentTransaction::restored);
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    pumpEvents(10);
    EXPECT_EQ(jar->tint(jar->continuousTipButton()), TipJarViewController::purchasedTint());
    // No emitter means the burst was not even prepared, which is stronger than one that started
    // and has already stopped.
    EXPECT_EQ(jar->confettiView()->emitter(), nullptr);
    EXPECT_FALSE(jar->confettiView()->isAnimating());
    EXPECT_TRUE(alerts().isEmpty());
    // A silent completion still counts as a tip, so the flag is saved although no thanks were
    // shown.
    EXPECT_TRUE(tippedBeforeOnDisk());
    // A product of someone else's is finished but tints nothing.
    EXPECT_EQ(fake->finished, (QStringList{"a1", "a2"}));
    for (QPushButton* other : {jar->smallTipButton(), jar->mediumTipButton(), jar->largeTipButton()})
        EXPECT_EQ(jar->tint(other), std::nullopt);
}

TEST_F(TipJarWithProducts, ARepeatTipAsksFirstAndCancelChangesNothing) {
    // Has to be set before the jar opens, because the greeting burst depends on it.
    UserDefaults::standard().set(TipJarViewController::kHasTippedBefore, true);
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    // Someone who tipped before is greeted with a short burst.
    ASSERT_TRUE(waitUntil([&] { return jar->confettiView()->emitter() != nullptr; }, 10000));
    // Waits for the greeting to end before clicking. Either the emitter is gone, or its birth rate
    // is zero and no new pieces are being made.
    ASSERT_TRUE(waitUntil([&] { return jar->confettiView()->emitter() == nullptr || jar->confettiView()->emitter()->birthRate == 0; }, 10000));
    QTest::mouseClick(jar->smallTipButton(), Qt::LeftButton);
    AlertController* ask = waitForAlert(QStringLiteral("Re-tip Confirmation"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->message().startsWith(QStringLiteral("You seemed to have tipped before.")));
    pressAlertButton(ask, QStringLiteral("Cancel"));
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));
    // Gives a confirmation page opened by mistake time to reach the top before the jar is checked.
    pumpEvents(6);
    EXPECT_EQ(topScreen(), jar);
    EXPECT_TRUE(fake->payments.isEmpty());

    // Asks again after Cancel: the refusal neither cleared the flag nor left the button dead, and
    // "Tip" now leads on to the page.
    QTest::mouseClick(jar->smallTipButton(), Qt::LeftButton);
    ask = waitForAlert(QStringLiteral("Re-tip Confirmation"));
    ASSERT_NE(ask, nullptr);
    pressAlertButton(ask, QStringLiteral("Tip"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<TipConfirmationViewController*>(topScreen()) != nullptr; }, 10000));
}

TEST_F(TipJarWithProducts, AComputerThatMayNotBuySaysSoAndAddsNoPayment) {
    // The jar and the confirmation page still open on such a computer. The refusal comes when the
    // user confirms, before anything is handed to the store.
    fake->paymentsAllowed = false;
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    TipConfirmationViewController* page = confirmTip(jar, jar->mediumTipButton());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    AlertController* error = waitForAlert(QStringLiteral("Error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message(), QStringLiteral("Purchases are disabled on this computer."));
    EXPECT_TRUE(fake->payments.isEmpty());
}

TEST_F(TipJarWithProducts, RestoreWaitsOnceThenReportsSuccessOrTheStoresReason) {
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    QTest::mouseClick(jar->restoreTipsButton(), Qt::LeftButton);
    ASSERT_NE(waitForAlert(QStringLiteral("Restoring Transactions")), nullptr);
    // A second tap while one runs does nothing.
    jar->tapRestorePurchases();
    pumpEvents(4);
    // Counted at the store: the second call, made straight on the method while the first restore
    // was running, sent no further request.
    EXPECT_EQ(fake->restoreRequests, 1);
    // Restored transactions arrive first and the end of the restore is reported separately, so the
    // tint comes from the transaction and the success alert from finishRestore.
    fake->report(FakePurchaseStore::transaction("r1", TipJarViewController::LARGE_TIP_ID, PaymentTransaction::restored));
    fake->finishRestore();
    AlertController* restored = waitForAlert(QStringLiteral("Purchases Restored"));
    ASSERT_NE(restored, nullptr);
    // The waiting alert has to be gone once the result shows, or the user would be left with two
    // alerts.
    EXPECT_FALSE(alertShown(QStringLiteral("Restoring Transactions")));
    EXPECT_EQ(jar->tint(jar->largeTipButton()), TipJarViewController::purchasedTint());
    pressAlertButton(restored, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));

    // A new restore must be possible once the first has ended. Its request brings the total to
    // two, which is checked at the end.
    jar->tapRestorePurchases();
    ASSERT_NE(waitForAlert(QStringLiteral("Restoring Transactions")), nullptr);
    fake->failRestore(QStringLiteral("You are not signed in."));
    AlertController* failed = waitForAlert(QStringLiteral("Restore Failed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message(), QStringLiteral("You are not signed in."));
    EXPECT_FALSE(alertShown(QStringLiteral("Restoring Transactions")));
    EXPECT_EQ(fake->restoreRequests, 2);
}

TEST_F(TipJarWithProducts, TermsAndPrivacyLinksOpenOnlyWebAddresses) {
    QList<QUrl> opened;
    // Records each address instead of starting a browser, and returns true to report it as opened.
    WebLinks::setOpenerForTesting([&](const QUrl& url) {
        opened << url;
        return true;
    });
    struct Case {
        const char* name;
        QString terms;
        QString privacy;
        bool termsOn;
        bool privacyOn;
    };
    // A link needs a web address to work. The "file:" address is refused just like an empty one,
    // and the working privacy link beside it shows that the two are judged separately.
    const Case cases[] = {
        {"no addresses", QString(), QString(), false, false},
        {"web addresses", "https://example.org/terms", "http://example.org/privacy", true, true},
        {"not a web page", "file:///etc/passwd", "https://example.org/privacy", false, true},
    };
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Starts from the configured values and replaces just the two addresses. They are set
        // before the confirmation page is opened, since each case gets a new page while the jar
        // stays open.
        BuildSettings::Values values = BuildSettings::configured();
        values.termsURL = QUrl(c.terms);
        values.privacyURL = QUrl(c.privacy);
        BuildSettings::setForTesting(values);
        TipConfirmationViewController* page = confirmTip(jar, jar->smallTipButton());
        ASSERT_NE(page, nullptr);
        for (const auto& [link, on, address] : {std::tuple{page->termsButton(), c.termsOn, c.terms},
                                               std::tuple{page->privacyButton(), c.privacyOn, c.privacy}}) {
            EXPECT_EQ(link->isEnabled(), on);
            // The explaining tooltip must be there exactly when the link is off, so the comparison
            // is matched against the opposite of the expected state.
            EXPECT_EQ(link->toolTip() == TipConfirmationViewController::noAddressToolTip(), !on);
            // Calls the handler by name, past the disabled button, so the handler itself has to
            // refuse an unusable address. With the "file:" terms, "TapTerms" must leave the list
            // without that address.
            page->metaObject()->invokeMethod(page, link == page->termsButton() ? "TapTerms" : "TapPrivacyPolicy");
            EXPECT_EQ(opened.contains(QUrl(address)), on);
        }
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return topScreen() == jar && jar->isAppeared(); }, 10000));
    }
}

// Pictures for people to look at, light and dark.
class TipJarScreenshots : public TipJarSheetTest {};

TEST_F(TipJarScreenshots, PlainPricedTintedConfirmationAndConfetti) {
    PurchaseStore::setCurrent(std::make_shared<UnavailablePurchaseStore>());
    TipJarViewController* jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    saveScreenshots(QStringLiteral("tip-jar-plain"), sheet());
    // Closed without animation so that the settings can be opened again with another store. The
    // priced picture needs a jar that loads its products from the fake.
    launch->dismiss(false);
    pumpEvents(6);

    PurchaseStore::setCurrent(fake);
    jar = openTipJar();
    ASSERT_NE(jar, nullptr);
    saveScreenshots(QStringLiteral("tip-jar-priced"), sheet());

    // Two reports give two tints for one picture: purchased on the small tip, deferred on the
    // continuous one. The purchase also sets the tipped flag, so confirmTip below has to answer
    // the repeat question.
    fake->report(FakePurchaseStore::transaction("s1", TipJarViewController::SMALL_TIP_ID, PaymentTransaction::purchased));
    pressAlertButton(waitForAlert(QStringLiteral("Tip successful.")), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));
    fake->report(FakePurchaseStore::transaction("s2", TipJarViewController::CONTINUOUS_TIP_ID, PaymentTransaction::deferred));
    pressAlertButton(waitForAlert(QStringLiteral("Transaction awaiting confirmation.")), QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 10000));
    // Seeded confetti, half a second into the burst.
    CheerView* confetti = jar->confettiView();
    // A fixed seed makes the pieces fall the same way from run to run, so pictures can be
    // compared.
    std::mt19937 engine(11);
    confetti->setRandomSource([&engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); });
    confetti->start();
    // 90 steps of 1/60 second move the confetti 1.5 seconds ahead without waiting for real frames.
    for (int i = 0; i < 90; ++i) confetti->advance(1.0 / 60);
    confetti->stop();
    saveScreenshots(QStringLiteral("tip-jar-tinted-confetti"), sheet());
    // Stopping ends new pieces, but those in the air keep falling. The tints alone are pictured
    // after the last one is gone.
    ASSERT_TRUE(waitUntil([&] { return !confetti->isAnimating(); }, 30000));
    saveScreenshots(QStringLiteral("tip-jar-tinted"), sheet());

    TipConfirmationViewController* page = confirmTip(jar, jar->continuousTipButton());
    ASSERT_NE(page, nullptr);
    saveScreenshots(QStringLiteral("tip-confirmation-monthly"), sheet());

    // At the narrowest window.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topScreen() == jar && jar->isAppeared(); }, 10000));
    window->resize(360, 640);
    pumpEvents(6);
    saveScreenshots(QStringLiteral("tip-jar-narrow"), sheet());
}

}  // namespace
