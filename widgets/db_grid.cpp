#include "widgets/db_grid.h"

#include "vendor_data/data_set_model.h"
#include "widgets/error_box.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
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

    // The view takes only the width of a vertical header's hint; the base
    // class would measure the row sections' texts for a height nobody reads.
    QSize sizeHint() const override { return QSize(12, 0); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(palette().mid().color());
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (logicalIndex == m_model->currentRow()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette().text());
            const QPointF c = QRectF(rect).center();
            const QPointF arrow[3] = {
                {c.x() - 2.5, c.y() - 4}, {c.x() + 2.5, c.y()}, {c.x() - 2.5, c.y() + 4}};
            painter->drawPolygon(arrow, 3);
        }
        painter->restore();
    }

private:
    DataSetModel *m_model;
};

// The title row: one fixed height. The view reads only the height of a
// horizontal header's hint, which the fixed height overrides anyway; the base
// class would measure every title through the style after each reload.
class TitleRow : public QHeaderView
{
public:
    TitleRow(int height, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), m_height(height)
    {
        setFixedHeight(height);
    }

    QSize sizeHint() const override { return QSize(length(), m_height); }

private:
    int m_height;
};

// The cells: the text of the display role on the selection colour when the
// row is selected, laid out once. The style's own item painting lays every
// cell's text out three times (to size it, to elide it, to draw it), which is
// nearly all a page step costs. Cells whose text does not fit (elided), holds
// line breaks or control characters, or that carry the focus frame are left
// to the style, so they look exactly as before; the model gives no other
// roles (font, colours, alignment, icons) that the style would use.
class CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if ((option.state & QStyle::State_HasFocus) || !plainLine(text)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);

        QTextLayout layout(text, option.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(option.direction);
        textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
        layout.setTextOption(textOption);
        layout.setCacheEnabled(true); // keeps the glyphs of the layout for drawing
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(textRect.width());
        layout.endLayout();
        if (line.isValid() && line.naturalTextWidth() > textRect.width()) {
            QStyledItemDelegate::paint(painter, option, index); // elided by the style
            return;
        }

        QPalette::ColorGroup group = (widget ? widget->isEnabled() : (option.state & QStyle::State_Enabled))
                                         ? QPalette::Normal
                                         : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        if (!line.isValid())
            return; // empty text
        const int height = qRound(line.height());
        const QRect placed =
            QStyle::alignedRect(option.direction, option.displayAlignment & Qt::AlignVertical_Mask,
                                QSize(textRect.width(), height), textRect);
        // The text fits the width; only a row lower than the font needs the
        // clip the style sets.
        const bool clip = height > option.rect.height();
        if (clip) {
            painter->save();
            painter->setClipRect(option.rect, Qt::IntersectClip);
        }
        const QPen pen = painter->pen();
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        layout.draw(painter, placed.topLeft());
        painter->setPen(pen);
        if (clip)
            painter->restore();
    }

private:
    // One line of text without tabs, breaks or other control characters,
    // which the style lays out in ways of its own.
    static bool plainLine(const QString &text)
    {
        for (const QChar c : text)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
                c == QChar::ParagraphSeparator)
                return false;
        return true;
    }
};

// The widths of titles in one font. Each reload sizes the columns again with
// the same few titles, and measuring one shapes its whole text, so the widths
// are kept for the process, per font (bounded, for labels a program keeps
// changing).
class TitleWidths
{
public:
    explicit TitleWidths(const QFont &font) : m_font(font), m_fontKey(font.key()) {}

    int of(const QString &title) const
    {
        static QHash<QString, int> widths;
        const QString key = m_fontKey + QChar(0) + title;
        const auto known = widths.constFind(key);
        if (known != widths.constEnd())
            return *known;
        if (widths.size() >= 4096)
            widths.clear();
        const int width = QFontMetrics(m_font).horizontalAdvance(title);
        widths.insert(key, width);
        return width;
    }

private:
    QFont m_font;
    QString m_fontKey;
};

// A scroll bar that remembers its size hint. Under the skin's style sheet
// each hint is worked out from the sheet's rules, and a grid asks its scroll
// bars for theirs whenever its rows, columns or size change. The hint depends
// only on the style, the rules that reach the bar and its font, so any change
// of those forgets it.
class GridScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    QSize sizeHint() const override
    {
        if (!m_hint.isValid())
            m_hint = QScrollBar::sizeHint();
        return m_hint;
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::DynamicPropertyChange:
        case QEvent::ParentChange:
            m_hint = QSize();
            break;
        default:
            break;
        }
        return QScrollBar::event(event);
    }

private:
    mutable QSize m_hint;
};

} // namespace

