#pragma once

#include "entrystore/EntryV3.h"

#include <QList>

// The window's editors of entry texts, as writers outside the window (the
// watch companion) ask about them before they change an entry in memory.
// Pages live in a library built on the shell, so they register here. Main
// thread only.
class OpenEntryEditors {
public:
    class Editor {
    public:
        virtual ~Editor() = default;
        // The entry whose text the editor holds; null when it holds none.
        virtual EntryV3::Ptr editedEntry() const = 0;
        // Words typed here that are not on disk yet: typed, being saved, or
        // kept after a failed save.
        virtual bool hasUnsavedWords() const = 0;
        // The entry was changed by another writer while the editor held no
        // unsaved words: show the entry's text, keeping the caret.
        virtual void entryChangedElsewhere() = 0;
        // Gives the entry the words typed here that it does not hold yet,
        // without saving (the program is about to stop).
        virtual void handTypedWordsToEntry() = 0;
        // A save of the entry made outside the editor ended: its changes
        // reached the disk (its folder came back), or failed for a new reason.
        virtual void entrySavedElsewhere() = 0;
    };

    OpenEntryEditors() = delete;

    // The longest text, in characters as a person counts them (an emoji or a
    // letter with its accents is one), an editor lays out anew within a frame
    // or two; a writer outside the window changes no open entry to a longer one.
    static constexpr qsizetype largestTextShownAnew = 16 * 1024;
    // The same for a run without a space or line break, which lays out slower.
    static constexpr qsizetype longestWordShownAnew = 4 * 1024;
    // And in UTF-8 bytes: a character may join any number of marks, and each
    // is laid out.
    static constexpr qsizetype largestTextBytesShownAnew = 64 * 1024;
    // Whether an editor lays out this text anew within a frame or two.
    static bool showsAnewAtOnce(const QString& text);

    static void add(Editor* editor);
    static void remove(Editor* editor);
    // Some editor of the entry, or the entry itself, holds changes not on disk.
    static bool hasUnsavedWords(const EntryV3::Ptr& entry);
    // Some editor holds the entry's text.
    static bool isOpen(const EntryV3::Ptr& entry);
    // Tells every editor of the entry.
    static void changedElsewhere(const EntryV3::Ptr& entry);
    static void savedElsewhere(const EntryV3::Ptr& entry);
    // Every editor gives its entry the words typed there.
    static void handTypedWordsToEntries();

private:
    static QList<Editor*>& editors();
    static void tellEditorsOf(const EntryV3::Ptr& entry, void (Editor::*tell)());
};
