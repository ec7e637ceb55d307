/*
 * Builds a fixed column of widgets once and lets the owning screen strip it down as an export
 * moves on. The constructor creates the widgets and keeps them in member pointers; stopActivity
 * and removePreview each take one out and null its pointer, so its accessor returns null from then
 * on. setMessage changes only the status text.
 */
#include "exportimport/ui/ExportProgressPanel.h"

#include <QAccessible>
#include <QVBoxLayout>

ExportProgressPanel::ExportProgressPanel(bool withPreview, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 24, 20, 24);
    layout->setSpacing(16);
    // One part of the spare height goes above the content and two parts below it (the stretch
    // added last), so with 300 spare pixels the content starts 100 further down.
    layout->addStretch(1);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Plain text shows characters such as < as they are instead of reading them as rich text.
    m_message->setTextFormat(Qt::PlainText);
    QFont font = m_message->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    m_message->setFont(font);
    layout->addWidget(m_message);

    m_activity = new QProgressBar(this);
    m_activity->setObjectName(QStringLiteral("activityIndicatorView"));
    m_activity->setAccessibleName(QStringLiteral("Exporting"));
    // A range of 0 to 0 makes Qt draw a busy bar with no percentage.
    m_activity->setRange(0, 0);
    m_activity->setTextVisible(false);
    m_activity->setMaximumWidth(240);
    m_activity->setFixedHeight(6);
    layout->addWidget(m_activity, 0, Qt::AlignHCenter);

    if (withPreview) {
        m_preview = new QFrame(this);
        m_preview->setObjectName(QStringLiteral("renderingPreviewView"));
        m_preview->setAccessibleName(QStringLiteral("Rendering Preview"));
        m_preview->setFixedSize(300, 250);
        // A light gray rounded border around whatever the pages show.
        m_preview->setStyleSheet(QStringLiteral(
            "#renderingPreviewView { border: 1px solid lightgray; border-radius: 4px; background: white; }"));
        layout->addWidget(m_preview, 0, Qt::AlignHCenter);
    }

    m_manage = new QPushButton(QStringLiteral("Save As..."), this);
    m_manage->setObjectName(QStringLiteral("manageExportButton"));
    m_manage->setAccessibleName(QStringLiteral("Save As..."));
    m_manage->setToolTip(QStringLiteral("Save the export where you choose (Ctrl+S)"));
    m_manage->setShortcut(QKeySequence::Save);
    m_manage->setDefault(true);
    m_manage->setMinimumWidth(160);
    layout->addWidget(m_manage, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void ExportProgressPanel::setMessage(const QString& text) {
    if (m_message->text() == text) return;
    m_message->setText(text);
    QAccessibleEvent event(m_message, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ExportProgressPanel::stopActivity() {
    // Null once the bar is gone, so a second call does nothing. deleteLater leaves the deletion to
    // the event loop, hence the hide first.
    if (!m_activity) return;
    m_activity->hide();
    m_activity->deleteLater();
    m_activity = nullptr;
}

void ExportProgressPanel::removePreview() {
    // Null both after a removal and when the panel was built without a preview, so callers need
    // not know which.
    if (!m_preview) return;
    m_preview->hide();
    m_preview->deleteLater();
    m_preview = nullptr;
}
