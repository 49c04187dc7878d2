// The dialog templates of resources/ against the program's one list of control ids: every id the
// code asks a template for is there once, as the kind of control the code treats it as.
#include "control_ids.h"
#include "dialog_template.h"
#include "resource_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

// Checks the dialog template files against the control ids and kinds listed here. Each file is
// read and parsed, its name compared, and each listed id looked up among its controls. The check
// runs one way: a control that a template holds but the table omits goes unnoticed, so an id the
// code newly relies on must be added to the table.
struct UsedControl {
    int id;
    ControlKind kind;
};

struct TemplateUse {
    const char* file;
    const char* name; // as the template names itself
    std::vector<UsedControl> controls;
};

// The same id may be of another kind in another template: kOkId is owner-drawn in FSELINPUT but a
// default push button in SAVEICON.
const TemplateUse kUses[] = {
    {"fselinput.dlg", "FSELINPUT",
     {{kOkId, ControlKind::OwnerDrawButton}, {kCancelId, ControlKind::OwnerDrawButton},
      {kNameEditId, ControlKind::Edit}, {kDrivesListId, ControlKind::ListBox},
      {kFilesListId, ControlKind::ListBox}, {kPathStaticId, ControlKind::Static},
      {kPreviewId, ControlKind::Icon}, {kCopyButtonId, ControlKind::OwnerDrawButton},
      {kSaveButtonId, ControlKind::OwnerDrawButton}, {kDeleteButtonId, ControlKind::OwnerDrawButton},
      {kPasteButtonId, ControlKind::OwnerDrawButton}, {kCutButtonId, ControlKind::OwnerDrawButton}}},
    {"saveicon.dlg", "SAVEICON",
     {{kOkId, ControlKind::DefPushButton}, {kCancelId, ControlKind::PushButton},
      {kNameEditId, ControlKind::Edit}, {kDrivesListId, ControlKind::ListBox},
      {kFilesListId, ControlKind::ListBox}, {kPathStaticId, ControlKind::Static}}},
    {"tester.dlg", "TESTER",
     {{kOkId, ControlKind::DefPushButton}, {kCancelId, ControlKind::PushButton},
      {kEditorNameEditId, ControlKind::Edit}, {kPassFileName, ControlKind::RadioButton},
      {kEditorAlone, ControlKind::RadioButton}}},
    {"about.dlg", "ABOUT", {{kOkId, ControlKind::DefPushButton}}},
};

// The file's bytes last only until the return, so the result must hold its own copies of the
// strings. A file that cannot be read yields no bytes, which the parser refuses as text without
// END.
std::optional<DialogTemplate> committedTemplate(const char* file, std::string* error = nullptr) {
    FileBytes bytes = readBytes(committedResource(file));
    return parseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

TEST(ControlIds, EachTemplateHoldsTheIdsTheCodeUsesAsTheirKind) {
    for (const TemplateUse& use : kUses) {
        SCOPED_TRACE(use.file);
        std::string error;
        std::optional<DialogTemplate> parsed = committedTemplate(use.file, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->name, use.name);
        for (const UsedControl& used : use.controls) {
            auto sameId = [&](const ControlTemplate& c) { return c.id == used.id; };
            // Exactly one match is required before the search below, so its iterator can be
            // dereferenced, and a duplicated id fails instead of the first control being taken
            // quietly.
            ASSERT_EQ(std::count_if(parsed->controls.begin(), parsed->controls.end(), sameId), 1) << "id " << used.id;
            auto control = std::find_if(parsed->controls.begin(), parsed->controls.end(), sameId);
            // Compared as ints so that a failure prints plain numbers.
            EXPECT_EQ(int(control->kind), int(used.kind)) << "id " << used.id;
        }
    }
}

TEST(ControlIds, TheBrowsersCaptionIsTheProgramsName) {
    std::optional<DialogTemplate> parsed = committedTemplate("fselinput.dlg");
    // Stops here on a refusal, as the next line dereferences the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->caption, kProgramCaption);
}

} // namespace
