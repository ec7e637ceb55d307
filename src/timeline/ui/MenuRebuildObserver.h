#pragma once

// Asks for a menu-bar rebuild whenever the open journal's model loads,
// unloads, selects, creates or deletes: the menu's enabled states are read
// from it only when rebuilt. Installed once at start-up; main thread.
void installMenuRebuildObserver();
