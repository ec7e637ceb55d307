#include "timeline/ui/EntryRowDelegate.h"

#include "core/SettingsV3.h"
#include "entrystore/TimeZone.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/PreviewTextLayout.h"
#include "timeline/ui/TimelineThumbnailCache.h"

#include <QAbstractItemView>
#include <QCache>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontInfo>
#include <QPixmap>
#include <QSet>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QThreadPool>

#include <cmath>
#include <mutex>

#include <unicode/locid.h>

namespace {

constexpr int kMarginX = 12;
constexpr int kMarginY = 10;
constexpr int kIconSize = 60;
constexpr int kIconRadius = 16;
constexpr int kIconBand = 20;
constexpr int kBadgeRadius = 10;
constexpr int kGap = 12;
constexpr int kLineGap = 3;
constexpr int kPreviewLines = EntryTableViewCellV3::kPreviewLines;
// Rows kept beyond the ones in view, so a small scroll fills nothing anew.
constexpr int kKeepBeyondView = 4;

bool& keepsPaintedRows() {
    static bool keep = true;
    return keep;
}

std::mutex& loadHookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const EntryV3::Ptr&)>& loadHook() {
    static std::function<void(const EntryV3::Ptr&)> hook;
    return hook;
}

// Loads of entries that rows asked for; a few at a time, so a load that is
// no longer wanted can still be dropped before it starts.
QThreadPool& rowLoadPool() {
    static auto* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Sizes count logical pixels, as the preview size setting does. The family
// is named, not left to the painter: a painter on the list takes the list's
// font for what is unset, one on a row's picture the application's, and a
// text measured in one face and drawn in the other is cut or doubled where
// rows drawn both ways meet.
QFont scaledFont(float size, double factor, bool bold = false) {
    QFont font;
    font.setFamilies({QFontInfo(font).family()});
    font.setPixelSize(std::max(8, int(std::lround(double(size) * factor))));
    font.setBold(bold);
    return font;
}

// Weather and mood in colour: the emoji face first, so symbols that text
// faces also carry (sun, snowflake) are not drawn as plain glyphs.
QFont emojiFont(double pixelSize) {
    QFont font = scaledFont(float(pixelSize), 1.0);
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QFont().family()});
    return font;
}

QFont infoFont(float size) { return scaledFont(size, 0.8, true); }
QFont tagsFont(float size) { return scaledFont(size, 0.75); }
QFont previewFont(float size) { return scaledFont(size, 1.0); }

// Colour emoji are pictures inside the font, decoded at every draw: each one
// is drawn once per size into a pixmap that is kept.
QPixmap emojiPixmap(const QString& text, int pixelSize, qreal ratio) {
    static QCache<QString, QPixmap> cache(512);
    const QString key = text + QLatin1Char('/') + QString::number(pixelSize) + QLatin1Char('/') + QString::number(ratio);
    if (const QPixmap* kept = cache.object(key)) return *kept;
    const QFont font = emojiFont(pixelSize);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 2, metrics.height());
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    painter.end();
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

// Halves go up on either side of zero (std::round takes -3.5 to -4 but 4.5 to 5).
double wholePixel(double value) { return std::floor(value + 0.5); }

// Draws emoji centred in the rectangle, or at its left edge; the width drawn.
double drawEmoji(QPainter* painter, const QRectF& rect, const QString& text, int pixelSize, bool left = false) {
    const QPixmap pixmap = emojiPixmap(text, pixelSize, painter->device()->devicePixelRatioF());
    const QSizeF size = pixmap.deviceIndependentSize();
    const double x = left ? rect.left() : rect.center().x() - size.width() / 2;
    // On whole pixels, rounded the same way above the list's top as below
    // it: a row drawn again at the edge as it slides in must match the part
    // drawn before.
    painter->drawPixmap(QPointF(wholePixel(x), wholePixel(rect.center().y() - size.height() / 2)), pixmap);
    return size.width();
}

// The year, zone and locale the date texts are made in, read again at most
// once a second: every paint of the list asks.
struct ClockReading {
    int year = 0;
    QString zone;
    QByteArray locale;
};