TDBGrid::TDBGrid(TDataSource *source, Options options, QWidget *parent)
    : QTableView(parent), m_model(new DataSetModel(source, this)), m_options(options)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid keeps its one-pixel lines between cells, but paints them
    // itself (paintGridLines): the view's pen draws them pixel by pixel.
    setShowGrid(true);
    setGridStyle(Qt::NoPen);
    setTabKeyNavigation(false); // Tab leaves the grid; the arrows move inside it
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);

    auto *indicator = new RowIndicator(m_model, this);
    setVerticalHeader(indicator);
    indicator->setMinimumSectionSize(1);
    indicator->setDefaultSectionSize(options.rowHeight);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(12);

    auto *titles = new TitleRow(options.rowHeight, this);
    setHorizontalHeader(titles);
    titles->setVisible(options.titles);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The model goes on after both headers are in place, so each header
    // takes it once.
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));

    setVerticalScrollBar(new GridScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new GridScrollBar(Qt::Horizontal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_placing)
            m_scrollWhenShown = false;
    });
    connect(m_model, &DataSetModel::currentRowChanged, this, [this](int row) { followDataSet(row); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { sizeColumns(); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { userMovedTo(current); });
}

void TDBGrid::setScrollBarNames(const QString &vertical, const QString &horizontal)
{
    verticalScrollBar()->setObjectName(vertical);
    horizontalScrollBar()->setObjectName(horizontal);
    if (m_options.ignoreWheel) {
        verticalScrollBar()->installEventFilter(this);
        horizontalScrollBar()->installEventFilter(this);
    }
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if ((action == MoveHome || action == MoveEnd) && !(modifiers & Qt::ControlModifier) &&
        m_model->rowCount() > 0)
        return m_model->index(action == MoveHome ? 0 : m_model->rowCount() - 1,
                              std::max(0, currentIndex().column()));
    return QTableView::moveCursor(action, modifiers);
}

void TDBGrid::paintEvent(QPaintEvent *event)
{
    m_scrollWhenShown = false; // the size it shows with is settled by now
    QTableView::paintEvent(event);
    paintGridLines(event->region());
}

void TDBGrid::paintGridLines(const QRegion &region)
{
    // The lines QTableView draws for a solid grid, in the same places: below
    // every row and right of every column, within the area the cells take.
    const QHeaderView *rows = verticalHeader();
    const QHeaderView *columns = horizontalHeader();
    if (rows->count() == 0 || columns->count() == 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor color = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool topLineWhenHidden =
        style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
    const bool rightToLeft = isRightToLeft();
    const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int lastY = rows->length() - rows->offset() - 1;
    QPainter painter(viewport());
    for (QRect area : region) {
        area.setBottom(std::min(area.bottom(), lastY));
        if (rightToLeft)
            area.setLeft(std::max(area.left(), viewport()->width() - lastX));
        else
            area.setRight(std::min(area.right(), lastX));
        if (!area.isValid())
            continue;
        int left = columns->visualIndexAt(area.left());
        int right = columns->visualIndexAt(area.right());
        if (rightToLeft)
            std::swap(left, right);
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columns->count() - 1;
        int bottom = rows->visualIndexAt(area.bottom());
        if (bottom == -1)
            bottom = rows->count() - 1;
        const int top = rows->visualIndexAt(area.top());
        if (top == -1 || top > bottom)
            continue;
        while (bottom > top && rows->isSectionHidden(rows->logicalIndex(bottom)))
            --bottom;
        for (int visual = top; visual <= bottom; ++visual) {
            const int row = rows->logicalIndex(visual);
            if (!rows->isSectionHidden(row))
                painter.fillRect(
                    QRect(area.left(), rowViewportPosition(row) + rowHeight(row) - 1, area.width(), 1),
                    color);
        }
        for (int visual = left; visual <= right; ++visual) {
            const int column = columns->logicalIndex(visual);
            if (columns->isSectionHidden(column))
                continue;
            const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
            painter.fillRect(QRect(x, area.top(), 1, area.height()), color);
        }
        if (topLineWhenHidden && columns->isHidden() && rowViewportPosition(rows->logicalIndex(top)) == 0)
            painter.fillRect(QRect(area.left(), 0, area.width(), 1), color);
        if (topLineWhenHidden && rows->isHidden() && columnViewportPosition(columns->logicalIndex(left)) == 0)
            painter.fillRect(QRect(0, area.top(), 1, area.height()), color);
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

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (hasFocus())
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void TDBGrid::followDataSet(int row)
{
    QScopedValueRollback<bool> following(m_following, true);
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
        verticalHeader()->viewport()->update();
        return;
    }
    const int column = std::max(0, currentIndex().column());
    const QModelIndex index = m_model->index(row, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (isVisible())
        scrollTo(index);
    else
        m_scrollWhenShown = true;
    verticalHeader()->viewport()->update();
}

bool TDBGrid::event(QEvent *event)
{
    // As it shows, the view scrolls to its current row by itself, by a size
    // that may not be its last. (Only then are the members read: events
    // come while they are still being made, the model's ChildAdded say.)
    if (event->type() != QEvent::Show)
        return QTableView::event(event);
    QScopedValueRollback<bool> placing(m_placing, true);
    return QTableView::event(event);
}

void TDBGrid::updateGeometries()
{
    QScopedValueRollback<bool> placing(m_placing, true);
    QTableView::updateGeometries();
    // At the top, as far as the rows below it allow, wherever earlier sizes
    // had put it.
    if (m_scrollWhenShown && isVisible() && currentIndex().isValid())
        scrollTo(currentIndex(), PositionAtTop);
}

void TDBGrid::userMovedTo(const QModelIndex &current)
{
    if (m_following || !current.isValid())
        return;
    TClientDataSet *dataSet = m_model->dataSet();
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
    const TitleWidths titleWidths(horizontalHeader()->font());
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const TField &field = dataSet->Field(c);
        const int chars = field.Size() > 0 ? std::min(field.Size(), 30) : 12;
        int width = chars * charWidth + 8;
        if (m_options.titles)
            width = std::max(width, titleWidths.of(field.DisplayLabel()) + 12);
        setColumnWidth(c, std::clamp(width, 40, 320));
    }
}

} // namespace vorneth
