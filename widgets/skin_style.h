#pragma once

// The dialog's skin, compiled into the library: a Qt style sheet and the
// font it names.

#include <QFont>
#include <QString>

namespace vorneth
{

// The style sheet text (resource :/vorneth/skin/vorneth.qss).
QString SkinStyleSheet();
// The controls' font: WenQuanYi Micro Hei (holds Traditional Chinese),
// falling back to the system's sans-serif, 12 pixels.
QFont SkinFont();

} // namespace vorneth
