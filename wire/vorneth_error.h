#pragma once

#include <QString>

#include <stdexcept>

namespace vorneth {

// The one exception type of the data layer and the dialog. Its message is the
// text shown to the user in the error box, so it must be complete and
// actionable on its own.
class VornethError : public std::runtime_error {
public:
    explicit VornethError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace vorneth
