#pragma once

class QAbstractItemView;

// Qt's accessible table offers its cells only: the buttons a view shows in its
// cells (setIndexWidget) cannot be found by walking down from the window, which
// is how assistive technology and the accessibility bus look for a control.
// After this call the accessible interface of the view's parent widget lists
// them as its children after its own, in the order they are shown (rows top to
// bottom, left to right in a row). Call it before the window is shown.
void expose_cell_widgets(QAbstractItemView* view);
