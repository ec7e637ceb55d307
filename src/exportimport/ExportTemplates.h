#pragma once

#include <QString>

#include <optional>

// The HTML templates of the PDF export: "single_entry_template",
// "full_journal_template", "journal_month_template", "journal_day_template"
// and "front_page_template", each a file name + ".html". They are read whole
// at every build, never cached.
class ExportTemplates {
public:
    ExportTemplates() = delete;

    // The text of a template; none when it is missing or cannot be read.
    static std::optional<QString> templateText(const QString& name);

    // The folder templates are read from; empty (the default) means the ones
    // built into the program. Tests point it at a folder of their own.
    static void setRoot(const QString& folder);
    static QString root();
};
