// The data grid's cells, painted by the grid itself, against the same grid
// painted by the style's own item delegate: every pixel must agree, with the
// dialog's skin and without, with and without the focus on the grid, in rows
// of the dialog's height and in rows too low for the text.

#include "vendor_data/client_data_set.h"
#include "widgets/db_grid.h"
#include "widgets/skin_style.h"
#include "wire/result_set.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// n copies of cells()' rows.
std::shared_ptr<const ResultSet> copiesOfCells(int n)
{
    std::vector<std::shared_ptr<const ResultSet>> parts(size_t(n), cells());
    ResultBuilder b(parts[0]->columns());
    for (const auto &part : parts)
        for (int64_t r = 0; r < part->rowCount(); ++r) {
            for (int c = 0; c < part->columnCount(); ++c) {
                if (part->isNull(r, c))
                    b.addNull();
                else if (part->column(c).type == FieldType::Real)
                    b.addReal(part->real(r, c));
                else
                    b.addText(part->raw(r, c));
            }
            b.endRow();
        }
    return ResultSet::fromBytes(b.encode(), b.columns());
}

// A grid laid out in a window of its own (not shown) over 280 rows.
struct GridInWindow {
    TClientDataSet dataSet{QStringLiteral("ClientDataSet1")};
    TDataSource source{QStringLiteral("DataSource1")};
    QWidget window;
    TDBGrid *grid = nullptr;
    GridInWindow()
    {
        source.SetDataSet(&dataSet);
        grid = new TDBGrid(&source, TDBGrid::Options{});
        (new QVBoxLayout(&window))->addWidget(grid);
        window.resize(300, 260);
        dataSet.SetData(copiesOfCells(40));
    }
};

// Empty when the grid's own painting equals the reference; otherwise both
// are saved into the scratch directory and the message says where.
QString differences(const QImage &own, const QImage &reference, const QString &name)
{
    if (own == reference)
        return QString();
    const QDir dir(qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath()));
    own.save(dir.filePath(name + QStringLiteral("-own.png")));
    reference.save(dir.filePath(name + QStringLiteral("-reference.png")));
    return QStringLiteral("the grid's painting differs: see %1-own.png and %1-reference.png in %2")
        .arg(name, dir.path());
}

// The dialog's skin on a view, or none.
void wearSkin(QTableView &view, bool skinned)
{
    if (skinned) {
        view.setFont(SkinFont());
        view.setStyleSheet(SkinStyleSheet());
    }
}

} // namespace

