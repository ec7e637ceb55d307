// The padding label, the async image view and the shake.

#include "CoreUiTestSupport.h"
#include "core/ui/AsyncImageView.h"
#include "core/ui/PaddingLabel.h"
#include "core/ui/ShakeAnimation.h"
#include "support/TestEnvironment.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The left and right insets start at 8 each, which gives the 16 pixels of extra width; the height
// in the size hint stays that of a plain QLabel.
TEST(PaddingLabel, DefaultInsetsWidenByLeftAndRightOnly) {
    const QString text = QStringLiteral("Thursday, 12 March");
    QLabel plain(text);
    PaddingLabel padded(text);
    EXPECT_EQ(padded.sizeHint().width(), plain.sizeHint().width() + 16);
    EXPECT_EQ(padded.sizeHint().height(), plain.sizeHint().height());

    // Screen code sets the insets by name.
    padded.setProperty("topInset", 4);
    padded.setProperty("bottomInset", 6);
    padded.setProperty("leftInset", 10);
    // Left 10 plus the untouched right 8 makes 18, and top 4 plus bottom 6 makes 10. The contents
    // rectangle has to shrink by the same four insets, or the text would be laid out over the
    // padding.
    EXPECT_EQ(padded.sizeHint(), plain.sizeHint() + QSize(18, 10));
    EXPECT_EQ(padded.contentsRect(), padded.rect().adjusted(10, 4, -8, -6));
}

