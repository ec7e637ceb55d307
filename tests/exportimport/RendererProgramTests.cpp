// Penmoor's renderer program, where the export's pages print: missing, it is
// named in the reason; whatever it says that is no message of it ends it and
// is told as the page's renderer's end, and Penmoor goes on; the program
// itself ends on a request that is none; and a page's renderer grown past its
// budget is let go before the next document loads.
#include "StandInRenderer.h"
#include "exportimport/RenderingPage.h"
#include "support/TestEnvironment.h"
#include "webmodule/RendererFrames.h"
#include "webmodule/RendererProcess.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A program started on a busy machine.
constexpr int kProgramMs = 60000;

QByteArray event(const QCborMap& values) { return RendererFrames::encode(values); }

struct Unsaid {
    const char* name;
    QByteArray bytes;
};

const Unsaid kUnsaid[] = {
    {"NoFrame", QByteArray("\0\0\0\3abc", 7)},
    {"UnknownEvent", event({{QStringLiteral("ev"), QStringLiteral("dance")}, {QStringLiteral("page"), 1}})},
    {"ProgressPastTheEnd",
     event({{QStringLiteral("ev"), QStringLiteral("loadProgress")}, {QStringLiteral("page"), 1}, {QStringLiteral("percent"), 900}})},
    {"APageNeverOpened", event({{QStringLiteral("ev"), QStringLiteral("loadStarted")}, {QStringLiteral("page"), 5}})},
    {"APrintNeverAsked",
     event({{QStringLiteral("ev"), QStringLiteral("printed")}, {QStringLiteral("page"), 1}, {QStringLiteral("call"), 9},
            {QStringLiteral("file"), QStringLiteral("/tmp/page.pdf")}})},
    // Whole and well formed, but more than any message needs: a page's bytes never come this way.
    {"OverTheFrameBound",
     event({{QStringLiteral("ev"), QStringLiteral("log")},
            {QStringLiteral("line"), QString(RendererFrames::kMaxFrameBytes, QLatin1Char('x'))}})},
    {"NothingAndEnds", QByteArray()},
};

class RendererProgramSays : public ::testing::TestWithParam<Unsaid> {};

TEST_P(RendererProgramSays, WhatIsNoMessageEndsItAsThePagesRenderer) {
    const QString folder = standin::rendererSaying(GetParam().bytes);
    QString reason;
    RenderingPage* page = RenderingPage::create(&reason);
    ASSERT_NE(page, nullptr) << reason.toStdString();
    bool ended = false;
    bool loaded = false;
    QObject::connect(page, &RenderingPage::rendererEnded, [&] { ended = true; });
    QObject::connect(page, &RenderingPage::loadFinished, [&] { loaded = true; });
    page->load(QUrl::fromLocalFile(folder + QStringLiteral("/page.html")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, kProgramMs)) << "the page's renderer never ended";
    EXPECT_FALSE(loaded);
    // The program is gone, reaped: nothing of it is left behind.
    const pid_t pid = standin::pidIn(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin::gone(pid); }, kProgramMs)) << "still there: " << pid;
    RenderingPage::dispose(page);
}

INSTANTIATE_TEST_SUITE_P(Bytes, RendererProgramSays, ::testing::ValuesIn(kUnsaid),
                         [](const ::testing::TestParamInfo<Unsaid>& info) { return std::string(info.param.name); });

// What the export screen shows while the page loads and prints: pictures of
// the page as the renderer program draws it.
// The pages' renderers under the renderer program: the children of the
// engine's zygote.
QSet<qint64> pageRenderers(qint64 program) {
    QHash<qint64, qint64> parents;
    QHash<qint64, bool> zygotes;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!status.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:")) parents.insert(pid, line.mid(5).trimmed().toLongLong());
        zygotes.insert(pid, command.readAll().contains("--type=zygote"));
    }
    QSet<qint64> renderers;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        if (!zygotes.value(it.value())) continue;
        for (qint64 p = it.value(); p > 1; p = parents.value(p, 0))
            if (p == program) renderers.insert(it.key());
    }
    return renderers;
}