const ClockReading& clockReading() {
    static ClockReading reading;
    static QElapsedTimer readAt;
    if (!readAt.isValid() || readAt.elapsed() > 1000) {
        reading = {QDate::currentDate().year(), TimeZone::current().identifier(),
                   QByteArray(icu::Locale::getDefault().getName())};
        readAt.start();
    }
    return reading;
}

constexpr int kShadowSpread = 4;

// A soft grey shadow around a rounded rectangle: rings of growing size and
// fading grey, drawn once per size and kept.
void paintShadow(QPainter* painter, const QRectF& rect, double radius, float opacity) {
    if (opacity <= 0) return;
    static QCache<QString, QPixmap> cache(64);
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(double(opacity))
                            .arg(ratio);
    const QPointF offset(-kShadowSpread, -kShadowSpread + 1);
    if (const QPixmap* kept = cache.object(key)) {
        painter->drawPixmap(rect.topLeft() + offset, *kept);
        return;
    }
    const QSizeF size = rect.size() + QSizeF(2 * kShadowSpread, 2 * kShadowSpread);
    QPixmap pixmap((size * ratio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter shadow(&pixmap);
    shadow.setRenderHint(QPainter::Antialiasing);
    shadow.setPen(Qt::NoPen);
    const QRectF inner(QPointF(kShadowSpread, kShadowSpread), rect.size());
    for (int i = kShadowSpread; i >= 1; --i) {
        QColor shade(128, 128, 128);
        shade.setAlphaF(opacity * 0.12f * float(5 - i) / 2.0f);
        shadow.setBrush(shade);
        shadow.drawRoundedRect(inner.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    shadow.end();
    cache.insert(key, new QPixmap(pixmap));
    painter->drawPixmap(rect.topLeft() + offset, pixmap);
}

// A short text (month, day, time, tags, count) as drawn: the font it fits
// in, cut with an ellipsis to its room, laid out once. The same few strings
// come back row after row, so they are kept.
struct ShortText {
    QStaticText text;
    QFont font;
};

ShortText shortText(const QString& text, QFont font, double width, bool shrinkToFit) {
    static QCache<QString, ShortText> cache(1000);
    const QString key = text + QChar(0x1f) + font.key() + QChar(0x1f) + QString::number(width) +
                        (shrinkToFit ? QStringLiteral("/fit") : QString());
    if (const ShortText* kept = cache.object(key)) return *kept;
    // As large as fits, up to the given size.
    for (int i = 0; shrinkToFit && i < 8; ++i) {
        if (QFontMetricsF(font).horizontalAdvance(text) <= width || font.pixelSize() <= 8) break;
        font.setPixelSize(std::max(8, int(font.pixelSize() * 0.88)));
    }
    auto* made = new ShortText{QStaticText(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)), font};
    made->text.setTextFormat(Qt::PlainText);
    made->text.setPerformanceHint(QStaticText::AggressiveCaching);
    made->text.prepare(QTransform(), font);
    const ShortText result = *made;
    cache.insert(key, made);
    return result;
}

// Draws a short text in the rectangle, centred vertically and either centred
// or at the left edge, as QPainter::drawText places it.
void drawShortText(QPainter* painter, const QRectF& rect, const QFont& font, const QString& text, bool centred,
                   bool shrinkToFit = false) {
    if (text.isEmpty() || rect.width() <= 0) return;
    const ShortText shown = shortText(text, font, rect.width(), shrinkToFit);
    const QSizeF size = shown.text.size();
    const double x = centred ? rect.left() + (rect.width() - size.width()) / 2 : rect.left();
    painter->setFont(shown.font);
    // On whole pixels, as the pictures above.
    painter->drawStaticText(QPointF(wholePixel(x), wholePixel(rect.top() + (rect.height() - size.height()) / 2)),
                            shown.text);
}

// A picture of a rounded square (radius of the icon), filled by the caller.
QPixmap roundedSquare(const QSizeF& size, qreal ratio, const std::function<void(QPainter&, const QRectF&)>& fill) {
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF local(QPointF(0, 0), size);
    QPainterPath clip;
    clip.addRoundedRect(local, kIconRadius, kIconRadius);
    painter.setClipPath(clip);
    fill(painter, local);
    return pixmap;
}

// The calendar icon's body: white (dark grey in dark) with the month's band
// on top; drawn once per colour and kept.
QPixmap iconBody(const QRectF& rect, const QColor& body, const QColor& band, qreal ratio) {
    static QCache<QString, QPixmap> cache(32);
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(body.rgba()).arg(band.rgba()).arg(rect.width()).arg(ratio);
    if (const QPixmap* kept = cache.object(key)) return *kept;
    const QPixmap pixmap = roundedSquare(rect.size(), ratio, [&](QPainter& painter, const QRectF& local) {
        painter.fillRect(local, body);
        painter.fillRect(QRectF(0, 0, local.width(), kIconBand), band);
    });
    cache.insert(key, new QPixmap(pixmap));
    return pixmap;
}

// A picture in the rounded box on a white ground, filling it with its
// middle; made once per picture, box and ratio and kept (bounded by bytes).
QPixmap boxedPicture(const QImage& image, const QRectF& box, bool whiteGround, qreal ratio) {
    static QCache<QString, QPixmap> cache(2 * 1024 * 1024);
    const QString key = QStringLiteral("%1/%2x%3/%4/%5")
                            .arg(image.cacheKey())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(whiteGround)
                            .arg(ratio);
    if (const QPixmap* kept = cache.object(key)) return *kept;
    const QPixmap pixmap = roundedSquare(box.size(), ratio, [&](QPainter& painter, const QRectF& local) {
        if (whiteGround) painter.fillRect(local, Qt::white);
        if (image.isNull()) return;
        const QSizeF scaled = QSizeF(image.size()).scaled(local.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(local.center().x() - scaled.width() / 2, local.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          image);
    });
    cache.insert(key, new QPixmap(pixmap), qsizetype(pixmap.width()) * pixmap.height() * 4);
    return pixmap;
}

}  // namespace

EntryRowDelegate::EntryRowDelegate(QAbstractItemView* view, TimelineEntryListModel* model, QObject* parent)
    : TimelineRowDelegate(parent), m_view(view), m_model(model) {
    if (view) view->viewport()->installEventFilter(this);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // A redraw of every row (a settings change) makes again only the rows
        // whose look it changes, found at the next paint by their keys; a
        // change of some rows is taken as the model reports it.
        const bool everyRow = from.row() <= 0 && to.row() >= m_model->rowCount() - 1 && from != to;
        if (!everyRow) markStale(from.row() - 1, to.row() + 1);
        const int height = rowHeight(SettingsV3::floatValue(SettingsV3::Key::textSizePreview));
        if (m_askedRowHeight > 0 && height != m_askedRowHeight) emit sizeHintChanged(from);
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { dropAll(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { dropAll(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { dropAll(); });
    connect(&TimelineThumbnailCache::shared(), &TimelineThumbnailCache::finished, this,
            &EntryRowDelegate::thumbnailDone);
    model->setAccessibleTextProvider([this](const EntryV3::Ptr& entry) { return spokenLabel(entry); });
}

EntryRowDelegate::~EntryRowDelegate() {
    for (const Load& load : std::as_const(m_loads)) *load.wanted = false;
}

int EntryRowDelegate::rowHeight(float size) {
    const int info = QFontMetrics(infoFont(size)).height();
    const int preview = QFontMetrics(previewFont(size)).lineSpacing() * kPreviewLines;
    const int tags = QFontMetrics(tagsFont(size)).height();
    return std::max(kIconSize, info + kLineGap + preview + kLineGap + tags) + 2 * kMarginY;
}

QSize EntryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    m_askedRowHeight = rowHeight(SettingsV3::floatValue(SettingsV3::Key::textSizePreview));
    return {320, m_askedRowHeight};
}

int EntryRowDelegate::textWidthFor(int rowWidth) const {
    return rowWidth - 2 * kMarginX - kIconSize - kGap;
}

EntryRowDelegate::Options EntryRowDelegate::currentOptions() const {
    const auto& source = VCEntryDataSource::shared();
    const QString format = SettingsV3::stringValue(SettingsV3::Key::preferredDateFormatTimeline);
    Options options;
    options.showFullDetail = source.filterQuery().has_value() || source.filterRange().has_value();
    options.showTime = format.contains(QStringLiteral("hhmm"));
    options.showDayOfWeek = format.contains(QStringLiteral("EEE"));
    options.hideContents = SettingsV3::boolValue(SettingsV3::Key::shouldHideEntryPreview);
    options.previewSize = SettingsV3::floatValue(SettingsV3::Key::textSizePreview);
    options.lightTheme = ThemesV3::getLightTheme();
    options.darkTheme = ThemesV3::getDarkTheme();
    const ClockReading& clock = clockReading();
    options.year = clock.year;
    options.zone = clock.zone;
    options.locale = clock.locale;
    if (m_view) {
        const QPalette palette = m_view->palette();
        options.window = palette.color(QPalette::Window).rgba();
        options.text = palette.color(QPalette::Text).rgba();
        options.base = palette.color(QPalette::Base).rgba();
        options.alternateBase = palette.color(QPalette::AlternateBase).rgba();
        options.highlight = palette.color(QPalette::Highlight).rgba();
        options.textWidth = textWidthFor(m_view->viewport()->width());
    }
    return options;
}

void EntryRowDelegate::configureCell(EntryTableViewCellV3& cell, int row, const Options& options, bool loads) {
    if (m_view) cell.setPalette(m_view->palette());
    cell.setTextWidth(options.textWidth);
    if (loads) cell.setLoadRequest([this](const EntryV3::Ptr& entry) { requestLoad(entry); });
    cell.resetContents();
    cell.setDisplayOptions(options.showFullDetail, options.showTime, options.showDayOfWeek, false, false,
                           options.hideContents);
    cell.configure(m_model->entryAt(row), m_model->entryAt(row - 1), m_model->entryAt(row + 1));
}

EntryRowDelegate::LookKey EntryRowDelegate::lookKey(int row) const {
    LookKey key;
    key.entry = m_model->entryAt(row);
    key.top = m_model->entryAt(row - 1);
    key.bottom = m_model->entryAt(row + 1);
    if (key.entry) key.revision = key.entry->revision();
    if (key.top) key.topRevision = key.top->revision();
    if (key.bottom) key.bottomRevision = key.bottom->revision();
    key.availability = EntryV3::availabilityEpoch();
    key.options = m_options;
    return key;
}

void EntryRowDelegate::prepareVisibleRows() {
    if (!m_view || !m_model) return;
    if (Options options = currentOptions(); !m_options || *m_options != options)
        m_options = std::make_shared<const Options>(std::move(options));
    const int count = m_model->rowCount();
    if (count == 0) {
        m_rows.clear();
        return;
    }
    const QRect visible = m_view->viewport()->rect();
    int first = m_view->indexAt(visible.topLeft() + QPoint(1, 1)).row();
    int last = m_view->indexAt(visible.bottomLeft() + QPoint(1, -1)).row();
    if (first < 0) first = 0;
    if (last < 0) last = count - 1;

    // Rows far from view give their content up; a load they asked for that
    // has not started yet is dropped. Rows just out of view keep their
    // content but not the picture of their last paint (a whole row's worth
    // of pixels each), so pictures are held for the rows on screen only.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it->first < first - kKeepBeyondView || it->first > last + kKeepBeyondView || it->first >= count) {
            if (const EntryV3::Ptr entry = it->second.cell->entry(); entry && m_loads.contains(entry.get()))
                *m_loads[entry.get()].wanted = false;
            it = m_rows.erase(it);
        } else {
            if (it->first < first || it->first > last) it->second.painted.reset();
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        Row& state = m_rows[row];
        const LookKey key = lookKey(row);
        if (state.stale || !state.cell || !state.key || !(*state.key == key)) {
            // The same entry in a new look where it stands (the display
            // options changed) is drawn again as long as it stays.
            const bool inPlace = !state.stale && state.key && state.key->entry == key.entry;
            if (!state.stale) keepLook(std::move(state));
            state = Row();
            if (!takeKeptLook(key, state)) {
                state.cell = std::make_unique<EntryTableViewCellV3>();
                configureCell(*state.cell, row, *m_options);
                state.key = key;
                state.stale = false;
            }
            state.pictureAtOnce = inPlace;
        }
        // A row that scrolled back before its load started asks again.
        if (const EntryV3::Ptr entry = state.cell->entry(); entry && m_loads.contains(entry.get()))
            *m_loads[entry.get()].wanted = true;
    }
}

namespace {

// Looks kept beyond the rows in view: enough for the rows of a large window
// in two or three looks, and never more than this many pixels' bytes.
constexpr std::size_t kKeptLooks = 96;
constexpr qint64 kKeptLookBytes = 48 * 1024 * 1024;

}  // namespace

void EntryRowDelegate::keepLook(Row&& row) {
    if (!row.cell || !row.key || !row.cell->entry()) return;
    m_kept.push_front(std::move(row));
    qint64 bytes = 0;
    std::size_t kept = 0;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        const qint64 own = it->painted ? qint64(it->painted->pixmap.width()) * it->painted->pixmap.height() * 4 : 0;
        if (kept >= kKeptLooks || bytes + own > kKeptLookBytes) {
            it = m_kept.erase(it);
            continue;
        }
        bytes += own;
        ++kept;
        ++it;
    }
}

bool EntryRowDelegate::takeKeptLook(const LookKey& key, Row& row) {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (!(*it->key == key)) continue;
        row = std::move(*it);
        m_kept.erase(it);
        row.key = key;
        row.stale = false;
        // A picture that came while the look was put aside.
        EntryTableViewCellV3& cell = *row.cell;
        if (!cell.previewImagePath().isEmpty() && cell.previewImage().isNull() &&
            TimelineThumbnailCache::shared().cachedImage(cell.previewImagePath()))
            cell.imageFinished(cell.previewImagePath(), true);
        return true;
    }
    return false;
}

void EntryRowDelegate::dropKeptLooks(int first, int last) {
    QSet<EntryV3*> changed;
    for (int row = std::max(0, first); row <= last && row < m_model->rowCount(); ++row)
        if (const EntryV3::Ptr entry = m_model->entryAt(row)) changed.insert(entry.get());
    m_kept.remove_if([&changed](const Row& kept) { return changed.contains(kept.key->entry.get()); });
}

QList<int> EntryRowDelegate::rowsWithKeptPictures() const {
    QList<int> rows;
    for (const auto& [row, state] : m_rows)
        if (state.painted && !state.painted->pixmap.isNull()) rows << row;
    return rows;
}

const EntryTableViewCellV3* EntryRowDelegate::cellForRow(int row) const {
    const auto it = m_rows.find(row);
    return it == m_rows.end() || !it->second.cell->entry() ? nullptr : it->second.cell.get();
}

void EntryRowDelegate::markStale(int first, int last) {
    for (auto it = m_rows.lower_bound(first); it != m_rows.end() && it->first <= last; ++it) it->second.stale = true;
    dropKeptLooks(first, last);
}

void EntryRowDelegate::dropAll() {
    for (auto& [row, state] : m_rows) {
        if (const EntryV3::Ptr entry = state.cell->entry(); entry && m_loads.contains(entry.get()))
            *m_loads[entry.get()].wanted = false;
        // Kept by what they show, the looks stay good where their rows go.
        if (!state.stale) keepLook(std::move(state));
    }
    m_rows.clear();
}

TimelineRowDelegate::RowState EntryRowDelegate::rowState(const EntryV3::Ptr& entry) const {
    for (const auto& [row, state] : m_rows)
        if (state.cell->entry() == entry) return {state.cell->available(), state.cell->imageStateValid()};
    return TimelineRowDelegate::rowState(entry);
}

QString EntryRowDelegate::spokenLabel(const EntryV3::Ptr& entry) {
    if (!entry) return {};
    for (const auto& [row, state] : m_rows)
        if (state.cell->entry() == entry && !state.stale) return state.cell->accessibilityLabel();
    const int row = m_model->rowOf(entry);
    if (row < 0) return {};
    EntryTableViewCellV3 cell;
    configureCell(cell, row, m_options ? *m_options : currentOptions(), false);
    return cell.accessibilityLabel();
}

// ---- Background loads of entries that are not loaded yet

void EntryRowDelegate::requestLoad(const EntryV3::Ptr& entry) {
    if (!entry || m_loads.contains(entry.get())) return;
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    m_loads.insert(entry.get(), {entry, wanted});
    QPointer<EntryRowDelegate> self(this);
    rowLoadPool().start([self, entry, wanted] {
        // The row left the view before the load could start: nothing to do.
        std::function<void(const EntryV3::Ptr&)> hook;
        {
            std::lock_guard lock(loadHookMutex());
            hook = loadHook();
        }
        if (hook && *wanted) hook(entry);
        const bool run = *wanted;
        const bool success = run && entry->queryData(false, false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, entry, run, success] {
                if (!self) return;
                if (run)
                    self->loadDone(entry, success);
                else
                    self->m_loads.remove(entry.get());
            },
            Qt::QueuedConnection);
    });
}

void EntryRowDelegate::loadDone(const EntryV3::Ptr& entry, bool success) {
    m_loads.remove(entry.get());
    // A load that left the entry unloaded would only be asked for again.
    success = success && entry->loaded();
    for (auto& [row, state] : m_rows) {
        if (state.cell->entry() != entry) continue;
        state.cell->loadFinished(entry, success);
        // The content now follows the entry as loaded.
        if (state.key) state.key = lookKey(row);
        state.painted.reset();
        updateRow(row);
    }
}

void EntryRowDelegate::setLoadHook(std::function<void(const EntryV3::Ptr&)> hook) {
    std::lock_guard lock(loadHookMutex());
    loadHook() = std::move(hook);
}

void EntryRowDelegate::setKeepsPaintedRows(bool keep) {
    keepsPaintedRows() = keep;
}

void EntryRowDelegate::waitForLoads() {
    rowLoadPool().waitForDone();
}

void EntryRowDelegate::thumbnailDone(const QString& path, bool success) {
    for (auto& [row, state] : m_rows) {
        if (state.cell->previewImagePath() != path) continue;
        state.cell->imageFinished(path, success);
        state.painted.reset();
        updateRow(row);
    }
}

void EntryRowDelegate::updateRow(int row) {
    if (m_view && m_model && row >= 0 && row < m_model->rowCount()) m_view->update(m_model->index(row));
}

bool EntryRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && m_view && watched == m_view->viewport()) prepareVisibleRows();
    return TimelineRowDelegate::eventFilter(watched, event);
}

