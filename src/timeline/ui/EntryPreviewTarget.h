#pragma once

#include "entrystore/EntryV3.h"

#include <QtGlobal>

// A screen that shows one entry read-only, as the preview beside a timeline
// row's context menu. The entry page implements it; the timeline finds it by
// storyboard id, so the timeline never links the entry pages.
class EntryPreviewTarget {
public:
    virtual ~EntryPreviewTarget() = default;
    // The entry and its index in the open journal's visible list; the screen
    // neither edits nor saves it.
    virtual void showEntryForPreview(const EntryV3::Ptr& entry, qint64 index) = 0;
};
