// The program's start: the command line, Qt's application object, the dialog manager's Qt
// backend, the window icon the desktop shows, then WinMain.
#include "launch_options.h"
#include "qt_backend.h"
#include "qt_look.h"

#include "dos_listing.h"
#include "host_files.h"
#include "resource_objects.h"
#include "shown_file.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

namespace {

QIcon applicationIcon() {
    HICON icon = LoadIcon(glyphwellModule(), "GLPHWL");
    if (!icon)
        return {};
    QImage image = qtwin::imageOf(icon->image).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (icon->transparent[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)])
                image.setPixel(x, y, 0);
    return QIcon(QPixmap::fromImage(image));
}

// Qt takes its plugins from the browser's own view of them (qt-plugins/ beside it, made by the
// build) when it runs on a platform the view holds; on another (offscreen, minimal), or with a
// plugin path of the user's, from its own folders as ever.
void showQtOurPlugins() {
    if (std::getenv("QT_PLUGIN_PATH") || std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"))
        return;
    for (const std::string& platform : commandline::chosenPlatforms())
        if (platform != "xcb" && platform != "wayland")
            return;
    char self[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    std::string view(self, std::size_t(length));
    view = view.substr(0, view.rfind('/')) + "/qt-plugins";
    // Every link of the view leads to Qt's plugins (a program unpacked elsewhere, or Qt moved, has
    // links that lead nowhere, and Qt without its platform plugin aborts).
    bool whole = false;
    for (const std::string& folder : {view, view + "/platforms"}) {
        DIR* entries = ::opendir(folder.c_str());
        whole = entries != nullptr;
        while (whole)
            if (const dirent* entry = ::readdir(entries)) {
                struct stat target {};
                whole = entry->d_name[0] == '.' || ::stat((folder + "/" + entry->d_name).c_str(), &target) == 0;
            } else {
                break;
            }
        if (entries)
            ::closedir(entries);
        if (!whole)
            return;
    }
    QCoreApplication::setLibraryPaths({QString::fromStdString(view)});
}

} // namespace

int main(int argc, char** argv) {
    // One heap for every thread: what the folder's readers and Qt's threads free is returned with
    // the rest, where a heap of their own each kept its pages. A large block (a folder's names)
    // is mapped apart and returned whole when freed: glibc would raise that limit at the first
    // such block freed, and keep the next in the heap.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    if (std::optional<int> ended = commandline::handleCommandLine(argc, argv, commandline::ProgramOptions()))
        return *ended;
    if (std::optional<int> ended = commandline::refuseWithoutDisplay())
        return *ended;
    commandline::InstallProgramServices();
    // The folder the window opens on is read while Qt starts, and so are fontconfig's configuration
    // and font caches, which Qt's font database takes from there at the first control.
    dos::readWorkingDirectoryAhead();
    std::jthread fonts(FcInit);
    // A write past a file-size limit fails with its error instead of ending the program.
    host::ignoreFileSizeSignal();
    qtwin::useWholeScaleFactors();
    showQtOurPlugins();
    int qtArgc = 1; // the arguments were ours: none reach Qt as its own options
    // The screen reader's bridge waits for the session bus at the first control: it is connected
    // while Qt starts. Qt takes the first thread that asks for it for the program's main thread:
    // this one asks before the bus's.
    QThread::currentThread();
    std::jthread bus([] { QDBusConnection::sessionBus(); });
    QApplication app(qtArgc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("glyphwell")); // the Wayland app id
    qtwin::installBackend();
    qtwin::useWindows30Look();
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setApplicationName(QStringLiteral("Glyphwell"));
    // The file named is shown once the browser runs, by a click on its entry as the user would.
    if (!commandline::fileToShow().empty())
        QTimer::singleShot(0, qApp, [] {
            Window* dialog = qtwin::windowOf(QApplication::activeModalWidget());
            if (!user::showFileAsClicked(dialog, commandline::fileToShow()))
                std::fprintf(stderr, "glyphwell: %s: not shown, no list holds it\n", commandline::fileToShow().c_str());
        });
    char noArguments[] = "";
    return WinMain(glyphwellModule(), nullptr, noArguments, SW_SHOW);
}
