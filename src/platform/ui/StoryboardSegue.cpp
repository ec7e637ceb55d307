/*
 * Carries out a prepared transition by handing the destination to the source's show, detail or
 * present method, then disposes of a destination that found no place.
 */
#include "platform/ui/StoryboardSegue.h"

StoryboardSegue::StoryboardSegue(QString identifier, ViewController* source, ViewController* destination, Kind kind,
                                 std::optional<ViewController::ModalPresentationStyle> presentationStyle)
    : m_identifier(std::move(identifier)),
      m_source(source),
      m_destination(destination),
      m_kind(kind),
      m_presentationStyle(presentationStyle) {}

void StoryboardSegue::perform() {
    // Both are QPointers, as either screen can be deleted between making the segue and performing
    // it.
    if (!m_source || !m_destination) return;
    switch (m_kind) {
    case Kind::Show: m_source->showViewController(m_destination, m_source); break;
    case Kind::ShowDetail: m_source->showDetailViewController(m_destination, m_source); break;
    case Kind::Present:
        // Set before presenting; without a style the destination keeps its own.
        if (m_presentationStyle) m_destination->setModalPresentationStyle(*m_presentationStyle);
        m_source->present(m_destination, true);
        break;
    }
    // A destination nobody took (the source already presents something) is not kept.
    if (m_destination && !m_destination->parentWidget() && !m_destination->presentingViewController() &&
        !m_destination->parentViewController() && !m_destination->waitsToBePresented())
        m_destination->deleteLater();
}
