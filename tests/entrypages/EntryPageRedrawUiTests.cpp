// A redraw of the whole open journal (as a settings change asks for) repaints
// only what changed on the shown entry page: nothing when nothing did, the
// header when its date format did.

#include "MainWindowTestSupport.h"

#include "core/SettingsV3.h"

namespace {

// Notes each widget of the page that paints.
class PagePaintNotes : public QObject {
public:
    explicit PagePaintNotes(QWidget* page) : m_page(page) { qApp->installEventFilter(this); }
    ~PagePaintNotes() override { qApp->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || !m_page) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_page || m_page->isAncestorOf(widget))
            painted << QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()),
                                                       widget->accessibleName());
        return false;
    }

private:
    QPointer<QWidget> m_page;
};

void redrawWholeJournal() {
    VCEntryDataSource& model = VCEntryDataSource::shared();
    model.notifyUiDelegates(
        [&model](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(model, std::nullopt); });
}

class EntryPageRedrawPasswordHashItem : public MainWindowFixture {};

TEST_F(EntryPageRedrawPasswordHashItem, AJournalWideRedrawRepaintsOnlyWhatChanged) {
    openJournal(2);
    auto* pager = window->findChild<EntryPageViewControllerV3*>();
    ASSERT_NE(pager, nullptr);
    model().selectEntry(0);
    ASSERT_TRUE(waitUntil([&] {
        auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
        return page && page->refIndex == 0 && page->isVisible() && !pager->isTurning() &&
               !pager->pageViewControllerAnimating;
    }));
    pumpEvents(10);
    auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
    ASSERT_NE(page, nullptr);

    PagePaintNotes notes(page);
    redrawWholeJournal();
    pumpEvents(10);
    EXPECT_TRUE(notes.painted.isEmpty()) << "painted again: " << notes.painted.join(u',').toStdString();

    const QString header = page->topTextLabel()->text();
    SettingsV3::set(SettingsV3::Key::preferredDateFormatEntryPage, QStringLiteral("ddMMMMyyyy"));
    redrawWholeJournal();
    pumpEvents(10);
    EXPECT_NE(page->topTextLabel()->text(), header);
    EXPECT_FALSE(notes.painted.isEmpty()) << "the new header was never painted";
}

}  // namespace
