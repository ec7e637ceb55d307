/*
 * Keeps one process-wide table of boards, each with its screen factories, initial screen and
 * segues, and makes screens and segues from it. The static functions change the table, while the
 * object's lookups find their board by name at the time of the call, so handles with the same name
 * share one board and see later registrations. A segue can be made once both its own entry and its
 * destination's factory are registered, in either order.
 */
#include "platform/ui/Storyboard.h"

#include "platform/ui/ViewController.h"

#include <QHash>

namespace {

struct SegueEntry {
    QString destination;
    StoryboardSegue::Kind kind;
    std::optional<ViewController::ModalPresentationStyle> presentationStyle;
};

struct Board {
    QHash<QString, Storyboard::Factory> screens;
    QString initial;
    // "source\ncsegue" -> entry; an empty source matches every screen.
    QHash<QString, SegueEntry> segues;
};

// Filled at start-up and read by the screens, all on the main thread.
QHash<QString, Board>& boards() {
    static QHash<QString, Board> all;
    return all;
}

// The line break keeps the two parts apart: source "list" with segue "open" gives "list\nopen",
// and an empty source gives "\nopen".
QString segueKey(const QString& source, const QString& segue) { return source + QLatin1Char('\n') + segue; }

}  // namespace

Storyboard::Storyboard(QString name) : m_name(std::move(name)) {}

// Null for an unknown board or identifier, an empty factory, or a factory that returns null. The
// lookup uses constFind because operator[] would add an empty board on a miss.
ViewController* Storyboard::instantiateViewController(const QString& identifier) const {
    const auto board = boards().constFind(m_name);
    if (board == boards().constEnd()) return nullptr;
    const auto factory = board->screens.constFind(identifier);
    if (factory == board->screens.constEnd() || !*factory) return nullptr;
    ViewController* controller = (*factory)();
    // makeSegue reads this identifier back from a source screen to find the segues that leave it.
    if (controller) controller->setStoryboardIdentity(m_name, identifier);
    return controller;
}

ViewController* Storyboard::instantiateInitialViewController() const {
    const auto board = boards().constFind(m_name);
    if (board == boards().constEnd() || board->initial.isEmpty()) return nullptr;
    return instantiateViewController(board->initial);
}

bool Storyboard::contains(const QString& identifier) const {
    const auto board = boards().constFind(m_name);
    return board != boards().constEnd() && board->screens.contains(identifier);
}

bool Storyboard::containsSegue(const QString& segueIdentifier, const QString& sourceIdentifier) const {
    const auto board = boards().constFind(m_name);
    if (board == boards().constEnd()) return false;
    // An entry for this very source wins over the general one, in the same order as in makeSegue.
    // If the winner's destination has no factory, the general entry is not tried.
    auto entry = board->segues.constFind(segueKey(sourceIdentifier, segueIdentifier));
    if (entry == board->segues.constEnd()) entry = board->segues.constFind(segueKey(QString(), segueIdentifier));
    return entry != board->segues.constEnd() && board->screens.contains(entry->destination);
}

std::optional<StoryboardSegue> Storyboard::makeSegue(const QString& segueIdentifier, ViewController* source) const {
    const auto board = boards().constFind(m_name);
    if (!source || board == boards().constEnd()) return std::nullopt;
    auto entry = board->segues.constFind(segueKey(source->storyboardIdentifier(), segueIdentifier));
    if (entry == board->segues.constEnd()) entry = board->segues.constFind(segueKey(QString(), segueIdentifier));
    if (entry == board->segues.constEnd()) return std::nullopt;
    // Built last, so a failed lookup leaves no unused screen behind.
    ViewController* destination = instantiateViewController(entry->destination);
    if (!destination) return std::nullopt;
    return StoryboardSegue(segueIdentifier, source, destination, entry->kind, entry->presentationStyle);
}

void Storyboard::registerViewController(const QString& storyboard, const QString& identifier, Factory factory) {
    // The first registration creates the board; registering an identifier again replaces its
    // factory.
    boards()[storyboard].screens.insert(identifier, std::move(factory));
}

void Storyboard::setInitialViewController(const QString& storyboard, const QString& identifier) {
    boards()[storyboard].initial = identifier;
}

void Storyboard::registerSegue(const QString& storyboard, const QString& sourceIdentifier,
                               const QString& segueIdentifier, const QString& destinationIdentifier,
                               StoryboardSegue::Kind kind,
                               std::optional<ViewController::ModalPresentationStyle> presentationStyle) {
    boards()[storyboard].segues.insert(segueKey(sourceIdentifier, segueIdentifier),
                                       SegueEntry{destinationIdentifier, kind, presentationStyle});
}

void Storyboard::removeAll(const QString& storyboard) { boards().remove(storyboard); }
