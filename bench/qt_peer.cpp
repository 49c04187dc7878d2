// The plain Qt program the browser is measured against: a window with a sorted QListWidget of the
// icons in the current folder and a QLabel that shows the selected one through QImageReader.
#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt peer"));
    window.setFixedSize(260, 200);
    auto* list = new QListWidget(&window);
    list->setGeometry(0, 0, 200, 200);
    list->setUniformItemSizes(true);
    list->addItems(QDir::current().entryList({QStringLiteral("*.ico")}, QDir::Files));
    list->sortItems();
    auto* label = new QLabel(&window);
    label->setGeometry(210, 10, 37, 33);
    QObject::connect(list, &QListWidget::currentTextChanged, label, [label](const QString& name) {
        QImageReader reader(name);
        label->setPixmap(QPixmap::fromImage(reader.read()));
    });
    window.show();
    return app.exec();
}
