// The context menu of the text boxes: Qt's own entries for its editors, in
// its order and its words, acting on our own boxes.
#pragma once

#include <functional>

class QMenu;
class QWidget;

namespace EditMenu {

struct State
{
    bool editable = true;
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    bool canPaste = false;
    bool canSelectAll = false;
};

struct Actions
{
    std::function<void()> undo, redo, cut, copy, paste, remove, selectAll;
};

// A menu owned by parent: Undo, Redo, Cut (while editable), Copy, Paste and
// Delete (while editable), Select All, with the shortcuts shown as Qt shows
// them. Texts come translated from Qt's context (e.g. "QLineEdit"); the
// actions are named as Qt names them ("edit-undo", ...), and carry the
// theme's icons when icons is set.
QMenu *Create(QWidget *parent, const char *context, const State &state, const Actions &actions,
              bool icons);

} // namespace EditMenu
