// Another program to drag from, for the tests: a window at (X, Y) whose press starts a drag of
// the files named, as a file manager's would. Usage: drag_source X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> files) : urls(std::move(files)) {
        setWindowTitle(QStringLiteral("glyphwell-drag-source"));
        setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* offer = new QMimeData;
        offer->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(offer);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> urls;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i)
        urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource source(urls);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 80, 80);
    source.show();
    return app.exec();
}