// ---- Painting

void EntryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto it = m_rows.find(index.row());
    if (it == m_rows.end() || !it->second.cell->entry() ||
        it->second.cell->entry() != index.data(TimelineEntryListModel::EntryRole).value<EntryV3::Ptr>()) {
        // Painted outside the list's own paint (a grab of one row): the plain row.
        TimelineRowDelegate::paint(painter, option, index);
        return;
    }
    EntryTableViewCellV3& cell = *it->second.cell;
    const bool selected = index.data(TimelineEntryListModel::SelectedRole).toBool();
    const bool highlighted = option.state.testFlag(QStyle::State_HasFocus);
    cell.updateSelectionAppearance(selected, highlighted);
    if (!keepsPaintedRows()) {
        paintRow(painter, option.rect, cell, highlighted, groundPainted(painter, cell));
        return;
    }
    // A row is drawn again often (hover, focus, scrolling back, a part of the
    // view updated): its picture is kept until its content or look changes.
    // A row drawn only once (scrolled past) is drawn directly: the picture
    // is made when it is drawn again unchanged. A row first seen only partly
    // (at an edge while the list scrolls) is drawn directly too, its hidden
    // part costing little; drawn again, as at every frame of a slide that
    // uncovers it, it takes its picture as well.
    std::optional<Painted>& painted = it->second.painted;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const qint64 thumbnail = cell.previewImage().cacheKey();
    const bool unchanged = painted && painted->selected == selected && painted->highlighted == highlighted &&
                           painted->size == option.rect.size() && painted->ratio == ratio &&
                           painted->thumbnail == thumbnail;
    bool& atOnce = it->second.pictureAtOnce;
    if (!unchanged && !atOnce) {
        paintRow(painter, option.rect, cell, highlighted, groundPainted(painter, cell));
        if (!unchanged) painted = Painted{QPixmap(), selected, highlighted, option.rect.size(), ratio, thumbnail};
        return;
    }
    if (!unchanged) painted = Painted{QPixmap(), selected, highlighted, option.rect.size(), ratio, thumbnail};
    atOnce = false;
    if (painted->pixmap.isNull()) {
        QPixmap pixmap(option.rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // The row's background covers it all unless it is translucent.
        if (cell.backgroundColor().alpha() < 255) pixmap.fill(Qt::transparent);
        QPainter rowPainter(&pixmap);
        paintRow(&rowPainter, QRect(QPoint(0, 0), option.rect.size()), cell, highlighted, false);
        rowPainter.end();
        painted->pixmap = pixmap;
    }
    painter->drawPixmap(option.rect.topLeft(), painted->pixmap);
}

