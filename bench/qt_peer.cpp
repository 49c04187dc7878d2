// The plain Qt program the browser is measured against, as lean as plain Qt makes it: a window
// with a QListView over a QStringListModel of the icons in the current folder, sorted once, and a
// QLabel that shows the selected one through QImageReader.
#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QStringListModel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt peer"));
    window.setFixedSize(260, 200);
    QStringList names = QDir::current().entryList({QStringLiteral("*.ico")}, QDir::Files, QDir::Unsorted);
    names.sort();
    QStringListModel model(names);
    auto* list = new QListView(&window);
    list->setGeometry(0, 0, 200, 200);
    list->setUniformItemSizes(true);
    list->setModel(&model);
    auto* label = new QLabel(&window);
    label->setGeometry(210, 10, 37, 33);
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, label,
                     [label](const QModelIndex& current) {
                         QImageReader reader(current.data().toString());
                         label->setPixmap(QPixmap::fromImage(reader.read()));
                     });
    window.show();
    return app.exec();
}
