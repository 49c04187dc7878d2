// Parses the text form of dialog templates.
#include "dialog_template.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

// Only the names in this table are accepted; Tokens::styles() rejects others. The map is built on
// the first call and then shared by later lookups.
const std::map<std::string, DWORD>& styleNames() {
    static const std::map<std::string, DWORD> names = {
        {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_CAPTION", WS_CAPTION},
        {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_SYSMENU", WS_SYSMENU}, {"WS_GROUP", WS_GROUP},
        {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"DS_LOCALEDIT", DS_LOCALEDIT},
        {"DS_MODALFRAME", DS_MODALFRAME}, {"ES_LEFT", ES_LEFT}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
        {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_GROUPBOX", BS_GROUPBOX},
        {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"BS_OWNERDRAW", BS_OWNERDRAW}, {"SS_LEFT", SS_LEFT},
        {"SS_CENTER", SS_CENTER}, {"SS_ICON", SS_ICON}, {"SS_BLACKRECT", SS_BLACKRECT},
        {"SS_BLACKFRAME", SS_BLACKFRAME}, {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT},
        {"LBS_HASSTRINGS", LBS_HASSTRINGS}, {"LBS_USETABSTOPS", LBS_USETABSTOPS},
        {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT},
    };
    return names;
}

// A cursor over one line: words, numbers, quoted strings, commas and "|".
struct Tokens {
    // The unread remainder of the line, a view into the caller's text. A read that fails may
    // already have consumed part of it, so the parser gives up on the line instead of trying
    // another reading.
    std::string_view rest;
    void skipBlanks() {
        // Lines are cut at '\n' alone, so '\r' counts as a blank to let text with CRLF endings
        // parse.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r'))
            rest.remove_prefix(1);
    }
    // On a mismatch only blanks are consumed, which lets callers probe for an optional '-' or '|'.
    bool take(char c) {
        skipBlanks();
        if (rest.empty() || rest.front() != c)
            return false;
        rest.remove_prefix(1);
        return true;
    }
    std::optional<std::string> word() {
        skipBlanks();
        std::size_t n = 0;
        // The cast matters because isalnum is undefined for negative char values, which bytes
        // above 127 can be.
        while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '_'))
            ++n;
        if (n == 0)
            return std::nullopt;
        std::string w(rest.substr(0, n));
        rest.remove_prefix(n);
        return w;
    }
    // Takes a whole word and then checks each character, so "12ab" is refused rather than read as
    // 12 with "ab" left over.
    std::optional<int> number() {
        skipBlanks();
        bool negative = take('-');
        auto w = word();
        if (!w || !std::isdigit(static_cast<unsigned char>((*w)[0])))
            return std::nullopt;
        int v = 0;
        for (char c : *w) {
            // The limit is tested before the multiplication, so v cannot overflow: "1000009"
            // passes because v is 100000 at its last digit, while "1000010" fails with v at
            // 100001.
            if (!std::isdigit(static_cast<unsigned char>(c)) || v > 100000)
                return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return negative ? -v : v;
    }
    // Characters are copied raw up to the next quote, inner blanks included. There is no escape,
    // so a text cannot contain a quote; an unclosed one yields null.
    std::optional<std::string> quoted() {
        skipBlanks();
        if (!take('"'))
            return std::nullopt;
        std::string s;
        while (!rest.empty() && rest.front() != '"') {
            s += rest.front();
            rest.remove_prefix(1);
        }
        if (!take('"'))
            return std::nullopt;
        return s;
    }
    // Needs at least one name, and another after each '|'. "WS_CHILD | WS_VISIBLE" gives
    // 0x50000000.
    std::optional<DWORD> styles() {
        DWORD style = 0;
        do {
            auto w = word();
            if (!w)
                return std::nullopt;
            auto it = styleNames().find(*w);
            if (it == styleNames().end())
                return std::nullopt;
            style |= it->second;
        } while (take('|'));
        return style;
    }
    // Commas are required between the numbers, not before the first. Targets are written as they
    // are read, so a failure leaves the earlier ones changed.
    bool numbers(std::initializer_list<int*> out) {
        bool first = true;
        for (int* p : out) {
            if (!first && !take(','))
                return false;
            first = false;
            auto n = number();
            if (!n)
                return false;
            *p = *n;
        }
        return true;
    }
};

std::optional<ControlKind> kindOf(const std::string& cls, DWORD style) {
    // For STATIC and BUTTON the low four bits are one number, not separate flags: 0x50000009
    // leaves 9, BS_AUTORADIOBUTTON. The class must be known first, since 7 is a black frame for
    // one and a group box for the other.
    DWORD low = style & 0xF;
    if (cls == "EDIT")
        return ControlKind::Edit;
    if (cls == "LISTBOX")
        return ControlKind::ListBox;
    if (cls == "STATIC") {
        switch (low) {
        // Both alignments share a kind; the caller keeps the full style, which still tells them
        // apart.
        case SS_LEFT:
        case SS_CENTER:
            return ControlKind::Static;
        case SS_ICON:
            return ControlKind::Icon;
        case SS_BLACKRECT:
            return ControlKind::BlackRect;
        case SS_BLACKFRAME:
            return ControlKind::BlackFrame;
        }
        return std::nullopt;
    }
    if (cls == "BUTTON") {
        switch (low) {
        // This value is 0, so a button whose styles name no button type becomes a push button.
        case BS_PUSHBUTTON:
            return ControlKind::PushButton;
        case BS_DEFPUSHBUTTON:
            return ControlKind::DefPushButton;
        case BS_OWNERDRAW:
            return ControlKind::OwnerDrawButton;
        case BS_AUTORADIOBUTTON:
            return ControlKind::RadioButton;
        case BS_GROUPBOX:
            return ControlKind::GroupBox;
        }
    }
    return std::nullopt;
}

} // namespace

// Works line by line: a header, then settings up to BEGIN, then controls up to END, after which
// nothing is read. The first bad line ends the parse, and `error` is written only on failure.
std::optional<DialogTemplate> parseDialogTemplate(std::string_view text, std::string* error) {
    DialogTemplate dialog;
    bool inBody = false, ended = false, headed = false;
    int lineNumber = 0;
    // Captures lineNumber by reference, so the message carries the line being read at the time of
    // the call.
    auto fail = [&](const char* what) -> std::optional<DialogTemplate> {
        if (error)
            *error = "line " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (!text.empty() && !ended) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without '\n' needs its own case: npos + 1 wraps to 0, which would remove
        // nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so reported numbers match the text.
        ++lineNumber;
        Tokens t{line};
        t.skipBlanks();
        if (t.rest.empty() || t.rest.substr(0, 2) == "//")
            continue;
        auto keyword = t.word();
        if (!keyword)
            return fail("expected a keyword");
        // Tested before the keywords, so the first meaningful line has to be the header, even if
        // its name is a word such as STYLE.
        if (!headed) {
            dialog.name = *keyword;
            // A missing word is an empty optional, which compares unequal here and so needs no
            // separate test.
            if (t.word() != std::optional<std::string>("DIALOG") ||
                !t.numbers({&dialog.x, &dialog.y, &dialog.width, &dialog.height}))
                return fail("expected NAME DIALOG x, y, width, height");
            headed = true;
        } else if (*keyword == "STYLE" && !inBody) {
            auto s = t.styles();
            if (!s)
                return fail("unknown style");
            dialog.style = *s;
        } else if (*keyword == "CAPTION" && !inBody) {
            auto c = t.quoted();
            if (!c)
                return fail("expected a quoted caption");
            dialog.caption = *c;
        } else if (*keyword == "FONT" && !inBody) {
            continue; // 8-point Helv is the only font the stand-in knows
        } else if (*keyword == "BEGIN" && !inBody) {
            inBody = true;
        } else if (*keyword == "END" && inBody) {
            ended = true;
        } else if (*keyword == "CONTROL" && inBody) {
            ControlTemplate c{};
            auto label = t.quoted();
            std::optional<int> id;
            std::optional<std::string> cls;
            std::optional<DWORD> style;
            // The || chain reads the fields strictly left to right and stops at the first failure,
            // so cls and style are certain to hold values below it.
            if (!label || !t.take(',') || !(id = t.number()) || !t.take(',') || !(cls = t.quoted()) ||
                !t.take(',') || !(style = t.styles()) || !t.take(',') || !t.numbers({&c.x, &c.y, &c.width, &c.height}))
                return fail("expected CONTROL \"text\", id, \"class\", styles, x, y, width, height");
            auto kind = kindOf(*cls, *style);
            if (!kind)
                return fail("unknown control class or style");
            c.kind = *kind;
            c.id = *id;
            c.text = *label;
            c.style = *style;
            dialog.controls.push_back(c);
        } else {
            // Also reached by known keywords in the wrong place, such as CONTROL before BEGIN or
            // STYLE after it.
            return fail("unexpected line");
        }
    }
    // Text with no header at all, such as only comments, ends up here too.
    if (!ended) {
        lineNumber = std::max(lineNumber, 1); // an empty text still has its one, empty, line
        return fail("missing END");
    }
    return dialog;
}

// Scaling comes before the single rounding, so the error does not grow with it: 50 units are 87.5,
// giving 88 at scale 1 but 175 at scale 2, not 176.
int dialogUnitsToPixelsX(int units, double scale) { return int(std::lround(units * 7.0 / 4.0 * scale)); }
// Halves round away from zero, as lround does: 4 units are 6.5 and give 7, and -4 gives -7.
int dialogUnitsToPixelsY(int units, double scale) { return int(std::lround(units * 13.0 / 8.0 * scale)); }
