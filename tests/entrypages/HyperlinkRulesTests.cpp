// Which texts become links and which links open.

#include "entrypages/HyperlinkRules.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(HyperlinkRules, ValidUrlIsTrimmedStrictAndUnchanged) {
    // This check accepts every URL, so each refusal in the table comes from the text alone.
    const auto anyOpens = [](const QUrl&) { return true; };
    const struct {
        const char* text;
        const char* url;  // none: invalid
    } cases[] = {
        {"https://example.org/", "https://example.org/"},
        {"  https://example.org/ \n", "https://example.org/"},
        {"HTTPS://Example.org/Path", "HTTPS://Example.org/Path"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"example.com", nullptr},
        {"www.example.com/page", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"https://example.org/a b", nullptr},
        {"https://exa mple.org/", nullptr},
        {"https://example.org/%zz", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QUrl> url = HyperlinkRules::validURL(QString::fromUtf8(c.text), anyOpens);
        if (!c.url) {
            // The streamed message is evaluated only when the expectation fails, which is when url
            // holds a value, so the dereference is sound.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString().compare(QString::fromUtf8(c.url), Qt::CaseInsensitive), 0);
    }
    // A well-formed text still gives no URL when the caller's check says that it cannot be opened.
    EXPECT_FALSE(HyperlinkRules::validURL(QStringLiteral("https://example.org/"), [](const QUrl&) { return false; }));
}

// An unknown scheme cannot be opened, and neither can a relative path, which has no scheme at all.
TEST(HyperlinkRules, WebMailAndFileLinksCanAlwaysOpen) {
    for (const char* text : {"http://a.example/", "https://a.example/", "mailto:x@a.example", "file:///tmp/x.txt"})
        EXPECT_TRUE(HyperlinkRules::canOpenURL(QUrl(QString::fromLatin1(text)))) << text;
    EXPECT_FALSE(HyperlinkRules::canOpenURL(QUrl(QStringLiteral("nosuchschemeforpenmoor:thing"))));
    EXPECT_FALSE(HyperlinkRules::canOpenURL(QUrl(QStringLiteral("relative/path"))));
}

// Web and mail links open at once, other schemes and plain documents ask, and programs are
// refused. The missing launcher shows that a .desktop name is enough for refusal, with no file
// behind it.
TEST(HyperlinkRules, OnlyWebAndMailOpenAtOnceAndProgramsNever) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("links"));
    const QString program = dir + QStringLiteral("/run.sh");
    const QString launcher = dir + QStringLiteral("/app.desktop");
    const QString document = dir + QStringLiteral("/notes.txt");
    testsupport::writeFile(program, "#!/bin/sh\n");
    // The permissions can only be set once the file exists. The launcher gets no execute bit and
    // is refused all the same.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::writeFile(launcher, "[Desktop Entry]\n");
    testsupport::writeFile(document, "text");
    using D = HyperlinkRules::OpenDecision;
    const struct {
        QUrl url;
        D decision;
    } cases[] = {
        {QUrl(QStringLiteral("https://example.org/")), D::open},
        {QUrl(QStringLiteral("http://example.org/")), D::open},
        {QUrl(QStringLiteral("mailto:a@example.org")), D::open},
        {QUrl(QStringLiteral("ftp://example.org/file")), D::ask},
        {QUrl(QStringLiteral("tel:+123")), D::ask},
        {QUrl::fromLocalFile(document), D::ask},
        {QUrl::fromLocalFile(program), D::refuse},
        {QUrl::fromLocalFile(launcher), D::refuse},
        {QUrl::fromLocalFile(dir + QStringLiteral("/missing.desktop")), D::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(HyperlinkRules::openDecision(c.url), c.decision) << c.url.toString().toStdString();
}

}  // namespace
