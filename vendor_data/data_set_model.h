#pragma once

// A read-only table model over the data set attached to a data source, for
// the grids. Columns are the data set's fields (none while it is closed),
// rows its records; cells and headers are read straight from the result, so a
// reset costs nothing per row. The model only follows the data set: moving the
// current row on a user action is the view's job (TClientDataSet::MoveTo).

#include "vendor_data/client_data_set.h"

#include <QAbstractTableModel>

namespace vorneth
{

class DataSetModel : public QAbstractTableModel, private DataSetObserver
{
    Q_OBJECT
public:
    explicit DataSetModel(TDataSource *source, QObject *parent = nullptr);
    ~DataSetModel() override;

    TDataSource *dataSource() const { return m_source; }
    // The attached data set, or null (no source, or a source without one).
    TClientDataSet *dataSet() const;
    // The data set's current row; -1 when closed, empty or detached.
    int currentRow() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The data set's current row changed (also after an open, -1 after a
    // close). Slots that act on it run inside vorneth::RunHandler.
    void currentRowChanged(int row);

private:
    void dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept override;
    void dataSourceDestroyed(TDataSource &source) noexcept override;

    TDataSource *m_source = nullptr;
};

} // namespace vorneth
