/*
 * Builds the HTML that the PDF export prints, by filling placeholders in the export templates with
 * an entry's title, text and pictures. The public members pass the generator's own entry or list
 * to static builders, which take everything as arguments and so also serve background work. A
 * journal is assembled from the inside out: entry fragments go into month sections and those into
 * the journal page, except when split by day, where each entry fills a page template of its own. A
 * template that cannot be read ends a builder with none, while a journal entry whose text cannot
 * be read is merely left out.
 */
#include "exportimport/PDFGenerator.h"

#include "core/Log.h"
#include "exportimport/ExportEntryTexts.h"
#include "exportimport/ExportImageTags.h"
#include "exportimport/ExportTemplates.h"
#include "exportimport/HtmlTemplate.h"

#include <cmath>

namespace {

const QString kSingleEntryTemplate = QStringLiteral("single_entry_template");
const QString kFullJournalTemplate = QStringLiteral("full_journal_template");
const QString kJournalMonthTemplate = QStringLiteral("journal_month_template");
const QString kJournalDayTemplate = QStringLiteral("journal_day_template");
const QString kFrontPageTemplate = QStringLiteral("front_page_template");

// Placeholders are matched as text, so each must stay the same here and in the templates that hold
// it.
const QString kTitle = QStringLiteral("#TITLE#");
const QString kHeader = QStringLiteral("#HEADER#");
const QString kHeading = QStringLiteral("#HEADING#");
const QString kText = QStringLiteral("#TEXT#");
const QString kImages = QStringLiteral("#IMAGES#");
const QString kContent = QStringLiteral("#CONTENT#");
const QString kTemplateMarker = QStringLiteral("#TEMPLATE-->");

// None when the reformatted text gives no fragment: the single entry's document then fails, while
// the journal falls back to the text as it was.
std::optional<QString> resizedTextFragment(const AttributedString& text) {
    return text.reformatted(12, std::nullopt, false).htmlFragmentWithUniqueClasses();
}

}  // namespace

// Rounding to a tenth of a percent happens before formatting: 0.4567 becomes 456.7, then 457, and
// prints as 45.7%.
QString PDFGenerator::Progress::description() const {
    if (!progress) return message;
    // Halves away from zero, as std::round does (printf would round 12.5 to even).
    const double percent = std::round(*progress * 1000.0) / 10.0;
    const QChar separator = message.contains(QLatin1Char('\n')) ? QLatin1Char('\n') : QLatin1Char(' ');
    return message + separator + QLatin1Char('(') + QString::number(percent, 'f', 1) + QStringLiteral("%)");
}

std::optional<QString> PDFGenerator::generateHTMLFromEntry() const { return htmlFromEntry(m_entry); }

std::optional<QStringList> PDFGenerator::generateHTMLFromEntries(PDFSplitType splitType,
                                                                 const std::optional<DateRange>& range) const {
    if (!m_entries) return std::nullopt;
    return htmlFromEntries(*m_entries, splitType, range);
}

std::optional<QString> PDFGenerator::htmlFromEntry(const EntryV3::Ptr& entryPtr, const ExportPictures* pictures) {
    if (!entryPtr || !entryPtr->available()) return std::nullopt;
    const EntryV3& entry = *entryPtr;
    print(QStringLiteral("Generating single entry HTML"));
    const std::optional<QString> page = ExportTemplates::templateText(kSingleEntryTemplate);
    if (!page) return std::nullopt;

    ExportEntryTexts texts;
    const QString title = texts.title(entry);
    const QString header = texts.header(entry);

    // Asked again once the title and header are built: an entry no longer available by now gives
    // none instead of a page without its text.
    if (!entry.available()) return std::nullopt;
    const std::optional<AttributedString> text = entry.attributedText();
    if (!text) return std::nullopt;
    const std::optional<QString> fragment = resizedTextFragment(*text);
    if (!fragment) return std::nullopt;

    // The title and header are plain text and are escaped here; the text fragment and the image
    // tags are already HTML, and escaping them would print their markup.
    return HtmlTemplate::filled(*page, {
                                           {kTitle, HtmlTemplate::escapedWithEmoji(title)},
                                           {kHeader, HtmlTemplate::escaped(header)},
                                           {kText, *fragment},
                                           {kImages, ExportImageTags::tags(entry, ExportImageTags::Reference::fileName, pictures)},
                                       });
}

