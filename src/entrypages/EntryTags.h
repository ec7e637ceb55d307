#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The rules of an entry's tag list, which may be missing altogether (an entry
// that never had tags), empty, or hold tags in the user's order. Each change
// gives the list to store, or none when nothing is to be stored.
namespace EntryTags {

// Trims, drops every white-space character inside, then every leading "#":
// " #work " and "# my tag" become "work" and "mytag"; "##" becomes "".
QString normalised(const QString& text);

// The normalised text appended. None when it is empty or already present
// (case matters: "Work" is not "work"). A missing list becomes a list of the
// one tag.
std::optional<QStringList> adding(const std::optional<QStringList>& tags, const QString& text);

// Every tag equal to `from` (as stored) removed, then the normalised new name
// appended unless present: renaming moves the tag to the end and merges it
// into an existing one. None when the new name is empty or there is no list.
std::optional<QStringList> renaming(const std::optional<QStringList>& tags, const QString& from, const QString& to);

// Every tag equal to the given text, exactly as stored, removed. None when
// there is no list.
std::optional<QStringList> removing(const std::optional<QStringList>& tags, const QString& tag);

struct Move {
    QStringList tags;
    qsizetype from = 0;
    qsizetype to = 0;  // the destination clamped to the list
};
// The first occurrence of the tag moved to the destination position, clamped
// to the list (a drop on the add item after the last tag moves to the end).
// None when there is no list or the tag is not in it.
std::optional<Move> moving(const std::optional<QStringList>& tags, const QString& tag, qsizetype destination);

}  // namespace EntryTags
