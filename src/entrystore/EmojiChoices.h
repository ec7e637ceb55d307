#pragma once

#include <QStringList>

// The fixed lists the metadata editor offers for an entry's mood and weather.
// Both end with the none marker "🚫"; choosing it stores no value. Emoji are
// compared as exact code-point sequences, variation selectors included.

// 35 mood emoji, in display order.
const QStringList& moodEmojiChoices();

// 11 weather emoji, in display order; holds every emoji automatic weather gives.
const QStringList& weatherEmojiChoices();
