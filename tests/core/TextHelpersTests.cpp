/*
 * Pins down four text functions by comparing their results with known answers: a SHA-256 digest,
 * its lowercase hex form, an edit distance and a word count. Table rows hold UTF-16 literals that
 * become QString just before the call. No state passes between the tests.
 */
#include "core/Hashing.h"
#include "core/StringHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(Hashing, Sha256AndLowercaseHex) {
    EXPECT_EQ(hexString(sha256(QByteArrayLiteral("1234"))),
              QStringLiteral("03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"));
    EXPECT_EQ(sha256(QByteArray()).size(), 32);
    // The length 3 is explicit because the first byte is zero; measured as a C string, the array
    // would be empty.
    EXPECT_EQ(hexString(QByteArray("\x00\xab\x10", 3)), QStringLiteral("00ab10"));
    EXPECT_EQ(hexString(QByteArray()), QString());
    const QString passcodeHash = hexString(sha256(QStringLiteral("98\u00e97").toUtf8()));
    EXPECT_EQ(passcodeHash.size(), 64);
    EXPECT_EQ(passcodeHash, passcodeHash.toLower());
}

TEST(TextHelpers, LevenshteinCountsUserPerceivedCharacters) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int distance;
    };
    // "flaw" to "lawn" costs 2: drop the f, append the n.
    const Case cases[] = {
        {u"flaw", u"lawn", 2},
        {u"", u"abc", 3},
        {u"abc", u"", 3},
        {u"", u"", 0},
        {u"kitten", u"sitting", 3},
        {u"same", u"same", 0},
        {u"\U0001F44D\U0001F3FDa", u"a", 1},                      // emoji with skin tone is one character
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"x", 1},  // a ZWJ family is one character
        {u"e\u0301t\u00e9", u"\u00e9te\u0301", 0},                 // canonically equivalent accents
        {u"\U0001F600", u"\U0001F601", 1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf16(c.a);
        const QString b = QString::fromUtf16(c.b);
        EXPECT_EQ(levenshtein(a, b), c.distance) << a.toStdString() << " / " << b.toStdString();
        // Swapping the arguments must not change the distance.
        EXPECT_EQ(levenshtein(b, a), c.distance) << b.toStdString() << " / " << a.toStdString();
    }
}

TEST(TextHelpers, WordCountUsesWordBreaks) {
    struct Case {
        const char16_t* text;
        int words;
    };
    // Apostrophes and decimal points stay inside a word, so "3.14 and 42" gives 3, while
    // punctuation alone gives 0.
    const Case cases[] = {
        {u"", 0},
        {u"   \n\t ", 0},
        {u"... , ! ?", 0},
        {u"Hello, world!", 2},
        {u"It's a dog's life.", 4},
        {u"3.14 and 42", 3},
        {u"one\ntwo\u2028three", 3},
        {u"caf\u00e9 na\u00efve", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordCount(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();

    // The trailing space must not add a word.
    QString large;
    for (int i = 0; i < 100'000; ++i)
        large += QStringLiteral("word ");
    EXPECT_EQ(wordCount(large), 100'000);
}

}  // namespace
