#pragma once

#include "platform/ui/ViewController.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The page that states a tip's price and terms before the payment starts.
// The tip jar configures it and gives it the purchase to run on "Confirm Tip".
class TipConfirmationViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("TipConfirmationVC");

    explicit TipConfirmationViewController(QWidget* parent = nullptr);

    void configure(const QString& price, bool oneTime);

    std::function<void()> purchaseManager;

    QLabel* infoLabel() const { return m_infoLabel; }
    QLabel* priceLabel() const { return m_priceLabel; }
    QLabel* info2Label() const { return m_info2Label; }
    QLabel* warningLabel() const { return m_warningLabel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* termsButton() const { return m_terms; }
    QPushButton* privacyButton() const { return m_privacy; }

    // The tooltip of a link whose address this build lacks (that link is off).
    static QString noAddressToolTip();

public slots:
    void confirmPurchase();
    void goBack();
    void TapTerms();
    void TapPrivacyPolicy();

protected:
    void viewDidLoad() override;

private:
    std::optional<QString> m_infoLabelCache;
    std::optional<QString> m_priceLabelCache;
    std::optional<QString> m_info2LabelCache;
    std::optional<QString> m_warningLabelCache;

    QLabel* m_infoLabel = nullptr;
    QLabel* m_priceLabel = nullptr;
    QLabel* m_info2Label = nullptr;
    QLabel* m_warningLabel = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_terms = nullptr;
    QPushButton* m_privacy = nullptr;
    // From the build's settings, read when the page loads.
    QUrl m_termsAddress;
    QUrl m_privacyAddress;
};
