#pragma once
// The small vocabulary the window is written in: colours, rectangles, senders and event handlers.

#include "platform/colors.h"

#include <QColor>
#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

inline QColor toQColor(TColor c) { return QColor::fromRgb(toQRgb(c)); }

// A half-open rectangle [Left, Right) x [Top, Bottom).
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    friend bool operator==(const TRect&, const TRect&) = default;
};

using TObject = QObject;

// An event handler: called with the control the event happened to.
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace platform
