/*
 * Sets focus and default-button behaviour once, in the constructor.
 */
#include "skin_button.h"

namespace vorneth
{

TSkinButton::TSkinButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Buttons with a QDialog parent start out as autoDefault.
    setAutoDefault(false);
    setDefault(false);
}

} // namespace vorneth
