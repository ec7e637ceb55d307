/*
 * Adds two rows to a settings page through which keys are entered, replaced or removed, and shows
 * for each whether one is stored. Creating the section starts a read of both states; each result
 * comes back to the main thread, goes into m_states and reloads the rows, which take their text
 * from there. Selecting a row opens ask(), whose buttons lead to store(), and store() ends with a
 * fresh read. Keyring calls run on a worker and carry a QPointer, so a result that arrives after
 * the page has gone is dropped.
 */
#include "settings/ui/WeatherServiceSection.h"

#include "core/ui/AlertView.h"
#include "platform/GlobalQueue.h"
#include "platform/ui/TableView.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsSection.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QLabel>
#include <QLineEdit>

using Page = SettingsSubmenuTemplateTableViewControllerV3;
using Credentials = WeatherServiceCredentials;

namespace {

const QString kWeatherKeyTitle = QStringLiteral("Weather Service Key");
const QString kIPTokenTitle = QStringLiteral("IP Location Token");

}  // namespace

// The page owns the new object through the QObject parent given in the constructor. That matters
// because the rows returned here capture the section's pointer and use it later.
void WeatherServiceSection::registerSection() {
    SettingsPageRegistry::registerAddedSections(kPageId, kSectionName, [](Page& page) {
        auto* section = new WeatherServiceSection(page);
        return QList<SettingsSection>{section->section()};
    });
}

// Until these reads report back, m_states holds no entry for either service and the rows say
// "Checking...".
WeatherServiceSection::WeatherServiceSection(Page& page) : QObject(&page), m_page(&page) {
    readState(Credentials::weatherAPIKeyService());
    readState(Credentials::ipGeolocationTokenService());
}

QString WeatherServiceSection::stateText(std::optional<Credentials::State> state) {
    if (!state) return QStringLiteral("Checking...");
    switch (*state) {
    case Credentials::State::set: return QStringLiteral("Set");
    case Credentials::State::notSet: return QStringLiteral("Not Set");
    case Credentials::State::keyringUnavailable: return QStringLiteral("Keyring Unavailable");
    }
    return {};
}

// The order of the rows counts: reloadRows() addresses them as 0 and 1. The closures look the
// state up when a cell is configured, so a reload picks up the newest one.
SettingsSection WeatherServiceSection::section() {
    return {kSectionHeader,
            {{QStringLiteral("TitleSubtitle"),
              [this](SettingTableViewCellV3& cell) {
                  configureRow(cell, Credentials::weatherAPIKeyService(), kWeatherKeyTitle);
              }},
             {QStringLiteral("TitleSubtitle"),
              [this](SettingTableViewCellV3& cell) {
                  configureRow(cell, Credentials::ipGeolocationTokenService(), kIPTokenTitle);
              }}},
            QStringLiteral("Auto Weather Selection needs an API key of the weather service, and, to find your "
                           "approximate location without location services, an access token of the IP location "
                           "service. Both are kept in your keyring.")};
}

void WeatherServiceSection::configureRow(SettingTableViewCellV3& cell, const QString& service, const QString& title) {
    cell.mainLabel()->setText(title);
    const auto it = m_states.constFind(service);
    // A missing entry is passed on as none and not as notSet, since "Not Set" would be a claim the
    // keyring has not made yet.
    cell.secondaryLabel()->setText(stateText(it == m_states.constEnd() ? std::nullopt : std::optional(*it)));
    // Also the row's spoken description: the name as it is written.
    cell.setToolTip(QStringLiteral("Set or remove the %1").arg(title));
    // Service and title are copied, because the handler runs long after these references have
    // ended.
    cell.customSelectHandler = [this, service, title] { ask(service, title); };
}

// The worker does not touch the section itself; it works on its copy of the service name and
// passes the guarded pointer along.
void WeatherServiceSection::readState(const QString& service) {
    QPointer<WeatherServiceSection> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self, service] {
        const Credentials::State state = Credentials::state(service);
        // m_states and the table are used on the main thread alone, so no lock is needed. The
        // pointer is tested here, where the section is also destroyed.
        GlobalQueue::mainAsync([self, service, state] {
            if (!self) return;
            self->m_states.insert(service, state);
            self->reloadRows();
        });
    });
}

// The section is found by its header, as its index depends on what else the page holds. Found at
// index 2, it reloads rows (2, 0) and (2, 1), both of them whichever state changed.
void WeatherServiceSection::reloadRows() {
    if (!m_page) return;
    const QList<SettingsSection>* sections = m_page->page();
    if (!sections) return;
    for (int section = 0; section < sections->size(); ++section)
        if ((*sections)[section].header == kSectionHeader)
            m_page->tableView()->reloadRows({{section, 0}, {section, 1}});
}

void WeatherServiceSection::ask(const QString& service, const QString& title) {
    // A state not read yet counts as notSet, so Remove is offered only when a key is known to be
    // stored.
    const bool isSet = m_states.value(service, Credentials::State::notSet) == Credentials::State::set;
    const QString message = service == Credentials::weatherAPIKeyService()
                                ? QStringLiteral("Enter the API key that the weather service gave you.")
                                : QStringLiteral("Enter the access token that the IP location service gave you.");
    auto* alert = new AlertView(title, message, QStringLiteral("Cancel"), this);
    // The alert hands over the text field through a callback, while Save needs it later. Both
    // closures share this holder, and the QPointer inside turns null if the field is destroyed
    // first.
    auto field = std::make_shared<QPointer<QLineEdit>>();
    alert->addTextField([field, title](QLineEdit* edit) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setAccessibleName(title);
        edit->setPlaceholderText(title);
        *field = edit;
    });
    QPointer<WeatherServiceSection> self(this);
    alert->addButton(QStringLiteral("Save"), AlertView::Style::Default, [self, field, service](const AlertAction&) {
        if (!self) return;
        // The text is checked before it goes to the worker; a rejected one leaves the stored key
        // as it was.
        const std::optional<QString> value = Credentials::validated(*field ? (*field)->text() : QString());
        if (!value) {
            self->showNotice(QStringLiteral("Invalid Key"),
                             QStringLiteral("A key is 1 to %1 characters, without spaces or control characters. "
                                            "Nothing was saved.")
                                 .arg(Credentials::kMaximumLength));
            return;
        }
        self->store(service, value);
    });
    if (isSet)
        alert->addButton(QStringLiteral("Remove"), AlertView::Style::Destructive, [self, service](const AlertAction&) {
            // No value tells store() to remove the key.
            if (self) self->store(service, std::nullopt);
        });
    alert->show();
}

// One path for saving and removing, chosen by whether there is a value.
void WeatherServiceSection::store(const QString& service, const std::optional<QString>& value) {
    QPointer<WeatherServiceSection> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self, service, value] {
        const bool done = value ? Credentials::save(service, *value) : Credentials::remove(service);
        GlobalQueue::mainAsync([self, service, done] {
            if (!self) return;
            if (!done)
                self->showNotice(QStringLiteral("Key Not Saved"),
                                 QStringLiteral("Your keyring did not answer. Unlock it and try again."));
            // Read again after a failure too, so the row shows what the keyring reports and not
            // what was attempted.
            self->readState(service);
        });
    });
}

void WeatherServiceSection::showNotice(const QString& title, const QString& message) {
    auto* notice = new AlertView(title, message, QStringLiteral("OK"), this);
    notice->show();
}
