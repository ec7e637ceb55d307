#pragma once

#include "core/ThemesV3.h"
#include "timeline/ui/EntryTableViewCellV3.h"
#include "timeline/ui/TimelineRowDelegate.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <optional>

class QAbstractItemView;
class TimelineEntryListModel;

// Paints the timeline's entry rows. It keeps the content of each row in view
// (an EntryTableViewCellV3) and fills it again only when the model reports a
// change of that row or of a neighbour, or when the display options, the
// palette, the preview size or the list's width change; painting only draws.
// It also answers the model's spoken text of a row and the periodic
// refresh's question whether a row shows everything.
class EntryRowDelegate : public TimelineRowDelegate {
    Q_OBJECT
public:
    EntryRowDelegate(QAbstractItemView* view, TimelineEntryListModel* model, QObject* parent = nullptr);
    ~EntryRowDelegate() override;

    RowState rowState(const EntryV3::Ptr& entry) const override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Fills the contents of the rows in view that need it; runs before each
    // paint of the list.
    void prepareVisibleRows();
    // The content of a row in view (after prepareVisibleRows()); none otherwise.
    const EntryTableViewCellV3* cellForRow(int row) const;
    // The rows holding a picture of their last paint (tests).
    QList<int> rowsWithKeptPictures() const;
    // The spoken label of an entry's row, also for rows out of view.
    QString spokenLabel(const EntryV3::Ptr& entry);

    // The one height of every row for a preview text size.
    static int rowHeight(float previewTextSize);
    // Waits for the background loads of entries (tests).
    static void waitForLoads();
    // Runs on the worker before each background load of an entry (tests).
    static void setLoadHook(std::function<void(const EntryV3::Ptr&)> hook);
    // Whether painted rows are kept as pictures and drawn again from them
    // (on by default; tests compare against fresh paints).
    static void setKeepsPaintedRows(bool keep);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Options {
        bool showFullDetail = false;
        bool showTime = false;
        bool showDayOfWeek = false;
        bool hideContents = false;
        float previewSize = 0;
        QRgb window = 0;
        QRgb text = 0;
        QRgb base = 0;
        QRgb alternateBase = 0;
        QRgb highlight = 0;
        std::optional<ThemesV3::Theme> lightTheme;
        std::optional<ThemesV3::Theme> darkTheme;
        int textWidth = 0;
        // What the date texts depend on beyond the entry.
        int year = 0;
        QString zone;
        QByteArray locale;
        bool operator==(const Options&) const = default;
    };
    // Everything a row's content is made from: its entry and neighbours as
    // they stand, and the options. Two rows of one key look the same.
    struct LookKey {
        EntryV3::Ptr entry;
        EntryV3::Ptr top;
        EntryV3::Ptr bottom;
        quint64 revision = 0;
        quint64 topRevision = 0;
        quint64 bottomRevision = 0;
        quint64 availability = 0;
        std::shared_ptr<const Options> options;
        bool operator==(const LookKey& other) const {
            return entry == other.entry && top == other.top && bottom == other.bottom && revision == other.revision &&
                   topRevision == other.topRevision && bottomRevision == other.bottomRevision &&
                   availability == other.availability &&
                   (options == other.options || (options && other.options && *options == *other.options));
        }
    };
    // A row as last painted, with what the picture depends on beyond the
    // row's content (a new content drops it); no picture while the row was
    // drawn only once.
    struct Painted {
        QPixmap pixmap;
        bool selected = false;
        bool highlighted = false;
        QSize size;
        qreal ratio = 0;
        qint64 thumbnail = 0;
    };
    struct Row {
        std::unique_ptr<EntryTableViewCellV3> cell;
        std::optional<LookKey> key;
        bool stale = true;
        // The row took a new look where it stands (not scrolled in): it will
        // be drawn again, so its picture is made at the first paint.
        mutable bool pictureAtOnce = false;
        mutable std::optional<Painted> painted;
    };
    struct Load {
        EntryV3::Ptr entry;
        std::shared_ptr<std::atomic<bool>> wanted;
    };

    Options currentOptions() const;
    LookKey lookKey(int row) const;
    // Keeps the look a row leaves (a settings change and back shows it again
    // without laying it out or drawing it anew); takes back a kept look.
    void keepLook(Row&& row);
    bool takeKeptLook(const LookKey& key, Row& row);
    void dropKeptLooks(int first, int last);
    void configureCell(EntryTableViewCellV3& cell, int row, const Options& options, bool loads = true);
    // The rows' contents are made again at the next paint (a change the
    // model reported for these rows).
    void markStale(int first, int last);
    void dropAll();
    void requestLoad(const EntryV3::Ptr& entry);
    void loadDone(const EntryV3::Ptr& entry, bool success);
    void thumbnailDone(const QString& path, bool success);
    void updateRow(int row);
    // Whether the painter draws on the list itself, whose background, already
    // painted under the row, has the row's colour (the row need not fill it).
    bool groundPainted(QPainter* painter, const EntryTableViewCellV3& cell) const;
    // The part of a row painted on the list that shows in its view.
    QRect shownPart(QPainter* painter, const QRect& rect) const;
    void paintRow(QPainter* painter, const QRect& rect, EntryTableViewCellV3& cell, bool highlighted,
                  bool groundPainted) const;
    int textWidthFor(int rowWidth) const;

    QPointer<QAbstractItemView> m_view;
    TimelineEntryListModel* m_model = nullptr;
    std::map<int, Row> m_rows;
    // Looks rows left lately, newest first; bounded in number and pixels.
    std::list<Row> m_kept;
    std::shared_ptr<const Options> m_options;
    QHash<EntryV3*, Load> m_loads;
    // The height the list last asked for: the list keeps one height for all
    // rows, so a new preview size must tell it to lay out again.
    mutable int m_askedRowHeight = 0;
};
