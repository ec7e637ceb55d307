#pragma once

// The page "EntryText": the text sizes of the timeline's previews and of the
// entry page, the widest the entry page's text may run, and the previews.
namespace EntryTextPage {

void registerPage();

}  // namespace EntryTextPage
