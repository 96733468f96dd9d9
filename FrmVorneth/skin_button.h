#pragma once

// The skinned push button: it never takes the focus (a click leaves the focus
// where it was, so a typed value is read exactly as it stands) and is never a
// default button (Enter presses nothing).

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
