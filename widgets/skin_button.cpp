#include "widgets/skin_button.h"

namespace vorneth
{

TSkinButton::TSkinButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    // Tab reaches the button, a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    setDefault(false);
}

} // namespace vorneth
