#pragma once

#include "entrystore/EntryV3.h"
#include "platform/TraitCollection.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PreviewTextLayout;
class TimeZone;

// The content of one timeline row: what the row shows and says for an entry
// and its two neighbours, worked out once per configuration so that painting
// only draws. Not a widget: the row delegate keeps one per row in view.
//
// The calendar icon (month over day number) shows only on the first row of a
// day group, the separator only under its last row; the top line holds time,
// weekday and, for an entry written in a zone of another offset, that zone's
// abbreviation; the right box shows the first picture with the count of the
// others and the mood, or the mood alone.
class EntryTableViewCellV3 {
public:
    static constexpr float SHADOW_OPACITY_CONSTANT = 0.5f;
    static constexpr double RIGHT_SIZE_MAX_CONSTANT = 70.0;
    // Lines of the text preview a row shows.
    static constexpr int kPreviewLines = 3;

    // Asks for a background load of an entry that is not loaded yet; the
    // answer comes back through loadFinished().
    using LoadRequest = std::function<void(const EntryV3::Ptr&)>;

    EntryTableViewCellV3();
    ~EntryTableViewCellV3();
    EntryTableViewCellV3(const EntryTableViewCellV3&) = delete;
    EntryTableViewCellV3& operator=(const EntryTableViewCellV3&) = delete;

    void setLoadRequest(LoadRequest request) { m_loadRequest = std::move(request); }
    // The palette the row paints with; dark when its window is darker than its text.
    void setPalette(const QPalette& palette);
    // The width of the text column without the right box; the preview is laid
    // out for what the right box leaves of it.
    void setTextWidth(int width);
    int previewWidth() const;
    // The gap between the text column and the right box.
    static constexpr int kRightGap = 10;

    // ---- Operations in the order the table calls them
    void setDisplayOptions(bool showFullDetail, bool showTime, bool showDayOfWeek, bool showYear,
                           bool hideCalendarIcon, bool hideContents);
    void configure(const EntryV3::Ptr& entry, const EntryV3::Ptr& topEntry, const EntryV3::Ptr& bottomEntry);
    void resetContents();
    void applyThemeColors();
    // The row's background for the two states (highlight wins).
    void updateSelectionAppearance(bool selected, bool highlighted);

    // A background load asked for by this row ended; acts only while the row
    // still shows that very entry.
    void loadFinished(const EntryV3::Ptr& entry, bool success);
    // A picture load ended; acts only while the row still shows that file.
    void imageFinished(const QString& path, bool success);

    // Two zones with the same offset from GMT at the entry's date (both absent
    // counts as equal): a zone that keeps summer time apart from the device's
    // shows another clock on a summer date, whatever the two say today.
    static bool hasSameUTCOffset(const std::optional<TimeZone>& a, const std::optional<TimeZone>& b, Date at);

    // ---- What the row shows
    EntryV3::Ptr entry() const { return m_entry; }
    EntryV3::Ptr topEntryReference() const { return m_topEntryReference; }
    EntryV3::Ptr bottomEntryReference() const { return m_bottomEntryReference; }
    bool available() const { return m_available; }
    bool imageStateValid() const { return m_imageStateValid; }
    bool showFullDetail() const { return m_showFullDetail; }
    bool hideContents() const { return m_hideContents; }

    QString calendarTopText() const { return m_calendarTop; }
    QString calendarMainText() const { return m_calendarMain; }
    QString weatherText() const { return m_weather; }
    QString topInfoText() const { return m_topInfo; }
    // The text label's content as plain text (the preview, or a state text).
    QString entryText() const;
    // The preview as laid-out rich text; none while a plain text shows.
    const PreviewTextLayout* entryTextLayout() const { return m_preview.get(); }
    QColor entryTextColor() const { return m_entryTextColor; }
    QString bottomInfoText() const { return m_bottomInfo; }
    double rightWidth() const { return m_rightWidth; }
    float rightShadowOpacity() const { return m_rightShadowOpacity; }
    QString previewImagePath() const { return m_previewImagePath; }
    QImage previewImage() const { return m_previewImage; }
    bool previewImageWhiteBackground() const { return m_previewWhiteBackground; }
    QString attachmentCountText() const { return m_attachmentCount; }
    QString moodText() const { return m_mood; }
    QString moodSmallText() const { return m_moodSmall; }
    bool separatorVisible() const { return m_separatorVisible; }
    bool calendarIconVisible() const { return !m_calendarHidden; }
    double calendarAlpha() const { return m_calendarAlpha; }
    double contentAlpha() const { return m_contentAlpha; }
    QString accessibilityLabel() const { return m_accessibilityLabel; }
    float previewTextSize() const { return m_previewTextSize; }
    QColor calendarIconColor() const { return m_calendarIconColor; }
    QColor calendarTextColor() const { return m_calendarTextColor; }
    QColor backgroundColor() const { return m_background; }
    const QPalette& palette() const { return m_palette; }
    bool isDark() const { return m_style == UserInterfaceStyle::Dark; }

private:
    void fillAvailable(const EntryV3::Ptr& entry, QStringList& spoken);
    void setPlainEntryText(const QString& text);

    bool m_showFullDetail = false;
    bool m_showTime = false;
    bool m_showDayOfWeek = false;
    bool m_showYear = false;
    bool m_hideCalendarIcon = false;
    bool m_hideContents = false;

    EntryV3::Ptr m_entry;
    EntryV3::Ptr m_topEntryReference;
    EntryV3::Ptr m_bottomEntryReference;
    bool m_available = false;
    bool m_imageStateValid = true;

    QString m_calendarTop;
    QString m_calendarMain;
    QString m_weather;
    QString m_topInfo;
    QString m_entryText;
    std::unique_ptr<PreviewTextLayout> m_preview;
    QColor m_entryTextColor;
    QString m_bottomInfo;
    double m_rightWidth = 0;
    float m_rightShadowOpacity = 0;
    QString m_previewImagePath;
    QImage m_previewImage;
    bool m_previewWhiteBackground = false;
    QString m_attachmentCount;
    QString m_mood;
    QString m_moodSmall;
    bool m_separatorVisible = true;
    bool m_calendarHidden = false;
    double m_calendarAlpha = 1;
    double m_contentAlpha = 1;
    QString m_accessibilityLabel;
    float m_previewTextSize = 17;
    QColor m_calendarIconColor;
    QColor m_calendarTextColor;
    QColor m_background;

    QPalette m_palette;
    UserInterfaceStyle m_style = UserInterfaceStyle::Light;
    int m_textWidth = 300;
    LoadRequest m_loadRequest;
};
