#pragma once

// The pages "Experience" (split view, sort orders, previews, the day shown
// first, focused editing, page curl) and "DateFormats" (the dates of the
// timeline rows and of the entry page).
namespace ExperiencePages {

void registerPages();

}  // namespace ExperiencePages
