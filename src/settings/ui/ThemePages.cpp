/*
 * Builds the theme settings: a page with the appearance choice and links to two pickers, and a
 * picker each for the light and the dark theme. One function builds both pickers, told apart by a
 * record that holds the page id, the styles and the functions that read and store that side's
 * theme. A choice is stored first, then the open screens are restyled and a reload of the journal
 * is requested. Rows read the stored theme whenever they are configured, so reloading them is
 * enough to move a checkmark.
 */
#include "settings/ui/ThemePages.h"

#include "core/ThemesV3.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/SegmentedControl.h"
#include "settings/ColorSchemeChoice.h"
#include "settings/ThemeSwatches.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsPageRows.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "shell/ui/VCManager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace ThemePages {

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;

// One side of the theme pickers: the appearance it edits and its stored theme.
struct ThemeSide {
    QString pageId;
    UserInterfaceStyle appearance;
    // The titles are string literals, which last for the whole run, so row closures may keep the
    // bare pointers.
    std::array<std::pair<ThemesV3::TStyle, const char*>, 3> styles;
    ThemesV3::Theme (*get)();
    // The pickers pass one part at a time: a style row gives no colour, and a colour row gives no
    // style.
    void (*set)(std::optional<ThemesV3::TStyle>, std::optional<ThemesV3::TColor>);
};

// Built on first use, so it does not depend on the order in which static objects are set up. It
// then lasts until the program ends, which lets the picker rows hold it by reference.
const ThemeSide& lightSide() {
    static const ThemeSide side{QStringLiteral("Themes_LightPicker"),
                                UserInterfaceStyle::Light,
                                {{{ThemesV3::TStyle::vibrantLight, "Vibrant Light"},
                                  {ThemesV3::TStyle::pastelLight, "Pastel Light"},
                                  {ThemesV3::TStyle::minimalLight, "Minimal Light"}}},
                                &ThemesV3::getLightTheme,
                                &ThemesV3::setLightTheme};
    return side;
}

const ThemeSide& darkSide() {
    static const ThemeSide side{QStringLiteral("Themes_DarkPicker"),
                                UserInterfaceStyle::Dark,
                                {{{ThemesV3::TStyle::vibrantDark, "Vibrant Dark"},
                                  {ThemesV3::TStyle::pastelDark, "Pastel Dark"},
                                  {ThemesV3::TStyle::minimalDark, "Minimal Dark"}}},
                                &ThemesV3::getDarkTheme,
                                &ThemesV3::setDarkTheme};
    return side;
}

// Every screen takes up the new theme now; the journal reopens when the settings close.
void themeChanged(Page* page) {
    VCManager::applyAppearanceToNavigationControllers(true);
    SettingsPageRows::requireFullReload(page);
}

void configureColorSchemeRow(SettingTableViewCellV3& cell, const QPointer<Page>& page) {
    SegmentedControl* control = cell.mainSegmentedControl();
    // Inserting at the current count appends, so the third title lands at index 2. The segment
    // index is the value passed to ColorSchemeChoice, so the segments must keep the order of its
    // titles.
    for (const QString& title : ColorSchemeChoice::titles()) control->insertSegment(title, control->numberOfSegments());
    control->setSelectedSegmentIndex(ColorSchemeChoice::selectedIndex());
    cell.customUpdateHandler = [page](QObject* sender) {
        auto* chosen = qobject_cast<SegmentedControl*>(sender);
        if (!chosen) return;
        ColorSchemeChoice::store(chosen->selectedSegmentIndex());
        {
            // The control shows what is stored, whatever was clicked.
            const QSignalBlocker quiet(chosen);
            // The blocker keeps this correction from being signalled as another choice, which
            // could run the handler again. Its scope ends before the theme is applied.
            chosen->setSelectedSegmentIndex(ColorSchemeChoice::selectedIndex());
        }
        themeChanged(page);
    };
}

QList<SettingsSection> themesPage(Page& page) {
    const QPointer<Page> self(&page);
    const QString id = QStringLiteral("Themes");
    // The suffix is the part of the picker's registered id after "Themes_": LightPicker here
    // matches Themes_LightPicker in lightSide. Change both together, or the row no longer leads to
    // its page.
    const auto pickerRow = [self](const char* title, const char* suffix) {
        return SettingsRow{QStringLiteral("Action"), [self, title, suffix](SettingTableViewCellV3& cell) {
                               Page::configureActionRow(cell, QString::fromLatin1(title), [self, title, suffix] {
                                   if (self) self->pushSubmenu(QString::fromLatin1(title), QString::fromLatin1(suffix));
                               });
                               cell.setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
                           }};
    };
    return {SettingsPageRows::section(
                id, 0,
                {{QStringLiteral("SegmentedControl"),
                  [self](SettingTableViewCellV3& cell) { configureColorSchemeRow(cell, self); }}}),
            SettingsPageRows::section(
                id, 1, {pickerRow("Light Color Scheme", "LightPicker"), pickerRow("Dark Color Scheme", "DarkPicker")})};
}

