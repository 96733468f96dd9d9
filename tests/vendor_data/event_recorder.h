#pragma once

// Records, in order, what a data set tells its observers and which of its
// events run, as short words ("Opened", "AfterOpen", "Scrolled:2", ...).

#include "vendor_data/client_data_set.h"

#include <QStringList>

namespace vorneth::test
{

class EventRecorder : public DataSetObserver
{
public:
    // Observes dataSet and hooks its AfterOpen and AfterScroll.
    explicit EventRecorder(TClientDataSet &dataSet);
    ~EventRecorder() override;

    QStringList take(); // the events so far, then forgets them
    QStringList events;

    void dataSetEvent(TClientDataSet &dataSet, DataSetEvent event) noexcept override;

private:
    TClientDataSet &m_dataSet;
};

} // namespace vorneth::test
