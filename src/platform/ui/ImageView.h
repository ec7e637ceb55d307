#pragma once

#include <QImage>
#include <QWidget>

// Shows one image, scaled into the view by its content mode. A null image
// shows nothing.
class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { ScaleAspectFit, ScaleAspectFill, ScaleToFill, Center };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);

    virtual QImage image() const { return m_image; }
    virtual void setImage(const QImage& image);

    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    QSize sizeHint() const override;

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    ContentMode m_contentMode = ContentMode::ScaleAspectFit;
};