bool EntryRowDelegate::groundPainted(QPainter* painter, const EntryTableViewCellV3& cell) const {
    if (!m_view) return false;
    const QWidget* viewport = m_view->viewport();
    return painter->device() == viewport && viewport->autoFillBackground() &&
           viewport->palette().color(viewport->backgroundRole()) == cell.backgroundColor();
}

QRect EntryRowDelegate::shownPart(QPainter* painter, const QRect& rect) const {
    if (!m_view || painter->device() != m_view->viewport()) return rect;
    return rect & m_view->viewport()->rect();
}

void EntryRowDelegate::paintRow(QPainter* painter, const QRect& rect, EntryTableViewCellV3& cell, bool highlighted,
                                bool groundPainted) const {
    const QPalette& palette = cell.palette();
    const float size = cell.previewTextSize();

    painter->save();
    // Filled before antialiasing is on: the rectangle is whole pixels anyway,
    // and an antialiased fill of a whole row costs several times more.
    if (!groundPainted) painter->fillRect(rect, cell.backgroundColor());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (highlighted) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    }
    if (cell.separatorVisible()) {
        QColor line = palette.color(QPalette::Text);
        line.setAlphaF(0.15f);
        // The row's last pixel line; a fill, as an antialiased line of a
        // whole row's width costs many times more.
        const int x = rect.left() + kMarginX + kIconSize + kGap;
        painter->fillRect(QRect(x, rect.bottom(), rect.right() - x + 1, 1), line);
    }
    painter->setOpacity(cell.contentAlpha());

    // Calendar icon: the month on a band of the theme colour over the day number.
    const QRectF icon(rect.left() + kMarginX, rect.top() + kMarginY, kIconSize, kIconSize);
    if (cell.calendarAlpha() > 0 && (!cell.calendarTopText().isEmpty() || !cell.calendarMainText().isEmpty())) {
        painter->save();
        painter->setOpacity(painter->opacity() * cell.calendarAlpha());
        paintShadow(painter, icon, kIconRadius, EntryTableViewCellV3::SHADOW_OPACITY_CONSTANT);
        painter->drawPixmap(icon.topLeft(),
                            iconBody(icon, cell.isDark() ? QColor(58, 58, 60) : QColor(Qt::white),
                                     cell.calendarIconColor(), painter->device()->devicePixelRatioF()));
        const QRectF band(icon.left(), icon.top(), icon.width(), kIconBand);
        painter->setPen(cell.calendarTextColor());
        drawShortText(painter, band.adjusted(6, 0, -6, 0), scaledFont(12, 1.0, true), cell.calendarTopText(), true,
                      true);
        painter->setPen(palette.color(QPalette::Text));
        drawShortText(painter, QRectF(icon.left(), band.bottom(), icon.width(), icon.bottom() - band.bottom()),
                      scaledFont(26, 1.0, true), cell.calendarMainText(), true, true);
        painter->restore();
    }

    // Right box: the first picture with the small mood and the count, or the mood alone.
    const double rightWidth = cell.rightWidth();
    const int textLeft = rect.left() + kMarginX + kIconSize + kGap;
    int textRight = rect.right() - kMarginX;
    if (rightWidth > 0) {
        const QRectF box(rect.right() - kMarginX - rightWidth, rect.top() + (rect.height() - rightWidth) / 2,
                         rightWidth, rightWidth);
        textRight = int(box.left()) - EntryTableViewCellV3::kRightGap;
        if (!cell.previewImagePath().isEmpty()) {
            paintShadow(painter, box, kIconRadius, cell.rightShadowOpacity());
            painter->drawPixmap(box.topLeft(), boxedPicture(cell.previewImage(), box, cell.previewImageWhiteBackground(),
                                                            painter->device()->devicePixelRatioF()));
            if (!cell.moodSmallText().isEmpty()) {
                drawEmoji(painter, QRectF(box.left() + 3, box.bottom() - 25, 24, 22), cell.moodSmallText(), 16);
            }
            if (!cell.attachmentCountText().isEmpty()) {
                QFont badgeFont = scaledFont(11, 1.0, true);
                const QFontMetricsF metrics(badgeFont);
                const double w = std::max(22.0, metrics.horizontalAdvance(cell.attachmentCountText()) + 10);
                const QRectF badge(box.right() - w - 4, box.top() + 4, w, 20);
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor(0, 0, 0, 150));
                painter->drawRoundedRect(badge, kBadgeRadius, kBadgeRadius);
                painter->setPen(Qt::white);
                drawShortText(painter, badge, badgeFont, cell.attachmentCountText(), true);
            }
        } else if (!cell.moodText().isEmpty()) {
            drawEmoji(painter, box, cell.moodText(), 34);
        }
    }

    // Text column: info line with the weather, the preview, the tags.
    const int width = std::max(10, textRight - textLeft);
    const QColor secondary = secondaryTextColor(palette.color(QPalette::Text), cell.backgroundColor());
    const QFont info = infoFont(size);
    const QFontMetrics infoMetrics(info);
    int y = rect.top() + kMarginY;
    int x = textLeft;
    painter->setFont(info);
    if (!cell.weatherText().isEmpty()) {
        const QRectF line(x, y, width, infoMetrics.height());
        x += int(std::ceil(drawEmoji(painter, line, cell.weatherText(), int(infoMetrics.height() * 1.05), true))) + 6;
    }
    painter->setPen(secondary);
    drawShortText(painter, QRectF(x, y, std::max(0, textLeft + width - x), infoMetrics.height()), info,
                  cell.topInfoText(), false);
    y += infoMetrics.height() + kLineGap;

    const QFont preview = previewFont(size);
    const int previewHeight = QFontMetrics(preview).lineSpacing() * kPreviewLines;
    if (const PreviewTextLayout* layout = cell.entryTextLayout()) {
        const double shown = std::min<double>(previewHeight, layout->linesBottom(kPreviewLines));
        painter->save();
        painter->translate(textLeft, y);
        const QRectF clip(0, 0, width, shown);
        painter->setClipRect(clip);
        painter->setPen(palette.color(QPalette::Text));
        // Lines out of the list's view are not drawn at all.
        const QRectF inView = clip & QRectF(shownPart(painter, rect)).translated(-textLeft, -y);
        if (!inView.isEmpty()) layout->draw(painter, QPointF(0, 0), inView);
        painter->restore();
    } else if (!cell.entryText().isEmpty()) {
        QFont state = preview;
        state.setItalic(true);
        painter->setFont(state);
        painter->setPen(secondary);
        const QFontMetrics metrics(state);
        painter->drawText(QRect(textLeft, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(cell.entryText(), Qt::ElideRight, width));
    }
    y += previewHeight + kLineGap;

    if (!cell.bottomInfoText().isEmpty()) {
        const QFont tags = tagsFont(size);
        painter->setPen(palette.color(QPalette::Highlight));
        drawShortText(painter, QRectF(textLeft, y, width, QFontMetrics(tags).height()), tags, cell.bottomInfoText(),
                      false);
    }
    painter->restore();
}
