#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The headers and footers of the settings pages, section by section. The
// pages build their rows themselves and take their captions from here.
namespace SettingsPageTexts {

struct Captions {
    std::optional<QString> header;
    std::optional<QString> footer;
};

// The thirteen page ids, nested pages ("Themes_LightPicker") included.
QStringList pageIds();
// A page's sections in order; empty for an unknown page.
QList<Captions> captions(const QString& pageId);
std::optional<QString> header(const QString& pageId, int section);
std::optional<QString> footer(const QString& pageId, int section);

}  // namespace SettingsPageTexts