// Labels run parallel to the returned documents, so one index serves both lists. They are appended
// without clearing, and a failure midway leaves some behind, so they count only when documents are
// returned.
std::optional<QStringList> PDFGenerator::htmlFromEntries(const QList<EntryV3::Ptr>& entries, PDFSplitType splitType,
                                                         const std::optional<DateRange>& range,
                                                         const ExportPictures* pictures, QStringList* labels) {
    print(QStringLiteral("Generating HTML from entries list"));
    // All four are needed, whatever the split.
    const std::optional<QString> fullJournal = ExportTemplates::templateText(kFullJournalTemplate);
    const std::optional<QString> journalMonth = ExportTemplates::templateText(kJournalMonthTemplate);
    const std::optional<QString> journalDay = ExportTemplates::templateText(kJournalDayTemplate);
    const std::optional<QString> singleEntry = ExportTemplates::templateText(kSingleEntryTemplate);
    if (!fullJournal || !journalMonth || !journalDay || !singleEntry) return std::nullopt;
    const QString& entryTemplate = splitType == PDFSplitType::day ? *singleEntry : *journalDay;

    const auto journalDocument = [&](const QString& content) {
        return HtmlTemplate::filled(*fullJournal, {{kTemplateMarker, QString()}, {kContent, content}});
    };

    ExportEntryTexts texts;
    QStringList documents;
    // Gathers month sections: across all months for a single document, but emptied after each
    // month when split by month.
    QString journalContent;
    for (const EntryV3::MonthGroup& month : EntryV3::organiseByMonth(entries, false).organisedSorted) {
        std::optional<QString> heading;
        QString firstDate;
        QString monthContent;
        int count = 0;
        for (const EntryV3::Ptr& entry : month.entries) {
            const std::optional<Date> date = entry->date();
            if (!date) continue;
            // A range whose first date is later than its last leaves out every entry.
            if (range && (*date < range->first || *date > range->second)) continue;

            QString text;
            if (entry->available()) {
                const std::optional<AttributedString> attributed = entry->attributedText();
                // Skipped before it is counted, so a month with only such entries gets no section.
                // An unavailable entry, in contrast, keeps its place with a notice as its text.
                if (!attributed) continue;
                std::optional<QString> fragment = resizedTextFragment(*attributed);
                if (!fragment) fragment = attributed->htmlFragmentWithUniqueClasses();
                if (!fragment) continue;
                text = *fragment;
            } else {
                text = HtmlTemplate::escaped(QStringLiteral("[Data Unavailable]"));
            }
            // Made at the first entry that is kept, so a month with an invalid number fails the
            // export only if something of it would be printed.
            if (!heading) {
                heading = ExportEntryTexts::monthHeading(month.year, month.month);
                if (!heading) {
                    print(QStringLiteral("Error, month %1 or year %2 invalid.").arg(month.month).arg(month.year));
                    return std::nullopt;
                }
            }
            QList<HtmlTemplate::Fill> fills{
                {kTitle, HtmlTemplate::escapedWithEmoji(texts.title(*entry))},
                {kImages, ExportImageTags::tags(*entry, ExportImageTags::Reference::absolutePath, pictures)},
                {kText, text},
            };
            if (splitType == PDFSplitType::day) {
                fills.append({kHeading, HtmlTemplate::escaped(*heading)});
                documents.append(HtmlTemplate::filled(entryTemplate, fills));
                if (labels) labels->append(QStringLiteral("the entry of ") + texts.date(*entry));
            } else {
                monthContent += HtmlTemplate::filled(entryTemplate, fills);
                if (labels && count == 0) firstDate = texts.date(*entry);
            }
            ++count;
        }
        // Split by day, the entries are already documents of their own; otherwise a month with
        // nothing kept must not leave an empty section or page.
        if (count == 0 || splitType == PDFSplitType::day) continue;
        journalContent += HtmlTemplate::filled(*journalMonth, {{kTitle, HtmlTemplate::escaped(*heading)},
                                                               {kContent, monthContent}});
        // Uses the same count as the section: one kept entry is named by its date, two or more by
        // the month's heading.
        if (labels && splitType == PDFSplitType::month) labels->append(count == 1 ? QStringLiteral("the entry of ") + firstDate : QStringLiteral("the entries of ") + *heading);
        if (splitType == PDFSplitType::month) {
            documents.append(journalDocument(journalContent));
            // Without this, the second month's document would print the first month again.
            journalContent.clear();
        }
    }
    // This document is added even when no entry was kept, so here a non-empty list does not mean
    // there are entries; the other splits return an empty list then.
    if (splitType == PDFSplitType::none) {
        documents.append(journalDocument(journalContent));
        if (labels) labels->append(QStringLiteral("the journal's entries"));
    }
    return documents;
}

std::optional<QString> PDFGenerator::frontPageHTML(const QString& title) {
    const std::optional<QString> page = ExportTemplates::templateText(kFrontPageTemplate);
    if (!page) return std::nullopt;
    QString cleaned = title;
    // Removed before escaping, which would turn the brackets into visible characters: "My <b>trip"
    // becomes "My btrip".
    cleaned.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return HtmlTemplate::filled(*page, {{kTitle, HtmlTemplate::escapedWithEmoji(cleaned)}});
}