void addSwatches(SettingTableViewCellV3& cell, const QList<QColor>& colors) {
    for (const QColor& color : colors) {
        auto* swatch = new QFrame;
        swatch->setFixedSize(22, 22);
        // Without this the frame would not fill itself with the Window colour set below.
        swatch->setAutoFillBackground(true);
        QPalette p = swatch->palette();
        p.setColor(QPalette::Window, color);
        swatch->setPalette(p);
        // The name is given as red, green and blue without alpha, so pure red reads #ff0000.
        swatch->setToolTip(color.name(QColor::HexRgb));
        cell.colorStackLayout()->addWidget(swatch);
    }
}

// The rows keep a reference to the side and run long after this call returns, so the side must
// outlive the page. The two static records do; a temporary would not.
QList<SettingsSection> pickerPage(Page& page, const ThemeSide& side) {
    const QPointer<Page> self(&page);
    QList<SettingsRow> styleRows;
    for (const auto& choice : side.styles) {
        const ThemesV3::TStyle style = choice.first;
        const char* title = choice.second;
        styleRows.append({QStringLiteral("Cell"), [self, &side, style, title](SettingTableViewCellV3& cell) {
                              cell.mainLabel()->setText(QString::fromLatin1(title));
                              // Read from the store on each configuration and not captured, so a
                              // reload shows the theme stored by then.
                              cell.setAccessoryType(side.get().style == style ? TableViewCell::AccessoryType::Checkmark
                                                                               : TableViewCell::AccessoryType::None);
                              cell.customSelectHandler = [self, &side, style] {
                                  side.set(style, std::nullopt);
                                  // Comes after the store, because the reloaded rows read the
                                  // theme again to place their checkmarks. The colour rows have to
                                  // be reloaded as well, since their swatches depend on the style.
                                  SettingsPageRows::reloadAllRows(self);
                                  themeChanged(self);
                              };
                          }});
    }
    QList<SettingsRow> colorRows;
    for (const ThemesV3::TColor color : ThemesV3::TColor::allCases()) {
        colorRows.append({QStringLiteral("ColorScheme"), [self, &side, color](SettingTableViewCellV3& cell) {
                              QString title = color.rawValue();
                              // Turns a raw value such as "blue" into "Blue". The raw value must
                              // not be empty, as its first character is written to.
                              title[0] = title[0].toUpper();
                              cell.mainLabel()->setText(title);
                              const ThemesV3::Theme theme = side.get();
                              cell.setAccessoryType(theme.color == color ? TableViewCell::AccessoryType::Checkmark
                                                                         : TableViewCell::AccessoryType::None);
                              // The palette follows the side being edited and not the appearance
                              // in use, so the dark picker shows dark colours even while the
                              // program is light.
                              const QPalette appearance = side.appearance == UserInterfaceStyle::Dark
                                                              ? InterfaceStyle::darkPalette()
                                                              : InterfaceStyle::lightPalette();
                              // Combines the stored style with this row's own colour, so each row
                              // previews what choosing it would give under the current style.
                              addSwatches(cell, ThemeSwatches::colors(
                                                    ThemesV3::obtainColorProperties(theme.style, color, side.appearance),
                                                    appearance));
                              cell.customSelectHandler = [self, &side, color] {
                                  side.set(std::nullopt, color);
                                  SettingsPageRows::reloadAllRows(self);
                                  themeChanged(self);
                              };
                          }});
    }
    return {SettingsPageRows::section(side.pageId, 0, styleRows), SettingsPageRows::section(side.pageId, 1, colorRows)};
}

}  // namespace

// Only the ids are used at registration. The sections are built later, when a builder is called
// with its page, and the pickers fetch their static record at that moment.
void registerPages() {
    SettingsPageRegistry::registerPage(QStringLiteral("Themes"), themesPage);
    SettingsPageRegistry::registerPage(lightSide().pageId, [](Page& page) { return pickerPage(page, lightSide()); });
    SettingsPageRegistry::registerPage(darkSide().pageId, [](Page& page) { return pickerPage(page, darkSide()); });
}

}  // namespace ThemePages
