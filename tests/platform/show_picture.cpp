// Test helper: shows a PNG at the top-left of the X screen, undecorated and unmanaged, until killed.
//   quorvel_show_picture PICTURE.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(QImage picture) : m_picture(std::move(picture)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_picture);
    }

private:
    QImage m_picture;
};

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull())
        return 1;
    PictureWindow window(picture);
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(QRect(QPoint(0, 0), picture.size()));
    window.show();
    return app.exec();
}
