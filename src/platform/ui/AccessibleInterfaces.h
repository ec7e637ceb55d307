#pragma once

#include <QList>

class QObject;

// The accessibility cache keeps one interface per class an object was asked
// as: one made while the object was still being built (its class then is a
// base) stays beside the one made later. Removing one of them by id drops
// the object's every entry from the cache, so the others would stay behind
// unseen: still answering for the object under their old ids, and outliving
// it. Main thread.
namespace AccessibleInterfaces {

// Removes every interface the cache holds for these objects, so the next
// question makes one afresh.
void forget(const QList<const QObject*>& objects);

}  // namespace AccessibleInterfaces
