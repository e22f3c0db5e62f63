// The field line editor: every key of its table, insert and overwrite with
// their cursor shapes, and resume mode after help.
#include "config_editor/line_editor.h"

#include <gtest/gtest.h>

#include "common/screen.h"
#include "tests/config_editor/editor_test_machine.h"

namespace {

constexpr int Row = 5, Column = 47;
constexpr int Normal = 0x71, Edit = 0x0E;

struct Edited {
  std::string text;
  int exit_code;
  int cursor;
};

Edited edit(const std::string& text, const std::vector<int>& keys, bool upper_case = true,
            LineEditMemory* memory = nullptr, int exit_code = 0) {
  LineEditMemory local;
  LineEditMemory& m = memory ? *memory : local;
  type_keys(keys);
  std::string value = text;
  edit_line(m, value, int(text.size()), exit_code, upper_case, Normal, Edit, Row, Column);
  return {value, exit_code, m.cursor};
}

struct KeyCase {
  const char* name;
  std::string text;
  std::vector<int> keys;
  std::string result;
  int exit_code;
};

class LineEditorKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(LineEditorKeys, EditTheFieldAndEndOnTheirKey) {
  start_editor_machine();
  const KeyCase& c = GetParam();
  const Edited e = edit(c.text, c.keys);
  EXPECT_EQ(e.text, c.result);
  EXPECT_EQ(e.exit_code, c.exit_code);
}

const std::vector<int> Ab = {'a', 'b'};

INSTANTIATE_TEST_SUITE_P(
    Table, LineEditorKeys,
    testing::Values(
        KeyCase{"OverwriteUpperCased", "XYZ  ", {'a', 'b', KeyEnter}, "ABZ  ", KeyEnter},
        KeyCase{"OneCharacterFieldEndsOnTheCharacter", "N", {'y'}, "Y", 'y'},
        KeyCase{"TypingIntoTheLastCellEnds", "AB", {KeyRight, 'q'}, "AQ", 'q'},
        KeyCase{
            "InsertPushesTheLastCharacterOut", "ABCDE", {KeyRight, KeyIns, 'x', KeyEnter}, "AXBCD", KeyEnter},
        KeyCase{"BackspaceOnTheFirstCellEnds", "ABC", {KeyBackspace}, "ABC", KeyBackspace},
        KeyCase{
            "BackspaceDeletesLeft", "ABCDE", {KeyRight, KeyRight, KeyBackspace, KeyEnter}, "ACDE ", KeyEnter},
        KeyCase{"LeftOnTheFirstCellEnds", "ABC", {KeyLeft}, "ABC", KeyLeft},
        KeyCase{"RightOnTheLastCellEnds", "AB", {KeyRight, KeyRight}, "AB", KeyRight},
        KeyCase{"LeftMovesBack", "ABC", {KeyRight, KeyRight, KeyLeft, 'z', KeyTab}, "AZC", KeyTab},
        KeyCase{"DelPullsTheRestLeft", "ABCDE", {KeyRight, KeyDel, KeyEnter}, "ACDE ", KeyEnter},
        KeyCase{
            "HomeGoesToTheFirstCell", "ABC", {KeyRight, KeyRight, KeyHome, 'z', KeyEnter}, "ZBC", KeyEnter},
        KeyCase{"EndGoesBehindTheText", "AB   ", {KeyEnd, 'c', KeyEnter}, "ABC  ", KeyEnter},
        KeyCase{"EndStaysOnAFullFieldsLastCell", "ABCDE", {KeyEnd, 'z'}, "ABCDZ", 'z'},
        KeyCase{"EndOnABlankFieldIsTheFirstCell",
                "     ",
                {KeyRight, KeyRight, KeyEnd, 'q', KeyEnter},
                "Q    ",
                KeyEnter},
        KeyCase{"AltCClears", "ABCDE", {KeyRight, KeyAltC, 'z', KeyEnter}, "Z    ", KeyEnter},
        KeyCase{
            "AltRRestoresAndTheCursorStays", "ABCDE", {'x', 'y', KeyAltR, 'q', KeyEnter}, "ABQDE", KeyEnter},
        KeyCase{"EscEnds", "ABC", {'z', KeyEsc}, "ZBC", KeyEsc},
        KeyCase{"ControlKeysEnd", "ABC", {3}, "ABC", 3}, KeyCase{"FunctionKeysEnd", "ABC", {-61}, "ABC", -61},
        KeyCase{"CursorKeysUpDownPagesShiftTabEnd", "ABC", {KeyUp}, "ABC", KeyUp},
        KeyCase{"PgDnEnds", "ABC", {KeyPgDn}, "ABC", KeyPgDn},
        KeyCase{"ShiftTabEnds", "ABC", {KeyShiftTab}, "ABC", KeyShiftTab},
        KeyCase{"CodePage437CharactersAreTyped",
                "ABC",
                {0x82, KeyEnter},
                "\x82"
                "BC",
                KeyEnter},
        KeyCase{"LowerCaseTextComesBackUpperCased", "c:\\bbs", {KeyEnter}, "C:\\BBS", KeyEnter}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(LineEditor, WithoutTheUpperCaseFlagLettersStayAsTyped) {
  start_editor_machine();
  EXPECT_EQ(edit("abc ", {KeyEnd, 'x', KeyEnter}, false).text, "abcx");
}

TEST(LineEditor, TheFieldHasTheEditAttributeWhileEditedAndTheNormalOneAfter) {
  start_editor_machine();
  put_text("[", Row, Column - 1, 0x07);
  put_text("]", Row, Column + 5, 0x07);
  const Edited e = edit("ab   ", {KeyEnter});
  EXPECT_EQ(screen_text(Row, Column - 1, 7), "[AB   ]");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(screen_attribute(Row, Column + i), Normal);
  EXPECT_EQ(screen_attribute(Row, Column - 1), 0x07);
  EXPECT_EQ(screen_attribute(Row, Column + 5), 0x07);
  EXPECT_EQ(e.exit_code, KeyEnter);
}

TEST(LineEditor, ZeroWidthReturnsAtOnce) {
  start_editor_machine();
  LineEditMemory memory;
  std::string text;
  int exit_code = 42;
  edit_line(memory, text, 0, exit_code, true, Normal, Edit, Row, Column);
  EXPECT_EQ(exit_code, 42);
}

TEST(LineEditor, CursorShapesFollowTheModeAndTheStartShapeComesBack) {
  for (const char* video : {"colour", "hercules"}) {
    start_editor_machine(video);
    const bool tall = std::string(video) == "hercules";  // class 2: 14-line cells
    LineEditMemory memory;
    memory.display_class = tall ? 2 : 7;
    const uint16_t before = cursor_shape();
    // F3 ends the first call in overwrite mode, F4 the second in insert mode;
    // the cursor shape in force at each end is checked through resume.
    edit("ABC", {-61}, true, &memory);
    EXPECT_EQ(cursor_shape(), before) << video;
    EXPECT_FALSE(memory.insert);
    edit("ABC", {KeyIns, -62}, true, &memory);
    EXPECT_TRUE(memory.insert);
    EXPECT_EQ(cursor_shape(), before) << video;
  }
}

TEST(LineEditor, InsertIsAHalfBlockAndOverwriteAnUnderlineForTheCellHeight) {
  EXPECT_EQ(edit_cursor_shape(false, 7), 0x0607);
  EXPECT_EQ(edit_cursor_shape(true, 7), 0x0307);
  EXPECT_EQ(edit_cursor_shape(false, 2), 0x0C0D);
  EXPECT_EQ(edit_cursor_shape(true, 2), 0x060D);
  EXPECT_EQ(edit_cursor_shape(true, 1), 0x060D);
}

TEST(LineEditor, ResumeContinuesWithTheCellsCursorAndMode) {
  start_editor_machine();
  LineEditMemory memory;
  Edited first = edit("ABCDE", {KeyRight, KeyIns, 'x', KeyF1}, true, &memory);
  EXPECT_EQ(first.exit_code, KeyF1);
  EXPECT_EQ(first.text, "AXBCD");
  EXPECT_EQ(memory.cursor, 2);
  EXPECT_TRUE(memory.insert);
  // The caller puts the screen back (here it still stands) and resumes.
  Edited second = edit(first.text, {'y', KeyEnter}, true, &memory, ResumeEditing);
  EXPECT_EQ(second.text, "AXYBC");
  EXPECT_EQ(second.exit_code, KeyEnter);
}

TEST(LineEditor, AMixOfKeysEditsAsTyped) {
  start_editor_machine();
  LineEditMemory memory;
  std::string text = "OLD NAME  ";
  int code = 0;
  type_keys({KeyAltC, 'n', 'e', 'w', KeyHome, KeyDel, 'N', KeyEnd, KeyBackspace, 'W', '!', KeyEnter});
  edit_line(memory, text, 10, code, true, Normal, Edit, Row, Column);
  EXPECT_EQ(text, "NW!       ");
}

}  // namespace
