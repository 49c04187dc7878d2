// The template parser's refusals name the line where the text went wrong.
#include "dialog_template.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogTemplateText, ARefusalNamesALineOfTheText) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"empty text", "", "line 1: missing END"},
        {"header only", "X DIALOG 0, 0, 10, 10\n", "line 1: missing END"},
        {"body never ended", "X DIALOG 0, 0, 10, 10\nBEGIN\n", "line 2: missing END"},
        {"bad header", "// template\nX DIALOG 0, 0\n", "line 2: expected NAME DIALOG x, y, width, height"},
        {"unknown style", "X DIALOG 0, 0, 1, 1\nSTYLE WS_NOTHING\n", "line 2: unknown style"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseDialogTemplate(c.text, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(DialogTemplateText, WhatFollowsEndIsNotRead) {
    const char* text = "X DIALOG 1, 2, 30, 40\nCAPTION \"Box\"\nBEGIN\n"
                       "CONTROL \"OK\", 1, \"BUTTON\", BS_DEFPUSHBUTTON | WS_TABSTOP, 5, 6, 7, 8\nEND\n";
    auto plain = parseDialogTemplate(text);
    // The added text ends in an unclosed quote and would not parse as a statement, so success
    // shows that reading stopped at END.
    auto followed = parseDialogTemplate(std::string(text) + "anything at all\n\"");
    ASSERT_TRUE(plain && followed);
    EXPECT_EQ(followed->caption, "Box");
    ASSERT_EQ(followed->controls.size(), 1u);
    EXPECT_EQ(followed->controls[0].kind, ControlKind::DefPushButton);
    EXPECT_EQ(followed->controls[0].text, "OK");
}

} // namespace
