/*
 * Keeps one list of registered editors for the whole process and answers from it whether an entry
 * is being edited and whether it has words not yet saved. An editor matches an entry when it holds
 * the same object or one that compares equal, so two loaded copies of an entry count as one. The
 * list holds plain pointers and owns nothing, so an editor has to be removed before it is
 * destroyed.
 */
#include "shell/OpenEntryEditors.h"

#include "core/StringHelpers.h"

QList<OpenEntryEditors::Editor*>& OpenEntryEditors::editors() {
    static QList<Editor*> registered;
    return registered;
}

void OpenEntryEditors::add(Editor* editor) {
    // An editor listed twice would be told twice of the same change.
    if (!editors().contains(editor)) editors().append(editor);
}

void OpenEntryEditors::remove(Editor* editor) { editors().removeAll(editor); }

bool OpenEntryEditors::hasUnsavedWords(const EntryV3::Ptr& entry) {
    if (!entry) return false;
    if (entry->hasModifications()) return true;
    for (const Editor* editor : std::as_const(editors())) {
        const EntryV3::Ptr edited = editor->editedEntry();
        if (edited && (edited == entry || *edited == *entry) && editor->hasUnsavedWords()) return true;
    }
    return false;
}

bool OpenEntryEditors::showsAnewAtOnce(const QString& text) {
    qsizetype bytes = 0;
    for (const QChar c : text) {
        // Each half of a surrogate pair stands for two of its four bytes.
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
        // Leaves before the walk over whole characters, and without counting the rest of a very
        // long text.
        if (bytes > largestTextBytesShownAnew) return false;
    }
    qsizetype characters = 0;
    qsizetype run = 0;
    bool atOnce = true;
    forEachCharacter(text, [&](qsizetype start, qsizetype) {
        ++characters;
        run = text.at(start).isSpace() ? 0 : run + 1;
        // Set anew for each character, so the false returned here has to end the walk; otherwise a
        // short word after an overlong one would turn the answer back to true.
        atOnce = characters <= largestTextShownAnew && run <= longestWordShownAnew;
        return atOnce;
    });
    return atOnce;
}

bool OpenEntryEditors::isOpen(const EntryV3::Ptr& entry) {
    if (!entry) return false;
    return std::any_of(editors().cbegin(), editors().cend(), [&entry](const Editor* editor) {
        const EntryV3::Ptr edited = editor->editedEntry();
        return edited && (edited == entry || *edited == *entry);
    });
}

void OpenEntryEditors::tellEditorsOf(const EntryV3::Ptr& entry, void (Editor::*tell)()) {
    if (!entry) return;
    // A copy: an editor may register or leave while it redraws.
    const QList<Editor*> current = editors();
    for (Editor* editor : current) {
        const EntryV3::Ptr edited = editor->editedEntry();
        if (edited && (edited == entry || *edited == *entry) && editors().contains(editor)) (editor->*tell)();
    }
}

void OpenEntryEditors::changedElsewhere(const EntryV3::Ptr& entry) { tellEditorsOf(entry, &Editor::entryChangedElsewhere); }

void OpenEntryEditors::savedElsewhere(const EntryV3::Ptr& entry) { tellEditorsOf(entry, &Editor::entrySavedElsewhere); }

void OpenEntryEditors::handTypedWordsToEntries() {
    for (Editor* editor : std::as_const(editors())) editor->handTypedWordsToEntry();
}
