// Another program to drag from, for the tests: a window at (X, Y) whose press starts a drag, as a
// file manager's or an image viewer's would; its title ends in " taken" while a target takes it,
// and in " answered ACTION" once the drop is done. Usage: drag_source X Y FILE... (the files' URLs),
// drag_source X Y --data TYPE FILE (the file's bytes as TYPE, no URL), or drag_source X Y --image
// FILE (the decoded picture, as Qt offers an image of its own).
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <functional>

class DragSource : public QWidget {
public:
    explicit DragSource(std::function<QMimeData*()> makeOffer) : offer(std::move(makeOffer)) {
        setWindowTitle(QStringLiteral("glyphwell-drag-source"));
        setWindowFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    }

protected:
    // The title says while the drag lasts whether the window under it takes the drop, so a test
    // lets the button go once it does.
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        drag->setMimeData(offer());
        connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
            setWindowTitle(action == Qt::IgnoreAction ? QStringLiteral("glyphwell-drag-source")
                                                      : QStringLiteral("glyphwell-drag-source taken"));
        });
        // Offered as a file manager offers its files, proposing Move; the title then says what the
        // target answered, which a file manager would act on (Move: delete the original).
        const Qt::DropAction answered = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        const char* name = answered == Qt::CopyAction   ? "copy"
                           : answered == Qt::MoveAction ? "move"
                           : answered == Qt::LinkAction ? "link"
                                                        : "none";
        setWindowTitle(QStringLiteral("glyphwell-drag-source answered ") + QLatin1String(name));
    }

private:
    std::function<QMimeData*()> offer;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QString first = QString::fromLocal8Bit(argv[3]);
    std::function<QMimeData*()> offer;
    if (first == QLatin1String("--data") && argc == 6) {
        QFile file(QString::fromLocal8Bit(argv[5]));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        offer = [type = QString::fromLocal8Bit(argv[4]), bytes = file.readAll()] {
            auto* data = new QMimeData;
            data->setData(type, bytes);
            return data;
        };
    } else if (first == QLatin1String("--image") && argc == 5) {
        QImage image(QString::fromLocal8Bit(argv[4]));
        if (image.isNull())
            return 2;
        offer = [image] {
            auto* data = new QMimeData;
            data->setImageData(image);
            return data;
        };
    } else {
        QList<QUrl> urls;
        for (int i = 3; i < argc; ++i)
            urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
        offer = [urls] {
            auto* data = new QMimeData;
            data->setUrls(urls);
            return data;
        };
    }
    DragSource source(offer);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 80, 80);
    source.show();
    return app.exec();
}