// Writes an image file of the given size and colour into the sandbox.
QString writeImage(const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = testsupport::makeTempDir(QStringLiteral("images")) + QLatin1Char('/') + name;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QColor centreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Records every completion and every image the view shows.
struct Observed {
    // Lists instead of single values, so that a completion called twice shows up as an extra
    // entry.
    QList<bool> completions;
    QList<QColor> shown;
    QList<bool> onMainThread;
    QList<AsyncImageView::Outcome> outcomes;

    // The returned callback writes through this, so the Observed has to stay alive and in place
    // until the load has answered.
    AsyncImageView::Completion completion() {
        return [this](bool ok, AsyncImageView::Outcome outcome) {
            completions << ok;
            outcomes << outcome;
            onMainThread << (QThread::currentThread() == qApp->thread());
        };
    }
    // A null image is recorded as an invalid colour, since it has no centre pixel to read.
    void watch(AsyncImageView& view) {
        QObject::connect(&view, &ImageView::imageChanged, [this, &view] {
            shown << (view.image().isNull() ? QColor() : centreOf(view.image()));
        });
    }
};

TEST(AsyncImageView, ShowsASmallUprightThumbnailAndRemembersIt) {
    const QString path = writeImage(QStringLiteral("big.png"), QSize(800, 400), Qt::red);
    AsyncImageView view;
    Observed seen;
    view.loadImage(path, seen.completion());
    ASSERT_TRUE(waitUntil([&] { return !seen.completions.isEmpty(); }));
    EXPECT_EQ(seen.completions, QList<bool>{true});
    EXPECT_EQ(seen.onMainThread, QList<bool>{true});
    EXPECT_EQ(view.image().size(), QSize(200, 100));
    EXPECT_EQ(view.cachedURL(), path);

    // The same file again comes from memory, at once, even when it is gone.
    ASSERT_TRUE(QFile::remove(path));
    view.setImage(QImage());
    view.loadImage(writeImage(QStringLiteral("other.png"), QSize(10, 10), Qt::green), {});
    ASSERT_TRUE(waitUntil([&] { return view.cachedURL().has_value(); }));
    bool answered = false;
    // Asks again for the URL the view holds now. The result is checked without turning the event
    // loop, so the completion has to run inside this call.
    view.loadImage(view.cachedURL().value(), [&](bool ok, AsyncImageView::Outcome) { answered = ok; });
    EXPECT_TRUE(answered);
}

TEST(AsyncImageView, TheNewestOfTwoQuickRequestsWins) {
    const QString older = writeImage(QStringLiteral("older.png"), QSize(1200, 1200), Qt::red);
    const QString newer = writeImage(QStringLiteral("newer.png"), QSize(40, 40), Qt::blue);
    // The order in which the loads finish depends on timing, so a fresh view is tried twenty
    // times. The older image has 900 times the pixels of the newer one and is likely to finish
    // last, when a late result could replace the newer picture.
    for (int round = 0; round < 20; ++round) {
        AsyncImageView view;
        Observed first;
        Observed second;
        Observed shown;
        shown.watch(view);
        view.loadImage(older, first.completion());
        view.loadImage(newer, second.completion());
        ASSERT_TRUE(waitUntil([&] { return !first.completions.isEmpty() && !second.completions.isEmpty(); }));
        pumpEvents();
        EXPECT_EQ(first.completions, QList<bool>{false});
        EXPECT_EQ(second.completions, QList<bool>{true});
        EXPECT_EQ(centreOf(view.image()), QColor(Qt::blue));
        EXPECT_FALSE(shown.shown.contains(QColor(Qt::red))) << "the older image was never on screen";
        EXPECT_EQ(view.cachedURL(), newer);
    }
}

TEST(AsyncImageView, AFileThatCannotBeShownClearsTheImageAndSaysWhy) {
    using Outcome = AsyncImageView::Outcome;
    const QString dir = testsupport::makeTempDir(QStringLiteral("bad"));
    testsupport::writeFile(dir + QStringLiteral("/notes.png"), "not an image at all");
    testsupport::writeFile(dir + QStringLiteral("/empty.jpg"), "");
    testsupport::writeFile(dir + QStringLiteral("/notes.txt"), "Ferry at nine.");
    testsupport::writeFile(dir + QStringLiteral("/ticket.pdf"), "%PDF-1.4\n");
    QImage small(QSize(30, 20), QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(dir + QStringLiteral("/photo-without-extension"), "PNG"));
    // A PNG cut short after its header: the reader knows the format, the pixels are gone.
    const QString whole = writeImage(QStringLiteral("whole.png"), QSize(300, 300), Qt::red);
    // The PNG signature takes 8 bytes and the header chunk 25, so the first 60 bytes keep the
    // image size but not the full pixel data.
    testsupport::writeFile(dir + QStringLiteral("/cut.png"), testsupport::readFile(whole).left(60));
    // An image name over content that does not decode is undecodable; a text file, a PDF and a
    // folder are notAnImage, and a path with nothing there is missing.
    const struct {
        QString name;
        Outcome outcome;
    } cases[] = {
        {QStringLiteral("missing.png"), Outcome::missing},   {QStringLiteral("notes.png"), Outcome::undecodable},
        {QStringLiteral("empty.jpg"), Outcome::undecodable}, {QStringLiteral("cut.png"), Outcome::undecodable},
        {QStringLiteral("notes.txt"), Outcome::notAnImage},  {QStringLiteral("ticket.pdf"), Outcome::notAnImage},
        {QString(), Outcome::notAnImage},  // the folder itself
    };
    for (const auto& c : cases) {
        const QString path = c.name.isEmpty() ? dir : dir + QLatin1Char('/') + c.name;
        AsyncImageView view;
        // Calls the base class setter, so the view starts with a picture without going through
        // AsyncImageView's own setImage(). A view that began empty could not show that a failed
        // load clears it.
        view.ImageView::setImage(QImage(QSize(5, 5), QImage::Format_RGB32));
        Observed seen;
        view.loadImage(path, seen.completion());
        ASSERT_TRUE(waitUntil([&] { return !seen.completions.isEmpty(); })) << path.toStdString();
        EXPECT_EQ(seen.completions, QList<bool>{false});
        EXPECT_EQ(seen.outcomes, QList<Outcome>{c.outcome}) << path.toStdString();
        EXPECT_EQ(seen.onMainThread, QList<bool>{true});
        EXPECT_TRUE(view.image().isNull()) << path.toStdString();
        EXPECT_FALSE(view.cachedURL().has_value());
    }
    // Content decides where the name does not: an image without an extension shows.
    AsyncImageView view;
    Observed seen;
    view.loadImage(dir + QStringLiteral("/photo-without-extension"), seen.completion());
    ASSERT_TRUE(waitUntil([&] { return !seen.completions.isEmpty(); }));
    EXPECT_EQ(seen.outcomes, QList<Outcome>{Outcome::shown});
}

TEST(AsyncImageView, AnImageSetWhileLoadingStaysAndTheLoadReportsFalse) {
    const QString path = writeImage(QStringLiteral("slow.png"), QSize(1500, 1500), Qt::red);
    AsyncImageView view;
    Observed seen;
    view.loadImage(path, seen.completion());
    QImage direct(QSize(8, 8), QImage::Format_RGB32);
    direct.fill(Qt::yellow);
    view.setImage(direct);
    // Checked before the event loop turns: setImage() itself has to drop the operation and the
    // URL, while the completion may follow later.
    EXPECT_EQ(view.imageLoadOperation(), nullptr);
    EXPECT_FALSE(view.cachedURL().has_value());
    ASSERT_TRUE(waitUntil([&] { return !seen.completions.isEmpty(); }));
    pumpEvents();
    EXPECT_EQ(seen.completions, QList<bool>{false});
    EXPECT_EQ(seen.outcomes, QList<AsyncImageView::Outcome>{AsyncImageView::Outcome::cancelled});
    EXPECT_EQ(centreOf(view.image()), QColor(Qt::yellow));
}

TEST(AsyncImageView, AViewDeletedWhileLoadingStillAnswers) {
    const QString path = writeImage(QStringLiteral("gone.png"), QSize(900, 900), Qt::red);
    // Declared outside the block, since the completion may arrive after the view is gone and still
    // writes here.
    Observed seen;
    {
        AsyncImageView view;
        view.loadImage(path, seen.completion());
    }
    ASSERT_TRUE(waitUntil([&] { return !seen.completions.isEmpty(); }));
    EXPECT_EQ(seen.completions, QList<bool>{false});
}

TEST(ShakeAnimation, MovesSidewaysAndEndsAtRest) {
    // Declared before its child, so that field is destroyed first and leaves the parent's list of
    // children; in the other order the parent would delete an object on the stack.
    QWidget parent;
    parent.resize(200, 100);
    QWidget field(&parent);
    field.setGeometry(50, 30, 100, 20);
    parent.show();
    const QPoint rest = field.pos();
    const auto running = [&] {
        return field.findChild<QAbstractAnimation*>(QStringLiteral("position"), Qt::FindDirectChildrenOnly);
    };
    // Also true when no shake is left, as all_of holds for an empty list, so a finished animation
    // may be deleted or merely stopped.
    const auto settled = [&] {
        const auto shakes = field.findChildren<QAbstractAnimation*>(QStringLiteral("position"), Qt::FindDirectChildrenOnly);
        return std::all_of(shakes.cbegin(), shakes.cend(),
                           [](QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Stopped; });
    };

    shakeView(&field);
    // Stepped by hand through every millisecond: a loaded machine skips frames,
    // so sampling the running animation may never meet its turning points.
    QAbstractAnimation* shake = running();
    ASSERT_NE(shake, nullptr);
    // Keeps the animation's own clock from moving on between the steps.
    shake->pause();
    QList<int> xs;
    // Runs up to and including totalDuration(): reaching the end makes Qt stop the paused
    // animation, which settled waits for. Ending one step earlier would leave it paused until the
    // wait runs out.
    for (int ms = 0; ms <= shake->totalDuration(); ++ms) {
        shake->setCurrentTime(ms);
        xs << field.x();
    }
    // The field rests at x 50, so it has to reach 45 and 55 and go no further.
    EXPECT_EQ(*std::min_element(xs.begin(), xs.end()), rest.x() - 5);
    EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), rest.x() + 5);
    for (int x : xs) EXPECT_LE(std::abs(x - rest.x()), 5);
    ASSERT_TRUE(waitUntil(settled, 30000));
    EXPECT_EQ(field.pos(), rest);

    // A second shake while one runs still ends at the first rest position.
    shakeView(&field);
    // Gives the first shake time to move the field off its rest position. A second shake that took
    // the current position as its rest could leave the field up to 5 pixels off.
    QTest::qWait(60);
    shakeView(&field);
    ASSERT_TRUE(waitUntil(settled, 30000));
    EXPECT_EQ(field.pos(), rest);
}

}  // namespace
