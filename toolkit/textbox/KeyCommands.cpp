/*
 * Turns a key press into a command in two stages: first the platform's shortcuts and a few fixed
 * extras, then a table of caret and edit keys with the modifiers each allows. The other functions
 * classify a command for the boxes, several of them by its place in the Command enumeration, so
 * that order is part of the logic. No state is kept between calls.
 */
#include "KeyCommands.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace KeyCommands {

namespace {

// A key of caret moves or edits: its command, the one with Ctrl held, and
// the modifiers it may be pressed with.
struct Row
{
    int key;
    Command command;
    Command withControl;
    // A modifier outside this set makes the press stand for no command at all, rather than for the
    // plain one.
    Qt::KeyboardModifiers allowed;
};

constexpr Qt::KeyboardModifiers Any = Qt::KeyboardModifierMask;

// Each key has one row, so the search can stop at the first match. Where Ctrl makes no difference,
// both columns hold the same command.
constexpr Row Rows[] = {
    {Qt::Key_Left, Command::CharacterLeft, Command::WordLeft, Any},
    {Qt::Key_Right, Command::CharacterRight, Command::WordRight, Any},
    {Qt::Key_Home, Command::LineStart, Command::DocumentStart, Any},
    {Qt::Key_End, Command::LineEnd, Command::DocumentEnd, Any},
    {Qt::Key_Up, Command::LineUp, Command::LineUp, Any},
    {Qt::Key_Down, Command::LineDown, Command::LineDown, Any},
    {Qt::Key_PageUp, Command::PageUp, Command::PageUp, Any},
    {Qt::Key_PageDown, Command::PageDown, Command::PageDown, Any},
    {Qt::Key_Backspace, Command::DeleteCharacterBack, Command::DeleteWordBack,
     Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier},
    // Shift+Delete is Cut.
    {Qt::Key_Delete, Command::DeleteCharacterForward, Command::DeleteWordForward,
     Any & ~Qt::KeyboardModifiers(Qt::ShiftModifier)},
    {Qt::Key_Return, Command::InsertLineBreak, Command::InsertLineBreak,
     Qt::ShiftModifier | Qt::KeypadModifier},
    {Qt::Key_Enter, Command::InsertLineBreak, Command::InsertLineBreak,
     Qt::ShiftModifier | Qt::KeypadModifier},
};

// Must run before the table is searched: Shift+Delete is Cut here, while the Delete row refuses
// Shift.
Command HistoryCommandOf(const QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    if (event->matches(QKeySequence::Undo)) {
        return Command::Undo;
    }
    // matches() knows just the platform's own bindings; the explicit tests add these keys on every
    // platform.
    if (event->matches(QKeySequence::Redo) || (control && !shift && key == Qt::Key_Y) ||
        (control && shift && key == Qt::Key_Z)) {
        return Command::Redo;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        return Command::SelectAll;
    }
    if (event->matches(QKeySequence::Copy) || (control && !shift && key == Qt::Key_Insert)) {
        return Command::Copy;
    }
    if (event->matches(QKeySequence::Cut) || (shift && !control && key == Qt::Key_Delete)) {
        return Command::Cut;
    }
    if (event->matches(QKeySequence::Paste) || (shift && !control && key == Qt::Key_Insert)) {
        return Command::Paste;
    }
    return Command::None;
}

// A range test: a new caret move must be placed between CharacterLeft and PageDown in the
// enumeration.
bool IsMove(Command command)
{
    return command >= Command::CharacterLeft && command <= Command::PageDown;
}

bool IsHistory(Command command)
{
    return command >= Command::Undo && command <= Command::Paste;
}

} // namespace

KeyCommand CommandOf(const QKeyEvent *event)
{
    if (const Command history = HistoryCommandOf(event); history != Command::None) {
        return {history};
    }
    if (event->matches(QKeySequence::DeleteEndOfLine)) {
        return {Command::DeleteToLineEnd};
    }
    if (event->matches(QKeySequence::DeleteCompleteLine)) {
        return {Command::DeleteLine};
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    for (const Row &row : Rows) {
        if (row.key != event->key()) {
            continue;
        }
        // A known key with a modifier it does not take, such as Ctrl+Return, yields no command.
        if (modifiers & ~row.allowed) {
            return {};
        }
        const Command command = (modifiers & Qt::ControlModifier) ? row.withControl : row.command;
        // Shift sets select for caret moves alone: Shift+Left selects, Shift+Backspace erases as
        // Backspace does.
        return {command, IsMove(command) && (modifiers & Qt::ShiftModifier)};
    }
    return {};
}

bool MultiLineOnly(Command command)
{
    switch (command) {
    case Command::LineUp:
    case Command::LineDown:
    case Command::PageUp:
    case Command::PageDown:
    case Command::DeleteToLineEnd:
    case Command::DeleteLine:
    case Command::InsertLineBreak:
        return true;
    default:
        return false;
    }
}

// Another range test: the deletions and InsertLineBreak must stay together in the enumeration.
bool Edits(Command command)
{
    return command >= Command::DeleteCharacterBack && command <= Command::InsertLineBreak;
}

// Right in left-to-right text gives true != false, forward; Left in right-to-left text gives false
// != true, forward too. Meant for Left and Right commands alone.
bool Forward(Command command, bool rightToLeft)
{
    const bool right = command == Command::CharacterRight || command == Command::WordRight;
    return right != rightToLeft;
}

bool ByWord(Command command)
{
    return command == Command::WordLeft || command == Command::WordRight ||
           command == Command::DeleteWordBack || command == Command::DeleteWordForward;
}

// Word moves are left out: Ctrl+Left over a selection moves by a word from the caret.
bool CollapsesSelection(const KeyCommand &key, bool selection)
{
    return selection && !key.select &&
           (key.command == Command::CharacterLeft || key.command == Command::CharacterRight);
}

bool RemovesSelection(Command command, bool selection)
{
    return selection && command >= Command::DeleteCharacterBack &&
           command <= Command::DeleteWordForward;
}

// The selection is asked about first, so Ctrl+Backspace over a selection is Erasing, while without
// one it is a step of its own.
UndoKind UndoKindOf(Command command, bool selection)
{
    if (RemovesSelection(command, selection)) {
        return UndoKind::Erasing;
    }
    switch (command) {
    case Command::DeleteCharacterBack:
    case Command::DeleteCharacterForward:
    case Command::DeleteToLineEnd:
    case Command::DeleteLine:
        return UndoKind::Erasing;
    case Command::DeleteWordBack:
    case Command::DeleteWordForward:
        // A word is what the user took away in one stroke: each comes back
        // with a Ctrl+Z of its own.
        return UndoKind::Own;
    default:
        return UndoKind::Typing;
    }
}

bool KeepsFromWindow(const QKeyEvent *event, bool multiLine)
{
    if (IsHistory(CommandOf(event).command)) {
        return true;
    }
    // By the key alone: held with a modifier the box does nothing with, an
    // edit key still never fires a window's shortcut.
    for (const Row &row : Rows) {
        // A single-line box lets Up, Enter and the like through, so a window's shortcut on them
        // still works.
        if (row.key == event->key() && (multiLine || !MultiLineOnly(row.command))) {
            return true;
        }
    }
    return false;
}

} // namespace KeyCommands
