#pragma once

#include "platform/ui/StoryboardSegue.h"

#include <QString>

#include <functional>
#include <optional>

class ViewController;

// The screens of a storyboard ("MainV3"), made by identifier, and the named
// segues between them. Each subsystem registers its screens at start-up; a
// Storyboard object is a light handle on one name. Main thread only.
class Storyboard {
public:
    using Factory = std::function<ViewController*()>;

    explicit Storyboard(QString name);
    QString name() const { return m_name; }

    // A new screen, carrying its storyboard identity; none for an unknown identifier.
    ViewController* instantiateViewController(const QString& identifier) const;
    ViewController* instantiateInitialViewController() const;
    bool contains(const QString& identifier) const;

    // The segue of that name leaving the source's screen entry, with a fresh
    // destination; none when there is no such segue.
    // Whether performing the segue from a screen with that identifier would
    // find a destination registered for it.
    bool containsSegue(const QString& segueIdentifier, const QString& sourceIdentifier = QString()) const;
    std::optional<StoryboardSegue> makeSegue(const QString& segueIdentifier, ViewController* source) const;

    static void registerViewController(const QString& storyboard, const QString& identifier, Factory factory);
    static void setInitialViewController(const QString& storyboard, const QString& identifier);
    // A segue from the screen entry sourceIdentifier (an empty one: from any
    // screen of the storyboard) to the entry destinationIdentifier.
    static void registerSegue(const QString& storyboard, const QString& sourceIdentifier,
                              const QString& segueIdentifier, const QString& destinationIdentifier,
                              StoryboardSegue::Kind kind,
                              std::optional<ViewController::ModalPresentationStyle> presentationStyle = std::nullopt);
    // Forgets a storyboard's screens and segues.
    static void removeAll(const QString& storyboard);

private:
    QString m_name;
};
