// Text boxes keep their selection while another control has the focus, but
// show it only while they have the focus themselves.
#pragma once

class QWidget;

// From now on box draws its selection only while it has the focus and its
// window is active; otherwise the selected text looks like the rest. The
// selection itself, and the caret, are left alone.
void HideSelectionWhileUnfocused(QWidget *box);
