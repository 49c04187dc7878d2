// Drag and drop: a file dropped shows as `glyphwell FILE` shows it, a folder is listed, a picture
// (a file or image data) is pasted by the dialog's Paste; the shown picture drags out as what Copy
// would give, as PNG and as a PNG file in the cache for file managers.
#include "qt_drag_drop.h"

#include "picture_transfer.h"
#include "qt_backend.h"
#include "shown_file.h"

#include <QBuffer>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <utility>

namespace qtwin {
namespace {

// The first URL's file or folder, when it is a local one that is there.
QString droppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile())
        return {};
    QFileInfo info(data->urls().first().toLocalFile());
    return info.isDir() || info.isFile() ? info.absoluteFilePath() : QString();
}

// A picture by its contents, whatever its name; icons and cursors are files to show, not pictures.
bool isPictureFile(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    return !format.isEmpty() && format != "ico" && format != "cur";
}

// A bitmap that is freed unless it is taken: a paste posted for a dialog that went first never runs.
class OwnedBitmap {
public:
    explicit OwnedBitmap(HBITMAP b) : bitmap(b) {}
    OwnedBitmap(OwnedBitmap&& other) noexcept : bitmap(std::exchange(other.bitmap, nullptr)) {}
    OwnedBitmap& operator=(OwnedBitmap&&) = delete;
    ~OwnedBitmap() {
        if (bitmap)
            DeleteObject(bitmap);
    }
    HBITMAP take() { return std::exchange(bitmap, nullptr); }

private:
    HBITMAP bitmap;
};

enum class Dropped { Nothing, Path, PictureFile, PictureData };

Dropped whatIsDropped(Window* dialog, const QMimeData* data, QString& path) {
    path = droppedPath(data);
    if (!path.isEmpty()) {
        if (user::takesPictures(dialog) && QFileInfo(path).isFile() && isPictureFile(path))
            return Dropped::PictureFile;
        return user::listsFiles(dialog) ? Dropped::Path : Dropped::Nothing;
    }
    return user::takesPictures(dialog) && offersPicture(data) ? Dropped::PictureData : Dropped::Nothing;
}

// Where the drag's file goes: the cache, under the shown file's name (from the dialog's edit).
QString dragFileName(Window* dialog) {
    QString name;
    for (const auto& control : dialog->controls)
        if (control->kind == ControlKind::Edit)
            name = fromAnsi(control->text);
    name = name.mid(name.lastIndexOf(QRegularExpression(QStringLiteral("[\\\\:/]"))) + 1);
    if (name.isEmpty() || name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("icon");
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".png");
}

QString writeDragFile(Window* dialog, const QByteArray& png) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/glyphwell/drag");
    if (!QDir().mkpath(folder))
        return {};
    QSaveFile file(folder + QLatin1Char('/') + dragFileName(dialog));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return {};
    return file.fileName();
}

} // namespace

bool acceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

bool takesDrop(Window* dialog, const QMimeData* data) {
    QString path;
    return whatIsDropped(dialog, data, path) != Dropped::Nothing;
}

void drop(QWidget* dialogWidget, Window* dialog, const QMimeData* data) {
    QString path;
    const Dropped what = whatIsDropped(dialog, data, path);
    if (what == Dropped::Nothing)
        return;
    if (what == Dropped::Path) {
        const bool isFolder = QFileInfo(path).isDir();
        const std::string bytes = QFile::encodeName(path).toStdString();
        QTimer::singleShot(0, dialogWidget, [dialog, bytes, isFolder] {
            if (!user::openDroppedPath(dialog, bytes, isFolder))
                windowBackend().beep();
        });
        return;
    }
    // The data is there only while the drop lasts; the paste follows after the drag's loop.
    HBITMAP picture = what == Dropped::PictureFile ? pictureFromFile(path) : pictureFromOffer(data);
    if (!picture) {
        windowBackend().beep();
        return;
    }
    QTimer::singleShot(0, dialogWidget, [dialog, kept = OwnedBitmap(picture)]() mutable {
        if (!user::pasteDroppedPicture(dialog, kept.take()))
            windowBackend().beep();
    });
}

bool dragsPicture(const Window* control) { return user::isPictureSource(control); }

void dragPicture(QWidget* source, Window* control) {
    HBITMAP picture = user::pictureForDrag(control);
    if (!picture)
        return;
    const QImage image = imageOf(*SurfaceOf(picture));
    DeleteObject(picture);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return;
    auto* offer = new QMimeData;
    offer->setData(QStringLiteral("image/png"), png);
    const QString file = writeDragFile(control->dialog, png);
    if (!file.isEmpty())
        offer->setUrls({QUrl::fromLocalFile(file)});
    auto* drag = new QDrag(source);
    drag->setMimeData(offer);
    drag->setPixmap(QPixmap::fromImage(image));
    drag->exec(Qt::CopyAction);
}

} // namespace qtwin
