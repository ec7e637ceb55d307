#pragma once

#include "entrystore/EntryV3.h"

// The top screen of "PDFDirectExportNVC": the export of one entry as PDF.
// The export screens implement it and register the screen; the entry pager
// knows only this.
class SingleEntryExportScreen {
public:
    virtual ~SingleEntryExportScreen() = default;
    virtual void configure(const EntryV3::Ptr& singleEntry) = 0;
};
