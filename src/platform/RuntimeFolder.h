#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// The user's private folder for sockets ($XDG_RUNTIME_DIR/penmoor) and the
// checks every socket in it makes: the folder is ours alone, and a peer is
// served only when it runs as the same user. Any thread.
namespace RuntimeFolder {

// $XDG_RUNTIME_DIR/penmoor, else "penmoor" in the runtime location Qt picks.
QString defaultPath();

// Makes the folder when missing and 0700 when it is not; false (with the
// reason) when it cannot, or when it is no real folder of this user.
bool preparePrivate(const QString& path, QString& error);

// The user id the peer of a connected local socket runs as; none when the
// system cannot tell.
std::optional<uid_t> peerUserId(qintptr socketDescriptor);
// The peer runs as this process's effective user.
bool peerIsSameUser(qintptr socketDescriptor);

}  // namespace RuntimeFolder
