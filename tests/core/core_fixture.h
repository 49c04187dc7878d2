// A browser-like dialog with a preview control, a fresh workspace and the colour table, for the
// icon core's tests.
#pragma once

#include "color_table.h"
#include "control_ids.h"
#include "icon_fixtures.h"
#include "icon_loader.h"
#include "icon_workspace.h"
#include "recording_windows.h"

#include <gtest/gtest.h>

class CoreTest : public testing::Test {
protected:
    HWND dialog = nullptr;
    TempFolder folder;

    void SetUp() override {
        recording::reset();
        if (iconWorkspace.hasWorkingBitmap)
            DeleteObject(iconWorkspace.workingBitmap);
        iconWorkspace = IconWorkspace{};
        FillColorTable();
        dialog = recording::makeDialog(300, 200, {kPreviewId});
        SetWindowText(dialog, kProgramCaption);
        recording::log().calls.clear();
    }
    void TearDown() override { recording::destroy(dialog); }

    HWND preview() { return GetDlgItem(dialog, kPreviewId); }
    Surface& previewPixels() { return preview()->surface; }

    short load(const std::string& name, const Bytes& bytes) {
        folder.write(name, bytes);
        return loadPath(folder.dos(name));
    }
    short loadPath(const std::string& dosPath) {
        HDC dc = GetDC(preview());
        short result = LoadIconFile(dialog, dc, dosPath.c_str());
        ReleaseDC(preview(), dc);
        return result;
    }
    // The working bitmap's pixel, through a DC of its own.
    COLORREF workingPixel(int x, int y) {
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, iconWorkspace.workingBitmap);
        COLORREF c = GetPixel(dc, x, y);
        DeleteDC(dc);
        return c;
    }
};
