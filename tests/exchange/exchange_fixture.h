// The browser with three icons to show, run offscreen for the clipboard and capture tests, and
// the pictures they put on the clipboard or the screen.
#pragma once

#include "dialog_driver.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "display_palette.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "screen_capture.h"
#include "program_objects.h"
#include "control_ids.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

// The icons the tests show: every table index in turn, three pixels each, shifted by `seed`.
inline std::vector<int> shownPattern(int w, int h, int seed) { return iconPattern(w, h, seed, 3); }

inline QRgb rgbOf(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline COLORREF colorRefOf(QRgb c) { return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c))); }

// The table index of an exact table colour, else -1.
inline int tableIndexOf(COLORREF c) {
    for (int i = 0; i < 16; ++i)
        if (ColorTable[i] == c)
            return i;
    return -1;
}

// What an icon of `colours` shows for a picture pixel: the display's nearest colour; a 2-colour
// icon is white wherever that is not black.
inline COLORREF shownAs(COLORREF c, int colours) {
    int index = nearestDisplayIndex(c);
    if (colours == 2)
        return ColorTable[index == 0 ? 0 : 15];
    return ColorTable[index];
}

// A picture as the 16-colour display shows it.
inline QImage inDisplayColours(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rgbOf(nearestDisplayColor(colorRefOf(image.pixel(x, y)))));
    return image;
}

// The encoded picture as another program offers it: only the bytes of one MIME type.
inline void offerOnClipboard(const QByteArray& bytes, const char* mimeType) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

inline QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class ExchangeTest : public testing::Test {
protected:
    TempFolder folder;
    TempFolder config;
    std::filesystem::path saved = std::filesystem::current_path();

    void SetUp() override {
        FillColorTable();
        folder.write("c16.ico", makeIcon(16, 32, 32, shownPattern(32, 32, 0)));
        folder.write("c8.ico", makeIcon(8, 32, 32, shownPattern(32, 32, 0)));
        folder.write("m2.icn", makeIcon(2, 32, 16, shownPattern(32, 16, 1)));
        folder.write("other.ico", makeIcon(16, 32, 32, shownPattern(32, 32, 7)));
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        startProgramAfresh(folder.host);
        captureState = CaptureState{};
        hArrowCursor = LoadCursor(nullptr, IDC_ARROW);
        hCrossCursor = LoadCursor(nullptr, "crosshair");
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        endProgram(saved);
    }

    int run(const std::function<void(HWND)>& script) { return runDialog("FselInput", BLD_VIEWICONSDLGPROC, script); }

    // Shows an icon file of the Files list in the preview.
    static void show(HWND d, const char* name) { drive::clickEntry(d, kFilesListId, QString::fromLatin1(name)); }

    // What the preview shows at its top left, one grab for all pixels.
    static QImage preview(HWND d, int w, int h) {
        return drive::widget(d, kPreviewId)->grab().toImage().copy(0, 0, w, h).convertToFormat(QImage::Format_RGB32);
    }
};
