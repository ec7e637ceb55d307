#pragma once

#include <QString>

#include <functional>

// One button of an alert: its title, its style and what it does.
class AlertAction {
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void(const AlertAction&)>;

    explicit AlertAction(QString title = {}, Style style = Style::Default, Handler handler = {})
        : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}

    QString title() const { return m_title; }
    Style style() const { return m_style; }
    // What the button does, in words a screen reader speaks after its title
    // ("Deletes the journal 'Notes' and its 2 entries").
    QString accessibilityHint() const { return m_accessibilityHint; }
    AlertAction& setAccessibilityHint(QString hint) {
        m_accessibilityHint = std::move(hint);
        return *this;
    }
    bool hasHandler() const { return static_cast<bool>(m_handler); }
    void run() const {
        if (m_handler) m_handler(*this);
    }

private:
    QString m_title;
    Style m_style;
    Handler m_handler;
    QString m_accessibilityHint;
};
