/*
 * Builds a text box's context menu and runs its history and clipboard commands from a key press,
 * both through one set of callbacks, so that an entry and its shortcut do the same thing. Nothing
 * here knows the box itself: what is enabled comes in as flags read when the menu is built, and
 * whether an action has any effect is left to its callback.
 */
#include "EditMenu.h"

#include "toolkit/TApplication.h"
#include "toolkit/textbox/KeyCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QStyleHints>

namespace EditMenu {

QMenu *Create(QWidget *parent, const char *context, const State &state, const Actions &actions,
              bool icons)
{
    auto *menu = new QMenu(parent);
    // Takes its surroundings by reference, so it is for use inside Create alone; what an entry
    // needs later is copied into it.
    const auto add = [&](const char *text, QKeySequence::StandardKey key, const char *name,
                         const std::function<void()> &act, bool enabled) {
        QString shown = QCoreApplication::translate(context, text);
        const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!keys.isEmpty() && QGuiApplication::styleHints()->showShortcutsInContextMenus()) {
            shown += QLatin1Char('\t') + keys;
        }
        // The callback is held by value because the Actions passed in may be gone when the user
        // picks the entry. With the menu as context object, the connection ends with the menu.
        QAction *action =
            menu->addAction(shown, menu, [act] { TApplication::RunTextBoxCommand(act); });
        action->setEnabled(enabled);
        action->setObjectName(QLatin1String(name));
        if (icons) {
            // Select All is the one entry whose theme icon has another name than its action.
            const QString icon = QLatin1String(name) == QLatin1String("select-all")
                                     ? QStringLiteral("edit-select-all")
                                     : QLatin1String(name);
            if (const QIcon themed = QIcon::fromTheme(icon); !themed.isNull()) {
                action->setIcon(themed);
            }
        }
    };
    if (state.editable) {
        add("&Undo", QKeySequence::Undo, "edit-undo", actions.undo, state.canUndo);
        add("&Redo", QKeySequence::Redo, "edit-redo", actions.redo, state.canRedo);
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, "edit-cut", actions.cut, state.hasSelection);
    }
    add("&Copy", QKeySequence::Copy, "edit-copy", actions.copy, state.hasSelection);
    if (state.editable) {
        add("&Paste", QKeySequence::Paste, "edit-paste", actions.paste, state.canPaste);
        add("Delete", QKeySequence::UnknownKey, "edit-delete", actions.remove, state.hasSelection);
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", actions.selectAll, state.canSelectAll);
    return menu;
}

bool RunKey(const QKeyEvent *event, const Actions &actions)
{
    using KeyCommands::Command;
    // True means that the key stood for one of these commands, not that the text changed: an undo
    // with an empty history still counts as handled.
    switch (KeyCommands::CommandOf(event).command) {
    case Command::Undo:
        actions.undo();
        return true;
    case Command::Redo:
        actions.redo();
        return true;
    case Command::SelectAll:
        actions.selectAll();
        return true;
    case Command::Copy:
        actions.copy();
        return true;
    case Command::Cut:
        actions.cut();
        return true;
    case Command::Paste:
        actions.paste();
        return true;
    default:
        break;
    }
    return false;
}

} // namespace EditMenu
