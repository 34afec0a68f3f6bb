#pragma once
// A modal choice among lists, with OK and Cancel: a window on the display (Xlib,
// in a process of its own like the message boxes) or, without a display and with
// a terminal on standard input, numbered prompts on that terminal.

#include <functional>
#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

struct zesChoiceDialog {
    std::string title;
    std::vector<std::string> columnTitles;  // one list a title, at most four lists
    std::string okText = "OK";
    std::string cancelText = "Cancel";
    // The entries of a list for the rows selected in the lists before it
    // (selected holds column entries); a new selection refills the lists after it.
    std::function<std::vector<std::string>(int column, const std::vector<int>& selected)> entries;
};

constexpr int kMaxChoiceColumns = 4;

// 1 when OK was pressed, with the selected row of each list in selected (-1 for
// an empty list); 0 when cancelled or closed; or a zeDialogStatus (no display and
// no terminal, or the display failed). Every list starts on its first entry.
int showChoiceDialog(const zesChoiceDialog& dialog, std::vector<int>& selected);

}  // namespace zePlatform
}  // namespace ZE
