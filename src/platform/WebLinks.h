#pragma once

#include <QUrl>

#include <functional>

// Opens a web page in the person's browser. Only http and https addresses
// are handed on: a link in a text never starts another program.
namespace WebLinks {

// False when the address is not a web page or the desktop could not open it.
bool open(const QUrl& url);
bool isWebAddress(const QUrl& url);

// Tests see the addresses instead of a browser starting; none restores it.
void setOpenerForTesting(std::function<bool(const QUrl&)> opener);

}  // namespace WebLinks
