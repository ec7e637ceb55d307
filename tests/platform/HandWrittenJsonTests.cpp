/*
 * Feeds hand-edited JSON texts to the reader from one table and checks what comes back. Each row
 * goes through HandWrittenJson::read once, and the row decides which part of the result is
 * compared: the document in compact form, or the reason and the place where reading stopped. The
 * slips are compared for both outcomes, so a reading that fails is expected to list none.
 */
#include "platform/HandWrittenJson.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Slip = HandWrittenJson::Slip;

struct Case {
    const char* what;
    QByteArray text;
    std::optional<QByteArray> plain;  // the document read, as compact JSON; none: not read
    QList<Slip> slips = {};
    int line = 0;  // where a reading that failed stopped
    int column = 0;
};

// The slips of hand-editing are read past and told by line, in order; a
// text that is still no JSON says where its reading stopped, in characters.
TEST(HandWrittenJson, SlipsAreReadPastAndToldByLine) {
    // Positions count from 1. In the row with two é, the stray x is the 13th character of its line
    // but the 15th byte, so counting bytes would fail. The 15 characters with the unclosed comment
    // stop at column 16, one past the end.
    const Case cases[] = {
        {"plain JSON", R"({"a": 1, "b": [true, "x"]})", R"({"a":1,"b":[true,"x"]})"},
        {"a line comment", "{\n  // the calendar\n  \"a\": 1\n}", R"({"a":1})", {{2, Slip::comment}}},
        {"a comment after a value", "{\n  \"a\": 1, /* why */\n  \"b\": true\n}", R"({"a":1,"b":true})",
         {{2, Slip::comment}}},
        {"a comma after the last member", "{\n  \"a\": 1,\n  \"b\": 2,\n}", R"({"a":1,"b":2})",
         {{3, Slip::trailingComma}}},
        {"commas after the last items", "{\n  \"a\": [1, 2,],\n}", R"({"a":[1,2]})",
         {{2, Slip::trailingComma}, {2, Slip::trailingComma}}},
        {"comment marks inside a text are text", "// top\n{\"a\": \"// not /* a */ comment\"}",
         R"({"a":"// not /* a */ comment"})", {{1, Slip::comment}}},
        {"a comment over lines, then a comment and a comma",
         "{\n  \"a\": 1 /* two\n  lines */,\n  \"b\": 2, // last\n}", R"({"a":1,"b":2})",
         {{2, Slip::comment}, {4, Slip::comment}, {4, Slip::trailingComma}}},
        {"a byte order mark", "\xEF\xBB\xBF{\"a\": 1}", R"({"a":1})"},
        {"a missing comma", "{\n  \"a\": 1\n  \"b\": 2\n}", std::nullopt, {}, 3, 3},
        {"columns count characters", "{\n  \"\xC3\xA9\": \"\xC3\xA9\", x\n}", std::nullopt, {}, 2, 13},
        {"a comment never closed", "{\"a\": 1 /* open", std::nullopt, {}, 1, 16},
        {"a comment alone", "// nothing else\n", std::nullopt, {}, 2, 1},
        {"broken UTF-8 in a text", "{\n\"a\": \"\xFF\"}", std::nullopt, {}, 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HandWrittenJson::Result read = HandWrittenJson::read(c.text);
        // A mismatch ends the test here, because the branch below dereferences read.document on
        // the strength of c.plain.
        ASSERT_EQ(read.document.has_value(), c.plain.has_value()) << read.reason.toStdString();
        if (c.plain) {
            EXPECT_EQ(read.document->toJson(QJsonDocument::Compact), *c.plain);
        } else {
            EXPECT_FALSE(read.reason.isEmpty());
            EXPECT_EQ(read.line, c.line);
            EXPECT_EQ(read.column, c.column);
        }
        // Order counts: where the last line has a comma and then a comment, the comment is still
        // expected first.
        EXPECT_EQ(read.slips, c.slips);
    }
}

}  // namespace
