#include "widgets/skin_style.h"

#include <QFile>

// The resource lives in a static library; naming it here makes the linker
// keep it and registers it before first use.
static void initSkinResource()
{
    Q_INIT_RESOURCE(skin);
}

namespace vorneth
{

QString SkinStyleSheet()
{
    static const QString sheet = [] {
        initSkinResource();
        QFile file(QStringLiteral(":/vorneth/skin/vorneth.qss"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return sheet;
}

QFont SkinFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(12);
    return font;
}

} // namespace vorneth
