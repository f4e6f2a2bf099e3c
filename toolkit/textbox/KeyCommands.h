// The keys of both text boxes (TEdit, TMemo) as one table: the command a key
// stands for, and how the edit it makes joins the undo history. Each box runs
// the commands against its own model; a command a box does not run leaves
// its key to the window.
#pragma once

class QKeyEvent;

namespace KeyCommands {

enum class Command
{
    None, // a key that types, or one that no box takes

    // The history, the clipboard, Select All (EditMenu::RunKey).
    Undo,
    Redo,
    SelectAll,
    Copy,
    Cut,
    Paste,

    // Caret moves; with Shift they select (KeyCommand::select). Left and
    // Right are the screen's: which of them goes forward in the text is the
    // paragraph's direction (Forward).
    CharacterLeft, // a caret stop: a grapheme, a line break
    CharacterRight,
    WordLeft,
    WordRight,
    LineStart, // of the line shown
    LineEnd,
    DocumentStart,
    DocumentEnd,
    LineUp,
    LineDown,
    PageUp,
    PageDown,

    // Edits. Over a selection, the four Delete... of a character or a word
    // remove the selection instead (RemovesSelection).
    DeleteCharacterBack,    // one code point, so that a mark typed last goes alone
    DeleteCharacterForward, // one caret stop
    DeleteWordBack,
    DeleteWordForward,
    DeleteToLineEnd, // to the paragraph's end, or its line break when there
    DeleteLine,      // the caret's paragraph, its line break kept
    InsertLineBreak, // in place of the selection
};

struct KeyCommand
{
    Command command = Command::None;
    bool select = false; // a caret move that keeps the anchor (Shift held)
};

// The one table. In this order: the platform's history and clipboard keys,
// and Ctrl+Y, Ctrl+Shift+Z, Ctrl+Insert, Shift+Delete and Shift+Insert; the
// platform's keys to delete to a line's end and a whole line; then Left,
// Right, Home, End, Up, Down, Page Up and Page Down with any modifiers (Ctrl:
// by words, to the document's ends), Backspace with nothing but Shift or
// Ctrl (a word), Delete without Shift (Ctrl: a word), and Enter with nothing
// but Shift.
KeyCommand CommandOf(const QKeyEvent *event);

// The commands only a box of several lines runs (Up, Down, Page Up, Page
// Down, Enter, the line deletions): the single-line edit leaves their keys
// to the window.
bool MultiLineOnly(Command command);
// The commands of the edit keys (Delete... and InsertLineBreak), which a
// read-only box leaves to the window.
bool Edits(Command command);
// Whether a Left or Right command goes forward in the text: Right does in a
// left-to-right paragraph.
bool Forward(Command command, bool rightToLeft);
// Whether a caret move or deletion goes by words rather than caret stops.
bool ByWord(Command command);

// What a command does over a selection other than its plain work: a Left or
// Right alone, not selecting, puts the caret at the selection's edge on its
// side; a Delete... of a character or a word removes just the selection.
bool CollapsesSelection(const KeyCommand &key, bool selection);
bool RemovesSelection(Command command, bool selection);

// How an edit joins the undo step before it.
enum class UndoKind
{
    Typing,  // joins typing just before it
    Erasing, // joins erasing next to it
    Own,     // a step of its own: nothing joins it, it joins nothing
};
// The undo kind of the edit a command makes (None: typing). A word erased is
// a step of its own; a selection removed by a Delete... key is erasing.
UndoKind UndoKindOf(Command command, bool selection);

// Whether a box keeps a key from the window's shortcuts because the table
// binds it to a command the box runs (multiLine: the memo, all of them): the
// history and clipboard keys, and the keys of caret moves and edits whatever
// the modifiers held. Typing is the caller's.
bool KeepsFromWindow(const QKeyEvent *event, bool multiLine);

} // namespace KeyCommands
