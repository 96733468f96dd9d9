/*
 * Shows a data set's rows in a table and keeps the table's current row in step with the data set's
 * in both directions. A move in the data set reaches followDataSet through the model's signal and
 * selects the row; a move by the user reaches userMovedTo through the selection model and moves
 * the data set. m_following is set during the first path so that it does not start the second. A
 * model reset sizes the columns again.
 */
#include "db_grid.h"

#include "data_set_model.h"
#include "error_box.h"

#include <QHeaderView>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace vorneth
{

namespace
{

// The indicator column: an arrow at the data set's current row, nothing else.
class RowIndicator : public QHeaderView
{
public:
    RowIndicator(DataSetModel *model, QWidget *parent) : QHeaderView(Qt::Vertical, parent), m_model(model)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return QSize(12, QHeaderView::sizeHint().height()); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().mid().color());
        // Only the right and bottom edges are drawn, so neighbouring sections share one line
        // instead of doubling it.
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (logicalIndex == m_model->currentRow()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().text());
            const QPointF c = QRectF(rect).center();
            // In a section 12 wide and 20 high the centre is (6, 10), giving the points (3.5, 6),
            // (8.5, 10) and (3.5, 14).
            const QPointF arrow[3] = {
                {c.x() - 2.5, c.y() - 4}, {c.x() + 2.5, c.y()}, {c.x() - 2.5, c.y() + 4}};
            painter->drawPolygon(arrow, 3);
        }
        painter->restore();
    }

private:
    DataSetModel *m_model;
};

} // namespace

TDBGrid::TDBGrid(TDataSource *source, Options options, QWidget *parent)
    : QTableView(parent), m_model(new DataSetModel(source, this)), m_options(options)
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setTabKeyNavigation(false); // Tab leaves the grid; the arrows move inside it
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);

    auto *indicator = new RowIndicator(m_model, this);
    setVerticalHeader(indicator);
    // Lowered first, so the style's own minimum cannot stand above a small options.rowHeight.
    indicator->setMinimumSectionSize(1);
    indicator->setDefaultSectionSize(options.rowHeight);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(12);

    QHeaderView *titles = horizontalHeader();
    titles->setVisible(options.titles);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setFixedHeight(options.rowHeight);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    connect(m_model, &DataSetModel::currentRowChanged, this, [this](int row) { followDataSet(row); });
    // Slots run in connection order: connected after setModel, this one sets the widths once the
    // view has handled the same reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { sizeColumns(); });
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { userMovedTo(current); });
}

void TDBGrid::setScrollBarNames(const QString &vertical, const QString &horizontal)
{
    verticalScrollBar()->setObjectName(vertical);
    horizontalScrollBar()->setObjectName(horizontal);
    // The scroll bars are widgets that get wheel events directly, so wheelEvent alone would not
    // stop them.
    if (m_options.ignoreWheel) {
        verticalScrollBar()->installEventFilter(this);
        horizontalScrollBar()->installEventFilter(this);
    }
}

void TDBGrid::wheelEvent(QWheelEvent *event)
{
    if (m_options.ignoreWheel) {
        event->accept(); // swallowed: neither the grid nor its parents scroll
        return;
    }
    QTableView::wheelEvent(event);
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (m_options.ignoreWheel && event->type() == QEvent::Wheel)
        return true;
    return QTableView::eventFilter(watched, event);
}

void TDBGrid::followDataSet(int row)
{
    // Changing the current index calls userMovedTo before setCurrentIndex returns; the guard makes
    // that call do nothing, and is undone on the early return too.
    QScopedValueRollback<bool> following(m_following, true);
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
        verticalHeader()->viewport()->update();
        return;
    }
    // Keeps the user's column, since scrollTo below also scrolls sideways; with no current index,
    // column -1 becomes 0.
    const int column = std::max(0, currentIndex().column());
    const QModelIndex index = m_model->index(row, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    // The arrow is painted from the model's current row, not from the selection, so the header
    // needs its own repaint.
    verticalHeader()->viewport()->update();
}

void TDBGrid::userMovedTo(const QModelIndex &current)
{
    if (m_following || !current.isValid())
        return;
    TClientDataSet *dataSet = m_model->dataSet();
    // RecNo counts from 0 like the model's rows; when they agree there is nothing to move.
    if (!dataSet || !dataSet->Active() || dataSet->RecNo() == current.row())
        return;
    RunHandler([dataSet, &current] { dataSet->MoveTo(current.row()); });
    // After an error the data set may stand elsewhere (or be closed): show
    // where it really is.
    if (m_model->currentRow() != current.row())
        followDataSet(m_model->currentRow());
}

void TDBGrid::sizeColumns()
{
    // Widths from the field's character width and its title, as a data
    // grid sizes its columns; one pass over the columns, none over rows.
    TClientDataSet *dataSet = m_model->dataSet();
    if (!dataSet || !dataSet->Active())
        return;
    const QFontMetrics metrics(font());
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const TField &field = dataSet->Field(c);
        // With a character width of 7, size 10 gives 78 pixels, size 0 counts as 12 characters and
        // gives 92, and size 50 is cut to 30 and gives 218. A title 90 wide raises the first to
        // 102.
        const int chars = field.Size() > 0 ? std::min(field.Size(), 30) : 12;
        int width = chars * charWidth + 8;
        if (m_options.titles)
            width = std::max(width, titleMetrics.horizontalAdvance(field.DisplayLabel()) + 12);
        // Replaces any width the user dragged; size 2 at that character width gives 22, raised to
        // 40.
        setColumnWidth(c, std::clamp(width, 40, 320));
    }
}

} // namespace vorneth
