#pragma once

#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QString>

#include <optional>

// A named transition from one screen to another, made by Storyboard for
// ViewController::performSegue. The source can configure the destination in
// prepareForSegue before the segue is performed.
class StoryboardSegue {
public:
    enum class Kind {
        Show,        // pushed on the source's navigation stack, else presented
        ShowDetail,  // the detail of the split view around the source, else presented
        Present,     // presented modally over the source
    };

    StoryboardSegue(QString identifier, ViewController* source, ViewController* destination, Kind kind,
                    std::optional<ViewController::ModalPresentationStyle> presentationStyle = std::nullopt);

    QString identifier() const { return m_identifier; }
    ViewController* source() const { return m_source; }
    ViewController* destination() const { return m_destination; }
    Kind kind() const { return m_kind; }

    void perform();

private:
    QString m_identifier;
    QPointer<ViewController> m_source;
    QPointer<ViewController> m_destination;
    Kind m_kind;
    std::optional<ViewController::ModalPresentationStyle> m_presentationStyle;
};
