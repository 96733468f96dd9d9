#pragma once

// The data grids: read-only table views over the data set of a data source,
// one row selected, following the data set's current row. A row the user
// clicks or reaches by keyboard becomes the data set's current row
// (TClientDataSet::MoveTo, which runs the data set's AfterScroll; its errors
// are shown once in the error box).
//
// Rows have one fixed height and the view never measures contents, so a
// reload of 125,000 rows costs nothing per row. A narrow indicator column at
// the left marks the current row. Cells and grid lines are painted by the
// grid itself, pixel for pixel as the style and QTableView would, with one
// text layout per cell and the lines as filled rectangles: scrolling a page
// costs a fraction of a frame.
//
// The grid's own scroll bars stand for the skinned scroll bars of the
// original form; setScrollBarNames gives them those names. They show only
// while the rows or columns do not fit, so they are hidden on an empty grid.

#include "vendor_data/client_data_set.h"

#include <QTableView>

namespace vorneth
{

class DataSetModel;

class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    struct Options {
        bool titles = true;       // a title row with the fields' display labels
        bool ignoreWheel = false; // the mouse wheel scrolls nothing
        int rowHeight = 21;
    };

    TDBGrid(TDataSource *source, Options options, QWidget *parent = nullptr);

    DataSetModel *dataModel() const { return m_model; }
    void setScrollBarNames(const QString &vertical, const QString &horizontal);

protected:
    // Home and End go to the first and the last row (in the current column):
    // the grid selects rows, so the keys move between rows, as PageUp and
    // PageDown do. With Ctrl they also go to the first or last column, as in
    // any table view.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A grid without the focus tells assistive tools nothing when its
    // current row follows its data set: the table view would announce the
    // new cell as focused (a reload, a type-ahead, a length step), and a
    // screen reader would leave the control the user is in.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // A current row that moved while the grid was hidden shows at the top
    // once the grid shows, by its final size: each change of the view's
    // geometry (header, scroll bars) until its first paint places it again.
    void updateGeometries() override;
    bool event(QEvent *event) override;

private:
    void followDataSet(int row);
    void userMovedTo(const QModelIndex &current);
    void sizeColumns();
    void paintGridLines(const QRegion &region);

    DataSetModel *m_model = nullptr;
    Options m_options;
    bool m_following = false; // the view is being moved to the data set's row
    // The current row moved while the grid was hidden. A hidden grid's size
    // is not the one it shows with (a window not yet laid out gives it a few
    // pixels, and its header and scroll bars are placed after it shows):
    // scrolling by it put the row at the top, or left it where it was, or
    // just out of view, depending on when the layout had run.
    // Any other scroll (the user's, a follow while shown, the code's) ends
    // it; m_placing marks our own scrolls and Qt's as the grid shows.
    bool m_scrollWhenShown = false;
    bool m_placing = false;
};

} // namespace vorneth
