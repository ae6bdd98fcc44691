// A list whose rows a screen reader opens: each row is a list item whose default action
// ("Press") does what a click on it does. Qt's own rows offer only "Toggle", which
// selects a row without opening it.
#pragma once

#include <functional>

class QListWidget;

namespace bv {

// From now on the list's rows are pressed by opening them: open(row) is called with the
// row's index. The list keeps its names (each row's accessible text or text).
void openRowsOnPress(QListWidget* list, std::function<void(int row)> open);

}  // namespace bv
