// The editing commands of the text boxes, by key and by context menu: Qt's
// own entries for its editors, in its order and its words, acting on our own
// boxes.
#pragma once

#include <functional>
#include <utility>

class QKeyEvent;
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

// A box's actions by their Qt names (undo(), redo(), cut(), copy(), paste(),
// selectAll()); remove takes the selection away.
template <class Box> Actions ActionsOf(Box *box, std::function<void()> remove)
{
    return {[box] { box->undo(); },     [box] { box->redo(); },  [box] { box->cut(); },
            [box] { box->copy(); },     [box] { box->paste(); }, std::move(remove),
            [box] { box->selectAll(); }};
}

// Runs the history or clipboard action that a key stands for
// (KeyCommands::CommandOf); false for a key that stands for none.
bool RunKey(const QKeyEvent *event, const Actions &actions);

// A menu owned by parent: Undo, Redo, Cut (while editable), Copy, Paste and
// Delete (while editable), Select All, with the shortcuts shown as Qt shows
// them. Texts come translated from Qt's context (e.g. "QLineEdit"); the
// actions are named as Qt names them ("edit-undo", ...), and carry the
// theme's icons when icons is set.
QMenu *Create(QWidget *parent, const char *context, const State &state, const Actions &actions,
              bool icons);

} // namespace EditMenu
