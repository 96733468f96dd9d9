/*
 * Puts what a data set reports on two channels, the observer call and the AfterOpen and
 * AfterScroll handlers, into one list in order of arrival, until take() empties it.
 */
#include "tests/vendor_data/event_recorder.h"

namespace vorneth::test
{

// The handlers capture this and the data set is held by reference, so the recorder must be
// destroyed first.
EventRecorder::EventRecorder(TClientDataSet &dataSet) : m_dataSet(dataSet)
{
    dataSet.addObserver(this);
    dataSet.AfterOpen = [this](TClientDataSet &ds) {
        events << QStringLiteral("AfterOpen:%1").arg(ds.RecNo());
    };
    dataSet.AfterScroll = [this](TClientDataSet &ds) {
        events << QStringLiteral("AfterScroll:%1").arg(ds.RecNo());
    };
}

EventRecorder::~EventRecorder()
{
    m_dataSet.removeObserver(this);
    // Clears whatever handlers are set by now; those from before the recorder are not brought
    // back.
    m_dataSet.AfterOpen = nullptr;
    m_dataSet.AfterScroll = nullptr;
}

QStringList EventRecorder::take()
{
    QStringList out;
    out.swap(events);
    return out;
}

void EventRecorder::dataSetEvent(TClientDataSet &ds, DataSetEvent event) noexcept
{
    switch (event) {
    case DataSetEvent::Opened:
        events << QStringLiteral("Opened");
        break;
    case DataSetEvent::Closed:
        events << QStringLiteral("Closed");
        break;
    case DataSetEvent::Scrolled:
        events << QStringLiteral("Scrolled:%1").arg(ds.RecNo());
        break;
    }
}

} // namespace vorneth::test
