// Another Wayland client for the tests: shows a picture file, pixel for pixel, in a window of its
// size whose app id is glyphwell-test-picture, until it is ended.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class Picture : public QWidget {
public:
    explicit Picture(QImage shown) : image(std::move(shown)) {
        setFixedSize(this->image.size());
        setWindowTitle(QStringLiteral("known picture"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image); }

private:
    QImage image;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("glyphwell-test-picture"));
    QImage image(argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (image.isNull()) {
        std::fprintf(stderr, "usage: show_picture PICTURE\n");
        return 2;
    }
    Picture window(image);
    window.show();
    return app.exec();
}