TEST(RendererProgramPreview, ShowsThePagesAndMovesToAFreshRendererOnceOneGrewPastItsBudget) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("page"));
    // A page this long holds its renderer far past what one is let keep.
    QByteArray longText;
    for (int i = 0; i < 150000; ++i) longText += "<p>plainwords " + QByteArray::number(i) + " of a long page</p>";
    const auto pageIn = [&](const char* colour, const QByteArray& body) {
        const QString page = folder + QLatin1Char('/') + QString::fromLatin1(colour).remove(QLatin1Char(' ')) +
                             QStringLiteral(".html");
        testsupport::writeFile(page, QByteArray("<!DOCTYPE html><html><body style=\"margin: 0; background: ") + colour +
                                         "\">" + body + "</body></html>");
        return QUrl::fromLocalFile(page);
    };
    QString reason;
    RenderingPage* rendering = RenderingPage::create(&reason);
    ASSERT_NE(rendering, nullptr) << reason.toStdString();
    const qint64 program = RendererProcess::forNewPage(&reason)->processId();
    std::unique_ptr<QWidget> preview(rendering->newPreview(nullptr));
    auto* label = qobject_cast<QLabel*>(preview.get());
    ASSERT_NE(label, nullptr);
    preview->resize(300, 250);
    preview->show();
    const auto shows = [&](const QColor& colour) {
        const QImage shown = label->pixmap().toImage();
        return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() - 2) == colour;
    };
    bool loaded = false;
    QObject::connect(rendering, &RenderingPage::loadFinished, [&] { loaded = true; });

    rendering->load(pageIn("rgb(0, 0, 255)", longText));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded && shows(QColor(0, 0, 255)); }, kProgramMs))
        << "the preview never showed the page";
    const QSet<qint64> first = pageRenderers(program);
    ASSERT_FALSE(first.isEmpty()) << "no renderer of the page found";

    loaded = false;
    rendering->load(pageIn("rgb(255, 0, 0)", {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded && shows(QColor(255, 0, 0)); }, kProgramMs))
        << "the preview never showed the next page";
    // The renderer that held the long page is gone; the next page is in another.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pageRenderers(program).intersects(first); }, kProgramMs))
        << "the page's renderer was kept past its budget";
    EXPECT_FALSE(pageRenderers(program).isEmpty());
    preview.reset();
    RenderingPage::dispose(rendering);
}

TEST(RendererProgramMissing, TheReasonNamesIt) {
    RendererProcess::setBuildFolder(testsupport::makeTempDir(QStringLiteral("no-renderer")));
    QString reason;
    EXPECT_EQ(RenderingPage::create(&reason), nullptr);
    EXPECT_TRUE(reason.contains(RendererProcess::kFileName)) << reason.toStdString();
}

struct Request {
    const char* name;
    QByteArray bytes;
    bool closeInput;
    int code;
};

const Request kRequests[] = {
    {"NoFrame", QByteArray("\0\0\0\2\xff\xff", 6), false, 1},
    {"TooLong", QByteArray("\x7f\xff\xff\xff", 4), false, 1},
    {"UnknownRequest", event({{QStringLiteral("op"), QStringLiteral("dance")}, {QStringLiteral("page"), 1}}), false, 1},
    {"APageNeverOpened", event({{QStringLiteral("op"), QStringLiteral("load")}, {QStringLiteral("page"), 3}}), false, 1},
    {"PenmoorGone", QByteArray(), true, 0},
};

class RendererProgramHears : public ::testing::TestWithParam<Request> {};

TEST_P(RendererProgramHears, ItEndsOnWhatIsNoRequestAndWhenPenmoorIsGone) {
    const QString path = RendererProcess::programPath();
    ASSERT_FALSE(path.isEmpty());
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(path, {});
    ASSERT_TRUE(program.waitForStarted(kProgramMs));
    program.write(GetParam().bytes);
    if (GetParam().closeInput) program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(kProgramMs)) << "it went on";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Bytes, RendererProgramHears, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<Request>& info) { return std::string(info.param.name); });

}  // namespace
