#pragma once

class QFileDialog;

// Qt's file dialog reads the start of every file it lists to name its kind. A
// file that never answers (/proc/kmsg, a hung network mount) then freezes the
// whole window, so every dialog of ours names kinds by the file's name alone.
namespace FileDialogs {

void nameKindsByFileName(QFileDialog* dialog);
bool namesKindsByFileName(const QFileDialog* dialog);

}  // namespace FileDialogs
