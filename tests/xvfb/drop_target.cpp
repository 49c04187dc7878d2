// Another program to drop on, for the tests: a window at (X, Y) that writes what a drop gives it
// into FOLDER: image.png (the image/png bytes), urls.txt (the text/uri-list, one URL a line) and
// formats.txt, then done (an empty file, written last). Usage: drop_target X Y FOLDER
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

void save(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString into) : folder(std::move(into)) {
        setWindowTitle(QStringLiteral("glyphwell-drop-target"));
        setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
        setAcceptDrops(true);
    }

protected:
    // The title says that a drag is over the window, so a test lets the button go then.
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override {
        e->acceptProposedAction();
        setWindowTitle(QStringLiteral("glyphwell-drop-target over"));
    }
    void dropEvent(QDropEvent* e) override {
        const QMimeData* offer = e->mimeData();
        save(folder + QStringLiteral("/formats.txt"), offer->formats().join(QLatin1Char('\n')).toUtf8());
        if (offer->hasFormat(QStringLiteral("image/png")))
            save(folder + QStringLiteral("/image.png"), offer->data(QStringLiteral("image/png")));
        QByteArray urls;
        for (const QUrl& url : offer->urls())
            urls += url.toString().toUtf8() + '\n';
        save(folder + QStringLiteral("/urls.txt"), urls);
        e->acceptProposedAction();
        save(folder + QStringLiteral("/done"), {});
    }

private:
    QString folder;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    DropTarget target(QString::fromLocal8Bit(argv[3]));
    target.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 120, 120);
    target.show();
    return app.exec();
}
