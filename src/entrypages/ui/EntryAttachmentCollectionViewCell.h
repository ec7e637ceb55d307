#pragma once

#include "core/ui/AsyncImageView.h"
#include "entrystore/EntryV3.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QTimer;

// A small spinning arc shown while something is on its way.
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicatorView(QWidget* parent = nullptr);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    int m_angle = 0;
};

// One cell of the attachment strip: a rounded tile with a soft shadow. A
// cell's objectName is the reuse identifier it was made for. Clicks, Return
// and Space activate it; Left and Right ask for the neighbour; the context
// menu comes from a right click, the Menu key or Shift+F10.
class EntryAttachmentCollectionViewCell : public QWidget {
    Q_OBJECT
public:
    EntryAttachmentCollectionViewCell(const QString& reuseIdentifier, bool smallSized, QWidget* parent = nullptr);

    bool smallSized() const { return m_smallSized; }
    int cornerRadius() const { return m_cornerRadius; }
    // The view clipped to the cell's rounded shape.
    QWidget* roundedTarget() const { return m_roundedTarget; }
    // Sets the corner radius (16 small, 32 normal) on the cell and its rounded target.
    virtual void applyCornerRadius();

    // The tile's side, without the shadow's margin.
    static int tileSide(bool smallSized) { return smallSized ? 56 : 112; }
    static constexpr int shadowMargin = 4;

    QSize sizeHint() const override;

signals:
    void activated();
    void contextMenuRequested(const QPoint& globalPosition);
    void stepRequested(int direction);
    // The pointer moved far enough with the button down to start a drag.
    void dragRequested();

protected:
    void setRoundedTarget(QWidget* target) { m_roundedTarget = target; }
    QRect tileRect() const;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_smallSized = false;
    int m_cornerRadius = 32;
    QPointer<QWidget> m_roundedTarget;
    std::optional<QPoint> m_pressPosition;
};

// The thumbnail of one attachment. Bound to an attachment while visible; a
// file that is still to come is looked for again every second.
class EntryAttachmentImageCollectionViewCell : public EntryAttachmentCollectionViewCell {
    Q_OBJECT
public:
    // What the cell shows.
    enum class Display {
        unbound,  // nothing (not on screen)
        loading,  // spinner, thumbnail on its way
        waiting,  // spinner, file still to come, retry pending
        shown,    // the thumbnail
        file,     // a file symbol with the extension (not an image)
        failed,   // a warning symbol (an image that cannot be decoded)
        empty,    // no location for the file
        unreadable,  // a warning symbol: a link, FIFO, socket, device or too large, left unread
    };

    static constexpr int retryIntervalMs = 1000;
    static const QString imageLabel;      // "Image Attachment"
    static const QString notLoadedLabel;  // "Image Attachment; Not loaded"
    static const QString fileLabel;       // "File Attachment"
    static const QString unreadableLabel;  // "Attachment; Can't be read"

    EntryAttachmentImageCollectionViewCell(const QString& reuseIdentifier, bool smallSized, QWidget* parent = nullptr);
    ~EntryAttachmentImageCollectionViewCell() override;

    AsyncImageView* imageView() const { return m_imageView; }
    ActivityIndicatorView* activityIndicatorView() const { return m_spinner; }
    EntryV3::Ptr entry() const { return m_entry; }
    std::optional<QString> filename() const { return m_filename; }
    bool loaded() const { return m_loaded; }
    QTimer* reloadTimer() const { return m_reloadTimer; }
    Display display() const { return m_display; }

    // Forgets the attachment and its thumbnail; stops the spinner and any retry.
    virtual void resetContent();
    // Binds the cell to an attachment and starts loading its thumbnail.
    virtual void configure(const EntryV3::Ptr& entry, const QString& filename);
    // Loads again while bound.
    virtual void retryLoad();
    virtual void loadThumbnail(std::function<void(bool shown, AsyncImageView::Outcome outcome)> completion);

private:
    void retryCompletion(bool shown, AsyncImageView::Outcome outcome);
    void setDisplay(Display display);
    void dropTimer();

    AsyncImageView* m_imageView = nullptr;
    ActivityIndicatorView* m_spinner = nullptr;
    EntryV3::Ptr m_entry;
    std::optional<QString> m_filename;
    bool m_loaded = false;
    QTimer* m_reloadTimer = nullptr;
    Display m_display = Display::unbound;
};

// The last cell of the strip, which adds attachments.
class EntryAddAttachmentCollectionViewCell : public EntryAttachmentCollectionViewCell {
    Q_OBJECT
public:
    EntryAddAttachmentCollectionViewCell(const QString& reuseIdentifier, bool smallSized, QWidget* parent = nullptr);
    QLabel* addLabel() const { return m_addLabel; }
    void applyCornerRadius() override;

private:
    QLabel* m_addLabel = nullptr;
};
