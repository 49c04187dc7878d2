// Dialog templates: the text form kept in resources/*.dlg, parsed into controls with their
// styles, and dialog units turned into pixels.
#pragma once

#include "windows.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Window and control styles, as the templates name them.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD DS_LOCALEDIT = 0x20;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD ES_LEFT = 0x0;
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_BLACKRECT = 0x4;
constexpr DWORD SS_BLACKFRAME = 0x7;
constexpr DWORD LBS_NOTIFY = 0x1;
constexpr DWORD LBS_SORT = 0x2;
constexpr DWORD LBS_HASSTRINGS = 0x40;
constexpr DWORD LBS_USETABSTOPS = 0x80;
constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x400;

enum class ControlKind { Edit, ListBox, Static, BlackRect, BlackFrame, Icon, PushButton, DefPushButton,
                         OwnerDrawButton, RadioButton, GroupBox };

struct ControlTemplate {
    ControlKind kind;
    int id;
    std::string text;
    DWORD style;
    int x, y, width, height; // dialog units
};

struct DialogTemplate {
    std::string name;
    std::string caption;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    std::vector<ControlTemplate> controls;
};

// Null for text that is not a template; `error` then says where.
std::optional<DialogTemplate> parseDialogTemplate(std::string_view text, std::string* error = nullptr);

// Base units of 7 x 13 pixels at 96 DPI: 4 horizontal and 8 vertical units a base unit, rounded.
int dialogUnitsToPixelsX(int units, double scale = 1.0);
int dialogUnitsToPixelsY(int units, double scale = 1.0);
