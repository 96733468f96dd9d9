// The data grid's cells, painted by the grid itself, against the same grid
// painted by the style's own item delegate: every pixel must agree, with the
// dialog's skin and without, with and without the focus on the grid, in rows
// of the dialog's height and in rows too low for the text.

#include "client_data_set.h"
#include "db_grid.h"
#include "result_set.h"
#include "skin_style.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

using namespace vorneth;

namespace
{

// Cells the grid paints itself (ASCII, Traditional Chinese, mixed, empty,
// NULL, numbers) beside cells it leaves to the style (too long for the
// column, line breaks, tabs).
std::shared_ptr<const ResultSet> cells()
{
    ResultBuilder b({{"PROVIDER_ID", FieldType::Text, 8},
                     {"PROVIDER_NAME", FieldType::Text, 12},
                     {"ACC_UPPER", FieldType::Real, 0}});
    const std::optional<std::string> rows[][2] = {
        {"A0000001", "世紀精密科技"}, {"B12", "D'Amico Foods"},
        {"", std::nullopt},           {"C9", "全球化學光電國際工廠股份有限公司上海分公司"},
        {"D4", "two\nlines"},         {"E5", "tab\there"},
        {"F6", "ABC 台北 ÄÖÜ"},
    };
    double amount = 0.5;
    for (const auto &row : rows) {
        for (const auto &cell : row) {
            if (cell)
                b.addText(*cell);
            else
                b.addNull();
        }
        b.addReal(amount *= -12.25);
        b.endRow();
    }
    return ResultSet::fromBytes(b.encode(), b.columns());
}

} // namespace

class TestDbGrid : public QObject
{
    Q_OBJECT

private slots:
    void cellsLookAsTheStylePaintsThem_data();
    void cellsLookAsTheStylePaintsThem();
};

void TestDbGrid::cellsLookAsTheStylePaintsThem_data()
{
    QTest::addColumn<bool>("skinned");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("plain style") << false << false << 21;
    QTest::newRow("plain style, focused") << false << true << 21;
    QTest::newRow("skin") << true << false << 21;
    QTest::newRow("skin, focused") << true << true << 21;
    QTest::newRow("skin, rows lower than the text") << true << false << 9;
}

void TestDbGrid::cellsLookAsTheStylePaintsThem()
{
    QFETCH(bool, skinned);
    QFETCH(bool, focused);
    QFETCH(int, rowHeight);
    TClientDataSet dataSet(QStringLiteral("ClientDataSet1"));
    TDataSource source(QStringLiteral("DataSource1"));
    source.SetDataSet(&dataSet);
    TDBGrid grid(&source, TDBGrid::Options{.rowHeight = rowHeight});
    if (skinned) {
        grid.setFont(SkinFont());
        grid.setStyleSheet(SkinStyleSheet());
    }
    grid.resize(420, 200);
    dataSet.SetData(cells());
    dataSet.MoveTo(1); // a selected row with the current cell in it
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    if (focused) {
        grid.activateWindow();
        grid.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(grid.hasFocus());
    }

    const QImage own = grid.grab().toImage();
    grid.setItemDelegate(new QStyledItemDelegate(&grid));
    const QImage style = grid.grab().toImage();
    QCOMPARE(own.size(), style.size());
    if (own != style) {
        const QDir dir(qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath()));
        own.save(dir.filePath(QStringLiteral("grid-own.png")));
        style.save(dir.filePath(QStringLiteral("grid-style.png")));
        QFAIL(qPrintable(QStringLiteral("the grid's cells differ from the style's: see grid-own.png and "
                                        "grid-style.png in %1")
                             .arg(dir.path())));
    }
}

QTEST_MAIN(TestDbGrid)
#include "tst_db_grid.moc"
