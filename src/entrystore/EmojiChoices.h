#pragma once

#include <QStringList>

// The fixed lists the metadata editor offers for an entry's mood and weather.
// Both end with the none marker "🚫"; choosing it stores no value. Emoji are
// compared as exact code-point sequences, variation selectors included.

// 35 mood emoji, in display order.
const QStringList& moodEmojiChoices();

// 11 weather emoji, in display order; holds every emoji automatic weather gives.
const QStringList& weatherEmojiChoices();

// The word a screen reader says for a mood or weather choice ("Happy",
// "Sunny", "No Mood"); anything not among the choices is its own name.
QString moodEmojiName(const QString& emoji);
QString weatherEmojiName(const QString& emoji);
