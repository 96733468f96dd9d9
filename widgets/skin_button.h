#pragma once

// The skinned push button: Tab reaches it, but a click leaves the focus where
// it was (so a typed value is read exactly as it stands), and it is never a
// default button (Enter presses nothing, also while it has the focus).

#include <QPushButton>

namespace vorneth
{

class TSkinButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TSkinButton(const QString &caption, QWidget *parent = nullptr);
};

} // namespace vorneth
