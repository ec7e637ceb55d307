/*
 * Renders one entry filled with markup, placeholder words and odd addresses into five HTML
 * documents and checks that they keep it as plain text and load nothing from outside. The
 * fixture's setup builds the entry and its folder path, which the document list and the address
 * check both rely on, so it has to finish first. The test then walks the documents by name, and
 * the name decides which extra checks run. A regular-expression scan supplies the addresses for
 * the last check.
 */
#include "ExportTestSupport.h"

#include "core/richtext/AttributedString.h"

#include <QRegularExpression>
#include <QUrl>

using namespace exporttest;
using Split = PDFGenerator::PDFSplitType;

namespace {

// Typed text that looks like markup, placeholders and a link.
QByteArray hostileRtf() {
    TextAttributes plain;
    plain.font = FontDescriptor{QStringLiteral("Helvetica"), 14};
    TextAttributes link = plain;
    link.link = QStringLiteral("https://example.com/page");
    AttributedString text(QStringLiteral("Typed </style><script>alert(1)</script> and #IMAGES# and #HEADING# and "), plain);
    text.append(QStringLiteral("a link"), link);
    text.append(QStringLiteral(" and javascript"), plain);
    // The visible words are "javascript here", without a colon, so a later match for "javascript:"
    // can come from the link address and not from the typed text.
    TextAttributes badLink = plain;
    badLink.link = QStringLiteral("javascript:alert(2)");
    text.append(QStringLiteral(" here"), badLink);
    return text.rtfString()->toUtf8();
}

// Every address the page itself loads, as written in the document.
QStringList loadedAddresses(const QString& html) {
    QStringList found;
    // Group 1 remembers the opening quote and \1 asks for the same one at the end, so
    // src="a%22b'&amp;c.png" is captured whole despite its apostrophe.
    static const QRegularExpression src(QStringLiteral(R"(\bsrc\s*=\s*(["'])(.*?)\1)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression url(QStringLiteral(R"(url\(\s*['"]?([^'")]*))"), QRegularExpression::CaseInsensitiveOption);
    // Takes both @import "x.css" and @import url(x.css). The second form is also found by the url
    // pattern and is listed twice, which is harmless because each address is judged alone.
    static const QRegularExpression import(QStringLiteral(R"(@import\s+(?:url\()?\s*['"]?([^'");\s]*))"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Bound to link elements, since the href of an ordinary anchor is followed on a click and not
    // loaded with the page.
    static const QRegularExpression linkHref(QStringLiteral(R"(<link\b[^>]*\bhref\s*=\s*(["'])(.*?)\1)"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (auto it = src.globalMatch(html); it.hasNext();) found << it.next().captured(2);
    for (auto it = url.globalMatch(html); it.hasNext();) found << it.next().captured(1);
    for (auto it = import.globalMatch(html); it.hasNext();) found << it.next().captured(1);
    for (auto it = linkHref.globalMatch(html); it.hasNext();) found << it.next().captured(2);
    return found;
}

}  // namespace

class ExportSafety : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        outside = testsupport::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/secret.jpg");
        testsupport::writeFile(outside, "private picture");
        QJsonObject metadata = dated(kJanuary15, QStringLiteral("Europe/Berlin"));
        metadata.insert(EntryV3::Key::weather, QStringLiteral("\"><script>x()</script>"));
        metadata.insert(EntryV3::Key::mood, QStringLiteral("<b>"));
        metadata.insert(EntryV3::Key::tags, QJsonArray{QStringLiteral("<i>private tag</i>")});
        const QString id = QStringLiteral("ENTRY_HOSTILE");
        // QFile::link creates no folders, so the entry's folder has to exist before the link is
        // placed in it.
        QDir().mkpath(folder(id));
        ASSERT_TRUE(QFile::link(outside, file(id, QStringLiteral("out.jpg"))));
        e = loaded(id, metadata, hostileRtf(), {{QStringLiteral("a\"b'&c.png"), "png"}}, true);
        e->setAttachmentsOrder({QStringLiteral("a\"b'&c.png"), QStringLiteral("out.jpg")});
        // Proves that the entry does list the link. Without this, the later check that out.jpg is
        // absent could pass simply because the entry never knew of it.
        ASSERT_EQ(e->attachmentNames(), (QStringList{QStringLiteral("a\"b'&c.png"), QStringLiteral("out.jpg")}));
        entryFolder = folder(id);
    }

    // All five documents: single entry, each split, and the cover.
    QList<std::pair<QString, QString>> documents() const {
        QList<std::pair<QString, QString>> all;
        // A failed generation becomes an empty string here, which the test reports through its
        // check for empty documents.
        all.append({QStringLiteral("single"), PDFGenerator(e).generateHTMLFromEntry().value_or(QString())});
        const struct {
            const char* name;
            Split split;
        } splits[] = {{"day", Split::day}, {"month", Split::month}, {"none", Split::none}};
        for (const auto& s : splits) {
            const QStringList list = PDFGenerator(QList<EntryV3::Ptr>{e}).generateHTMLFromEntries(s.split, std::nullopt).value_or(QStringList());
            // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used
            // in a function that returns a list.
            EXPECT_EQ(list.size(), 1) << s.name;
            all.append({QLatin1String(s.name), list.value(0)});
        }
        all.append({QStringLiteral("cover"), PDFGenerator::frontPageHTML(QStringLiteral("R&D <b>\"x\"</b>")).value_or(QString())});
        return all;
    }

    QString outside;
    QString entryFolder;
    EntryV3::Ptr e;
};

TEST_F(ExportSafety, DocumentsPrintExactlyTheUsersWords) {
    for (const auto& [name, html] : documents()) {
        SCOPED_TRACE(name.toStdString());
        // Has to stop the test: an empty document would pass all the checks below that look for
        // something absent.
        ASSERT_FALSE(html.isEmpty());
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive)) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("javascript:"), Qt::CaseInsensitive));
        EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
        EXPECT_FALSE(html.contains(QStringLiteral("private tag"))) << "tags are not printed";
        EXPECT_FALSE(html.contains(QStringLiteral("out.jpg"))) << "a link leaving the entry folder gets no tag";
        EXPECT_FALSE(html.contains(QStringLiteral("secret")));

        if (name == QLatin1String("cover")) {
            // In the title the angle brackets are dropped and the rest is escaped, so <b>"x"</b>
            // turns into b&quot;x&quot;/b.
            EXPECT_TRUE(html.contains(QStringLiteral("<h1 class=\"cover\">R&amp;D b&quot;x&quot;/b</h1>")));
            continue;
        }
        EXPECT_TRUE(html.contains(QStringLiteral("&quot;&gt;&lt;script&gt;x()&lt;/script&gt;")));
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;/style&gt;&lt;script&gt;alert(1)&lt;/script&gt;")));
        EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.com/page\">a link</a>")));
        // Matches just the end of the address, as a folder may precede the name. The double quote
        // becomes %22 and the ampersand &amp;, while the apostrophe can stay inside a
        // double-quoted attribute.
        EXPECT_TRUE(html.contains(QStringLiteral("a%22b'&amp;c.png\" alt='image'>")));
        EXPECT_EQ(countOf(html, QStringLiteral("#IMAGES#")), 1) << "the typed one only";
        if (name == QLatin1String("single")) {
            EXPECT_TRUE(html.contains(QStringLiteral("<img class='image' src=\"a%22b'&amp;c.png\" alt='image'>\n")));
        }
        if (name == QLatin1String("day")) {
            EXPECT_EQ(countOf(html, QStringLiteral("#HEADING#")), 1) << "the heading is filled; the typed one stays";
            EXPECT_TRUE(html.contains(QStringLiteral("data-fill=\"January 2024\">January 2024</div>")));
        }

        // The web view loads nothing but data, the entry's own files, and nothing from the web.
        for (QString address : loadedAddresses(html)) {
            // HTML escaping is undone before percent encoding, the reverse of how the address was
            // written: a%22b'&amp;c.png becomes a%22b'&c.png, then a"b'&c.png.
            address.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            const QString decoded = QUrl::fromPercentEncoding(address.toUtf8());
            const bool data = decoded.startsWith(QStringLiteral("data:"));
            const bool bareName = !decoded.contains(QLatin1Char('/')) && !decoded.contains(QLatin1Char(':'));
            // The slash after the folder keeps out a sibling whose name merely starts the same,
            // and the rest must be a plain file name without subfolders.
            const bool inEntryFolder = decoded.startsWith(entryFolder + QLatin1Char('/')) &&
                                       !decoded.mid(entryFolder.size() + 1).contains(QLatin1Char('/')) &&
                                       !decoded.contains(QStringLiteral(".."));
            EXPECT_TRUE(data || bareName || inEntryFolder) << address.toStdString();
        }
        static const QRegularExpression web(QStringLiteral("https?://"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression anchor(QStringLiteral("<a href=\"https?://"));
        // Each anchor match contains one web match, so equal counts mean that no web address
        // stands anywhere else.
        EXPECT_EQ(int(html.count(web)), int(html.count(anchor))) << "the web only in <a href>";
    }
}
