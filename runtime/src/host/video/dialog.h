// The runtime's yes/no question: a modal dialog in the game window with a
// title, a wrapped text and two buttons.  The game and the mixer stand still
// while it is open; in script mode it is drawn once and saved instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct GuestContext;
struct GameWindow;

// Logical pixels of the 640x480 screen.
struct QuestionLine {
    float x = 0, y = 0;
    std::string text;
};
struct QuestionLayout {
    std::vector<QuestionLine> lines;
    float panel_x = 0, panel_y = 0, panel_width = 0, panel_height = 0;
    float title_x = 0, title_y = 0;
    float yes_x = 0, yes_y = 0, yes_width = 0, yes_height = 0;
    float no_x = 0, no_y = 0, no_width = 0, no_height = 0;
};

// The text wrapped into lines of at most 52 bytes, words never cut.
QuestionLayout layout_question(std::string_view title, std::string_view text);
// The text for SDL (texts never hold a NUL character).
std::string dialog_text_cstring(std::string_view text);
// One picture, with button 0 (yes) or 1 (no) selected.
void draw_dialog_panel(GameWindow& window, const QuestionLayout& layout, const std::string& title,
                       const std::string& yes_label, const std::string& no_label, unsigned selected);
// Asks the player; true for yes.  The caller makes sure a window exists.
bool run_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                  std::string_view no_label);
// Script mode: the question drawn once, "no" selected, saved as "question.png".
void snapshot_question(GuestContext& c, std::string_view title, std::string_view text, std::string_view yes_label,
                       std::string_view no_label);
