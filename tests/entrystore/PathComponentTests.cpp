/*
 * Checks which names PathComponent::isSafe accepts as one path component, running a table of names
 * and printing the one that fails.
 */
#include "entrystore/PathComponent.h"

#include <gtest/gtest.h>

TEST(PathComponent, AcceptsOnlySingleComponents) {
    struct Case {
        QString name;
        bool safe;
    };
    // Dots alone rule out only "." and ".."; "..." and a leading dot pass, while a slash or NUL is
    // refused.
    const Case cases[] = {
        {QStringLiteral("ENTRY_1B4E28BA-2FA1-11D2-883F-0016D3CCA427"), true},
        {QStringLiteral("My Journal"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("..."), true},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/"), false},
        {QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathComponent::isSafe(c.name), c.safe) << c.name.toStdString();
}
