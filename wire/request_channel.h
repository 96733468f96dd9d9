#pragma once

// The request channel: a private socket between one client connection and
// the application server, for the same requests as the provider interface's
// Execute without the bus daemon between the two (docs/wire-format.md,
// "The request channel"). The server hands out one end with OpenChannel;
// the bus still starts the server and still carries every request the
// channel cannot.
//
// The socket is a SOCK_SEQPACKET pair, so each frame is one message and
// arrives whole or not at all. Integers are little-endian; a string is its
// UTF-8 byte count (u32) and the bytes.
//   request:  u8 version, u8 kind (Request), provider, command text
//   result:   u8 version, u8 kind (Result), u32 column count, per column its
//             name, i32 type and i32 width; the rows' sealed memfd travels
//             with the message (SCM_RIGHTS), as Execute's "h" does
//   error:    u8 version, u8 kind (Error), error name, message: the D-Bus
//             error Execute would have answered
//   use bus:  u8 version, u8 kind (UseBus): this request is not taken here;
//             send it through the bus
// The server answers the requests of a channel one after the other, in the
// order they came.

#include "wire/unique_fd.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

namespace vorneth::channel
{

inline constexpr quint8 kVersion = 1;
// The largest frame either end sends or takes. A request that would be
// larger goes through the bus; a frame that arrives larger is damaged.
inline constexpr size_t kMaxFrameBytes = size_t(64) << 10;

enum class Kind : quint8 { Request = 1, Result = 2, Error = 3, UseBus = 4 };

struct Request {
    QString provider;
    QString commandText;
};

struct Reply {
    Kind kind = Kind::UseBus;
    // Result
    QStringList names;
    QList<int> types;
    QList<int> widths;
    // Error
    QString errorName;
    QString message;
};

// Empty when the frame would be larger than kMaxFrameBytes.
std::optional<QByteArray> encodeRequest(const QString &provider, const QString &commandText);
std::optional<QByteArray> encodeResult(const QStringList &names, const QList<int> &types,
                                       const QList<int> &widths);
// An error frame is cut to fit: the message is shortened, never dropped.
QByteArray encodeError(const QString &errorName, const QString &message);
QByteArray encodeUseBus();

// Empty when the bytes are not exactly one well-formed frame of that side.
std::optional<Request> decodeRequest(const QByteArray &frame);
std::optional<Reply> decodeReply(const QByteArray &frame);

enum class Io {
    Done,       // sent, or a frame received
    WouldBlock, // nothing to read, or no room to send now
    Closed,     // the other end is gone (or stopped taking frames)
    Damaged,    // received: larger than a frame, or with descriptors it may not carry
    Failed,     // any other error of the socket; errno tells
};

// Sends one frame without blocking and without SIGPIPE, with fd (when >= 0)
// attached. Closed means the frame never reached the other end.
Io sendFrame(int socket, const QByteArray &frame, int fd = -1);

struct Received {
    Io status = Io::Failed;
    QByteArray frame;
    UniqueFd fd; // the descriptor that came with it, if any
};
// Receives one frame without blocking. At most one descriptor may come with
// a frame; more, or a frame cut short, is Damaged (and what came is closed).
// An end closed with frames of ours unread reports a reset first and only
// then the frames it sent before: readPastReset reads those all the same,
// else the reset is the end (Closed).
Received receiveFrame(int socket, bool readPastReset = false);

// A connected pair, both ends close-on-exec and non-blocking. Throws
// VornethError when the system has no descriptor left.
std::pair<UniqueFd, UniqueFd> makePair();

} // namespace vorneth::channel