class TestDbGrid : public QObject
{
    Q_OBJECT

private slots:
    void cellsLookAsTheStylePaintsThem_data();
    void cellsLookAsTheStylePaintsThem();
    void gridLinesLookAsTheViewDrawsThem_data();
    void gridLinesLookAsTheViewDrawsThem();
    void scrollBarsFollowAStyleChange();
    void rowFollowedWhileHiddenShowsAtTheTop_data();
    void rowFollowedWhileHiddenShowsAtTheTop();
    void scrollAfterShowingIsKept_data();
    void scrollAfterShowingIsKept();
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
    wearSkin(grid, skinned);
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
    const QString difference = differences(own, style, QStringLiteral("grid-cells"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDbGrid::gridLinesLookAsTheViewDrawsThem_data()
{
    QTest::addColumn<bool>("skinned");
    QTest::addColumn<bool>("titles");
    QTest::addColumn<int>("rows"); // copies of the fixture's rows
    QTest::addColumn<int>("scrollX");
    QTest::addColumn<int>("scrollY");
    QTest::newRow("rows end above the bottom") << true << true << 1 << 0 << 0;
    QTest::newRow("plain style, no titles") << false << false << 1 << 0 << 0;
    QTest::newRow("scrolled to the middle") << true << true << 40 << 0 << 100;
    QTest::newRow("scrolled sideways") << true << false << 40 << 90 << 3;
    QTest::newRow("scrolled to the end") << true << true << 40 << 10000 << 10000;
}

// The grid's own lines against a plain QTableView over the same model with
// the same sizes and the view's own solid grid: the viewports must agree.
void TestDbGrid::gridLinesLookAsTheViewDrawsThem()
{
    QFETCH(bool, skinned);
    QFETCH(bool, titles);
    QFETCH(int, rows);
    QFETCH(int, scrollX);
    QFETCH(int, scrollY);
    TClientDataSet dataSet(QStringLiteral("ClientDataSet1"));
    TDataSource source(QStringLiteral("DataSource1"));
    source.SetDataSet(&dataSet);
    TDBGrid grid(&source, TDBGrid::Options{.titles = titles});
    QTableView plain;
    for (QTableView *view : {static_cast<QTableView *>(&grid), &plain}) {
        wearSkin(*view, skinned);
        view->resize(300, 180);
    }
    dataSet.SetData(copiesOfCells(rows));

    plain.setModel(grid.model());
    plain.setItemDelegate(grid.itemDelegate());
    plain.setSelectionModel(grid.selectionModel());
    plain.setWordWrap(false);
    plain.setHorizontalScrollMode(grid.horizontalScrollMode());
    plain.setVerticalScrollMode(grid.verticalScrollMode());
    plain.horizontalHeader()->setVisible(titles);
    plain.horizontalHeader()->setFixedHeight(grid.horizontalHeader()->height());
    plain.verticalHeader()->setMinimumSectionSize(1);
    plain.verticalHeader()->setDefaultSectionSize(grid.verticalHeader()->defaultSectionSize());
    plain.verticalHeader()->setFixedWidth(grid.verticalHeader()->width());
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        plain.setColumnWidth(c, grid.columnWidth(c));
    grid.show();
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    for (QTableView *view : {static_cast<QTableView *>(&grid), &plain}) {
        view->horizontalScrollBar()->setValue(scrollX);
        view->verticalScrollBar()->setValue(scrollY);
    }
    QCOMPARE(grid.viewport()->size(), plain.viewport()->size());
    QCOMPARE(grid.horizontalScrollBar()->value(), plain.horizontalScrollBar()->value());
    QCOMPARE(grid.verticalScrollBar()->value(), plain.verticalScrollBar()->value());

    const QImage own = grid.viewport()->grab().toImage();
    const QImage view = plain.viewport()->grab().toImage();
    const QString difference = differences(own, view, QStringLiteral("grid-lines"));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestDbGrid::scrollBarsFollowAStyleChange()
{
    TClientDataSet dataSet(QStringLiteral("ClientDataSet1"));
    TDataSource source(QStringLiteral("DataSource1"));
    source.SetDataSet(&dataSet);
    TDBGrid grid(&source, TDBGrid::Options{});
    grid.resize(160, 90); // too small for the rows and the columns: both bars show
    dataSet.SetData(cells());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QScrollBar *vertical = grid.verticalScrollBar();
    QScrollBar *horizontal = grid.horizontalScrollBar();
    QTRY_VERIFY(vertical->isVisible() && horizontal->isVisible());
    QCOMPARE(vertical->width(), QScrollBar(Qt::Vertical).sizeHint().width());

    // The grid keeps its bars' size hints; a new style sheet must still
    // move them, as must a second one.
    for (int extent : {23, 9}) {
        grid.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: %1px; } "
                                          "QScrollBar:horizontal { height: %1px; }")
                               .arg(extent));
        QTRY_COMPARE(vertical->width(), extent);
        QTRY_COMPARE(horizontal->height(), extent);
    }
}

// The data set moves while the grid is hidden (the dialog restores the last
// prefix before its window first shows): once shown, the grid has that row
// at its top, as far as the rows below allow, whether or not its window had
// been laid out before (a hidden grid's size is a few pixels until then,
// and its header and scroll bars are placed only after it shows).
void TestDbGrid::rowFollowedWhileHiddenShowsAtTheTop_data()
{
    QTest::addColumn<bool>("laidOutBefore");
    QTest::addColumn<int>("row");
    for (bool laidOut : {false, true}) {
        const char *when = laidOut ? "window laid out before" : "window not laid out yet";
        QTest::addRow("%s, a row of the first page", when) << laidOut << 2;
        QTest::addRow("%s, a row further down", when) << laidOut << 96;
        QTest::addRow("%s, the last row", when) << laidOut << 279;
    }
}

void TestDbGrid::rowFollowedWhileHiddenShowsAtTheTop()
{
    QFETCH(bool, laidOutBefore);
    QFETCH(int, row);
    GridInWindow w;
    TClientDataSet &dataSet = w.dataSet;
    QWidget &window = w.window;
    TDBGrid *grid = w.grid;
    if (laidOutBefore) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
    }
    dataSet.MoveTo(row);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    QCOMPARE(grid->currentIndex().row(), row);
    QScrollBar *bar = grid->verticalScrollBar();
    const int top = grid->rowAt(0);
    QVERIFY2(top == row || (bar->value() == bar->maximum() && top < row),
             qPrintable(QStringLiteral("top row %1, scroll bar %2 of %3")
                            .arg(top)
                            .arg(bar->value())
                            .arg(bar->maximum())));
    const QRect rect = grid->visualRect(grid->currentIndex());
    QVERIFY2(grid->viewport()->rect().contains(rect), "the current row is not in view");
}

// Putting the row at the top waits for the grid's last size; a scroll that
// comes before that (the user's, the code's) must not be undone by it.
void TestDbGrid::scrollAfterShowingIsKept_data()
{
    QTest::addColumn<bool>("byTheUser");
    QTest::newRow("scrolled by code") << false;
    QTest::newRow("scrolled by the user") << true;
}

void TestDbGrid::scrollAfterShowingIsKept()
{
    QFETCH(bool, byTheUser);
    GridInWindow w;
    TClientDataSet &dataSet = w.dataSet;
    QWidget &window = w.window;
    TDBGrid *grid = w.grid;
    dataSet.MoveTo(96);
    window.show(); // nothing painted yet
    QScrollBar *bar = grid->verticalScrollBar();
    if (byTheUser)
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    else
        grid->scrollToTop();
    const int kept = bar->value();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(300, 200); // the grid's size changes again (a smaller one keeps any value)
    QApplication::processEvents();
    QCOMPARE(bar->value(), kept);
    QVERIFY(grid->rowAt(0) != 96);
}

QTEST_MAIN(TestDbGrid)
#include "tst_db_grid.moc"
